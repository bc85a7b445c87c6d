// qzTestUnitJUnitOutput.cpp - the JUnit XML report. Each open unit has a
// frame that gathers its failures and messages; a unit's testcase is made
// when it ends, and the file is written whole at the end of the run. A
// passing check sends no event, so it costs nothing here.
#include <qzenTest/qzTestUnitJUnitOutput.h>
#include "qzXmlText.h"

#include <qz/qzClock.h>
#include <qz/qzFile.h>
#include <qz/qzHost.h>
#include <qz/qzTools.h>

#include <new>
#include <string.h>

// Report texts, byte for byte.
static const char kqzJUnitHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
static const char kqzJUnitSuitesOpen[] = "<testsuites name=\"";
static const char kqzJUnitSuitesClose[] = "</testsuites>\n";
// The opening tag when there is no memory for its counts.
static const char kqzJUnitBareSuites[] = "<testsuites>\n";
static const char kqzJUnitSuiteOpen[] = "  <testsuite name=\"";
static const char kqzJUnitSuiteClose[] = "  </testsuite>\n";
static const char kqzJUnitCaseOpen[] = "    <testcase name=\"";
static const char kqzJUnitCaseClose[] = "    </testcase>\n";
static const char kqzJUnitTests[] = "\" tests=\"";
static const char kqzJUnitFailures[] = "\" failures=\"";
static const char kqzJUnitErrors[] = "\" errors=\"";
static const char kqzJUnitSkipped[] = "\" skipped=\"";
static const char kqzJUnitAssertions[] = "\" assertions=\"";
static const char kqzJUnitTime[] = "\" time=\"";
static const char kqzJUnitTimestamp[] = "\" timestamp=\"";
static const char kqzJUnitHostname[] = "\" hostname=\"";
static const char kqzJUnitClassname[] = "\" classname=\"";
static const char kqzJUnitFile[] = "\" file=\"";
static const char kqzJUnitTagEnd[] = "\">\n";
static const char kqzJUnitEmptyTagEnd[] = "\"/>\n";
static const char kqzJUnitFailureOpen[] = "      <failure message=\"";
static const char kqzJUnitFailureType[] = "\" type=\"failure\">";
static const char kqzJUnitFailureClose[] = "</failure>\n";
static const char kqzJUnitErrorOpen[] = "      <error message=\"";
static const char kqzJUnitErrorType[] = "\" type=\"";
static const char kqzJUnitErrorClose[] = "</error>\n";
static const char kqzJUnitAttributeEnd[] = "\">";
static const char kqzJUnitSkippedOpen[] = "      <skipped message=\"";
static const char kqzJUnitCaseOutOpen[] = "      <system-out>";
static const char kqzJUnitCaseErrOpen[] = "      <system-err>";
static const char kqzJUnitSuiteOutOpen[] = "    <system-out>";
static const char kqzJUnitSuiteErrOpen[] = "    <system-err>";
static const char kqzJUnitOutClose[] = "</system-out>\n";
static const char kqzJUnitErrClose[] = "</system-err>\n";
// A failure as the console shows it: file(line) : error: test : message
static const char kqzJUnitErrorLineFile[] = "(";
static const char kqzJUnitErrorLineMiddle[] = ") : error: ";
static const char kqzJUnitErrorLineEnd[] = " : ";
// A crash: reason in unit 'name' in file 'file', inside 'Outer / Middle'
static const char kqzJUnitCrashUnit[] = " in unit '";
static const char kqzJUnitCrashFile[] = "' in file '";
static const char kqzJUnitCrashInside[] = "', inside '";
static const char kqzJUnitQuote[] = "'";
// Failures counted before the report was opened: "3 failures before this
// report was opened (the console shows them)".
static const char kqzJUnitBefore[] = " failure";
static const char kqzJUnitBeforeEnd[] = " before this report was opened (the console shows them)\n";

// Room for the host name.
static const size_t kqzJUnitHostNameSize = 256;

// ---------------------------------------------------------------- state

