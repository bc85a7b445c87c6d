// qzCString.cpp - the platform byte-string class.
// Memory comes from qzMalloc, so tests can make it fail; when it cannot be
// had the string keeps its old content (assignment) or its old length
// (append), and nothing is written through a null.
#include <qz/qzCString.h>

#include <errno.h>
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qz/qzTools.h>

static const char kqzEmptyText[] = "";

qzCString::qzCString() : mData(NULL), mLength(0), mCapacity(0) {}

qzCString::qzCString(const char* aText) : mData(NULL), mLength(0), mCapacity(0)
{
    if (aText != NULL)
        Assign(aText, strlen(aText));
}

qzCString::qzCString(const qzCString& aString) : mData(NULL), mLength(0), mCapacity(0)
{
    Assign(aString.c_str(), aString.mLength);
}

qzCString::~qzCString()
{
    free(mData);
}

qzCString& qzCString::operator=(const char* aText)
{
    if (aText == NULL)
        Assign("", 0);
    else
        Assign(aText, strlen(aText));
    return *this;
}

qzCString& qzCString::operator=(const qzCString& aString)
{
    if (&aString != this)
        Assign(aString.c_str(), aString.mLength);
    return *this;
}

qzCString& qzCString::operator+=(char aChar)
{
    if (mLength + 1 >= mCapacity)
    {
        size_t theCapacity = mCapacity < 16 ? 16 : mCapacity * 2;
        char* theData = static_cast<char*>(qzMalloc(theCapacity));
        if (theData == NULL)
            return *this;
        if (mData != NULL)
            memcpy(theData, mData, mLength + 1);
        free(mData);
        mData = theData;
        mCapacity = theCapacity;
    }
    mData[mLength++] = aChar;
    mData[mLength] = '\0';
    return *this;
}

const char* qzCString::c_str() const
{
    return mData != NULL ? mData : kqzEmptyText;
}

// Returns true after copying aLength bytes of aText (which may point into
// this string); false, content unchanged, when memory is short.
bool qzCString::Assign(const char* aText, size_t aLength)
{
    if (aLength + 1 > mCapacity)
    {
        char* theData = static_cast<char*>(qzMalloc(aLength + 1));
        if (theData == NULL)
            return false;
        memcpy(theData, aText, aLength);
        free(mData);
        mData = theData;
        mCapacity = aLength + 1;
    }
    else if (mData != NULL)
    {
        memmove(mData, aText, aLength);
    }
    if (mData != NULL)
        mData[aLength] = '\0';
    mLength = aLength;
    return true;
}

qzCString qzCString::BeforeFirst(char aChar) const
{
    const char* theText = c_str();
    const char* theFound = static_cast<const char*>(memchr(theText, aChar, mLength));
    qzCString theResult;
    theResult.Assign(theText, theFound != NULL ? static_cast<size_t>(theFound - theText) : mLength);
    return theResult;
}

qzCString qzCString::AfterFirst(char aChar) const
{
    const char* theText = c_str();
    const char* theFound = static_cast<const char*>(memchr(theText, aChar, mLength));
    qzCString theResult;
    if (theFound != NULL)
        theResult.Assign(theFound + 1, mLength - static_cast<size_t>(theFound + 1 - theText));
    return theResult;
}

// Returns the value of one digit in aBase, or -1 when aChar is no digit of it.
static int DigitValue(char aChar, int aBase)
{
    unsigned theValue = static_cast<unsigned>(aChar - '0');
    if (theValue > 9)
    {
        // A letter of either case: 'a' and 'A' are 10.
        theValue = static_cast<unsigned>((aChar | 0x20) - 'a');
        if (theValue > 'z' - 'a')
            return -1;
        theValue += 10;
    }
    return theValue < static_cast<unsigned>(aBase) ? static_cast<int>(theValue) : -1;
}

// Returns true and the magnitude when aText[0..aLength) is one or more digits
// of aBase whose value does not exceed aLimit.
static bool ParseMagnitude(const char* aText, size_t aLength, int aBase, uint32 aLimit, uint32* aValue)
{
    if (aLength == 0 || aBase < 2 || aBase > 36)
        return false;
    uint32 theValue = 0;
    for (size_t i = 0; i < aLength; ++i)
    {
        int theDigit = DigitValue(aText[i], aBase);
        if (theDigit < 0)
            return false;
        if (theValue > (aLimit - static_cast<uint32>(theDigit)) / static_cast<uint32>(aBase))
            return false;
        theValue = theValue * static_cast<uint32>(aBase) + static_cast<uint32>(theDigit);
    }
    *aValue = theValue;
    return true;
}

