// qzXmlText.h - a growing text for the XML writers of the library, and its
// XML 1.0 escaping; beside the sources, not installed. A failed growth marks
// the text, so that a whole element can be taken back (qzXmlText_Commit)
// rather than left half written.
#ifndef QZXMLTEXT_H
#define QZXMLTEXT_H

#include <qz/qzTypes.h>

#include <stdlib.h>
#include <string.h>

// Not exported from the shared library: its callers reach these functions
// directly, without a call through the library's symbol table.
#if defined(__GNUC__)
#define QZ_XMLTEXT_API __attribute__((visibility("hidden")))
#else
#define QZ_XMLTEXT_API
#endif

// Zero-filled, it is an empty text; qzXmlText_Free releases it.
struct qzXmlText
{
    char* mData;    // owned (free), not NUL-terminated; null while empty
    size_t mLength; // bytes in use
    size_t mSize;   // bytes allocated
    bool mfFailed;  // an append since the last commit found no memory
};

// Appends aLength bytes of aData; nothing once an append has failed.
QZ_XMLTEXT_API void qzXmlText_Append(qzXmlText* aText, const char* aData, size_t aLength);
// Appends the NUL-terminated aString as it is. Inline, so that the length
// of a constant text is known where it is written.
inline void qzXmlText_Put(qzXmlText* aText, const char* aString)
{
    qzXmlText_Append(aText, aString, strlen(aString));
}
// Room for the longest number or seconds of qzXmlText_Format...
static const size_t kqzXmlText_NumberSize = 28;
// Room for the decimal digits of any uint32.
static const size_t kqzXmlText_DigitsSize = 10;
// Writes aNumber in decimal so that it ends just before anEnd; returns
// where it begins. It multiplies by the reciprocal of ten, so that no
// division routine is called: the one digit writer of the library's lines,
// lists of lines and decimals. Inline where speed is asked for, but in a
// library built for size once, in qzXmlText.cpp.
#if !defined(__OPTIMIZE_SIZE__) || defined(QZ_XMLTEXT_DEFINE)
#if defined(__OPTIMIZE_SIZE__)
QZ_XMLTEXT_API char* qzXmlText_PutDigits(char* anEnd, uint32 aNumber)
#else
inline char* qzXmlText_PutDigits(char* anEnd, uint32 aNumber)
#endif
{
    do
    {
        // Exact for every uint32: 0xCCCCCCCD / 2^35 is a tenth, a little above.
        uint32 theTenth = static_cast<uint32>((static_cast<uint64>(aNumber) * 0xCCCCCCCDu) >> 35);
        *--anEnd = static_cast<char>('0' + (aNumber - theTenth * 10));
        aNumber = theTenth;
    } while (aNumber != 0);
    return anEnd;
}
#else
QZ_XMLTEXT_API char* qzXmlText_PutDigits(char* anEnd, uint32 aNumber);
#endif
// Returns the length of aNumber in decimal, written at aBuffer
// (kqzXmlText_NumberSize bytes), not NUL-terminated.
QZ_XMLTEXT_API size_t qzXmlText_FormatNumber(char* aBuffer, uint64 aNumber);
// Returns the length of aMicroseconds as seconds with aDecimals decimals
// (1 to 6; the rest cut off), written at aBuffer as qzXmlText_FormatNumber.
QZ_XMLTEXT_API size_t qzXmlText_FormatSeconds(char* aBuffer, uint64 aMicroseconds, int aDecimals);
// Appends aNumber in decimal.
inline void qzXmlText_PutNumber(qzXmlText* aText, uint64 aNumber)
{
    char theDigits[kqzXmlText_NumberSize];
    qzXmlText_Append(aText, theDigits, qzXmlText_FormatNumber(theDigits, aNumber));
}
// Appends aMicroseconds as seconds with aDecimals decimals, the form CI
// servers read: 6 for a testcase, 3 (as GoogleTest writes them, and as the
// strictest schema takes them) for a suite and the whole run.
inline void qzXmlText_PutSeconds(qzXmlText* aText, uint64 aMicroseconds, int aDecimals)
{
    char theSeconds[kqzXmlText_NumberSize];
    qzXmlText_Append(aText, theSeconds, qzXmlText_FormatSeconds(theSeconds, aMicroseconds, aDecimals));
}
// Returns what stands for aByte: its XML escape for a markup byte, CR, tab
// or line end, "&nbsp;" for a blank and "&apos;" for "'" (the HTML report's
// escapes), and U+FFFD in UTF-8 for any other.
QZ_XMLTEXT_API const char* qzXmlText_EscapeOf(unsigned char aByte);
// Appends aLength bytes of aData as XML text: markup characters escaped
// (">" too, so "]]>" cannot occur), control bytes and bytes that are not
// UTF-8 replaced by U+FFFD. In an attribute (afAttribute), tab and line ends
// become character references, which a parser keeps; CR does so everywhere.
QZ_XMLTEXT_API void qzXmlText_PutEscaped(qzXmlText* aText, const char* aData, size_t aLength, bool afAttribute);
// The same for the NUL-terminated aString.
QZ_XMLTEXT_API void qzXmlText_PutEscapedString(qzXmlText* aText, const char* aString, bool afAttribute);
// Returns true when everything appended since aMark is kept; false, after
// taking it back to aMark, when memory ran out on the way.
QZ_XMLTEXT_API bool qzXmlText_Commit(qzXmlText* aText, size_t aMark);
// Moves the bytes of aFrom to the end of aTo, whole or not at all; aFrom is
// empty afterwards. Inline, as the library itself has no use for it.
inline void qzXmlText_Move(qzXmlText* aTo, qzXmlText* aFrom)
{
    size_t theMark = aTo->mLength;
    qzXmlText_Append(aTo, aFrom->mData, aFrom->mLength);
    qzXmlText_Commit(aTo, theMark);
    aFrom->mLength = 0;
}
// Returns true when aText has room for aSize bytes in all (allocated now).
QZ_XMLTEXT_API bool qzXmlText_Reserve(qzXmlText* aText, size_t aSize);
// Releases the bytes; the text is empty afterwards.
inline void qzXmlText_Free(qzXmlText* aText)
{
    free(aText->mData);
    aText->mData = NULL;
    aText->mLength = 0;
    aText->mSize = 0;
}

#endif