// One menu's testsuite.
struct qzJUnitSuite
{
    char* mName;                             // owned (free): the menu's title
    char mTimestamp[kqzClock_TimestampSize]; // when the menu first started (UTC)
    bool mfTimed;                            // ran between MenuStart and MenuEnd
    uint64 mTime;                            // microseconds: the menu's runs, or its testcases'
    uint32 mTests;                           // testcases
    uint32 mFailures;                        // testcases with a failure
    uint32 mErrors;                          // testcases with a crash
    uint32 mSkipped;                         // testcases skipped
    uint64 mAssertions;                      // checks of its testcases, and of (no unit)
    uint64 mLooseChecks;                     // checks outside any unit, in (no unit)
    qzXmlText mCases;                      // the testcase elements
    qzXmlText mLoose;                      // failure and error elements outside any unit
    uint32 mLooseFailures;                   // failures in mLoose
    uint32 mLooseErrors;                     // errors in mLoose
    qzXmlText mLooseSkip;                  // the skipped element of the first skip outside any unit
    qzXmlText mOut;                        // information outside any testcase, raw
    qzXmlText mErr;                        // messages of no failure outside any testcase, raw
    qzJUnitSuite* mNext;                     // owned: the next suite, in the order first run
};

// One open unit, from its UnitOpen to its UnitClose.
struct qzJUnitFrame
{
    uint32 mSequence;        // the unit's identity (qzTestUnitRecord::mSequence)
    const char* mName;       // borrowed until the unit closes: its name, or null
    uint64 mStart;           // when it opened, monotonic microseconds
    uint64 mChildTime;       // microseconds spent in the units that ended inside it
    bool mfHasChildren;      // a unit ended inside it
    bool mfCrashed;          // the run ended inside it
    uint32 mFailureCount;    // failure elements in mResults
    qzXmlText mResults;    // its error and failure elements
    qzXmlText mOut;        // its information messages, raw
    qzXmlText mErr;        // its messages of no failure, raw
};

struct qzJUnitState
{
    char* mRunName;                          // owned (free): the testsuites name
    char mTimestamp[kqzClock_TimestampSize]; // when the run started (UTC)
    char mHostName[kqzJUnitHostNameSize];    // the machine's name, or ""
    uint64 mStart;                           // when the run started, monotonic
    qzJUnitSuite* mFirstSuite;               // owned: the suites
    qzJUnitSuite* mCurrentSuite;             // borrowed: the running menu's suite, or null
    uint64 mMenuStart;                       // when the running menu started
    qzJUnitFrame* mFrames;                   // owned (free): one per open unit, bottom first; kept for reuse
    uint32 mFrameCount;                      // frames in use
    uint32 mFrameSize;                       // frames allocated
    bool mfPending;                          // a failure's message may still come
    bool mfPendingLoose;                     // that failure came while no unit was open
    qzXmlText mPending;                    // that failure's text as the console shows it, raw
    bool mfWritten;                          // the report is in the file
};

static void FreeSuite(qzJUnitSuite* aSuite)
{
    qzSafeFree(aSuite->mName);
    qzXmlText_Free(&aSuite->mCases);
    qzXmlText_Free(&aSuite->mLoose);
    qzXmlText_Free(&aSuite->mLooseSkip);
    qzXmlText_Free(&aSuite->mOut);
    qzXmlText_Free(&aSuite->mErr);
    free(aSuite);
}

// Returns the suite titled aName, made when the run has none yet; null when
// memory is short.
static qzJUnitSuite* FindSuite(qzJUnitState* aState, const char* aName)
{
    qzJUnitSuite** theLink = &aState->mFirstSuite;
    for (; *theLink != NULL; theLink = &(*theLink)->mNext)
        if (strcmp((*theLink)->mName, aName) == 0)
            return *theLink;
    qzJUnitSuite* theSuite = static_cast<qzJUnitSuite*>(qzMallocZeroed(sizeof(qzJUnitSuite)));
    if (theSuite == NULL)
        return NULL;
    theSuite->mName = qzStrdup(aName);
    if (theSuite->mName == NULL)
    {
        free(theSuite);
        return NULL;
    }
    qzClock_UTCTimestamp(theSuite->mTimestamp, sizeof theSuite->mTimestamp);
    *theLink = theSuite;
    return theSuite;
}

// Returns the suite the units ending now belong to.
static qzJUnitSuite* CurrentSuite(qzJUnitState* aState)
{
    return aState->mCurrentSuite != NULL ? aState->mCurrentSuite : FindSuite(aState, kqzJUnit_NoMenuSuite);
}

// Returns the innermost frame, or null when no unit is open.
static qzJUnitFrame* TopFrame(qzJUnitState* aState)
{
    return aState->mFrameCount > 0 ? &aState->mFrames[aState->mFrameCount - 1] : NULL;
}

