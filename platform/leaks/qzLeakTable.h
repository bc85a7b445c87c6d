// qzLeakTable.h - what the interposed allocation entry points
// (qzLeakEntries.cpp) share with the table of blocks (qzLeakHeap.cpp):
// the C library's own allocator and the table's three operations. Not
// installed.
#ifndef QZLEAKTABLE_H
#define QZLEAKTABLE_H

#include <qz/qzTypes.h>

// The C library's allocator, under the names it keeps for interposers.
extern "C" {
void* __libc_malloc(size_t aSize);
void __libc_free(void* aBlock);
void* __libc_calloc(size_t aCount, size_t aSize);
void* __libc_realloc(void* aBlock, size_t aSize);
void* __libc_memalign(size_t anAlignment, size_t aSize);
void* __libc_valloc(size_t aSize);
void* __libc_pvalloc(size_t aSize);
}

// One live block; mAddress 0 marks a free slot.
struct qzLeakBlock
{
    uintptr_t mAddress; // the block as the caller got it
    uintptr_t mSize;    // bytes asked for
    uintptr_t mCaller;  // return address of the allocating call
    uint32 mUnit;       // the unit innermost when it was made, 0 for none
    uint32 mSerial;     // order of making, for "the first"
};

// Hidden: the calls stay inside the component, with no PLT between.
#define QZ_LEAK_INTERNAL __attribute__((visibility("hidden")))

// Notes aBlock (null: nothing) of aSize bytes, made by the call that
// returns to aCaller, as a block of the innermost unit.
QZ_LEAK_INTERNAL void qzLeakTable_Note(void* aBlock, size_t aSize, uintptr_t aCaller);
// Returns true when aBlock was tracked, taking it out, with its record in
// *aRecord; false for a block it never had (or when it cannot tell).
QZ_LEAK_INTERNAL bool qzLeakTable_Forget(void* aBlock, qzLeakBlock* aRecord);
// Puts aBlock's record back in (a reallocation that moved or failed).
QZ_LEAK_INTERNAL void qzLeakTable_Put(const qzLeakBlock& aBlock);

#endif
