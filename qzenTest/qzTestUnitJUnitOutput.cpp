// qzTestUnitJUnitOutput.cpp - the JUnit XML report. Each open unit has a
// frame that gathers its failures and messages; a unit's testcase goes to the
// spool when it ends, which the report itself holds (qzJUnitJournal), shown at
// each menu's end and about once a second in between; the complete report is
// written beside the file and renamed onto it at the end of the run.
// The last write makes no allocation: it may run in a fatal-signal handler.
#include <qzenTest/qzTestUnitJUnitOutput.h>
#include "qzJUnitDocument.h"
#include "qzJUnitJournal.h"
#include "qzXmlText.h"

#include <qz/qzClock.h>
#include <qz/qzFile.h>
#include <qz/qzHost.h>
#include <qz/qzTools.h>
#include <qzenTest/qzTestChecks.h>

#include <string.h>

// ---------------------------------------------------------------- suites

// Releases the bytes of both streams, which are not used again.
static void FreeStreams(qzJUnitStream* aStreams)
{
    free(aStreams[0].mText.mData);
    free(aStreams[1].mText.mData);
}

static void FreeSuite(qzJUnitSuite* aSuite)
{
    free(aSuite->mName);
    free(aSuite->mEscapedName);
    free(aSuite->mExtents);
    free(aSuite->mLooseError.mData);
    free(aSuite->mLoose.mText.mData);
    free(aSuite->mLooseSkip.mData);
    FreeStreams(aSuite->mStreams);
    free(aSuite->mNames.mSlots);
    free(aSuite);
}