// Appends the names of the units of frames 0 to aCount - 1, joined.
static void PutUnitPath(qzXmlText* aText, const qzJUnitState* aState, uint32 aCount, bool afAttribute)
{
    for (uint32 i = 0; i < aCount; ++i)
    {
        if (i > 0)
            qzXmlText_Put(aText, kqzJUnit_NameSeparator);
        qzXmlText_PutEscapedString(aText, qzTestUnitOutput::Shown(aState->mFrames[i].mName), afAttribute);
    }
}

// Appends a system-out or system-err element of aRaw, when it holds text.
static void PutStream(qzXmlText* aText, const qzXmlText* aRaw, const char* anOpen, const char* aClose)
{
    if (aRaw->mLength == 0)
        return;
    qzXmlText_Put(aText, anOpen);
    qzXmlText_PutEscaped(aText, aRaw->mData, aRaw->mLength, false);
    qzXmlText_Put(aText, aClose);
}

// Appends the attributes that testsuites and testsuite share, from tests
// to timestamp.
static void PutCounts(qzXmlText* aText, uint32 aTests, uint32 aFailures, uint32 anErrors, uint32 aSkipped,
    uint64 anAssertions, uint64 aTime, const char* aTimestamp)
{
    qzXmlText_Put(aText, kqzJUnitTests);
    qzXmlText_PutNumber(aText, aTests);
    qzXmlText_Put(aText, kqzJUnitFailures);
    qzXmlText_PutNumber(aText, aFailures);
    qzXmlText_Put(aText, kqzJUnitErrors);
    qzXmlText_PutNumber(aText, anErrors);
    qzXmlText_Put(aText, kqzJUnitSkipped);
    qzXmlText_PutNumber(aText, aSkipped);
    qzXmlText_Put(aText, kqzJUnitAssertions);
    qzXmlText_PutNumber(aText, anAssertions);
    qzXmlText_Put(aText, kqzJUnitTime);
    qzXmlText_PutSeconds(aText, aTime);
    qzXmlText_Put(aText, kqzJUnitTimestamp);
    qzXmlText_Put(aText, aTimestamp);
}

// Appends the skipped element of aReason (null: none given).
static void PutSkipped(qzXmlText* aText, const char* aReason)
{
    qzXmlText_Put(aText, kqzJUnitSkippedOpen);
    qzXmlText_PutEscapedString(aText, aReason != NULL ? aReason : "", true);
    qzXmlText_Put(aText, kqzJUnitEmptyTagEnd);
}

// Appends aString to aTo whole, or, when memory runs out, not at all.
static void PutWhole(qzXmlText* aTo, const char* aString)
{
    size_t theMark = aTo->mLength;
    qzXmlText_Put(aTo, aString);
    qzXmlText_Commit(aTo, theMark);
}

// ---------------------------------------------------------------- output

qzTestUnitJUnitOutput::qzTestUnitJUnitOutput(const char* aPath, const char* aRunName)
    : mFile(NULL), mState(NULL)
{
    mState = static_cast<qzJUnitState*>(qzMallocZeroed(sizeof(qzJUnitState)));
    if (mState == NULL)
        return;
    mState->mRunName = qzStrdup(Shown(aRunName));
    mState->mStart = qzClock_MonotonicMicroseconds();
    qzClock_UTCTimestamp(mState->mTimestamp, sizeof mState->mTimestamp);
    qzHost_Name(mState->mHostName, sizeof mState->mHostName);
    if (aPath != NULL && aPath[0] != '\0')
        mFile = new (std::nothrow) qzFile(aPath, qzFileOpenMode_Write | qzFileOpenMode_Create | qzFileOpenMode_Truncate);
}

qzTestUnitJUnitOutput::~qzTestUnitJUnitOutput()
{
    Write();
    if (mState != NULL)
    {
        while (mState->mFirstSuite != NULL)
        {
            qzJUnitSuite* theNext = mState->mFirstSuite->mNext;
            FreeSuite(mState->mFirstSuite);
            mState->mFirstSuite = theNext;
        }
        for (uint32 i = 0; i < mState->mFrameSize; ++i)
        {
            qzXmlText_Free(&mState->mFrames[i].mResults);
            qzXmlText_Free(&mState->mFrames[i].mOut);
            qzXmlText_Free(&mState->mFrames[i].mErr);
        }
        qzSafeFree(mState->mFrames);
        qzXmlText_Free(&mState->mPending);
        qzSafeFree(mState->mRunName);
        qzSafeFree(mState);
    }
    qzSafeDelete(mFile);
}

