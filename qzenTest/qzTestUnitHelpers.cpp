// qzTestUnitHelpers.cpp - a unit's failing lines (a list with a hash index
// beyond its first few), their text, the growing text of a failure, the
// line of a unit that ends without its end, and the test for a lost frame.
#include "qzTestUnitHelpers.h"

#include "qzTestUnitEvents.h"

#include <qz/qzTools.h>

#include <new>
#include <string.h>

// A unit's first few failing lines are found by walking its list; beyond
// them a hash index keeps recording a failure O(1).
static const uint32 kqzLineIndexFrom = 8;
// Bytes a failure's file, test and message get before they need more.
static const size_t kqzFailureTextReserve = 512;

qzTestUnitLine::qzTestUnitLine(uint32 aLine) : mNext(NULL), mLine(aLine)
{
}

qzTestUnitLine::~qzTestUnitLine()
{
    // Releases the tail node by node, so a long list needs no deep recursion.
    qzTestUnitLine* theNode = mNext;
    mNext = NULL;
    while (theNode != NULL)
    {
        qzTestUnitLine* theNext = theNode->mNext;
        theNode->mNext = NULL;
        delete theNode;
        theNode = theNext;
    }
}

// Returns the slot of aLine in aSet: the node holding it, or the empty slot
// where it belongs. The set is never more than half full.
static qzTestUnitLine** LineSlot(qzTestUnitLine** aSet, uint32 aSize, uint32 aLine)
{
    uint32 theMask = aSize - 1;
    uint32 theHash = aLine * 2654435761u; // Knuth's multiplicative hash
    for (uint32 i = (theHash ^ (theHash >> 16)) & theMask;; i = (i + 1) & theMask)
        if (aSet[i] == NULL || aSet[i]->mLine == aLine)
            return &aSet[i];
}

bool qzTestUnit::IndexLines()
{
    if (mLineSet != NULL && (mLineCount + 1) * 2 <= mLineSetSize)
        return true;
    uint32 theSize = mLineSetSize != 0 ? mLineSetSize : 16;
    while (theSize != 0 && (mLineCount + 1) * 2 > theSize)
        theSize *= 2;
    qzSafeFree(mLineSet);
    mLineSetSize = 0;
    if (theSize == 0 || theSize > static_cast<size_t>(-1) / sizeof(qzTestUnitLine*))
        return false;
    qzTestUnitLine** theSet = static_cast<qzTestUnitLine**>(qzMallocZeroed(theSize * sizeof(qzTestUnitLine*)));
    if (theSet == NULL)
        return false;
    for (qzTestUnitLine* theNode = mFirstLine; theNode != NULL; theNode = theNode->mNext)
        *LineSlot(theSet, theSize, theNode->mLine) = theNode;
    mLineSet = theSet;
    mLineSetSize = theSize;
    return true;
}

void qzTestUnit::RecordLine(uint32 aLine)
{
    // A failure repeated in a loop hits the tail; look there first.
    if (mLastLine != NULL && mLastLine->mLine == aLine)
        return;
    qzTestUnitLine** theSlot = NULL;
    if (mLineCount >= kqzLineIndexFrom && IndexLines())
    {
        theSlot = LineSlot(mLineSet, mLineSetSize, aLine);
        if (*theSlot != NULL)
            return;
    }
    else
    {
        for (qzTestUnitLine* theNode = mFirstLine; theNode != NULL; theNode = theNode->mNext)
            if (theNode->mLine == aLine)
                return;
    }
    qzTestUnitLine* theLine = new (std::nothrow) qzTestUnitLine(aLine);
    if (theLine == NULL)
        return;
    if (mFirstLine == NULL)
        mFirstLine = theLine;
    else
        mLastLine->mNext = theLine;
    mLastLine = theLine;
    ++mLineCount;
    if (theSlot != NULL)
        *theSlot = theLine;
}

// Returns the decimal digits of aNumber.
static size_t DigitCount(uint32 aNumber)
{
    size_t theCount = 1;
    while (aNumber >= 10)
    {
        aNumber /= 10;
        ++theCount;
    }
    return theCount;
}

