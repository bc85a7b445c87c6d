// qzXmlText.cpp - the growing text of the XML writers and XML 1.0 escaping.
// The digit writer is defined here when built for size.
#define QZ_XMLTEXT_DEFINE
#include "qzXmlText.h"

#include <qz/qzTools.h>

#include <string.h>

// The bytes escaped, in XML and in the HTML report (the blank and "'"), and
// what each becomes, byte for byte, one after the other, each ended by a
// NUL; last, what stands in for a byte that XML 1.0 cannot hold: U+FFFD.
static const char kqzXmlEscaped[] = "&<>\"\r\t\n '";
static const char kqzXmlEscapes[] = "&amp;\0&lt;\0&gt;\0&quot;\0&#13;\0&#9;\0&#10;\0&nbsp;\0&apos;\0\xEF\xBF\xBD";
// Where each of them begins in kqzXmlEscapes, so that a byte's escape is
// found without a walk (the HTML report escapes every blank).
static const unsigned char kqzXmlEscapeAt[] = {0, 6, 11, 16, 23, 29, 34, 40, 47, 54};

// Returns true when the text has room for aLength bytes more, grown to the
// next power of two from 256 through qzXmlText_Reserve; false when that
// cannot be had or is beyond what size_t counts.
static bool Grow(qzXmlText* aText, size_t aLength)
{
    // The sum can wrap around; the return below notices because a wrapped sum is smaller than
    // aLength.
    size_t theNeeded = aText->mLength + aLength;
    size_t theSize = aText->mSize < 256 ? 256 : aText->mSize;
    // Doubling starts from the present size: 256 bytes with 700 needed become 512, then 1024. The
    // second condition stops before a doubling would wrap to 0 and loop forever.
    while (theSize < theNeeded && theSize <= static_cast<size_t>(-1) / 2)
        theSize *= 2;
    return theNeeded >= aLength && theSize >= theNeeded && qzXmlText_Reserve(aText, theSize);
}

void qzXmlText_Append(qzXmlText* aText, const char* aData, size_t aLength)
{
    // Once an append has failed, a later, shorter one might still fit and would leave a gap in the
    // text, so all are refused until qzXmlText_Commit clears the mark.
    if (aLength == 0 || aText->mfFailed)
        return;
    // mLength never exceeds mSize, so this subtraction cannot wrap as a sum with aLength could.
    // Growing frees the old buffer before the copy below, so aData must not point into this text.
    if (aLength > aText->mSize - aText->mLength && !Grow(aText, aLength))
    {
        aText->mfFailed = true;
        return;
    }
    memcpy(aText->mData + aText->mLength, aData, aLength);
    aText->mLength += aLength;
}

size_t qzXmlText_FormatNumber(char* aBuffer, uint64 aNumber)
{
    char theDigits[kqzXmlText_NumberSize];
    size_t theStart = sizeof theDigits;
    // Digits come lowest first and fill the buffer from its end. The test sits at the bottom so
    // that 0 still gives one digit.
    do
    {
        theDigits[--theStart] = static_cast<char>('0' + aNumber % 10);
        aNumber /= 10;
    } while (aNumber != 0);
    memcpy(aBuffer, theDigits + theStart, sizeof theDigits - theStart);
    return sizeof theDigits - theStart;
}

size_t qzXmlText_FormatSeconds(char* aBuffer, uint64 aMicroseconds, int aDecimals)
{
    if (aDecimals < 1)
        aDecimals = 1;
    if (aDecimals > 6)
        aDecimals = 6;
    size_t theLength = qzXmlText_FormatNumber(aBuffer, aMicroseconds / 1000000u);
    // All six decimals are written, then cut: the digits of 1000000 and the
    // rest, whose leading 1 becomes the point.
    qzXmlText_PutDigits(aBuffer + theLength + 7, static_cast<uint32>(aMicroseconds % 1000000u) + 1000000u);
    aBuffer[theLength] = '.';
    return theLength + 1 + static_cast<size_t>(aDecimals);
}