bool qzTestUnitJUnitOutput::IsOpen() const
{
    return mState != NULL && mState->mRunName != NULL && mFile != NULL && mFile->IsOpen();
}

const char* qzTestUnitJUnitOutput::ErrorText() const
{
    if (mFile != NULL && !mFile->IsOpen())
        return mFile->ErrorText();
    return IsOpen() ? "" : "out of memory or no file name";
}

void qzTestUnitJUnitOutput::UnitOpen(const qzTestUnitRecord* aUnit)
{
    FlushPending();
    if (mState == NULL || aUnit == NULL)
        return;
    if (mState->mFrameCount == mState->mFrameSize)
    {
        uint32 theSize = mState->mFrameSize < 8 ? 8 : 2 * mState->mFrameSize;
        qzJUnitFrame* theFrames = static_cast<qzJUnitFrame*>(qzMallocZeroed(theSize * sizeof(qzJUnitFrame)));
        if (theFrames == NULL)
            return; // the unit has no testcase; its events go to the enclosing one
        if (mState->mFrameSize > 0)
            memcpy(theFrames, mState->mFrames, mState->mFrameSize * sizeof(qzJUnitFrame));
        qzSafeFree(mState->mFrames);
        mState->mFrames = theFrames;
        mState->mFrameSize = theSize;
    }
    qzJUnitFrame* theFrame = &mState->mFrames[mState->mFrameCount++];
    theFrame->mSequence = aUnit->mSequence;
    theFrame->mName = aUnit->mUnitName;
    theFrame->mStart = qzClock_MonotonicMicroseconds();
    theFrame->mChildTime = 0;
    theFrame->mfHasChildren = false;
    theFrame->mfCrashed = false;
    theFrame->mFailureCount = 0;
    theFrame->mResults.mLength = 0;
    theFrame->mOut.mLength = 0;
    theFrame->mErr.mLength = 0;
}

void qzTestUnitJUnitOutput::FlushPending()
{
    if (mState == NULL || !mState->mfPending)
        return;
    mState->mfPending = false;
    qzJUnitFrame* theFrame = mState->mfPendingLoose ? NULL : TopFrame(mState);
    qzJUnitSuite* theSuite = theFrame == NULL ? CurrentSuite(mState) : NULL;
    if (theFrame == NULL && theSuite == NULL)
        return;
    qzXmlText* theTo = theFrame != NULL ? &theFrame->mResults : &theSuite->mLoose;
    const qzXmlText* thePending = &mState->mPending;
    // The message attribute is the console's line without its line end.
    size_t theMessageLength = thePending->mLength;
    if (theMessageLength > 0 && thePending->mData[theMessageLength - 1] == '\n')
        --theMessageLength;
    size_t theMark = theTo->mLength;
    qzXmlText_Put(theTo, kqzJUnitFailureOpen);
    qzXmlText_PutEscaped(theTo, thePending->mData, theMessageLength, true);
    qzXmlText_Put(theTo, kqzJUnitFailureType);
    qzXmlText_PutEscaped(theTo, thePending->mData, thePending->mLength, false);
    qzXmlText_Put(theTo, kqzJUnitFailureClose);
    if (!qzXmlText_Commit(theTo, theMark))
        return;
    if (theFrame != NULL)
        ++theFrame->mFailureCount;
    else
        ++theSuite->mLooseFailures;
}

void qzTestUnitJUnitOutput::MenuStart(const char* aTitle)
{
    if (mState == NULL)
        return;
    FlushPending();
    EndMenu();
    mState->mCurrentSuite = FindSuite(mState, Shown(aTitle));
    if (mState->mCurrentSuite != NULL)
        mState->mCurrentSuite->mfTimed = true;
    mState->mMenuStart = qzClock_MonotonicMicroseconds();
}

void qzTestUnitJUnitOutput::MenuEnd(const char*)
{
    EndMenu();
}

void qzTestUnitJUnitOutput::EndMenu()
{
    if (mState == NULL || mState->mCurrentSuite == NULL)
        return;
    FlushPending();
    mState->mCurrentSuite->mTime += qzClock_MonotonicMicroseconds() - mState->mMenuStart;
    mState->mCurrentSuite = NULL;
}

