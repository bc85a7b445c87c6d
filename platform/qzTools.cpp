// qzTools.cpp - allocation, formatted allocation, number conversion and the
// assertion hook. Every allocating call is counted so that a test can make
// exactly the Nth one fail.
#include <qz/qzTools.h>

#include <qz/qzConsole.h>

#include <stdio.h>
#include <string.h>

static const char kqzAssertFormat[] = "qzenTest: assertion failed: %s, file %s, line %d\n";

// Refused calls count too, as the counter moves before the refusal is decided.
static uint32 sAllocCalls = 0;  // allocating calls made so far
static uint32 sAllocFailAt = 0; // the call number that fails, 0 for none
static uint32 sAssertCount = 0;
static qzAssertHandler sAssertHandler = NULL;

// Returns true when this allocating call is to fail.
static inline bool AllocationRefused()
{
    ++sAllocCalls;
    // Equality makes the refusal a single one: the call after the failing one succeeds again
    // without any reset.
    return sAllocFailAt != 0 && sAllocCalls == sAllocFailAt;
}

void qzAlloc_FailAt(uint32 aCallNumber)
{
    // The count is relative to now: after 10 calls, 1 stores 11 and so fails the very next call,
    // while 0 cancels a pending failure.
    sAllocFailAt = aCallNumber == 0 ? 0 : sAllocCalls + aCallNumber;
}

uint32 qzAlloc_CallCount()
{
    return sAllocCalls;
}

void* qzMalloc(size_t aSize)
{
    if (AllocationRefused())
        return NULL;
    // A size of 0 asks for one byte, since malloc(0) may return NULL and callers would take that
    // for a failure.
    return malloc(aSize == 0 ? 1 : aSize);
}

void* qzMallocZeroed(size_t aSize)
{
    if (AllocationRefused())
        return NULL;
    return calloc(1, aSize == 0 ? 1 : aSize);
}

char* qzStrdup(const char* aText)
{
    if (aText == NULL)
        return NULL;
    // Comes after the NULL check, so copying NULL uses up no call number.
    if (AllocationRefused())
        return NULL;
    size_t theSize = strlen(aText) + 1;
    char* theCopy = static_cast<char*>(malloc(theSize));
    if (theCopy != NULL)
        memcpy(theCopy, aText, theSize);
    return theCopy;
}

char* qz_mnprintf(const char* aFormat, ...)
{
    va_list theArgs;
    va_start(theArgs, aFormat);
    // The call is counted in qz_vmnprintf, so it must not be counted here as well.
    char* theText = qz_vmnprintf(aFormat, theArgs);
    va_end(theArgs);
    return theText;
}

char* qz_vmnprintf(const char* aFormat, va_list anArgs)
{
    if (aFormat == NULL || AllocationRefused())
        return NULL;
    // Most texts fit the stack buffer, so they are formatted only once.
    char theBuffer[256];
    va_list theCopy;
    // The first vsnprintf uses up anArgs, so a second pass over a long text needs this copy, taken
    // beforehand.
    va_copy(theCopy, anArgs);
    int theLength = vsnprintf(theBuffer, sizeof theBuffer, aFormat, anArgs);
    char* theText = NULL;
    if (theLength >= 0)
    {
        theText = static_cast<char*>(malloc(static_cast<size_t>(theLength) + 1));
        if (theText != NULL)
        {
            // A length of 255 still fits with its NUL; from 256 on the buffer holds a cut text and
            // the format runs again.
            if (static_cast<size_t>(theLength) < sizeof theBuffer)
                memcpy(theText, theBuffer, static_cast<size_t>(theLength) + 1);
            else
                vsnprintf(theText, static_cast<size_t>(theLength) + 1, aFormat, theCopy);
        }
    }
    va_end(theCopy);
    return theText;
}

int qzConvert_strtouint32(const char* aText, uint32* aValue)
{
    if (aText == NULL || aText[0] == '\0')
        return -1;
    uint64 theValue = 0;
    for (const char* p = aText; *p != '\0'; ++p)
    {
        // Signs, spaces and trailing characters all refuse the whole text, leaving *aValue
        // untouched.
        if (*p < '0' || *p > '9')
            return -1;
        theValue = theValue * 10 + static_cast<uint64>(*p - '0');
        // Checking after each digit keeps the 64-bit sum from wrapping: it never passes
        // 42949672959 before being refused.
        if (theValue > 0xffffffffu)
            return -1;
    }
    *aValue = static_cast<uint32>(theValue);
    return 0;
}

int qzConvert_strtouint16(const char* aText, uint16* aValue)
{
    uint32 theValue = 0;
    if (qzConvert_strtouint32(aText, &theValue) < 0 || theValue > 65535)
        return -1;
    *aValue = static_cast<uint16>(theValue);
    return 0;
}

void _qzAssert(const char* anExpression, const char* aFile, int aLine)
{
    // Counted before the handler runs, so a handler that reads qzGetAssertCount sees this failure
    // included.
    ++sAssertCount;
    if (anExpression == NULL)
        anExpression = "?";
    if (aFile == NULL)
        aFile = "?";
    if (sAssertHandler != NULL)
        sAssertHandler(anExpression, aFile, aLine);
    else
        qzConsole_ErrorPrintf(kqzAssertFormat, anExpression, aFile, aLine);
}

qzAssertHandler qzSetAssertHandler(qzAssertHandler aHandler)
{
    // Handing back the old handler lets a caller restore it later; NULL brings back the console
    // message.
    qzAssertHandler thePrevious = sAssertHandler;
    sAssertHandler = aHandler;
    return thePrevious;
}

uint32 qzGetAssertCount()
{
    return sAssertCount;
}
