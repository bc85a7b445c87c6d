// qzLeakEntries.cpp - the allocation entry points of the process,
// interposed: the malloc family and every operator new and delete. Each
// hands the call to the C library's own allocator (__libc_malloc and kin)
// as it came and notes the block, or forgets it, in the table of blocks.
#include "qzLeakTable.h"

#include <errno.h>
#include <new>
#include <stdlib.h>
#include <string.h>

// Allocations made anywhere in the process come in here, get their memory from the __libc_
// functions and leave a record of address, size and caller in the table of blocks, which the leak
// scan reads later. Both the C functions and the operators, which go through NewBlock, end in
// Noted; null results pass through it unrecorded. Frees and deletes share Release, so a block can
// be looked up by address alone, whichever entry made it. Calling the __libc_ names directly keeps
// these functions from re-entering themselves.
static inline void* Noted(void* aBlock, size_t aSize, uintptr_t aCaller)
{
    qzLeakTable_Note(aBlock, aSize, aCaller);
    return aBlock;
}

static inline void Release(void* aBlock)
{
    qzLeakBlock theRecord;
    // Forget comes before the free: once freed, the address may go to another thread at once, and
    // a late Forget would remove that thread's new record.
    qzLeakTable_Forget(aBlock, &theRecord);
    __libc_free(aBlock);
}

// A macro, since it must expand in the entry point itself; inside a helper that is not inlined it
// would give an address in this file instead of the program's call.
#define QZ_LEAK_CALLER() reinterpret_cast<uintptr_t>(__builtin_return_address(0))

// ---------------------------------------------------------------- the C library's entry points

extern "C" {

void* malloc(size_t aSize)
{
    return Noted(__libc_malloc(aSize), aSize, QZ_LEAK_CALLER());
}

void free(void* aBlock)
{
    Release(aBlock);
}

void* calloc(size_t aCount, size_t aSize)
{
    // The product can wrap only where calloc itself has failed, and a null block is not recorded.
    return Noted(__libc_calloc(aCount, aSize), aCount * aSize, QZ_LEAK_CALLER());
}

// The block keeps its unit, its maker and its place in the order.
void* realloc(void* aBlock, size_t aSize)
{
    uintptr_t theCaller = QZ_LEAK_CALLER();
    if (aBlock == NULL)
        return Noted(__libc_malloc(aSize), aSize, theCaller);
    qzLeakBlock theRecord;
    // Taken out before the call, as the old address may be reused by another thread as soon as
    // realloc lets go of it.
    bool thefTracked = qzLeakTable_Forget(aBlock, &theRecord);
    void* theBlock = __libc_realloc(aBlock, aSize);
    if (theBlock == NULL)
    {
        // With size 0 a null result means the block was freed, so its record stays out.
        if (thefTracked && aSize != 0) // failed: the old block stays
            qzLeakTable_Put(theRecord);
        return NULL;
    }
    // A block with no record, such as one made while tracking was off, is entered as new, under
    // this caller.
    if (!thefTracked)
        return Noted(theBlock, aSize, theCaller);
    theRecord.mAddress = reinterpret_cast<uintptr_t>(theBlock);
    theRecord.mSize = aSize;
    qzLeakTable_Put(theRecord);
    return theBlock;
}

void* memalign(size_t anAlignment, size_t aSize)
{
    return Noted(__libc_memalign(anAlignment, aSize), aSize, QZ_LEAK_CALLER());
}

void* aligned_alloc(size_t anAlignment, size_t aSize)
{
    return Noted(__libc_memalign(anAlignment, aSize), aSize, QZ_LEAK_CALLER());
}

int posix_memalign(void** aBlock, size_t anAlignment, size_t aSize)
{
    // With 8-byte pointers, 4 fails the multiple test and 24 the power-of-two test (24 & 23 is
    // 16). *aBlock is left untouched on each error.
    if (anAlignment == 0 || (anAlignment & (anAlignment - 1)) != 0 || anAlignment % sizeof(void*) != 0)
        return EINVAL;
    void* theBlock = __libc_memalign(anAlignment, aSize);
    if (theBlock == NULL)
        return ENOMEM;
    *aBlock = Noted(theBlock, aSize, QZ_LEAK_CALLER());
    return 0;
}

void* valloc(size_t aSize)
{
    return Noted(__libc_valloc(aSize), aSize, QZ_LEAK_CALLER());
}

void* pvalloc(size_t aSize)
{
    return Noted(__libc_pvalloc(aSize), aSize, QZ_LEAK_CALLER());
}

// Here so that a leaked copy names the caller, not the C library.
char* strdup(const char* aText)
{
    size_t theSize = strlen(aText) + 1;
    char* theCopy = static_cast<char*>(Noted(__libc_malloc(theSize), theSize, QZ_LEAK_CALLER()));
    if (theCopy != NULL)
        memcpy(theCopy, aText, theSize);
    return theCopy;
}

char* strndup(const char* aText, size_t aMax)
{
    // Reads at most aMax bytes, so aText needs no terminator within them: "abcdef" with 3 takes 4
    // bytes, "abc" and the NUL.
    size_t theLength = strnlen(aText, aMax);
    char* theCopy = static_cast<char*>(Noted(__libc_malloc(theLength + 1), theLength + 1, QZ_LEAK_CALLER()));
    if (theCopy != NULL)
    {
        memcpy(theCopy, aText, theLength);
        theCopy[theLength] = '\0';
    }
    return theCopy;
}

} // extern "C"