bool qzTestUnitJUnitOutput::WritePiece(qzXmlText* aPiece)
{
    bool thefKept = qzXmlText_Commit(aPiece, 0);
    if (thefKept)
        mFile->Write(aPiece->mData, aPiece->mLength);
    aPiece->mLength = 0;
    return thefKept;
}

bool qzTestUnitJUnitOutput::Write()
{
    if (mState == NULL || mState->mfWritten || !IsOpen())
        return false;
    FlushPending();
    EndMenu();
    mState->mfWritten = true;

    uint32 theTests = 0, theFailures = 0, theErrors = 0, theSkipped = 0;
    uint64 theAssertions = 0;
    uint64 theTime = 0;
    for (qzJUnitSuite* theSuite = mState->mFirstSuite; theSuite != NULL; theSuite = theSuite->mNext)
    {
        // Checks and failures outside any unit make one more testcase, and so
        // does a skip there; a failure wins: that testcase then holds no skip.
        if (theSuite->mLoose.mLength > 0)
            theSuite->mLooseSkip.mLength = 0;
        if (theSuite->mLoose.mLength > 0 || theSuite->mLooseChecks > 0 || theSuite->mLooseSkip.mLength > 0)
        {
            ++theSuite->mTests;
            theSuite->mFailures += theSuite->mLooseFailures > 0 ? 1 : 0;
            theSuite->mErrors += theSuite->mLooseErrors > 0 ? 1 : 0;
            theSuite->mSkipped += theSuite->mLooseSkip.mLength > 0 ? 1 : 0;
            theSuite->mAssertions += theSuite->mLooseChecks;
        }
        theTests += theSuite->mTests;
        theFailures += theSuite->mFailures;
        theErrors += theSuite->mErrors;
        theSkipped += theSuite->mSkipped;
        theAssertions += theSuite->mAssertions;
        theTime += theSuite->mTime;
    }
    uint64 theRunTime = qzClock_MonotonicMicroseconds() - mState->mStart;

    // Each piece is one whole element (or its opening tag, whose closing tag
    // is written exactly when it was); a piece without memory is left out,
    // so the file is one well-formed document whatever is missing.
    bool thefWhole = true;
    qzXmlText thePiece = {NULL, 0, 0, false};
    qzXmlText_Put(&thePiece, kqzJUnitHead);
    qzXmlText_Put(&thePiece, kqzJUnitSuitesOpen);
    qzXmlText_PutEscapedString(&thePiece, mState->mRunName, true);
    PutCounts(&thePiece, theTests, theFailures, theErrors, theSkipped, theAssertions,
        theRunTime > theTime ? theRunTime : theTime, mState->mTimestamp);
    qzXmlText_Put(&thePiece, kqzJUnitTagEnd);
    if (!WritePiece(&thePiece))
    {
        thefWhole = false;
        mFile->Write(kqzJUnitHead, strlen(kqzJUnitHead));
        mFile->Write(kqzJUnitBareSuites, strlen(kqzJUnitBareSuites));
    }

    for (qzJUnitSuite* theSuite = mState->mFirstSuite; theSuite != NULL; theSuite = theSuite->mNext)
    {
        qzXmlText_Put(&thePiece, kqzJUnitSuiteOpen);
        qzXmlText_PutEscapedString(&thePiece, theSuite->mName, true);
        PutCounts(&thePiece, theSuite->mTests, theSuite->mFailures, theSuite->mErrors, theSuite->mSkipped,
            theSuite->mAssertions, theSuite->mTime, theSuite->mTimestamp);
        qzXmlText_Put(&thePiece, kqzJUnitHostname);
        qzXmlText_PutEscapedString(&thePiece, mState->mHostName, true);
        qzXmlText_Put(&thePiece, kqzJUnitTagEnd);
        if (!WritePiece(&thePiece))
        {
            thefWhole = false;
            continue;
        }
        mFile->Write(theSuite->mCases.mData, theSuite->mCases.mLength);
        if (theSuite->mLoose.mLength > 0 || theSuite->mLooseChecks > 0 || theSuite->mLooseSkip.mLength > 0)
        {
            qzXmlText_Put(&thePiece, kqzJUnitCaseOpen);
            qzXmlText_PutEscapedString(&thePiece, kqzJUnit_NoUnitCase, true);
            qzXmlText_Put(&thePiece, kqzJUnitClassname);
            qzXmlText_PutEscapedString(&thePiece, theSuite->mName, true);
            qzXmlText_Put(&thePiece, kqzJUnitAssertions);
            qzXmlText_PutNumber(&thePiece, theSuite->mLooseChecks);
            qzXmlText_Put(&thePiece, kqzJUnitTime);
            qzXmlText_PutSeconds(&thePiece, 0);
            if (theSuite->mLoose.mLength == 0 && theSuite->mLooseSkip.mLength == 0)
                qzXmlText_Put(&thePiece, kqzJUnitEmptyTagEnd);
            else
            {
                qzXmlText_Put(&thePiece, kqzJUnitTagEnd);
                qzXmlText_Append(&thePiece, theSuite->mLooseSkip.mData, theSuite->mLooseSkip.mLength);
                qzXmlText_Append(&thePiece, theSuite->mLoose.mData, theSuite->mLoose.mLength);
                qzXmlText_Put(&thePiece, kqzJUnitCaseClose);
            }
            thefWhole = WritePiece(&thePiece) && thefWhole;
        }
        PutStream(&thePiece, &theSuite->mOut, kqzJUnitSuiteOutOpen, kqzJUnitOutClose);
        thefWhole = WritePiece(&thePiece) && thefWhole;
        PutStream(&thePiece, &theSuite->mErr, kqzJUnitSuiteErrOpen, kqzJUnitErrClose);
        thefWhole = WritePiece(&thePiece) && thefWhole;
        mFile->Write(kqzJUnitSuiteClose, strlen(kqzJUnitSuiteClose));
    }
    mFile->Write(kqzJUnitSuitesClose, strlen(kqzJUnitSuitesClose));
    qzXmlText_Free(&thePiece);
    return thefWhole;
}

