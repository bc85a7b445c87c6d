// qzOwnMalloc.cpp - a program's own malloc family, over the C library's:
// the leak checks cannot see through it and must stand aside.
#include <stddef.h>

extern "C" {
void* __libc_malloc(size_t aSize);
void __libc_free(void* aBlock);
void* __libc_calloc(size_t aCount, size_t aSize);
void* __libc_realloc(void* aBlock, size_t aSize);

void* malloc(size_t aSize)
{
    return __libc_malloc(aSize);
}

void free(void* aBlock)
{
    __libc_free(aBlock);
}

void* calloc(size_t aCount, size_t aSize)
{
    return __libc_calloc(aCount, aSize);
}

void* realloc(void* aBlock, size_t aSize)
{
    return __libc_realloc(aBlock, aSize);
}
}
