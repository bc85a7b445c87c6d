// qzTestChecks.cpp - the failure reports of the checks that show their
// values. Each failure is the engine's Error line with the check's text, then
// one message with the values, which the test writer's own message follows on
// the same line, or which ends the line when the check has none; every
// output shows it as it shows any failure message.
#include <qzenTest/qzTestChecks.h>

#include <math.h>
#include <stdarg.h>

#include <qz/qzCString.h>
#include <qz/qzTools.h>
#include <qzenTest/qzTestUnit.h>

#include "qzXmlText.h"

// Message texts, byte for byte. Each ends in " : ", before the test
// writer's message.
static const char kqzNearValues[] = "actual %s, expected %s, difference %s, tolerance %s : ";
// A check that cannot pass, with why after its tolerance.
static const char kqzNearNever[] = "actual %s, expected %s, tolerance %s%s : ";
static const char kqzNearToleranceNaN[] = " is not a number";
static const char kqzNearToleranceNegative[] = " is negative";
static const char kqzNearNaN[] = ": NaN is near nothing, not even NaN";
static const char kqzNearInfinity[] = ": an infinity is near itself only";
static const char kqzMemOneNull[] = "%s is a null pointer, size %lu : ";
static const char kqzMemBothNull[] = "%s and expected are null pointers, size %lu : ";
static const char kqzMemDiffer[] =
    "%lu of %lu bytes %s, the first at offset %lu; from offset %lu, actual%s, expected%s : ";
static const char kqzMemActual[] = "actual";
static const char kqzMemExpected[] = "expected";
static const char kqzMemDiffersOne[] = "differs";
static const char kqzMemDiffersMany[] = "differ";
static const char kqzValues[] = "left %s, right %s : ";
// What ends a values message before the test writer's message, and what
// takes its place in a check without one.
static const char kqzValuesEnd[] = " : ";
static const char kqzValuesLineEnd[] = "\n";
static const char kqzText[] = "%s";
static const char kqzTextLine[] = "%s\n";
// The digits of the numbers shown and of a window's bytes: one byte of a
// window is " 0a", and a differing one " [0a]".
static const char kqzMemHexDigits[] = "0123456789abcdef";

// The window of bytes shown: from this many before the first difference,
// at most this many.
static const size_t kqzMemWindowBefore = 4;
static const size_t kqzMemWindowSize = 12;
// Room for a window's text: " [0a]" per byte and the NUL.
static const size_t kqzMemWindowTextSize = kqzMemWindowSize * 5 + 1;

bool qzTestChecks::cfShowValues = false;

// Records the failure of the check aTest at aFileName(aLineNumber) with the
// values message of aFormat, which ends in " : ". A check without a message
// (aTest ends in a line end) has the line end after the values instead.
static void FailWithValues(const char* aFileName, int aLineNumber, const char* aTest, const char* aFormat, ...)
{
    va_list theArgs;
    va_start(theArgs, aFormat);
    char* theValues = qz_vmnprintf(aFormat, theArgs);
    va_end(theArgs);
    char* theText = NULL;
    if (theValues != NULL && qzTest_EndsLine(aTest))
    {
        size_t theLength = strlen(theValues);
        size_t theEndLength = sizeof kqzValuesEnd - 1;
        if (theLength >= theEndLength && strcmp(theValues + theLength - theEndLength, kqzValuesEnd) == 0)
            strcpy(theValues + theLength - theEndLength, kqzValuesLineEnd);
        // The text without its line end: Error copies it, so it may go at once.
        theText = qzStrdup(aTest);
        if (theText != NULL)
            theText[strlen(theText) - 1] = '\0';
    }
    qzTestUnit::Error(aFileName, aLineNumber, theText != NULL ? theText : aTest);
    free(theText);
    if (theValues != NULL)
        qzTestUnit::ErrorMessageF(kqzText, theValues);
    free(theValues);
}

// Writes aPrefix and then the aCount bytes of aDigits into aText, of aSize
// bytes, cutting the digits that do not fit.
static void PutDigits(char* aText, size_t aSize, const char* aPrefix, const char* aDigits, size_t aCount)
{
    size_t theLength = strlen(aPrefix);
    memcpy(aText, aPrefix, theLength);
    if (aCount > aSize - 1 - theLength)
        aCount = aSize - 1 - theLength;
    memcpy(aText + theLength, aDigits, aCount);
    aText[theLength + aCount] = '\0';
}