void qzTestUnitJUnitOutput::Start()
{
}

void qzTestUnitJUnitOutput::Summary(uint32, uint32)
{
}

void qzTestUnitJUnitOutput::UnitSummary(qzTestUnitManager::qzTestResult*)
{
}

void qzTestUnitJUnitOutput::End()
{
    Write();
}

void qzTestUnitJUnitOutput::UnitStart(const char*, const char*)
{
    FlushPending();
}

void qzTestUnitJUnitOutput::UnitEnd(const char*, uint32, uint32)
{
    FlushPending();
}

void qzTestUnitJUnitOutput::UnitClose(const qzTestUnitRecord* aUnit)
{
    FlushPending();
    if (mState == NULL || aUnit == NULL)
        return;
    // Units close innermost first; one that ends out of order is found by
    // its identity, and one this output never saw open is left alone.
    uint32 theIndex = mState->mFrameCount;
    while (theIndex > 0 && mState->mFrames[theIndex - 1].mSequence != aUnit->mSequence)
        --theIndex;
    if (theIndex == 0)
        return;
    --theIndex;
    qzJUnitFrame* theFrame = &mState->mFrames[theIndex];
    uint64 theRunTime = qzClock_MonotonicMicroseconds() - theFrame->mStart;
    uint64 theOwnTime = theRunTime > theFrame->mChildTime ? theRunTime - theFrame->mChildTime : 0;
    if (theIndex > 0)
    {
        mState->mFrames[theIndex - 1].mChildTime += theRunTime;
        mState->mFrames[theIndex - 1].mfHasChildren = true;
    }

    qzJUnitSuite* theSuite = CurrentSuite(mState);
    // Skipped only without a failure or a crash of its own: a failure wins.
    bool thefSkipped = aUnit->mfSkipped && theFrame->mFailureCount == 0 && !theFrame->mfCrashed;
    bool thefCase = aUnit->mOwnTestCount > 0 || aUnit->mOwnErrorCount > 0 || theFrame->mFailureCount > 0 ||
        theFrame->mfCrashed || !theFrame->mfHasChildren || thefSkipped;
    if (theSuite != NULL && !thefCase)
    {
        // A unit that only holds others names them; its messages stay in the suite.
        qzXmlText_Move(&theSuite->mOut, &theFrame->mOut);
        qzXmlText_Move(&theSuite->mErr, &theFrame->mErr);
    }
    else if (theSuite != NULL)
    {
        qzXmlText* theCases = &theSuite->mCases;
        size_t theMark = theCases->mLength;
        qzXmlText_Put(theCases, kqzJUnitCaseOpen);
        PutUnitPath(theCases, mState, theIndex + 1, true);
        qzXmlText_Put(theCases, kqzJUnitClassname);
        qzXmlText_PutEscapedString(theCases, theSuite->mName, true);
        qzXmlText_Put(theCases, kqzJUnitFile);
        qzXmlText_PutEscapedString(theCases, Shown(aUnit->mFileName), true);
        qzXmlText_Put(theCases, kqzJUnitAssertions);
        qzXmlText_PutNumber(theCases, aUnit->mOwnTestCount);
        qzXmlText_Put(theCases, kqzJUnitTime);
        qzXmlText_PutSeconds(theCases, theOwnTime);
        bool thefEmpty = theFrame->mResults.mLength == 0 && theFrame->mOut.mLength == 0 &&
            theFrame->mErr.mLength == 0 && !thefSkipped;
        if (thefEmpty)
            qzXmlText_Put(theCases, kqzJUnitEmptyTagEnd);
        else
        {
            qzXmlText_Put(theCases, kqzJUnitTagEnd);
            if (thefSkipped)
                PutSkipped(theCases, aUnit->mSkipReason);
            qzXmlText_Append(theCases, theFrame->mResults.mData, theFrame->mResults.mLength);
            PutStream(theCases, &theFrame->mOut, kqzJUnitCaseOutOpen, kqzJUnitOutClose);
            PutStream(theCases, &theFrame->mErr, kqzJUnitCaseErrOpen, kqzJUnitErrClose);
            qzXmlText_Put(theCases, kqzJUnitCaseClose);
        }
        if (qzXmlText_Commit(theCases, theMark))
        {
            ++theSuite->mTests;
            theSuite->mFailures += theFrame->mFailureCount > 0 ? 1 : 0;
            theSuite->mErrors += theFrame->mfCrashed ? 1 : 0;
            theSuite->mSkipped += thefSkipped ? 1 : 0;
            theSuite->mAssertions += aUnit->mOwnTestCount;
            if (!theSuite->mfTimed)
                theSuite->mTime += theOwnTime;
        }
    }

    // The frame goes to the end of the array, its texts kept for reuse.
    qzJUnitFrame theEnded = *theFrame;
    memmove(theFrame, theFrame + 1, (mState->mFrameCount - 1 - theIndex) * sizeof(qzJUnitFrame));
    mState->mFrames[mState->mFrameCount - 1] = theEnded;
    --mState->mFrameCount;
}