// Built in one buffer sized beforehand.
char* qzTestLines_Text(const qzTestUnitLine* aFirst)
{
    size_t theSize = 0;
    for (const qzTestUnitLine* theNode = aFirst; theNode != NULL; theNode = theNode->mNext)
        theSize += DigitCount(theNode->mLine) + 1; // the number and its "," or the NUL
    if (theSize == 0)
        return NULL;
    char* theText = static_cast<char*>(qzMalloc(theSize));
    if (theText == NULL)
        return NULL;
    char* theEnd = theText;
    for (const qzTestUnitLine* theNode = aFirst; theNode != NULL; theNode = theNode->mNext)
    {
        uint32 theNumber = theNode->mLine;
        theEnd += DigitCount(theNumber);
        char* theDigit = theEnd;
        do
        {
            *--theDigit = static_cast<char>('0' + theNumber % 10);
            theNumber /= 10;
        } while (theNumber != 0);
        *theEnd++ = theNode->mNext != NULL ? ',' : '\0';
    }
    return theText;
}

// Appends aPiece and its NUL to the text *aText (*aSize bytes allocated,
// *aLength in use), growing it; returns where the piece starts, or
// kqzTestText_None, with the text as it was, when memory is short.
static size_t PutText(char** aText, size_t* aSize, size_t* aLength, const char* aPiece)
{
    size_t thePiece = strlen(aPiece) + 1;
    if (*aLength + thePiece > *aSize)
    {
        size_t theSize = *aSize < 256 ? 256 : *aSize;
        while (theSize < *aLength + thePiece && theSize < static_cast<size_t>(-1) / 2)
            theSize *= 2;
        char* theText = static_cast<char*>(qzMalloc(theSize));
        if (theText == NULL || theSize < *aLength + thePiece)
        {
            free(theText);
            return kqzTestText_None;
        }
        if (*aLength > 0)
            memcpy(theText, *aText, *aLength);
        free(*aText);
        *aText = theText;
        *aSize = theSize;
    }
    size_t theAt = *aLength;
    memcpy(*aText + theAt, aPiece, thePiece);
    *aLength += thePiece;
    return theAt;
}

// Appends aPiece to the message at the end of the failure's text, in the
// place of its NUL; short of memory the message stays as it was.
static void AppendToMessage(qzTestFailureText* aFailure, const char* aPiece)
{
    --aFailure->mLength;
    if (PutText(&aFailure->mText, &aFailure->mSize, &aFailure->mLength, aPiece) == kqzTestText_None)
        ++aFailure->mLength;
}

void qzTestFailure_Init(qzTestFailureText* aFailure)
{
    *aFailure = qzTestFailureText();
    aFailure->mText = static_cast<char*>(qzMalloc(kqzFailureTextReserve));
    aFailure->mSize = aFailure->mText != NULL ? kqzFailureTextReserve : 0;
}

void qzTestFailure_Free(qzTestFailureText* aFailure)
{
    qzSafeFree(aFailure->mText);
    qzSafeFree(aFailure->mMessage);
    aFailure->mSize = aFailure->mLength = 0;
}

void qzTestFailure_Open(qzTestFailureText* aFailure, const char* aFileName, const char* aTest)
{
    qzSafeFree(aFailure->mMessage);
    aFailure->mLength = 0;
    aFailure->mFileAt = PutText(&aFailure->mText, &aFailure->mSize, &aFailure->mLength,
        aFileName != NULL ? aFileName : kqzTestUnit_NullText);
    aFailure->mTestAt = PutText(&aFailure->mText, &aFailure->mSize, &aFailure->mLength,
        aTest != NULL ? aTest : kqzTestUnit_NullText);
    aFailure->mMessageAt = PutText(&aFailure->mText, &aFailure->mSize, &aFailure->mLength, "");
}

void qzTestFailure_Join(qzTestFailureText* aFailure, char* aPiece)
{
    if (aFailure->mMessageAt == kqzTestText_None)
    {
        free(aPiece);
        return;
    }
    // The usual message is one piece: kept as it was formatted, not copied.
    if (aFailure->mMessage == NULL && aFailure->mLength == aFailure->mMessageAt + 1)
    {
        aFailure->mMessage = aPiece;
        return;
    }
    if (aFailure->mMessage != NULL)
    {
        AppendToMessage(aFailure, aFailure->mMessage);
        qzSafeFree(aFailure->mMessage);
    }
    AppendToMessage(aFailure, aPiece);
    free(aPiece);
}