// Writes the value at aValue of kind aKind (kqzTestValueKind, with its size)
// into aText (kqzCString_DoubleSize bytes); false for a kind not shown.
static bool PutValue(const void* aValue, int aKind, char* aText, size_t aSize)
{
    int theKind = aKind & 0x0f;
    int theSize = theKind == kqzTestValue_Address ? static_cast<int>(sizeof(const void*)) : (aKind >> 4) & 0x0f;
    if (theKind == kqzTestValue_Real)
    {
        double theValue = 0;
        if (theSize == sizeof(float))
        {
            float theFloat;
            memcpy(&theFloat, aValue, sizeof theFloat);
            theValue = theFloat;
        }
        else if (theSize == sizeof(double))
            memcpy(&theValue, aValue, sizeof theValue);
        else if (theSize == (sizeof(long double) & 0x0f))
        {
            long double theLong;
            memcpy(&theLong, aValue, sizeof theLong);
            theValue = static_cast<double>(theLong);
        }
        else
            return false;
        qzCString::FormatDouble(theValue, aText, aSize);
        return true;
    }
    if (theKind < kqzTestValue_Signed || theKind > kqzTestValue_Address)
        return false;
    // A whole number or an address: its bits, read as its size says.
    unsigned long long theBits = 0;
    if (theSize == 1)
    {
        unsigned char theByte;
        memcpy(&theByte, aValue, 1);
        theBits = theByte;
    }
    else if (theSize == 2)
    {
        uint16 theValue;
        memcpy(&theValue, aValue, 2);
        theBits = theValue;
    }
    else if (theSize == 4)
    {
        uint32 theValue;
        memcpy(&theValue, aValue, 4);
        theBits = theValue;
    }
    else if (theSize == 8)
        memcpy(&theBits, aValue, 8);
    else
        return false;
    char theDigits[kqzXmlText_NumberSize];
    if (theKind == kqzTestValue_Address)
    {
        size_t theStart = sizeof theDigits;
        do
        {
            theDigits[--theStart] = kqzMemHexDigits[theBits & 0x0f];
            theBits >>= 4;
        } while (theBits != 0);
        PutDigits(aText, aSize, "0x", theDigits + theStart, sizeof theDigits - theStart);
        return true;
    }
    // A negative value of theSize bytes is shown as '-' and its magnitude.
    unsigned long long theSign = 1ull << (theSize * 8 - 1);
    bool thefNegative = theKind == kqzTestValue_Signed && (theBits & theSign) != 0;
    if (thefNegative)
        theBits = (0 - theBits) & ((theSign << 1) - 1);
    PutDigits(aText, aSize, thefNegative ? "-" : "", theDigits, qzXmlText_FormatNumber(theDigits, theBits));
    return true;
}

void qzTestChecks::ValuesFail(const char* aFileName, int aLineNumber, const char* aTest, const void* aLeft,
    const void* aRight, int aKinds, bool afAlways)
{
    char theLeft[kqzCString_DoubleSize], theRight[kqzCString_DoubleSize];
    if ((afAlways || cfShowValues) && PutValue(aLeft, aKinds & 0xff, theLeft, sizeof theLeft) &&
        PutValue(aRight, (aKinds >> 8) & 0xff, theRight, sizeof theRight))
        FailWithValues(aFileName, aLineNumber, aTest, kqzValues, theLeft, theRight);
    else
        qzTestUnit::Error(aFileName, aLineNumber, aTest);
}

void qzTestChecks::MessageF(const char* aFormat, ...)
{
    va_list theArgs;
    va_start(theArgs, aFormat);
    char* theMessage = qz_vmnprintf(aFormat, theArgs);
    va_end(theArgs);
    if (theMessage == NULL)
        _qzAssert("theMessage != NULL", __FILE__, __LINE__);
    else
        qzTestUnit::ErrorMessageF(qzTest_EndsLine(theMessage) ? kqzText : kqzTextLine, theMessage);
    free(theMessage);
}

bool qzTestChecks::NearFails(const char* aFileName, int aLineNumber, const char* aTest, double anActual,
    double anExpected, double aTolerance)
{
    // Never near with a NaN or a negative tolerance, and an infinity only to
    // itself; a check that cannot pass is said first: its tolerance is wrong.
    const char* theWhy = NULL;
    if (isnan(aTolerance))
        theWhy = kqzNearToleranceNaN;
    else if (aTolerance < 0)
        theWhy = kqzNearToleranceNegative;
    else if (isnan(anActual) || isnan(anExpected))
        theWhy = kqzNearNaN;
    else if (isinf(anActual) || isinf(anExpected))
    {
        if (anActual == anExpected)
            return false;
        theWhy = kqzNearInfinity;
    }
    else if (fabs(anActual - anExpected) <= aTolerance)
        return false;
    char theActual[kqzCString_DoubleSize], theExpected[kqzCString_DoubleSize];
    char theTolerance[kqzCString_DoubleSize], theDifference[kqzCString_DoubleSize];
    qzCString::FormatDouble(anActual, theActual, sizeof theActual);
    qzCString::FormatDouble(anExpected, theExpected, sizeof theExpected);
    qzCString::FormatDouble(aTolerance, theTolerance, sizeof theTolerance);
    const char* theFormat = kqzNearNever;
    const char* theThird = theTolerance;
    if (theWhy == NULL)
    {
        qzCString::FormatDouble(anActual - anExpected, theDifference, sizeof theDifference);
        theFormat = kqzNearValues;
        theThird = theDifference;
        theWhy = theTolerance;
    }
    FailWithValues(aFileName, aLineNumber, aTest, theFormat, theActual, theExpected, theThird, theWhy);
    return true;
}