const char* qzXmlText_EscapeOf(unsigned char aByte)
{
    const void* theAt = memchr(kqzXmlEscaped, aByte, sizeof kqzXmlEscaped - 1);
    size_t k = theAt != NULL ? static_cast<const char*>(theAt) - kqzXmlEscaped : sizeof kqzXmlEscaped - 1;
    return kqzXmlEscapes + kqzXmlEscapeAt[k];
}

// Returns the length of the well-formed UTF-8 sequence of an XML character
// at aData, or 0 when its bytes are not one (invalid, overlong, a
// surrogate, beyond U+10FFFF, cut off, or U+FFFE and U+FFFF).
static size_t CharacterLength(const unsigned char* aData, size_t anAvailable)
{
    unsigned char theLead = aData[0];
    size_t theLength;
    unsigned char theLow = 0x80, theHigh = 0xBF; // range of the second byte
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin overlong ones, so
    // none of them may lead.
    if (theLead >= 0xC2 && theLead <= 0xDF)
        theLength = 2;
    else if (theLead >= 0xE0 && theLead <= 0xEF)
    {
        theLength = 3;
        // After 0xE0 a lower second byte would be overlong; after 0xED a higher one would encode a
        // surrogate.
        if (theLead == 0xE0)
            theLow = 0xA0;
        else if (theLead == 0xED)
            theHigh = 0x9F;
    }
    else if (theLead >= 0xF0 && theLead <= 0xF4)
    {
        theLength = 4;
        if (theLead == 0xF0)
            theLow = 0x90;
        else if (theLead == 0xF4)
            theHigh = 0x8F;
    }
    else
        return 0;
    // The length is tested first, so that no byte beyond anAvailable is read here or in the loop
    // below.
    if (anAvailable < theLength || aData[1] < theLow || aData[1] > theHigh)
        return 0;
    for (size_t i = 2; i < theLength; ++i)
        if ((aData[i] & 0xC0) != 0x80)
            return 0;
    if (theLead == 0xEF && aData[1] == 0xBF && (aData[2] == 0xBE || aData[2] == 0xBF))
        return 0;
    return theLength;
}

// Returns true for a byte written as it is everywhere.
static inline bool IsPlainByte(unsigned char aByte)
{
    return aByte >= 0x20 && aByte < 0x80 && aByte != '&' && aByte != '<' && aByte != '>' && aByte != '"';
}

void qzXmlText_PutEscaped(qzXmlText* aText, const char* aData, size_t aLength, bool afAttribute)
{
    const unsigned char* theBytes = reinterpret_cast<const unsigned char*>(aData);
    size_t i = 0;
    while (i < aLength)
    {
        size_t theRun = i;
        while (theRun < aLength && IsPlainByte(theBytes[theRun]))
            ++theRun;
        if (theRun == i)
        {
            // One whole character, tab or line end in text, goes as it is; else one byte escaped.
            unsigned char theByte = theBytes[i];
            theRun += theByte >= 0x80 ? CharacterLength(theBytes + i, aLength - i)
                : !afAttribute && (theByte == '\t' || theByte == '\n') ? 1
                                                                       : 0;
            if (theRun == i)
            {
                qzXmlText_Put(aText, qzXmlText_EscapeOf(theByte));
                ++i;
                continue;
            }
        }
        qzXmlText_Append(aText, aData + i, theRun - i);
        i = theRun;
    }
}

void qzXmlText_PutEscapedString(qzXmlText* aText, const char* aString, bool afAttribute)
{
    qzXmlText_PutEscaped(aText, aString, strlen(aString), afAttribute);
}

bool qzXmlText_Reserve(qzXmlText* aText, size_t aSize)
{
    if (aSize <= aText->mSize)
        return true;
    char* theData = static_cast<char*>(qzMalloc(aSize));
    if (theData == NULL)
        return false;
    // An empty text may have no buffer yet, so there is nothing to copy from.
    if (aText->mLength > 0)
        memcpy(theData, aText->mData, aText->mLength);
    qzSafeFree(aText->mData);
    aText->mData = theData;
    aText->mSize = aSize;
    return true;
}

bool qzXmlText_Commit(qzXmlText* aText, size_t aMark)
{
    if (!aText->mfFailed)
        return true;
    // Clearing the mark lets the writer go on with the next element; the buffer keeps its size.
    aText->mfFailed = false;
    aText->mLength = aMark;
    return false;
}
