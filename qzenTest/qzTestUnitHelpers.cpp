// qzTestUnitHelpers.cpp - a unit's failing lines (a list with a hash index
// beyond its first few), their text, the growing text of a failure, the
// texts the console and the report share, and the line of a unit that ends
// without its end.
// The builder's small members are defined here when built for size.
#define QZ_TESTLINE_DEFINE
#include "qzTestUnitHelpers.h"

#include "qzTestUnitEvents.h"
#include "qzXmlText.h"

#include <qz/qzTools.h>
#include <qzenTest/qzTestChecks.h>

#include <new>
#include <stdarg.h>

// A unit's first few failing lines are found by walking its list; beyond
// them a hash index keeps recording a failure O(1).
static const uint32 kqzLineIndexFrom = 8;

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

// Built in one buffer sized beforehand, each number written in place.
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
        theEnd += DigitCount(theNode->mLine);
        qzXmlText_PutDigits(theEnd, theNode->mLine);
        *theEnd++ = theNode->mNext != NULL ? ',' : '\0';
    }
    return theText;
}

// Returns true after appending aPiece to aFailure's joined message, in the
// place of its NUL; false, with the message as it was, when memory is short.
// It grows as an XML text does, to the next power of two from 256.
static bool AppendToMessage(qzTestFailureText* aFailure, const char* aPiece)
{
    qzXmlText theJoined = {aFailure->mJoined, aFailure->mJoinedLength > 0 ? aFailure->mJoinedLength - 1 : 0,
        aFailure->mJoinedSize, false};
    qzXmlText_Append(&theJoined, aPiece, strlen(aPiece) + 1);
    if (theJoined.mfFailed)
        return false;
    aFailure->mJoined = theJoined.mData;
    aFailure->mJoinedLength = theJoined.mLength;
    aFailure->mJoinedSize = theJoined.mSize;
    return true;
}

void qzTestFailure_Free(qzTestFailureText* aFailure)
{
    qzTestFailure_Close(aFailure);
    qzSafeFree(aFailure->mJoined);
    aFailure->mJoinedSize = 0;
    qzSafeFree(aFailure->mTexts);
    aFailure->mTextsSize = 0;
}

void qzTestFailure_Open(qzTestFailureText* aFailure, const char* aFileName, const char* aTest)
{
    aFailure->mFileName = aFileName;
    aFailure->mTest = aTest;
    if (aFileName == NULL || aTest == NULL)
        return;
    size_t theFile = strlen(aFileName) + 1;
    size_t theTest = strlen(aTest) + 1;
    char* theTexts = aFailure->mShortTexts;
    if (theFile + theTest > sizeof aFailure->mShortTexts)
    {
        if (theFile + theTest > aFailure->mTextsSize)
        {
            char* theLarger = static_cast<char*>(qzMalloc(theFile + theTest));
            if (theLarger == NULL)
                return;
            free(aFailure->mTexts);
            aFailure->mTexts = theLarger;
            aFailure->mTextsSize = theFile + theTest;
        }
        theTexts = aFailure->mTexts;
    }
    memcpy(theTexts, aFileName, theFile);
    memcpy(theTexts + theFile, aTest, theTest);
    aFailure->mFileName = theTexts;
    aFailure->mTest = theTexts + theFile;
}

void qzTestFailure_JoinMore(qzTestFailureText* aFailure, char* aPiece)
{
    if (aFailure->mMessage != NULL && AppendToMessage(aFailure, aFailure->mMessage))
        qzSafeFree(aFailure->mMessage);
    if (aFailure->mMessage == NULL)
        AppendToMessage(aFailure, aPiece);
    free(aPiece);
}

// The shared texts, byte for byte (qzTestLine::Format).
static const char kqzLinePlace[] = " in unit test '%s' in file '%s'";
static const char kqzLineSummary[] = "Unit test summary: %u tests run for a total of %u error%p";
static const char kqzLineSummarySkips[] = ", %u skipped";
static const char kqzLineSkip[] = "*** Skipped unit test '%s': %s\n";
static const char kqzLineSkipNoUnit[] = "*** Skipped outside any unit test: %s\n";
static const char kqzLineCrash[] = "*** %s";
static const char kqzLineFound[] = "' : found ";
static const char kqzLineErrors[] = " error";
// The line of a unit that ends without its end: "*** SIGSEGV in unit test
// 'Inner' in file 'f.cpp', nested in 'Middle' in 'Outer'\n", or "*** SIGSEGV
// outside any unit test\n".
static const char kqzConsoleCrashHead[] = "*** ";
static const char kqzConsoleCrashUnit[] = " in unit test '";
static const char kqzConsoleCrashFile[] = "' in file '";
static const char kqzConsoleCrashNested[] = "', nested in '";
static const char kqzConsoleCrashEnclosing[] = "' in '";
static const char kqzConsoleCrashUnitEnd[] = "'";
static const char kqzConsoleCrashNoUnit[] = " outside any unit test";
static const char kqzConsoleCrashLineEnd[] = "\n";

