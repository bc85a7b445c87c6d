// qzLeakHeap.h - the leak component's view of the process's heap: every
// block the C library's allocator hands out (the malloc family and every
// operator new) is noted with its size, the code that asked for it and the
// unit that was innermost then, in a table of its own outside the heap.
// What is reachable is found by scanning memory, conservatively.
#ifndef QZLEAKHEAP_H
#define QZLEAKHEAP_H

#include <qz/qzTypes.h>

// What FindLost found of one unit's blocks.
struct qzLeakFound
{
    uint32 mBlocks;          // blocks of the unit still allocated and unreachable
    uint64 mBytes;           // their bytes, as asked for
    uintptr_t mFirstCaller;  // the return address of the call that made the first of them, or 0
};

// Returns null when this process's allocations are tracked; otherwise why
// they cannot be (another allocator replaces malloc, a sanitizer or
// valgrind runs), after one line on standard error that says so. Called
// once, at the component's start; also sets up the fork handlers.
const char* qzLeakHeap_Start();
// Blocks made from now on, on any thread, belong to unit aSequence (0: none).
// Signal-safe: one store.
void qzLeakHeap_SetUnit(uint32 aSequence);
// Returns true after filling *aFound with the blocks of unit aSequence that
// are still allocated and not reachable from the writable segments of the
// loaded modules, from the calling thread's stack between aStackLow and
// aStackHigh, or from any other live block; false when tracking has
// stopped (out of memory, standing aside) or the heap is busy in this
// thread (a signal handler).
bool qzLeakHeap_FindLost(uint32 aSequence, uintptr_t aStackLow, uintptr_t aStackHigh, qzLeakFound* aFound);
// Returns the top of the calling thread's stack frame that holds
// anAddress (where its caller's frame begins), found by unwinding; 0 when
// the frames cannot be walked.
uintptr_t qzLeakHeap_FrameTop(uintptr_t anAddress);
// Writes where the code at return address aCaller lies into aBuffer
// (NUL-terminated, cut to fit aSize): "libfoo.so+0x1a2b (Function)", the
// function where symbols allow, demangled.
void qzLeakHeap_DescribeSite(uintptr_t aCaller, char* aBuffer, size_t aSize);
// Returns the blocks tracked now and the bytes the table takes.
void qzLeakHeap_Usage(uint32* aBlocks, size_t* aTableBytes);

#endif