bool qzCString::ToInt32(int32* aValue, int aBase) const
{
    const char* theText = c_str();
    size_t theLength = mLength;
    bool thefNegative = false;
    if (theLength > 0 && (theText[0] == '-' || theText[0] == '+'))
    {
        thefNegative = theText[0] == '-';
        ++theText;
        --theLength;
    }
    uint32 theMagnitude = 0;
    uint32 theLimit = thefNegative ? 0x80000000u : 0x7fffffffu;
    if (!ParseMagnitude(theText, theLength, aBase, theLimit, &theMagnitude))
    {
        *aValue = 0;
        return false;
    }
    *aValue = thefNegative ? static_cast<int32>(0u - theMagnitude) : static_cast<int32>(theMagnitude);
    return true;
}

bool qzCString::ToUInt32(uint32* aValue, int aBase) const
{
    uint32 theValue = 0;
    bool thefOk = ParseMagnitude(c_str(), mLength, aBase, 0xffffffffu, &theValue);
    *aValue = thefOk ? theValue : 0;
    return thefOk;
}

// The C locale, made at the first use and kept; null until then, or when it
// could not be made.
static locale_t sCLocale = static_cast<locale_t>(0);

// Returns the C locale, made at the first call; null when it cannot be made
// (no memory), and then the program's locale stays in force.
static locale_t CLocale()
{
    if (sCLocale == static_cast<locale_t>(0))
        sCLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return sCLocale;
}

// Puts the C locale in force on this thread, so '.' is the decimal mark
// whatever locale the program set; returns the locale to put back with
// LeaveC, or null when the C locale cannot be made (no memory), and then
// the program's locale stays in force.
static locale_t EnterC()
{
    return CLocale() != static_cast<locale_t>(0) ? uselocale(sCLocale) : static_cast<locale_t>(0);
}

// Puts back aPrevious, from EnterC, leaving errno as it was.
static void LeaveC(locale_t aPrevious)
{
    int theError = errno;
    if (aPrevious != static_cast<locale_t>(0))
        uselocale(aPrevious);
    errno = theError;
}

size_t qzCString::FormatDouble(double aValue, char* aBuffer, size_t aSize)
{
    char theText[kqzCString_DoubleSize];
    if (isnan(aValue))
        strcpy(theText, "nan"); // whatever its sign
    else
    {
        // Up to 15 significant digits every decimal of that many reads back
        // as itself, so the first precision from 15 that reads back as
        // aValue gives its shortest text; 17 always does. An infinity
        // reads back at once, as "inf" or "-inf".
        locale_t thePrevious = EnterC();
        for (int thePrecision = 15; thePrecision <= 17; ++thePrecision)
        {
            snprintf(theText, sizeof theText, "%.*g", thePrecision, aValue);
            if (strtod(theText, NULL) == aValue)
                break;
        }
        LeaveC(thePrevious);
    }
    size_t theLength = strlen(theText);
    if (aBuffer == NULL || aSize == 0)
        return theLength;
    size_t theKept = theLength < aSize ? theLength : aSize - 1;
    memcpy(aBuffer, theText, theKept);
    aBuffer[theKept] = '\0';
    return theLength;
}

bool qzCString::ToDouble(double* aValue) const
{
    const char* theText = c_str();
    *aValue = 0;
    // strtod would skip leading blanks and take words like "inf"; a number
    // here starts with a sign, a digit or a point.
    if (mLength == 0 || strlen(theText) != mLength)
        return false;
    char theFirst = theText[0] == '-' || theText[0] == '+' ? theText[1] : theText[0];
    if (!((theFirst >= '0' && theFirst <= '9') || theFirst == '.'))
        return false;
    char* theEnd = NULL;
    errno = 0;
    locale_t thePrevious = EnterC();
    double theValue = strtod(theText, &theEnd);
    LeaveC(thePrevious);
    if (theEnd != theText + mLength || errno == ERANGE || !isfinite(theValue))
        return false;
    *aValue = theValue;
    return true;
}