qzTestLine& qzTestLine::Number(uint32 aValue, size_t aWidth)
{
    char theDigits[kqzXmlText_DigitsSize];
    const char* theStart = qzXmlText_PutDigits(theDigits + sizeof theDigits, aValue);
    size_t theCount = static_cast<size_t>(theDigits + sizeof theDigits - theStart);
    Blanks(aWidth > theCount ? aWidth - theCount : 0);
    return Put(theStart, theCount);
}

qzTestLine& qzTestLine::Blanks(size_t aCount)
{
    static const char kBlanks[] = "                ";
    for (size_t theStep; aCount > 0; aCount -= theStep)
    {
        theStep = aCount < sizeof kBlanks - 1 ? aCount : sizeof kBlanks - 1;
        Put(kBlanks, theStep);
    }
    return *this;
}

qzTestLine& qzTestLine::Grow(const char* aText, size_t aLength)
{
    // grows to twice what is needed; short of memory, keeps what fits
    size_t theCapacity = 2 * (mLength + aLength);
    char* theText = static_cast<char*>(qzMalloc(theCapacity));
    if (theText != NULL)
    {
        memcpy(theText, mText, mLength);
        if (mText != mBuffer)
            free(mText);
        mText = theText;
        mCapacity = theCapacity;
    }
    else
    {
        aLength = mCapacity - mLength;
        mfCut = true;
    }
    memcpy(mText + mLength, aText, aLength);
    mLength += aLength;
    return *this;
}

qzTestLine& qzTestLine::Format(const char* aFormat, ...)
{
    va_list theArgs;
    va_start(theArgs, aFormat);
    uint32 theNumber = 0;
    for (const char* thePercent; (thePercent = strchr(aFormat, '%')) != NULL;)
    {
        if (thePercent != aFormat)
            Put(aFormat, static_cast<size_t>(thePercent - aFormat));
        aFormat = thePercent + 1;
        if (*aFormat == 's')
            Text(qzTestUnitOutput::Shown(va_arg(theArgs, const char*)));
        else if (*aFormat == 'u')
            Number(theNumber = va_arg(theArgs, uint32));
        else if (*aFormat == 'p')
        {
            if (theNumber != 1)
                Put("s", 1);
        }
        else
            continue; // a "%" that ends the format stands for nothing
        ++aFormat;
    }
    va_end(theArgs);
    return *aFormat != '\0' ? Text(aFormat) : *this;
}

qzTestLine& qzTestLine_Found(qzTestLine& aLine, uint32 aErrors)
{
    return aErrors != 0 ? qzTestLine_Count(aLine.Text(kqzLineFound), aErrors, kqzLineErrors) : aLine.Put("'", 1);
}

void qzTestLine_Summary(qzTestLine& aLine, uint32 aTests, uint32 aErrors, uint32 aSkipped)
{
    aLine.Format(kqzLineSummary, aTests, aErrors);
    if (aSkipped != 0)
        aLine.Format(kqzLineSummarySkips, aSkipped);
}

void qzTestLine_Verdict(qzTestLine& aLine, const qzTestVerdictRecord* aVerdict)
{
    bool thefInUnit = aVerdict->mUnitSequence != 0;
    if (aVerdict->mKind == kqzTestVerdict_Skipped)
        aLine.Format(thefInUnit ? kqzLineSkip : kqzLineSkipNoUnit, thefInUnit ? aVerdict->mUnitName : aVerdict->mMessage,
            aVerdict->mMessage);
    else if (thefInUnit)
        aLine.Format(kqzLineCrash, aVerdict->mMessage).Format(kqzLinePlace, aVerdict->mUnitName, aVerdict->mFileName);
    else
        aLine.Format(kqzLineCrash, aVerdict->mMessage).Text(kqzConsoleCrashNoUnit);
}

void qzTest_AppendFitting(char* aBuffer, size_t aLimit, size_t* aLength, const char* aText)
{
    if (aText == NULL)
        aText = kqzTestUnit_NullText;
    while (*aText != '\0' && *aLength < aLimit)
        aBuffer[(*aLength)++] = *aText++;
}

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