// Returns aText escaped as an attribute holds it (released with free), or
// null when memory is short.
static char* EscapedCopy(const char* aText)
{
    qzXmlText theText = {NULL, 0, 0, false};
    qzXmlText_PutEscapedString(&theText, aText, true);
    qzXmlText_Append(&theText, "", 1);
    if (!qzXmlText_Commit(&theText, 0))
    {
        qzXmlText_Free(&theText);
        return NULL;
    }
    return theText.mData;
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
    theSuite->mEscapedName = EscapedCopy(aName);
    if (theSuite->mName == NULL || theSuite->mEscapedName == NULL)
    {
        FreeSuite(theSuite);
        return NULL;
    }
    qzClock_UTCTimestamp(theSuite->mTimestamp, sizeof theSuite->mTimestamp);
    *theLink = theSuite;
    aState->mfChanged = true;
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

// A testcase, element or name could not be kept: the report will say so.
static void Lose(qzJUnitState* aState, const char* aReason)
{
    ++aState->mLost;
    qzJUnit_NoteNotWritten(aState, aReason);
}

// One could not be kept for want of memory.
static void LoseMemory(qzJUnitState* aState)
{
    Lose(aState, kqzJUnitOutOfMemory);
}

// Returns true when what was appended to aText since aMark is kept; false,
// with it taken back, when memory ran out.
static bool Kept(qzJUnitState* aState, qzXmlText* aText, size_t aMark)
{
    if (qzXmlText_Commit(aText, aMark))
        return true;
    LoseMemory(aState);
    return false;
}

// Appends the escaped aText to aTo unless that holds kqzJUnit_MaxStreamBytes
// then; what is left out is counted.
static void PutMessage(qzJUnitState* aState, qzJUnitStream* aTo, const char* aText)
{
    size_t theLength = strlen(aText);
    qzXmlText* theText = &aTo->mText;
    size_t theMark = theText->mLength;
    // Escaping never makes a text shorter.
    if (theLength <= kqzJUnit_MaxStreamBytes && theMark <= kqzJUnit_MaxStreamBytes - theLength)
    {
        qzXmlText_PutEscaped(theText, aText, theLength, false);
        if (Kept(aState, theText, theMark) && theText->mLength <= kqzJUnit_MaxStreamBytes)
            return;
        theText->mLength = theMark;
    }
    aTo->mDropped += theLength;
}

// Moves the escaped messages of both streams of aFrom to the end of aTo's,
// whole or, beyond kqzJUnit_MaxStreamBytes, counted as left out; aFrom's
// are empty afterwards.
static void MoveMessages(qzJUnitState* aState, qzJUnitStream* aTo, qzJUnitStream* aFrom)
{
    for (int i = 0; i < 2; ++i)
    {
        qzXmlText* theTo = &aTo[i].mText;
        qzXmlText* theFrom = &aFrom[i].mText;
        aTo[i].mDropped += aFrom[i].mDropped;
        if (theFrom->mLength > kqzJUnit_MaxStreamBytes || theTo->mLength > kqzJUnit_MaxStreamBytes - theFrom->mLength)
            aTo[i].mDropped += theFrom->mLength;
        else
        {
            size_t theMark = theTo->mLength;
            qzXmlText_Append(theTo, theFrom->mData, theFrom->mLength);
            Kept(aState, theTo, theMark);
        }
        theFrom->mLength = 0;
    }
}

// ---------------------------------------------------------------- output

// Returns aPath followed by aSuffix (released with free), or null.
static char* Joined(const char* aPath, const char* aSuffix)
{
    return qz_mnprintf("%s%s", aPath, aSuffix);
}

// Decides where the report goes: a regular file, or none yet, is replaced
// by renames (through a symbolic link, the file it names); anything else
// (standard output, a pipe, a device, a link to nothing) is written where
// it is, once. Returns false when memory is short.
static bool PlaceReport(qzJUnitState* aState, const char* aPath)
{
    aState->mShownPath = qzStrdup(aPath);
    if (aState->mShownPath == NULL)
        return false;
    qzFileInfo theInfo;
    if (!qzFile_Describe(aPath, &theInfo))
        theInfo = qzFileInfo();
    aState->mfInPlace = (theInfo.mfExists && (!theInfo.mfRegular || theInfo.mfStandardStream)) ||
        (!theInfo.mfExists && theInfo.mfSymbolicLink);
    aState->mPath = !aState->mfInPlace && theInfo.mfSymbolicLink ? qzFile_RealPath(aPath) : NULL;
    if (aState->mPath == NULL)
        aState->mPath = qzStrdup(aPath);
    if (aState->mPath == NULL)
        return false;
    if (aState->mfInPlace)
        return true;
    aState->mTempPath = Joined(aState->mPath, kqzJUnitTempSuffix);
    return aState->mTempPath != NULL;
}

// Opens the spool of a report written in place at the end, in the
// temporary folder; in memory when it cannot be had. A report kept where it
// lies is its own spool.
static void OpenSpool(qzJUnitState* aState)
{
    if (!aState->mfInPlace)
        return;
    aState->mSpool = qzJUnit_NewFile();
    if (aState->mSpool == NULL)
        return;
    char* thePrefix = Joined(qzFile_TemporaryFolder(), kqzJUnitSpoolInTemporary);
    bool thefOpen = thePrefix != NULL && aState->mSpool->OpenNameless(thePrefix);
    free(thePrefix);
    if (!thefOpen)
        qzSafeDelete(aState->mSpool);
}

qzTestUnitJUnitOutput::qzTestUnitJUnitOutput(const char* aPath, const char* aRunName, qzJUnitForm aForm)
    : mState(NULL)
{
    qzJUnitState* theState = static_cast<qzJUnitState*>(qzMallocZeroed(sizeof(qzJUnitState)));
    if (theState == NULL)
        return;
    mState = theState;
    theState->mfStrict = aForm == kqzJUnitForm_Strict;
    theState->mStart = qzClock_MonotonicMicroseconds();
    qzClock_UTCTimestamp(theState->mTimestamp, sizeof theState->mTimestamp);
    char theHostName[kqzJUnitHostNameSize];
    qzHost_Name(theHostName, sizeof theHostName);
    theState->mEscapedRunName = EscapedCopy(Shown(aRunName));
    theState->mEscapedHostName = EscapedCopy(theHostName);
    theState->mReport = qzJUnit_NewFile();
    // Nothing is ever written unless the report is put in place now.
    theState->mfWritten = true;
    theState->mOpenError = kqzJUnitNoFileName;
    if (aPath == NULL || aPath[0] == '\0' || theState->mEscapedRunName == NULL ||
        theState->mEscapedHostName == NULL || theState->mReport == NULL || !PlaceReport(theState, aPath) ||
        !qzXmlText_Reserve(&theState->mCase, kqzJUnitCaseReserve) ||
        !qzXmlText_Reserve(&theState->mCrashError, kqzJUnitCrashReserve))
        return;
    if (theState->mfInPlace)
        theState->mOpenError = theState->mReport->Open(theState->mPath,
            qzFileOpenMode_Write | qzFileOpenMode_Append | qzFileOpenMode_Create) ? NULL : theState->mReport->ErrorText();
    else if ((theState->mJournal = qzJUnit_NewJournal()) == NULL)
        theState->mOpenError = kqzJUnitOutOfMemory;
    else
    {
        theState->mOpenError = qzJUnit_PutInPlace(theState, false);
        // No earlier run's report may stand for this one.
        if (theState->mOpenError != NULL)
            qzFile_Remove(theState->mPath);
    }
    if (theState->mOpenError != NULL)
        return;
    theState->mfWritten = false;
    theState->mLastRewrite = qzClock_MonotonicMicroseconds();
    OpenSpool(theState);
}

qzTestUnitJUnitOutput::~qzTestUnitJUnitOutput()
{
    if (mState == NULL)
        return;
    // One that never heard of a run (dropped before it) leaves its
    // provisional document, which reads as a failed run.
    if (mState->mfHeard)
        Write();
    while (mState->mFirstSuite != NULL)
    {
        qzJUnitSuite* theNext = mState->mFirstSuite->mNext;
        FreeSuite(mState->mFirstSuite);
        mState->mFirstSuite = theNext;
    }
    for (uint32 i = 0; i < mState->mFrameSize; ++i)
    {
        free(mState->mFrames[i].mFailures.mText.mData);
        FreeStreams(mState->mFrames[i].mStreams);
    }
    free(mState->mFrames);
    free(mState->mCase.mData);
    free(mState->mCrashError.mData);
    free(mState->mMemorySpool.mData);
    delete mState->mSpool;
    qzJUnit_DeleteJournal(mState->mJournal);
    delete mState->mReport;
    free(mState->mEscapedRunName);
    free(mState->mEscapedHostName);
    free(mState->mPath);
    free(mState->mShownPath);
    free(mState->mTempPath);
    free(mState);
}

bool qzTestUnitJUnitOutput::IsOpen() const
{
    return mState != NULL && mState->mOpenError == NULL;
}

const char* qzTestUnitJUnitOutput::ErrorText() const
{
    if (mState == NULL)
        return kqzJUnitNoFileName;
    return mState->mOpenError != NULL ? mState->mOpenError : "";
}

// An event came from the engine.
static inline void Heard(qzJUnitState* aState)
{
    if (aState != NULL)
        aState->mfHeard = true;
}

// Ends the running menu's time, if a menu runs.
static void EndMenu(qzJUnitState* aState)
{
    if (aState->mCurrentSuite == NULL)
        return;
    aState->mCurrentSuite->mTime += qzClock_MonotonicMicroseconds() - aState->mMenuStart;
    aState->mCurrentSuite = NULL;
    aState->mfChanged = true;
}

// Appends the failure's line: aVerdict's as the console shows it, "file(line)
// : error: test : message", or aText alone; escaped for an attribute (then
// without the line end it ends with) or for text.
static void PutFailureLine(qzXmlText* aTo, const qzTestVerdictRecord* aVerdict, const char* aText, bool afAttribute)
{
    if (aVerdict != NULL)
    {
        qzXmlText_PutEscapedString(aTo, qzTestUnitOutput::Shown(aVerdict->mFileName), afAttribute);
        qzXmlText_Put(aTo, kqzJUnitErrorLineFile);
        uint32 theLine = static_cast<uint32>(aVerdict->mLineNumber);
        if (aVerdict->mLineNumber < 0)
        {
            qzXmlText_Put(aTo, "-");
            theLine = 0u - theLine;
        }
        qzXmlText_PutNumber(aTo, theLine);
        qzXmlText_Put(aTo, kqzJUnitErrorLineMiddle);
        // A check without a message ends its line with its text.
        const char* theTest = qzTestUnitOutput::Shown(aVerdict->mTest);
        bool thefAlone = qzTest_EndsLine(theTest);
        qzXmlText_PutEscaped(aTo, theTest, strlen(theTest) - (thefAlone && afAttribute ? 1 : 0), afAttribute);
        if (!thefAlone)
            qzXmlText_Put(aTo, kqzJUnitErrorLineEnd);
        aText = thefAlone && aVerdict->mMessage == NULL ? "" : aVerdict->mMessage;
    }
    aText = qzTestUnitOutput::Shown(aText);
    size_t theLength = strlen(aText);
    if (afAttribute && theLength > 0 && aText[theLength - 1] == '\n')
        --theLength;
    qzXmlText_PutEscaped(aTo, aText, theLength, afAttribute);
}

// Makes the failure element of aVerdict (or of aText, see PutFailureLine) in
// aFrame's testcase, or with aFrame null in the running suite's (no unit)
// testcase; beyond the bounds it is counted, not listed.
static void PutFailure(qzJUnitState* aState, qzJUnitFrame* aFrame, const qzTestVerdictRecord* aVerdict,
    const char* aText)
{
    qzJUnitSuite* theSuite = aFrame == NULL ? CurrentSuite(aState) : NULL;
    if (aFrame == NULL && theSuite == NULL)
    {
        LoseMemory(aState);
        return;
    }
    qzJUnitFailures* theFailures = aFrame != NULL ? &aFrame->mFailures : &theSuite->mLoose;
    qzXmlText* theTo = &theFailures->mText;
    ++theFailures->mCount;
    aState->mfChanged = aState->mfChanged || aFrame == NULL;
    if (theFailures->mKept > 0 && (theFailures->mKept >= kqzJUnit_MaxFailures || theTo->mLength >= kqzJUnit_MaxFailureBytes))
        return; // counted, not listed
    size_t theMark = theTo->mLength;
    qzXmlText_Put(theTo, kqzJUnitFailureOpen);
    PutFailureLine(theTo, aVerdict, aText, true);
    qzXmlText_Put(theTo, kqzJUnitFailureType);
    PutFailureLine(theTo, aVerdict, aText, false);
    qzXmlText_Put(theTo, kqzJUnitFailureClose);
    if (Kept(aState, theTo, theMark))
        ++theFailures->mKept;
}

// Returns 1 more than the index of the frame of the unit aSequence, innermost
// first; 0 when it has none.
static uint32 FrameFound(const qzJUnitState* aState, uint32 aSequence)
{
    uint32 theFound = aState->mFrameCount;
    while (theFound > 0 && aState->mFrames[theFound - 1].mSequence != aSequence)
        --theFound;
    return theFound;
}

// Returns the frame of the unit aSequence, innermost first; the innermost
// frame when it has none (its UnitOpen found memory short); null outside
// any unit.
static qzJUnitFrame* FrameOf(qzJUnitState* aState, uint32 aSequence)
{
    if (aSequence == 0)
        return NULL;
    uint32 theFound = FrameFound(aState, aSequence);
    return theFound > 0 ? &aState->mFrames[theFound - 1] : TopFrame(aState);
}

// The checks made outside any unit since the last look, up to aLooseCount
// of the run, belong to the suite that runs now.
static void TakeLooseChecks(qzJUnitState* aState, uint32 aLooseCount)
{
    if (aLooseCount <= aState->mLooseSeen)
        return;
    qzJUnitSuite* theSuite = CurrentSuite(aState);
    if (theSuite == NULL)
        return;
    theSuite->mLooseChecks += aLooseCount - aState->mLooseSeen;
    aState->mLooseSeen = aLooseCount;
    aState->mfChanged = true;
}

void qzTestUnitJUnitOutput::UnitOpen(const qzTestUnitRecord* aUnit)
{
    Heard(mState);
    if (mState == NULL || aUnit == NULL)
        return;
    // Frames past the open ones keep their texts for reuse; a unit with room makes no call.
    if (mState->mFrameCount == mState->mFrameSize &&
        !qzJUnit_Reserve(reinterpret_cast<void**>(&mState->mFrames), &mState->mFrameSize, mState->mFrameCount,
            sizeof(qzJUnitFrame)))
    {
        LoseMemory(mState);
        return; // the unit has no testcase; its events go to the enclosing one
    }
    qzJUnitFrame* theFrame = &mState->mFrames[mState->mFrameCount++];
    theFrame->mSequence = aUnit->mSequence;
    theFrame->mName = aUnit->mUnitName;
    theFrame->mStart = qzClock_MonotonicMicroseconds();
    theFrame->mChildTime = 0;
    theFrame->mfHasChildren = false;
    theFrame->mfCrashed = false;
    theFrame->mFailures.mCount = 0;
    theFrame->mFailures.mKept = 0;
    theFrame->mFailures.mText.mLength = 0;
    for (int i = 0; i < 2; ++i)
    {
        theFrame->mStreams[i].mText.mLength = 0;
        theFrame->mStreams[i].mDropped = 0;
    }
    qzJUnit_MaybeRewrite(mState, theFrame->mStart);
}

void qzTestUnitJUnitOutput::MenuChanged(const qzTestMenuRecord* aMenu)
{
    Heard(mState);
    if (mState == NULL || aMenu == NULL)
        return;
    TakeLooseChecks(mState, aMenu->mLooseTestCount);
    EndMenu(mState);
    uint64 theNow = qzClock_MonotonicMicroseconds();
    if (aMenu->mTitle == NULL)
        mState->mfMenuEnded = true;
    else
    {
        mState->mCurrentSuite = FindSuite(mState, aMenu->mTitle);
        if (mState->mCurrentSuite != NULL)
            mState->mCurrentSuite->mfTimed = true;
        else
            LoseMemory(mState);
        mState->mMenuStart = theNow;
    }
    qzJUnit_MaybeRewrite(mState, theNow);
}

bool qzTestUnitJUnitOutput::Write()
{
    if (mState == NULL || mState->mfWritten || !IsOpen())
        return false;
    EndMenu(mState);
    mState->mfWritten = true;
    const char* theReason = qzJUnit_PutInPlace(mState, true);
    if (theReason != NULL)
        qzJUnit_NoteNotWritten(mState, theReason);
    return theReason == NULL && mState->mLost == 0;
}

void qzTestUnitJUnitOutput::Start()
{
    Heard(mState);
}

void qzTestUnitJUnitOutput::Summary(uint32, uint32)
{
    Heard(mState);
}

void qzTestUnitJUnitOutput::UnitSummary(qzTestUnitResult*)
{
    Heard(mState);
}

void qzTestUnitJUnitOutput::End()
{
    Heard(mState);
    Write();
}

void qzTestUnitJUnitOutput::UnitStart(const char*, const char*)
{
    Heard(mState);
}

void qzTestUnitJUnitOutput::UnitEnd(const char*, uint32, uint32)
{
    Heard(mState);
}

void qzTestUnitJUnitOutput::RunEnd(const qzTestRunRecord* aRun)
{
    Heard(mState);
    if (mState == NULL)
        return;
    if (aRun != NULL)
        TakeLooseChecks(mState, aRun->mLooseTestCount);
    Write();
}

// Appends the skipped element of aReason (null: none given).
static void PutSkipped(qzXmlText* aText, const char* aReason)
{
    qzXmlText_Put(aText, kqzJUnitSkippedOpen);
    qzXmlText_PutEscapedString(aText, aReason != NULL ? aReason : "", true);
    qzXmlText_Put(aText, kqzJUnitEmptyTagEnd);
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

// Returns true when neither of aStreams holds or left out anything.
static bool StreamsEmpty(const qzJUnitStream* aStreams)
{
    return aStreams[0].mText.mLength == 0 && aStreams[0].mDropped == 0 && aStreams[1].mText.mLength == 0 &&
        aStreams[1].mDropped == 0;
}

// Puts the testcase of the unit of aFrame (index anIndex) into the spool
// under aSuite: its opening tag made in the scratch text, its elements
// taken from the frame. Returns true when the whole testcase is kept.
static bool SpoolCase(qzJUnitState* aState, qzJUnitSuite* aSuite, const qzJUnitFrame* aFrame, uint32 anIndex,
    const qzTestUnitRecord* aUnit, uint64 anOwnTime, bool afSkipped)
{
    qzXmlText* theCase = &aState->mCase;
    theCase->mLength = 0;
    qzXmlText_Put(theCase, kqzJUnitCaseOpen);
    size_t theNameStart = theCase->mLength;
    PutUnitPath(theCase, aState, anIndex + 1, true);
    if (!theCase->mfFailed && !qzJUnit_DistinctName(aSuite, theCase, theNameStart))
        LoseMemory(aState); // kept, but a later one may share its name
    bool thefEmpty = !afSkipped && !aFrame->mfCrashed && aFrame->mFailures.mText.mLength == 0 &&
        aFrame->mFailures.mCount <= aFrame->mFailures.mKept && StreamsEmpty(aFrame->mStreams);
    qzXmlText_Put(theCase, kqzJUnitClassname);
    qzXmlText_Put(theCase, aSuite->mEscapedName);
    if (!aState->mfStrict)
    {
        qzXmlText_Put(theCase, kqzJUnitFile);
        qzXmlText_PutEscapedString(theCase, qzTestUnitOutput::Shown(aUnit->mFileName), true);
        qzXmlText_Put(theCase, kqzJUnitAssertions);
        qzXmlText_PutNumber(theCase, aUnit->mOwnTestCount);
    }
    qzXmlText_Put(theCase, kqzJUnitTime);
    qzXmlText_PutSeconds(theCase, anOwnTime, kqzJUnitCaseDecimals);
    qzXmlText_Put(theCase, thefEmpty ? kqzJUnitEmptyTagEnd : kqzJUnitTagEnd);
    // The skip is the first child, before any other.
    if (afSkipped)
        PutSkipped(theCase, aUnit->mEndReason);
    if (!qzXmlText_Commit(theCase, 0) ||
        (aSuite->mExtentCount == aSuite->mExtentSize &&
            !qzJUnit_Reserve(reinterpret_cast<void**>(&aSuite->mExtents), &aSuite->mExtentSize, aSuite->mExtentCount,
                sizeof(qzJUnitExtent))))
        return false;

    uint64 theStart = qzJUnit_SpoolEnd(aState);
    qzJUnitSink theSpool = {aState, NULL, true, NULL};
    qzJUnit_SinkPut(&theSpool, theCase->mData, theCase->mLength);
    // The crash first, then the failures, as readers expect them.
    if (!thefEmpty)
        qzJUnit_PutCaseBody(&theSpool, aFrame->mfCrashed ? &aState->mCrashError : NULL, &aFrame->mFailures,
            aFrame->mStreams);
    return qzJUnit_SpoolCommit(aState, aSuite, theStart, theSpool.mfWhole);
}

void qzTestUnitJUnitOutput::UnitClose(const qzTestUnitRecord* aUnit)
{
    Heard(mState);
    if (mState == NULL || aUnit == NULL)
        return;
    // Units close innermost first; one that ends out of order is found by
    // its identity, and one this output never saw open is left alone.
    uint32 theIndex = FrameFound(mState, aUnit->mSequence);
    if (theIndex == 0)
        return;
    --theIndex;
    qzJUnitFrame* theFrame = &mState->mFrames[theIndex];
    uint64 theNow = qzClock_MonotonicMicroseconds();
    uint64 theRunTime = theNow - theFrame->mStart;
    uint64 theOwnTime = theRunTime > theFrame->mChildTime ? theRunTime - theFrame->mChildTime : 0;
    if (theIndex > 0)
    {
        mState->mFrames[theIndex - 1].mChildTime += theRunTime;
        mState->mFrames[theIndex - 1].mfHasChildren = true;
    }

    qzJUnitSuite* theSuite = CurrentSuite(mState);
    // Skipped only without a failure or a crash of its own: a failure wins.
    bool thefSkipped = aUnit->mEnd == kqzTestEnd_Skipped && theFrame->mFailures.mCount == 0 && !theFrame->mfCrashed;
    bool thefCase = aUnit->mOwnTestCount > 0 || aUnit->mOwnErrorCount > 0 || theFrame->mFailures.mCount > 0 ||
        theFrame->mfCrashed || !theFrame->mfHasChildren || thefSkipped;
    if (theSuite == NULL)
        LoseMemory(mState);
    else if (!thefCase)
    {
        // A unit that only holds others names them; its messages stay in the suite.
        MoveMessages(mState, theSuite->mStreams, theFrame->mStreams);
        mState->mfChanged = true;
    }
    else if (SpoolCase(mState, theSuite, theFrame, theIndex, aUnit, theOwnTime, thefSkipped))
    {
        ++theSuite->mTests;
        // A crashed testcase is an error, and not a failure too.
        theSuite->mFailures += theFrame->mFailures.mCount > 0 && !theFrame->mfCrashed ? 1 : 0;
        theSuite->mErrors += theFrame->mfCrashed ? 1 : 0;
        theSuite->mSkipped += thefSkipped ? 1 : 0;
        theSuite->mAssertions += aUnit->mOwnTestCount;
        if (!theSuite->mfTimed)
            theSuite->mTime += theOwnTime;
        mState->mfChanged = true;
    }
    else
        Lose(mState, qzJUnit_SpoolError(mState));

    // The frame goes to the end of the array, its texts kept for reuse.
    qzJUnitFrame theEnded = *theFrame;
    memmove(theFrame, theFrame + 1, (mState->mFrameCount - 1 - theIndex) * sizeof(qzJUnitFrame));
    mState->mFrames[mState->mFrameCount - 1] = theEnded;
    --mState->mFrameCount;
    qzJUnit_MaybeRewrite(mState, theNow);
}

void qzTestUnitJUnitOutput::RunStart(const qzTestRunRecord* aRun)
{
    if (mState == NULL || aRun == NULL)
        return;
    // The checks made outside any unit so far are among those counted before.
    mState->mLooseSeen = aRun->mLooseTestCount;
    if (aRun->mTestCount == 0 && aRun->mErrorCount == 0)
        return;
    Heard(mState);
    qzJUnitSuite* theSuite = CurrentSuite(mState);
    if (theSuite == NULL)
        return;
    theSuite->mLooseChecks += aRun->mTestCount;
    mState->mfChanged = true;
    if (aRun->mErrorCount == 0)
        return;
    // One failure that says how many there were, outside any unit.
    char theText[kqzXmlText_NumberSize + sizeof kqzJUnitBefore + sizeof kqzJUnitBeforeEnd + 1];
    size_t theLength = qzXmlText_FormatNumber(theText, aRun->mErrorCount);
    const char* thePieces[] = {kqzJUnitBefore, Suffix(aRun->mErrorCount), kqzJUnitBeforeEnd};
    for (size_t i = 0; i < sizeof thePieces / sizeof thePieces[0]; ++i)
    {
        size_t thePiece = strlen(thePieces[i]);
        memcpy(theText + theLength, thePieces[i], thePiece + 1);
        theLength += thePiece;
    }
    PutFailure(mState, NULL, NULL, theText);
}

void qzTestUnitJUnitOutput::Error(const char*, int, const char*)
{
    Heard(mState);
    // The pieces of its message that follow are in its verdict, whole.
    if (mState != NULL)
        mState->mfInFailure = true;
}

// Keeps a message of stream aStream in the innermost testcase, or outside
// any unit in the running suite.
static void PutEventMessage(qzJUnitState* aState, int aStream, const char* aStr)
{
    qzJUnitFrame* theFrame = TopFrame(aState);
    qzJUnitSuite* theSuite = theFrame == NULL ? CurrentSuite(aState) : NULL;
    qzJUnitStream* theStreams = theFrame != NULL ? theFrame->mStreams : theSuite != NULL ? theSuite->mStreams : NULL;
    if (theStreams == NULL)
        return;
    PutMessage(aState, &theStreams[aStream], qzTestUnitOutput::Shown(aStr));
    // The suite's own messages show in the report before its next testcase ends.
    aState->mfChanged = aState->mfChanged || theFrame == NULL;
}

void qzTestUnitJUnitOutput::ErrorMessage(const char* aStr)
{
    Heard(mState);
    if (mState != NULL && !mState->mfInFailure)
        PutEventMessage(mState, kqzJUnitStream_Err, aStr);
}

void qzTestUnitJUnitOutput::InfoMessage(const char* aStr)
{
    Heard(mState);
    if (mState != NULL)
        PutEventMessage(mState, kqzJUnitStream_Out, aStr);
}

// Appends the crash's message, escaped for an attribute or for text:
// reason in unit 'name' in file 'file', inside 'Outer / Middle'.
static void PutCrashMessage(qzXmlText* aTo, const qzJUnitState* aState, const qzTestVerdictRecord* aVerdict,
    bool afInUnit, bool afAttribute)
{
    qzXmlText_PutEscapedString(aTo, qzTestUnitOutput::Shown(aVerdict->mMessage), afAttribute);
    qzXmlText_Put(aTo, kqzJUnitCrashUnit);
    qzXmlText_PutEscapedString(aTo, qzTestUnitOutput::Shown(aVerdict->mUnitName), afAttribute);
    qzXmlText_Put(aTo, kqzJUnitCrashFile);
    qzXmlText_PutEscapedString(aTo, qzTestUnitOutput::Shown(aVerdict->mFileName), afAttribute);
    if (afInUnit && aState->mFrameCount > 1)
    {
        qzXmlText_Put(aTo, kqzJUnitCrashInside);
        PutUnitPath(aTo, aState, aState->mFrameCount - 1, afAttribute);
    }
    qzXmlText_Put(aTo, kqzJUnitQuote);
}

// Makes the crash's error element: in the innermost open unit's testcase
// (in room set aside up front: this runs in a fatal-signal handler), or
// outside any unit in the running suite's (no unit) testcase.
static void PutCrash(qzJUnitState* aState, const qzTestVerdictRecord* aVerdict)
{
    qzJUnitFrame* theFrame = aVerdict->mUnitSequence != 0 ? TopFrame(aState) : NULL;
    qzJUnitSuite* theSuite = theFrame == NULL ? CurrentSuite(aState) : NULL;
    qzXmlText* theTo = theFrame != NULL ? &aState->mCrashError : theSuite != NULL ? &theSuite->mLooseError : NULL;
    if (theTo == NULL)
    {
        LoseMemory(aState);
        return;
    }
    theTo->mLength = 0;
    qzXmlText_Put(theTo, kqzJUnitErrorOpen);
    PutCrashMessage(theTo, aState, aVerdict, theFrame != NULL, true);
    qzXmlText_Put(theTo, kqzJUnitErrorType);
    qzXmlText_PutEscapedString(theTo, qzTestUnitOutput::Shown(aVerdict->mMessage), true);
    qzXmlText_Put(theTo, kqzJUnitAttributeEnd);
    PutCrashMessage(theTo, aState, aVerdict, theFrame != NULL, false);
    qzXmlText_Put(theTo, kqzJUnitErrorClose);
    if (!Kept(aState, theTo, 0))
        return;
    if (theFrame != NULL)
        theFrame->mfCrashed = true;
    aState->mfChanged = true;
}

void qzTestUnitJUnitOutput::Verdict(const qzTestVerdictRecord* aVerdict)
{
    Heard(mState);
    if (mState == NULL || aVerdict == NULL)
        return;
    switch (aVerdict->mKind)
    {
    case kqzTestVerdict_Failed:
        mState->mfInFailure = false;
        PutFailure(mState, FrameOf(mState, aVerdict->mUnitSequence), aVerdict, NULL);
        break;
    case kqzTestVerdict_Skipped:
    {
        // A unit's skip reaches its testcase through its record at UnitClose.
        qzJUnitSuite* theSuite = aVerdict->mUnitSequence == 0 ? CurrentSuite(mState) : NULL;
        if (theSuite == NULL || theSuite->mLooseSkip.mLength > 0)
            return;
        // Made now, so that the last write only copies it.
        PutSkipped(&theSuite->mLooseSkip, aVerdict->mMessage);
        Kept(mState, &theSuite->mLooseSkip, 0);
        mState->mfChanged = true;
        break;
    }
    default:
        PutCrash(mState, aVerdict);
        break;
    }
}
