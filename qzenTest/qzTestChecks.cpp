// qzTestChecks.cpp - the failure reports of the checks that show their
// values. Each failure is the engine's Error line with the check's text, then
// one message with the values, which the test writer's own message follows on
// the same line; every output shows it as it shows any failure message.
#include <qzenTest/qzTestChecks.h>

#include <math.h>

#include <qz/qzCString.h>
#include <qzenTest/qzTestUnit.h>

// Message texts, byte for byte. Each ends in " : ", before the test
// writer's message.
static const char kqzNearValues[] = "actual %s, expected %s, difference %s, tolerance %s : ";
static const char kqzNearToleranceNaN[] = "actual %s, expected %s, tolerance %s is not a number : ";
static const char kqzNearToleranceNegative[] = "actual %s, expected %s, tolerance %s is negative : ";
static const char kqzNearNaN[] = "actual %s, expected %s, tolerance %s: NaN is near nothing, not even NaN : ";
static const char kqzNearInfinity[] = "actual %s, expected %s, tolerance %s: an infinity is near itself only : ";
static const char kqzMemOneNull[] = "%s is a null pointer, size %lu : ";
static const char kqzMemBothNull[] = "actual and expected are null pointers, size %lu : ";
static const char kqzMemDiffer[] =
    "%lu of %lu bytes %s, the first at offset %lu; from offset %lu, actual%s, expected%s : ";
static const char kqzMemActual[] = "actual";
static const char kqzMemExpected[] = "expected";
static const char kqzMemDiffersOne[] = "differs";
static const char kqzMemDiffersMany[] = "differ";
// One byte of a window, " 0a", and a differing one, " [0a]".
static const char kqzMemHexDigits[] = "0123456789abcdef";

// The window of bytes shown: from this many before the first difference,
// at most this many.
static const size_t kqzMemWindowBefore = 4;
static const size_t kqzMemWindowSize = 12;
// Room for a window's text: " [0a]" per byte and the NUL.
static const size_t kqzMemWindowTextSize = kqzMemWindowSize * 5 + 1;

// Returns true when anActual is within aTolerance of anExpected: never with
// a NaN or a negative tolerance; an infinity only against itself.
static bool IsNear(double anActual, double anExpected, double aTolerance)
{
    if (isnan(aTolerance) || aTolerance < 0 || isnan(anActual) || isnan(anExpected))
        return false;
    if (isinf(anActual) || isinf(anExpected))
        return anActual == anExpected;
    return fabs(anActual - anExpected) <= aTolerance;
}

bool qzTestChecks::NearFails(const char* aFileName, int aLineNumber, const char* aTest, double anActual,
    double anExpected, double aTolerance)
{
    if (IsNear(anActual, anExpected, aTolerance))
        return false;
    char theActual[kqzCString_DoubleSize], theExpected[kqzCString_DoubleSize];
    char theTolerance[kqzCString_DoubleSize], theDifference[kqzCString_DoubleSize];
    qzCString::FormatDouble(anActual, theActual, sizeof theActual);
    qzCString::FormatDouble(anExpected, theExpected, sizeof theExpected);
    qzCString::FormatDouble(aTolerance, theTolerance, sizeof theTolerance);
    qzTestUnit::Error(aFileName, aLineNumber, aTest);
    // A check that cannot pass is said first: its tolerance is wrong.
    const char* theFormat = kqzNearValues;
    if (isnan(aTolerance))
        theFormat = kqzNearToleranceNaN;
    else if (aTolerance < 0)
        theFormat = kqzNearToleranceNegative;
    else if (isnan(anActual) || isnan(anExpected))
        theFormat = kqzNearNaN;
    else if (isinf(anActual) || isinf(anExpected))
        theFormat = kqzNearInfinity;
    if (theFormat == kqzNearValues)
    {
        qzCString::FormatDouble(anActual - anExpected, theDifference, sizeof theDifference);
        qzTestUnit::ErrorMessageF(theFormat, theActual, theExpected, theDifference, theTolerance);
    }
    else
        qzTestUnit::ErrorMessageF(theFormat, theActual, theExpected, theTolerance);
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
    qzTestUnit::Error(aFileName, aLineNumber, aTest);
    if (anActual == NULL && anExpected == NULL)
    {
        qzTestUnit::ErrorMessageF(kqzMemBothNull, static_cast<unsigned long>(aSize));
        return;
    }
    if (anActual == NULL || anExpected == NULL)
    {
        qzTestUnit::ErrorMessageF(kqzMemOneNull, anActual == NULL ? kqzMemActual : kqzMemExpected,
            static_cast<unsigned long>(aSize));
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
    qzTestUnit::ErrorMessageF(kqzMemDiffer, static_cast<unsigned long>(theCount), static_cast<unsigned long>(aSize),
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
