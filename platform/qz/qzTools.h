// qzTools.h - allocation, formatted allocation, number conversion and the
// assertion hook. Blocks from these functions are released with free.
// Tests can make the Nth allocation fail and can catch assertions.
#ifndef QZTOOLS_H
#define QZTOOLS_H

#include <qz/qzExport.h>
#include <stdarg.h>
#include <stdlib.h>
#include <qz/qzTypes.h>

#if defined(__GNUC__)
#define QZ_PRINTF_FORMAT(F, A) __attribute__((format(printf, F, A)))
#else
#define QZ_PRINTF_FORMAT(F, A)
#endif

// Returns a block of aSize bytes, or null when memory cannot be had.
QZ_API void* qzMalloc(size_t aSize);
// Returns a zero-filled block of aSize bytes, or null.
QZ_API void* qzMallocZeroed(size_t aSize);
// Returns a copy of aText, or null when aText is null or memory is short.
QZ_API char* qzStrdup(const char* aText);
// Returns a newly allocated formatted text, or null on failure.
QZ_API char* qz_mnprintf(const char* aFormat, ...) QZ_PRINTF_FORMAT(1, 2);
QZ_API char* qz_vmnprintf(const char* aFormat, va_list anArgs) QZ_PRINTF_FORMAT(1, 0);

// Returns 0 and stores the value when aText is one or more decimal digits
// and nothing else, at most 65535; a negative result, value untouched, otherwise.
QZ_API int qzConvert_strtouint16(const char* aText, uint16* aValue);
// The same up to 4294967295.
QZ_API int qzConvert_strtouint32(const char* aText, uint32* aValue);

// Reports a broken internal rule and returns; the caller carries on.
QZ_API void _qzAssert(const char* anExpression, const char* aFile, int aLine);

// Replaces what _qzAssert does beyond counting (default: one line on
// standard error). Returns the previous handler; null restores the default.
typedef void (*qzAssertHandler)(const char* anExpression, const char* aFile, int aLine);
QZ_API qzAssertHandler qzSetAssertHandler(qzAssertHandler aHandler);
// Returns how many assertions were raised since the start.
QZ_API uint32 qzGetAssertCount();

// Fault injection for tests: the allocation and formatting functions above
// fail on their aCallNumber-th call from now on (1 = the next one); 0 stops it.
QZ_API void qzAlloc_FailAt(uint32 aCallNumber);
// Returns how many allocation and formatting calls were made since the start.
QZ_API uint32 qzAlloc_CallCount();

#define qzAssertCondition(X) \
    do { if (!(X)) _qzAssert(#X, __FILE__, __LINE__); } while (0)

#define qzSafeFree(X) \
    do { if ((X) != NULL) { free((void*)(X)); (X) = NULL; } } while (0)

#define qzSafeDelete(X) \
    do { if ((X) != NULL) { delete (X); (X) = NULL; } } while (0)

#endif