void qzTestUnitJUnitOutput::UnitSkip(const qzTestUnitRecord* aUnit, const char* aReason)
{
    FlushPending();
    // A unit's skip reaches its testcase through its record at UnitClose.
    qzJUnitSuite* theSuite = mState != NULL && aUnit == NULL ? CurrentSuite(mState) : NULL;
    if (theSuite == NULL || theSuite->mLooseSkip.mLength > 0)
        return;
    PutSkipped(&theSuite->mLooseSkip, aReason);
    qzXmlText_Commit(&theSuite->mLooseSkip, 0);
}

void qzTestUnitJUnitOutput::Error(const char* aFileName, int aLineNumber, const char* aTest)
{
    FlushPending();
    if (mState == NULL)
        return;
    qzXmlText* thePending = &mState->mPending;
    thePending->mLength = 0;
    qzXmlText_Put(thePending, Shown(aFileName));
    qzXmlText_Put(thePending, kqzJUnitErrorLineFile);
    if (aLineNumber < 0)
        qzXmlText_Put(thePending, "-");
    long long theLine = aLineNumber;
    qzXmlText_PutNumber(thePending, static_cast<uint64>(theLine < 0 ? -theLine : theLine));
    qzXmlText_Put(thePending, kqzJUnitErrorLineMiddle);
    qzXmlText_Put(thePending, Shown(aTest));
    qzXmlText_Put(thePending, kqzJUnitErrorLineEnd);
    // Without memory for its text the failure is still counted, as "".
    qzXmlText_Commit(thePending, 0);
    mState->mfPending = true;
    mState->mfPendingLoose = mState->mFrameCount == 0;
}

void qzTestUnitJUnitOutput::ErrorMessage(const char* aStr)
{
    if (mState == NULL)
        return;
    if (mState->mfPending)
    {
        PutWhole(&mState->mPending, Shown(aStr));
        return;
    }
    qzJUnitFrame* theFrame = TopFrame(mState);
    qzJUnitSuite* theSuite = theFrame == NULL ? CurrentSuite(mState) : NULL;
    qzXmlText* theTo = theFrame != NULL ? &theFrame->mErr : theSuite != NULL ? &theSuite->mErr : NULL;
    if (theTo != NULL)
        PutWhole(theTo, Shown(aStr));
}