// ---------------------------------------------------------------- operator new and delete

// As the standard's operator new: the new-handler is called until memory
// comes; without one, bad_alloc (or null for the nothrow forms).
static void* NewBlock(size_t aSize, size_t anAlignment, uintptr_t aCaller, bool afThrows)
{
    // Even an empty request must yield a distinct non-null address; it is recorded as 1 byte.
    if (aSize == 0)
        aSize = 1;
    for (;;)
    {
        void* theBlock = anAlignment != 0 ? __libc_memalign(anAlignment, aSize) : __libc_malloc(aSize);
        if (theBlock != NULL)
            return Noted(theBlock, aSize, aCaller);
        // Fetched anew each round, since a handler may install another or remove itself. One that
        // returns without freeing memory is called again.
        std::new_handler theHandler = std::get_new_handler();
        if (theHandler == NULL)
        {
            if (!afThrows)
                return NULL;
#if defined(__cpp_exceptions)
            throw std::bad_alloc();
#else
            abort();
#endif
        }
        theHandler();
    }
}

void* operator new(size_t aSize)
{
    return NewBlock(aSize, 0, QZ_LEAK_CALLER(), true);
}

void* operator new[](size_t aSize)
{
    return NewBlock(aSize, 0, QZ_LEAK_CALLER(), true);
}

void* operator new(size_t aSize, const std::nothrow_t&) noexcept
{
    return NewBlock(aSize, 0, QZ_LEAK_CALLER(), false);
}

void* operator new[](size_t aSize, const std::nothrow_t&) noexcept
{
    return NewBlock(aSize, 0, QZ_LEAK_CALLER(), false);
}

void* operator new(size_t aSize, std::align_val_t anAlignment)
{
    return NewBlock(aSize, static_cast<size_t>(anAlignment), QZ_LEAK_CALLER(), true);
}

void* operator new[](size_t aSize, std::align_val_t anAlignment)
{
    return NewBlock(aSize, static_cast<size_t>(anAlignment), QZ_LEAK_CALLER(), true);
}

void* operator new(size_t aSize, std::align_val_t anAlignment, const std::nothrow_t&) noexcept
{
    return NewBlock(aSize, static_cast<size_t>(anAlignment), QZ_LEAK_CALLER(), false);
}

void* operator new[](size_t aSize, std::align_val_t anAlignment, const std::nothrow_t&) noexcept
{
    return NewBlock(aSize, static_cast<size_t>(anAlignment), QZ_LEAK_CALLER(), false);
}

void operator delete(void* aBlock) noexcept
{
    Release(aBlock);
}

void operator delete[](void* aBlock) noexcept
{
    Release(aBlock);
}

void operator delete(void* aBlock, const std::nothrow_t&) noexcept
{
    Release(aBlock);
}

void operator delete[](void* aBlock, const std::nothrow_t&) noexcept
{
    Release(aBlock);
}

// The size is not needed: the table finds the record by address.
void operator delete(void* aBlock, size_t) noexcept
{
    Release(aBlock);
}

void operator delete[](void* aBlock, size_t) noexcept
{
    Release(aBlock);
}

// Memory from __libc_memalign goes back through the same free, so the alignment plays no part.
void operator delete(void* aBlock, std::align_val_t) noexcept
{
    Release(aBlock);
}

void operator delete[](void* aBlock, std::align_val_t) noexcept
{
    Release(aBlock);
}

void operator delete(void* aBlock, size_t, std::align_val_t) noexcept
{
    Release(aBlock);
}

void operator delete[](void* aBlock, size_t, std::align_val_t) noexcept
{
    Release(aBlock);
}

// The language calls this form when a constructor throws after the matching nothrow new.
void operator delete(void* aBlock, std::align_val_t, const std::nothrow_t&) noexcept
{
    Release(aBlock);
}

void operator delete[](void* aBlock, std::align_val_t, const std::nothrow_t&) noexcept
{
    Release(aBlock);
}