// Returns the piece of aFailure's text at anAt, or "" when it was not kept.
static const char* TextAt(const qzTestFailureText* aFailure, size_t anAt)
{
    return anAt != kqzTestText_None && aFailure->mText != NULL ? aFailure->mText + anAt : "";
}

void qzTestFailure_Describe(const qzTestFailureText* aFailure, qzTestVerdictRecord* aVerdict)
{
    aVerdict->mFileName = TextAt(aFailure, aFailure->mFileAt);
    aVerdict->mTest = TextAt(aFailure, aFailure->mTestAt);
    aVerdict->mMessage = aFailure->mMessage != NULL ? aFailure->mMessage : TextAt(aFailure, aFailure->mMessageAt);
}

void qzTestFailure_Close(qzTestFailureText* aFailure)
{
    qzSafeFree(aFailure->mMessage);
}

// The line, in pieces: "*** SIGSEGV in unit test 'Inner' in file 'f.cpp',
// nested in 'Middle' in 'Outer'\n", or "*** SIGSEGV outside any unit test\n".
static const char kqzConsoleCrashHead[] = "*** ";
static const char kqzConsoleCrashUnit[] = " in unit test '";
static const char kqzConsoleCrashFile[] = "' in file '";
static const char kqzConsoleCrashNested[] = "', nested in '";
static const char kqzConsoleCrashEnclosing[] = "' in '";
static const char kqzConsoleCrashUnitEnd[] = "'";
static const char kqzConsoleCrashNoUnit[] = " outside any unit test";
static const char kqzConsoleCrashLineEnd[] = "\n";

size_t qzTestEnding_Line(char* aBuffer, size_t aSize, const char* aReason, const qzTestEndingPlace* aPlace)
{
    if (aBuffer == NULL || aSize < 2)
        return 0;
    // The line end always fits: the pieces fill at most aSize - 2 bytes.
    size_t theLimit = aSize - 2;
    size_t theLength = 0;
    qzTest_AppendFitting(aBuffer, theLimit, &theLength, kqzConsoleCrashHead);
    qzTest_AppendFitting(aBuffer, theLimit, &theLength, aReason);
    if (aPlace == NULL)
        qzTest_AppendFitting(aBuffer, theLimit, &theLength, kqzConsoleCrashNoUnit);
    else
    {
        qzTest_AppendFitting(aBuffer, theLimit, &theLength, kqzConsoleCrashUnit);
        qzTest_AppendFitting(aBuffer, theLimit, &theLength, aPlace->mUnitName);
        qzTest_AppendFitting(aBuffer, theLimit, &theLength, kqzConsoleCrashFile);
        qzTest_AppendFitting(aBuffer, theLimit, &theLength, aPlace->mFileName);
        const char* theSeparator = kqzConsoleCrashNested;
        for (uint32 i = 0; i < aPlace->mEnclosingCount && i < kqzTestEnding_MaxNesting; ++i)
        {
            qzTest_AppendFitting(aBuffer, theLimit, &theLength, theSeparator);
            qzTest_AppendFitting(aBuffer, theLimit, &theLength, aPlace->mEnclosing[i]);
            theSeparator = kqzConsoleCrashEnclosing;
        }
        qzTest_AppendFitting(aBuffer, theLimit, &theLength, kqzConsoleCrashUnitEnd);
    }
    qzTest_AppendFitting(aBuffer, aSize - 1, &theLength, kqzConsoleCrashLineEnd);
    aBuffer[theLength] = '\0';
    return theLength;
}

bool qzTestEnding_IsLost(uintptr_t aScope, size_t aScopeSize, uintptr_t aStackLow, uintptr_t aStackHigh,
    uintptr_t aPosition, uintptr_t aNewUnit)
{
    // Two live objects never share a byte, wherever they are.
    if (aNewUnit != 0 && aNewUnit < aScope + aScopeSize && aScope < aNewUnit + aScopeSize)
        return true;
    return aStackHigh != 0 && aPosition != 0 && aStackLow <= aPosition && aPosition < aStackHigh &&
        aScope < aPosition;
}