void qzTestUnitJUnitOutput::InfoMessage(const char* aStr)
{
    FlushPending();
    if (mState == NULL)
        return;
    qzJUnitFrame* theFrame = TopFrame(mState);
    qzJUnitSuite* theSuite = theFrame == NULL ? CurrentSuite(mState) : NULL;
    qzXmlText* theTo = theFrame != NULL ? &theFrame->mOut : theSuite != NULL ? &theSuite->mOut : NULL;
    if (theTo != NULL)
        PutWhole(theTo, Shown(aStr));
}

void qzTestUnitJUnitOutput::CheckOutsideUnit()
{
    qzJUnitSuite* theSuite = mState != NULL ? CurrentSuite(mState) : NULL;
    if (theSuite != NULL)
        ++theSuite->mLooseChecks;
}

void qzTestUnitJUnitOutput::CountedBefore(uint32 aTestCount, uint32 anErrorCount)
{
    FlushPending();
    qzJUnitSuite* theSuite = mState != NULL ? CurrentSuite(mState) : NULL;
    if (theSuite == NULL)
        return;
    theSuite->mLooseChecks += aTestCount;
    if (anErrorCount == 0)
        return;
    // One failure that says how many there were, outside any unit.
    qzXmlText* thePending = &mState->mPending;
    thePending->mLength = 0;
    qzXmlText_PutNumber(thePending, anErrorCount);
    qzXmlText_Put(thePending, kqzJUnitBefore);
    qzXmlText_Put(thePending, Suffix(anErrorCount));
    qzXmlText_Put(thePending, kqzJUnitBeforeEnd);
    qzXmlText_Commit(thePending, 0);
    mState->mfPending = true;
    mState->mfPendingLoose = true;
    FlushPending();
}

void qzTestUnitJUnitOutput::UnitCrash(const char* aUnitName, const char* aFileName, const char* aReason)
{
    FlushPending();
    if (mState == NULL)
        return;
    qzJUnitFrame* theFrame = TopFrame(mState);
    qzJUnitSuite* theSuite = theFrame == NULL ? CurrentSuite(mState) : NULL;
    qzXmlText* theTo = theFrame != NULL ? &theFrame->mResults : theSuite != NULL ? &theSuite->mLoose : NULL;
    if (theTo == NULL)
        return;
    // reason in unit 'name' in file 'file', inside 'Outer / Middle'
    qzXmlText theMessage = {NULL, 0, 0, false};
    qzXmlText_Put(&theMessage, Shown(aReason));
    qzXmlText_Put(&theMessage, kqzJUnitCrashUnit);
    qzXmlText_Put(&theMessage, Shown(aUnitName));
    qzXmlText_Put(&theMessage, kqzJUnitCrashFile);
    qzXmlText_Put(&theMessage, Shown(aFileName));
    if (theFrame != NULL && mState->mFrameCount > 1)
    {
        qzXmlText_Put(&theMessage, kqzJUnitCrashInside);
        for (uint32 i = 0; i + 1 < mState->mFrameCount; ++i)
        {
            if (i > 0)
                qzXmlText_Put(&theMessage, kqzJUnit_NameSeparator);
            qzXmlText_Put(&theMessage, Shown(mState->mFrames[i].mName));
        }
    }
    qzXmlText_Put(&theMessage, kqzJUnitQuote);
    size_t theMark = theTo->mLength;
    qzXmlText_Put(theTo, kqzJUnitErrorOpen);
    qzXmlText_PutEscaped(theTo, theMessage.mData, theMessage.mLength, true);
    qzXmlText_Put(theTo, kqzJUnitErrorType);
    qzXmlText_PutEscapedString(theTo, Shown(aReason), true);
    qzXmlText_Put(theTo, kqzJUnitAttributeEnd);
    qzXmlText_PutEscaped(theTo, theMessage.mData, theMessage.mLength, false);
    qzXmlText_Put(theTo, kqzJUnitErrorClose);
    bool thefKept = !theMessage.mfFailed && qzXmlText_Commit(theTo, theMark);
    qzXmlText_Free(&theMessage);
    if (!thefKept)
        return;
    if (theFrame != NULL)
        theFrame->mfCrashed = true;
    else
        ++theSuite->mLooseErrors;
}