// Writes the bytes anOffset to anEnd of aBytes as " 0a", those that differ
// from anOther's in brackets, into aText (kqzMemWindowTextSize bytes).
static void PutWindow(char* aText, const unsigned char* aBytes, const unsigned char* anOther, size_t anOffset,
    size_t anEnd)
{
    for (size_t i = anOffset; i < anEnd; ++i)
    {
        bool thefDiffers = aBytes[i] != anOther[i];
        *aText++ = ' ';
        if (thefDiffers)
            *aText++ = '[';
        *aText++ = kqzMemHexDigits[aBytes[i] >> 4];
        *aText++ = kqzMemHexDigits[aBytes[i] & 0x0f];
        if (thefDiffers)
            *aText++ = ']';
    }
    *aText = '\0';
}

void qzTestChecks::MemFails(const char* aFileName, int aLineNumber, const char* aTest, const void* anActual,
    const void* anExpected, size_t aSize)
{
    // Each null message names the pointers that are null, then the size.
    if (anActual == NULL || anExpected == NULL)
    {
        const char* theFormat = kqzMemOneNull;
        const char* theName = kqzMemExpected;
        if (anActual == NULL)
        {
            theName = kqzMemActual;
            if (anExpected == NULL)
                theFormat = kqzMemBothNull;
        }
        FailWithValues(aFileName, aLineNumber, aTest, theFormat, theName, static_cast<unsigned long>(aSize));
        return;
    }
    const unsigned char* theActual = static_cast<const unsigned char*>(anActual);
    const unsigned char* theExpected = static_cast<const unsigned char*>(anExpected);
    size_t theFirst = aSize, theCount = 0;
    for (size_t i = 0; i < aSize; ++i)
    {
        if (theActual[i] != theExpected[i])
        {
            if (theCount++ == 0)
                theFirst = i;
        }
    }
    if (theCount == 0)
        theFirst = 0;
    size_t theStart = theFirst > kqzMemWindowBefore ? theFirst - kqzMemWindowBefore : 0;
    size_t theEnd = aSize - theStart > kqzMemWindowSize ? theStart + kqzMemWindowSize : aSize;
    char theActualText[kqzMemWindowTextSize], theExpectedText[kqzMemWindowTextSize];
    PutWindow(theActualText, theActual, theExpected, theStart, theEnd);
    PutWindow(theExpectedText, theExpected, theActual, theStart, theEnd);
    FailWithValues(aFileName, aLineNumber, aTest, kqzMemDiffer, static_cast<unsigned long>(theCount), static_cast<unsigned long>(aSize),
        theCount == 1 ? kqzMemDiffersOne : kqzMemDiffersMany, static_cast<unsigned long>(theFirst),
        static_cast<unsigned long>(theStart), theActualText, theExpectedText);
}

bool qzTestChecks::NearCheckFails(const char* aFileName, int aLineNumber, const char* aTest, double anActual,
    double anExpected, double aTolerance)
{
    qzTestUnit::TestDone();
    return !SurelyNear(anActual, anExpected, aTolerance) &&
        NearFails(aFileName, aLineNumber, aTest, anActual, anExpected, aTolerance);
}

bool qzTestChecks::MemEqCheckFails(const char* aFileName, int aLineNumber, const char* aTest, const void* anActual,
    const void* anExpected, size_t aSize)
{
    qzTestUnit::TestDone();
    if (MemEqual(anActual, anExpected, aSize))
        return false;
    MemFails(aFileName, aLineNumber, aTest, anActual, anExpected, aSize);
    return true;
}

// The null-tolerant string comparisons of the string checks.
int qzTest_strcmpex(const char* aStr1, const char* aStr2)
{
    if (aStr1 == NULL)
        return aStr2 == NULL ? 0 : -1;
    if (aStr2 == NULL)
        return 1;
    return strcmp(aStr1, aStr2);
}

int qzTest_strncmpex(const char* aStr1, const char* aStr2, size_t aCount)
{
    if (aCount == 0)
        return 0;
    if (aStr1 == NULL)
        return aStr2 == NULL ? 1 : -1;
    if (aStr2 == NULL)
        return 1;
    return strncmp(aStr1, aStr2, aCount);
}
