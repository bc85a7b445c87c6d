// qzStack.h - the calling thread's stack: its bounds, and where the frame of
// a caller stands, by which the engine tells a unit that is still open from
// one whose frame is gone (its scope left by longjmp). Stacks grow downward
// on every target of the library (x86, ARM).
#ifndef QZSTACK_H
#define QZSTACK_H

#include <qz/qzExport.h>
#include <qz/qzTypes.h>

// Expanded in a function, gives the stack position of its caller at the
// call: every object alive in the caller's frame or in the frames that
// called it lies at this address or above it, and whatever lies below it
// belongs to no live frame. 0 where the compiler cannot tell.
#if defined(__GNUC__)
#define QZ_STACK_CALLER_POSITION() (reinterpret_cast<uintptr_t>(__builtin_dwarf_cfa()))
#else
#define QZ_STACK_CALLER_POSITION() (static_cast<uintptr_t>(0))
#endif

// Returns true after storing the lowest address of the calling thread's
// stack in *aLow and the address past its highest in *aHigh; false, storing
// 0 in both, when the system does not tell them. Asks the system once per
// thread.
QZ_API bool qzStack_Bounds(uintptr_t* aLow, uintptr_t* aHigh);

#endif
