// qzTestSupervisor.cpp - the supervisor's loop: it takes the child's records
// from the ring every few milliseconds and replays them into the reports,
// follows the open units and the running menu, times the run, and at the
// child's end completes what the child could not (the crash line, the open
// units, the menu, the summary) before it ends as the child ended. The
// summary and the end mark wait for the child's end, so that what code
// after MainMenu checks is reported before them.
#include "qzTestSupervisor.h"

#include "qzJUnitDocument.h"
#include "qzTestRelay.h"
#include "qzTestUnitHelpers.h"
#include "qzTestUnitEvents.h"
#include "qzTestUnitOutputChain.h"

#include <qz/qzChild.h>
#include <qz/qzClock.h>
#include <qz/qzConsole.h>
#include <qz/qzFile.h>
#include <qz/qzProcess.h>
#include <qz/qzSignal.h>
#include <qz/qzTools.h>
#include <qzenTest/qzTestUnitHTMLOutput.h>
#include <qzenTest/qzTestUnitJUnitOutput.h>

#include <new>
#include <stdlib.h>
#include <string.h>

// Texts, byte for byte.
const char kqzNoJUnitReport[] = "%s: cannot create the JUnit report '%s': %s\n";
static const char kqzSupervisorNoChild[] =
    "%s: note: the test process cannot be started apart; the run stays in one process\n";
static const char kqzSupervisorTimedOut[] = "timed out after %lu s";
// A run that ran nothing fails, and says so on standard error; so does each
// menu that ran no unit (its line after those of the menus before).
static const char kqzSupervisorIdleMenu[] =
    "%s*** Menu '%s' ran no unit test: its procedure may not answer kqzTest_UnitTest\n";
static const char kqzSupervisorNothingRan[] = "*** No test ran: no check was made\n";
// The menu under which the reports file what code after MainMenu checked.
static const char kqzSupervisorAfterMainMenu[] = "(after MainMenu)";
// The ring's size: records the supervisor has not taken yet wait there.
static const uint32 kqzSupervisorRingBytes = 1024 * 1024;
// How long one wait for the child lasts before the ring is read again.
static const uint32 kqzSupervisorWaitMilliseconds = 10;
// How long the child may take to report a crash or a timeout before it is
// killed: its own report's watchdog, and a margin.
static const uint64 kqzSupervisorReportMicroseconds = (kqzSignal_WatchdogMilliseconds + 500) * 1000ull;
// Records of code after MainMenu kept for the reports; the rest is counted.
static const uint32 kqzSupervisorMaxLate = 1000;
// The ring's note to the child: the SIGALRM it gets is the timeout.
static const uint32 kqzSupervisorNoteTimedOut = 1;

// How often the reports are offered an update while no event comes.
static const uint64 kqzSupervisorTickMicroseconds = 100000;

static qzRing* sRing = NULL;      // the run's ring, in both processes
static qzConsoleHeld* sHeld = NULL; // the console's lines the child holds for its next write
static bool sfChild = false;      // this is the test process of a supervised run
static bool sfHTML = false;       // the supervisor writes an HTML report, which reads the console's events

// Returns a T made with anArguments, or null when memory is short. Placed
// in memory of its own making: no constructor of the library throws.
template <class T, class... Arguments> T* Make(Arguments... anArguments)
{
    void* theMemory = ::operator new(sizeof(T), std::nothrow);
    return theMemory != NULL ? new (theMemory) T(anArguments...) : NULL;
}

// ---------------------------------------------------------------- the child

// Every manager of the test process relays its events; the console's
// output stays inside the relay, the HTML report is the supervisor's.
static qzTestUnitOutput* MakeRelayedOutput(bool afOutputHTML)
{
    qzTestUnitOutput* theInner = afOutputHTML ? NULL : Make<qzTestUnitOutput_Console>();
    qzTestUnitOutput* theRelay = Make<qzTestRelayOutput>(sRing, theInner, sfHTML);
    if (theRelay == NULL)
        return theInner;
    return theRelay;
}

bool qzTestSupervisor::IsChild()
{
    return sfChild;
}

void qzTestSupervisor::RunEnded(int aResult)
{
    if (sfChild)
        qzTestRelay_Send(sRing, kqzRelay_MainMenuReturned, static_cast<uint32>(aResult), 0);
}

void qzTestSupervisor::Crashing(int aSignal)
{
    if (sfChild)
        qzTestRelay_Send(sRing, kqzRelay_Crashing, static_cast<uint32>(aSignal), TimedOut() ? 1 : 0);
}

bool qzTestSupervisor::TimedOut()
{
    return sfChild && qzRing_Note(sRing) == kqzSupervisorNoteTimedOut;
}

// ---------------------------------------------------------------- the supervisor

namespace
{

// The state of a JUnit report, which the supervisor offers an update between
// events, so that what ended is on disk within a second whatever a unit is
// doing. A class of its own only to reach the member; never made.
struct JUnitState : qzTestUnitJUnitOutput
{
    static qzJUnitState* qzTestUnitJUnitOutput::*Member() { return &JUnitState::mState; }
};

// Shows what ended in aJUnit's report (null: none) since the last update,
// when the report's own pace allows.
void Tick(qzTestUnitJUnitOutput* aJUnit)
{
    qzJUnitState* theState = aJUnit != NULL ? aJUnit->*JUnitState::Member() : NULL;
    if (theState != NULL)
        qzJUnit_MaybeRewrite(theState, qzClock_MonotonicMicroseconds());
}

// An open unit as the supervisor follows it.
struct OpenUnit
{
    qzTestUnitRecord mRecord; // as it opened; texts in mTexts
    uint32 mOwnErrors;        // failures reported while it was innermost
    uint32 mInnerErrors;      // failures of the units that closed inside it
    uint32 mInnerTests;       // checks of the units that closed inside it
    char* mTexts;             // owned (free): its record's bytes, texts and all; kept for the next unit opened here
    uint32 mTextRoom;         // bytes of mTexts
};

// A record kept for later, with its bytes.
struct Kept
{
    unsigned char* mBytes; // owned (free)
    uint32 mLength;
};

// The flags and words first, the 64-bit times and the records last: fields
// near the start take the short forms of the instructions that reach them.
struct Supervisor
{
    bool mfKilled;                   // the child was killed for taking too long
    bool mfEnded;                    // the child's run sent its end mark
    bool mfRunEnded;                 // MainMenu returned in the child
    bool mfReported;                 // the child wrote a crash or exit line of its own
    bool mfMenuRan;                  // the running menu opened a unit, checked or skipped
    bool mfPendingLate;              // the failure in mPending was made after MainMenu
    qzTestUnitOutputChain* mOutputs; // owned: the reports, the HTML first
    qzTestUnitJUnitOutput* mJUnit[2]; // borrowed from mOutputs: the JUnit reports, or null
    int mChild;
    uint32 mTimeoutSeconds;          // 0: none
    char* mTimeoutReason;            // owned (free): kqzSupervisorTimedOut formatted
    unsigned char* mBuffer;          // owned (free): one record
    OpenUnit* mUnits;                // owned (free): the open units, outermost first
    uint32 mUnitCount;
    uint32 mUnitRoom;
    char* mMenu;                     // owned (free): the running menu's title, or null
    uint32 mFailures;                // failures the events told of (AddCount)
    uint32 mTests;                   // checks of closed top units and outside any unit (AddCount)
    uint32 mLooseAtMenu;             // the run's checks outside any unit when the running menu began
    uint32 mLoose;                   // the run's checks outside any unit, as the records last said
    uint32 mLateLoose;               // those of code after MainMenu, likewise
    uint32 mSkips;                   // skips the events told of
    char* mIdleMenus;                // owned (free): the lines of the menus that ran nothing, or null
    uint32 mTailCount;
    Kept* mLate;                     // owned (free): records after MainMenu
    uint32 mLateCount;
    uint32 mLateDropped;
    uint64 mLastTick;                // when the JUnit reports were last offered an update
    uint64 mLastChange;              // when the innermost open unit last changed
    uint64 mCrashingSince;           // when the child began a crash report, 0: it has not
    uint64 mTimedOutAt;              // when the run was timed out, 0: it was not
    qzTestVerdictRecord mPending;    // a failure whose verdict has not come yet (mKind 0: none); texts owned (free)
    qzTestRunRecord mRun;            // the counts of the child's run's end, when it sent one (mfEnded)
    Kept mTail[3];                   // the summary and the end mark, held for the child's end
};

// Adds aCount to *aTotal, which stops at 4294967295 (that many or more).
void AddCount(uint32* aTotal, uint32 aCount)
{
    *aTotal = *aTotal + aCount < aCount ? 0xFFFFFFFFu : *aTotal + aCount;
}

OpenUnit* Innermost(Supervisor& aSupervisor)
{
    return aSupervisor.mUnitCount > 0 ? &aSupervisor.mUnits[aSupervisor.mUnitCount - 1] : NULL;
}

// The texts of a unit's record.
const char* qzTestUnitRecord::*const kqzUnitTexts[] = {&qzTestUnitRecord::mUnitName, &qzTestUnitRecord::mDescription,
    &qzTestUnitRecord::mFileName, &qzTestUnitRecord::mEndReason};

// A unit opened, read from the record of aLength bytes at aBytes.
void Opened(Supervisor& aSupervisor, const qzTestUnitRecord& aRecord, const unsigned char* aBytes, uint32 aLength)
{
    // The slots past the open units keep their blocks: all are moved.
    if (aSupervisor.mUnitCount == aSupervisor.mUnitRoom &&
        !qzJUnit_Reserve(reinterpret_cast<void**>(&aSupervisor.mUnits), &aSupervisor.mUnitRoom,
            aSupervisor.mUnitCount, sizeof(OpenUnit)))
        return;
    OpenUnit& theUnit = aSupervisor.mUnits[aSupervisor.mUnitCount++];
    // The record's bytes go into the slot's own block, made once for its
    // units; its texts point there.
    if (aLength > theUnit.mTextRoom)
    {
        free(theUnit.mTexts);
        theUnit.mTextRoom = 0;
        theUnit.mTexts = static_cast<char*>(qzMalloc(aLength));
        if (theUnit.mTexts != NULL)
            theUnit.mTextRoom = aLength;
    }
    theUnit.mRecord = aRecord;
    theUnit.mOwnErrors = theUnit.mInnerErrors = theUnit.mInnerTests = 0;
    if (theUnit.mTexts != NULL)
        memcpy(theUnit.mTexts, aBytes, aLength);
    for (const char* qzTestUnitRecord::*theText : kqzUnitTexts)
    {
        const char*& theCopy = theUnit.mRecord.*theText;
        const char* theBytes = reinterpret_cast<const char*>(aBytes);
        if (theCopy != NULL)
            theCopy = theUnit.mTexts != NULL ? theUnit.mTexts + (theCopy - theBytes) : NULL;
    }
}

// A unit closed, where it stands: its counts go to the unit it was in.
void Closed(Supervisor& aSupervisor, const qzTestUnitRecord& aRecord)
{
    for (uint32 i = aSupervisor.mUnitCount; i-- > 0;)
    {
        if (aSupervisor.mUnits[i].mRecord.mSequence != aRecord.mSequence)
            continue;
        char* theTexts = aSupervisor.mUnits[i].mTexts;
        uint32 theTextRoom = aSupervisor.mUnits[i].mTextRoom;
        // The innermost, as a rule: nothing to move.
        if (--aSupervisor.mUnitCount > i)
            memmove(&aSupervisor.mUnits[i], &aSupervisor.mUnits[i + 1],
                (aSupervisor.mUnitCount - i) * sizeof(OpenUnit));
        // Its block serves the slot left free.
        aSupervisor.mUnits[aSupervisor.mUnitCount].mTexts = theTexts;
        aSupervisor.mUnits[aSupervisor.mUnitCount].mTextRoom = theTextRoom;
        OpenUnit* theEnclosing = Innermost(aSupervisor);
        if (theEnclosing != NULL && i == aSupervisor.mUnitCount)
        {
            theEnclosing->mInnerErrors += aRecord.mErrorCount;
            theEnclosing->mInnerTests += aRecord.mTestCount;
        }
        else if (theEnclosing == NULL)
            AddCount(&aSupervisor.mTests, aRecord.mTestCount);
        return;
    }
}

void CountFailure(Supervisor& aSupervisor, uint32 aCount)
{
    AddCount(&aSupervisor.mFailures, aCount);
    OpenUnit* theUnit = Innermost(aSupervisor);
    if (theUnit != NULL)
        theUnit->mOwnErrors += static_cast<uint32>(aCount);
}

// Returns true after copying the record of aLength bytes at aBytes into
// aKept; false when memory is short. Out of line: the summary, the end mark
// and the records after MainMenu share one copy.
bool QZ_OUT_OF_LINE Keep(Kept* aKept, const unsigned char* aBytes, uint32 aLength)
{
    aKept->mBytes = static_cast<unsigned char*>(qzMalloc(aLength));
    aKept->mLength = aLength;
    if (aKept->mBytes != NULL)
        memcpy(aKept->mBytes, aBytes, aLength);
    return aKept->mBytes != NULL;
}

// Keeps the line of a menu titled aTitle that ran nothing, for the run's end.
void AddIdleMenu(Supervisor& aSupervisor, const char* aTitle)
{
    char* theLines = qz_mnprintf(kqzSupervisorIdleMenu, aSupervisor.mIdleMenus != NULL ? aSupervisor.mIdleMenus : "",
        qzTestUnitOutput::Shown(aTitle));
    if (theLines == NULL)
        return;
    free(aSupervisor.mIdleMenus);
    aSupervisor.mIdleMenus = theLines;
}

// Returns true after saying so when the run ran nothing: it ended, and no
// check, failure or skip was told of. Each menu that ran nothing is said.
bool SayWhatRanNothing(Supervisor& aSupervisor)
{
    if (aSupervisor.mIdleMenus != NULL)
        qzConsole_ErrorPrintf("%s", aSupervisor.mIdleMenus);
    bool thefNothing = aSupervisor.mfRunEnded && aSupervisor.mfEnded && aSupervisor.mRun.mTestCount == 0 &&
        aSupervisor.mFailures == 0 && aSupervisor.mRun.mSkippedCount == 0 && aSupervisor.mSkips == 0;
    if (thefNothing)
        qzConsole_ErrorPrintf("%s", kqzSupervisorNothingRan);
    qzConsole_Flush();
    return thefNothing;
}

// Forgets the failure waiting for its verdict.
void Unpend(Supervisor& aSupervisor)
{
    qzTestVerdictRecord& thePending = aSupervisor.mPending;
    free(const_cast<char*>(thePending.mUnitName));
    free(const_cast<char*>(thePending.mFileName));
    free(const_cast<char*>(thePending.mTest));
    free(const_cast<char*>(thePending.mMessage));
    memset(&thePending, 0, sizeof thePending);
}

// A failure's Error came: its verdict follows before the engine's next event.
void Pend(Supervisor& aSupervisor, const qzRelayEvent& anError)
{
    Unpend(aSupervisor);
    qzTestVerdictRecord& thePending = aSupervisor.mPending;
    OpenUnit* theUnit = Innermost(aSupervisor);
    thePending.mKind = kqzTestVerdict_Failed;
    thePending.mUnitSequence = theUnit != NULL ? theUnit->mRecord.mSequence : 0;
    thePending.mUnitName = qzStrdup(theUnit != NULL ? theUnit->mRecord.mUnitName : NULL);
    thePending.mFileName = qzStrdup(anError.mTexts[0]);
    thePending.mLineNumber = static_cast<int32>(anError.mValues[0]);
    thePending.mTest = qzStrdup(anError.mTexts[1] != NULL ? anError.mTexts[1] : "");
    thePending.mMessage = qzStrdup("");
    aSupervisor.mfPendingLate = aSupervisor.mfRunEnded;
}

// A piece of the waiting failure's message.
void AddToPending(Supervisor& aSupervisor, const char* aPiece)
{
    qzTestVerdictRecord& thePending = aSupervisor.mPending;
    if (thePending.mKind == 0 || aPiece == NULL || thePending.mMessage == NULL ||
        strlen(thePending.mMessage) + strlen(aPiece) > kqzRing_MaxRecord)
        return;
    char* theJoined = qz_mnprintf("%s%s", thePending.mMessage, aPiece);
    if (theJoined == NULL)
        return;
    free(const_cast<char*>(thePending.mMessage));
    thePending.mMessage = theJoined;
}

// Hands the reports the verdict of a failure the child made last, when
// the child ended before it could send it.
void SendPending(Supervisor& aSupervisor)
{
    if (aSupervisor.mPending.mKind == 0)
        return;
    if (aSupervisor.mPending.mMessage == NULL)
        aSupervisor.mPending.mMessage = qzStrdup("");
    aSupervisor.mOutputs->Verdict(&aSupervisor.mPending);
    Unpend(aSupervisor);
}

// Keeps the count of checks outside any unit that a record gives.
void Loose(Supervisor& aSupervisor, uint32 aCount)
{
    uint32* theCount = aSupervisor.mfRunEnded ? &aSupervisor.mLateLoose : &aSupervisor.mLoose;
    if (aCount > *theCount)
        *theCount = aCount;
}

// Follows one event; returns true when it goes to the reports now.
bool Follow(Supervisor& aSupervisor, const qzRelayEvent& anEvent, uint32 aLength)
{
    switch (anEvent.mKind)
    {
    case kqzRelay_UnitOpen:
        aSupervisor.mfMenuRan = true;
        Opened(aSupervisor, anEvent.mUnit, aSupervisor.mBuffer, aLength);
        // fall through
    case kqzRelay_UnitClose:
        // Closed after the replay: the reports borrow its texts until then.
        aSupervisor.mLastChange = anEvent.mTime != 0 ? anEvent.mTime : qzClock_MonotonicMicroseconds();
        break;
    case kqzRelay_MenuChanged:
        Loose(aSupervisor, anEvent.mMenu.mLooseTestCount);
        if (anEvent.mMenu.mTitle != NULL)
        {
            qzSafeFree(aSupervisor.mMenu);
            aSupervisor.mMenu = qzStrdup(anEvent.mMenu.mTitle);
            aSupervisor.mfMenuRan = false;
            aSupervisor.mLooseAtMenu = anEvent.mMenu.mLooseTestCount;
            break;
        }
        if (!aSupervisor.mfMenuRan && anEvent.mMenu.mLooseTestCount == aSupervisor.mLooseAtMenu &&
            aSupervisor.mMenu != NULL)
            AddIdleMenu(aSupervisor, aSupervisor.mMenu);
        qzSafeFree(aSupervisor.mMenu);
        break;
    case kqzRelay_Error:
        // Counted here: a failure's verdict waits for the engine's next
        // event, which a process that ends at once never makes; then the
        // supervisor makes it.
        aSupervisor.mfMenuRan = true;
        CountFailure(aSupervisor, 1);
        Pend(aSupervisor, anEvent);
        break;
    case kqzRelay_ErrorMessage:
        AddToPending(aSupervisor, anEvent.mTexts[0]);
        break;
    case kqzRelay_Verdict:
        if (anEvent.mVerdict.mKind == kqzTestVerdict_Failed)
            Unpend(aSupervisor);
        aSupervisor.mfMenuRan = true;
        if (anEvent.mVerdict.mKind == kqzTestVerdict_Skipped)
            ++aSupervisor.mSkips;
        else if (anEvent.mVerdict.mKind != kqzTestVerdict_Failed)
            CountFailure(aSupervisor, 1);
        if (anEvent.mVerdict.mKind == kqzTestVerdict_Crashed || anEvent.mVerdict.mKind == kqzTestVerdict_Abandoned)
            aSupervisor.mfReported = true;
        break;
    case kqzRelay_RunStart:
        // A later manager's start is not the run's.
        if (aSupervisor.mfRunEnded)
            return false;
        // What was counted before the relay joined (checks before MainMenu).
        CountFailure(aSupervisor, anEvent.mRun.mErrorCount);
        AddCount(&aSupervisor.mTests, anEvent.mRun.mTestCount);
        break;
    case kqzRelay_Summary:
    case kqzRelay_End:
    case kqzRelay_RunEnd:
        if (anEvent.mKind == kqzRelay_RunEnd)
            Loose(aSupervisor, anEvent.mRun.mLooseTestCount);
        if (aSupervisor.mfRunEnded)
            return anEvent.mKind != kqzRelay_RunEnd; // a later manager's end: not the run's
        if (anEvent.mKind == kqzRelay_RunEnd)
        {
            aSupervisor.mfEnded = true;
            aSupervisor.mRun = anEvent.mRun;
            aSupervisor.mRun.mEndReason = NULL;
        }
        if (aSupervisor.mTailCount < 3)
            Keep(&aSupervisor.mTail[aSupervisor.mTailCount++], aSupervisor.mBuffer, aLength);
        return false;
    case kqzRelay_MainMenuReturned:
        aSupervisor.mfRunEnded = true;
        return false;
    case kqzRelay_Crashing:
        if (aSupervisor.mCrashingSince == 0)
            aSupervisor.mCrashingSince = qzClock_MonotonicMicroseconds();
        return false;
    default:
        break;
    }
    return true;
}

// Takes every record in the ring.
void Drain(Supervisor& aSupervisor)
{
    for (uint32 theLength; (theLength = qzRing_Take(sRing, aSupervisor.mBuffer)) != 0;)
    {
        qzRelayEvent theEvent;
        if (!qzTestRelay_Read(aSupervisor.mBuffer, theLength, &theEvent))
            continue;
        bool thefLate = aSupervisor.mfRunEnded;
        if (!Follow(aSupervisor, theEvent, theLength))
            continue;
        if (!thefLate)
        {
            // The reports borrow an open unit's texts until it closes: the copies.
            OpenUnit* theOpened = Innermost(aSupervisor);
            if (theEvent.mKind == kqzRelay_UnitOpen && theOpened != NULL &&
                theOpened->mRecord.mSequence == theEvent.mUnit.mSequence)
                theEvent.mUnit = theOpened->mRecord;
            qzTestRelay_Replay(theEvent, aSupervisor.mOutputs);
            if (theEvent.mKind == kqzRelay_UnitClose)
                Closed(aSupervisor, theEvent.mUnit);
        }
        else if (aSupervisor.mLateCount < kqzSupervisorMaxLate && aSupervisor.mLate != NULL &&
            Keep(&aSupervisor.mLate[aSupervisor.mLateCount], aSupervisor.mBuffer, theLength))
            ++aSupervisor.mLateCount;
        else
            ++aSupervisor.mLateDropped;
    }
}

void ReplayKept(Supervisor& aSupervisor, Kept* aKept, uint32 aCount)
{
    for (uint32 i = 0; i < aCount; ++i)
    {
        qzRelayEvent theEvent;
        if (aKept[i].mBytes != NULL && qzTestRelay_Read(aKept[i].mBytes, aKept[i].mLength, &theEvent))
            qzTestRelay_Replay(theEvent, aSupervisor.mOutputs);
    }
    // Freed once all are replayed: a unit's texts are borrowed until it closes.
    for (uint32 i = 0; i < aCount; ++i)
        qzSafeFree(aKept[i].mBytes);
}

// The console's line for a run that ended inside the innermost open unit
// (or outside any), as the test process makes it.
void WriteLine(Supervisor& aSupervisor, const char* aReason)
{
    const char* theEnclosing[kqzTestEnding_MaxNesting];
    qzTestEndingPlace thePlace = {NULL, NULL, theEnclosing, 0};
    OpenUnit* theUnit = Innermost(aSupervisor);
    if (theUnit != NULL)
    {
        thePlace.mUnitName = theUnit->mRecord.mUnitName;
        thePlace.mFileName = theUnit->mRecord.mFileName;
        for (uint32 i = aSupervisor.mUnitCount - 1; i-- > 0 && thePlace.mEnclosingCount < kqzTestEnding_MaxNesting;)
            theEnclosing[thePlace.mEnclosingCount++] = aSupervisor.mUnits[i].mRecord.mUnitName;
    }
    char theLine[kqzTestEnding_LineSize];
    size_t theLength = qzTestEnding_Line(theLine, sizeof theLine, aReason, theUnit != NULL ? &thePlace : NULL);
    qzConsole_Flush();
    qzConsole_CrashWrite(theLine, theLength);
}

// The child ended without its run's end: the reports get the crash in the
// innermost open unit, the ends of the open units and of the menu, the
// summary and the end mark, as the child would have sent them.
void EndForTheChild(Supervisor& aSupervisor, const char* aReason)
{
    bool thefCrashHere = !aSupervisor.mfReported;
    if (thefCrashHere)
    {
        WriteLine(aSupervisor, aReason);
        OpenUnit* theUnit = Innermost(aSupervisor);
        qzTestVerdictRecord theVerdict;
        memset(&theVerdict, 0, sizeof theVerdict);
        theVerdict.mKind = kqzTestVerdict_Crashed;
        theVerdict.mUnitSequence = theUnit != NULL ? theUnit->mRecord.mSequence : 0;
        theVerdict.mUnitName = theUnit != NULL ? theUnit->mRecord.mUnitName : NULL;
        theVerdict.mFileName = theUnit != NULL ? theUnit->mRecord.mFileName : NULL;
        theVerdict.mMessage = aReason;
        aSupervisor.mOutputs->Verdict(&theVerdict);
        CountFailure(aSupervisor, 1);
    }
    for (bool thefInnermost = true; OpenUnit* theUnit = Innermost(aSupervisor); thefInnermost = false)
    {
        // Its record, completed where it is: the unit ends with it.
        qzTestUnitRecord& theRecord = theUnit->mRecord;
        theRecord.mOwnErrorCount = theUnit->mOwnErrors;
        theRecord.mErrorCount = theUnit->mOwnErrors + theUnit->mInnerErrors;
        // Passing checks are counts the child kept: each failure is a check at least.
        theRecord.mOwnTestCount = theUnit->mOwnErrors;
        theRecord.mTestCount = theRecord.mErrorCount + theUnit->mInnerTests;
        theRecord.mEnd = thefInnermost && thefCrashHere ? kqzTestEnd_Crashed
            : theRecord.mErrorCount > 0 ? kqzTestEnd_Failed : kqzTestEnd_Passed;
        theRecord.mEndReason = theRecord.mEnd == kqzTestEnd_Crashed ? aReason : NULL;
        aSupervisor.mOutputs->UnitClose(&theRecord);
        Closed(aSupervisor, theRecord);
    }
    if (aSupervisor.mMenu != NULL)
    {
        qzTestMenuRecord theMenu = {NULL, 0};
        aSupervisor.mOutputs->MenuChanged(&theMenu);
        qzSafeFree(aSupervisor.mMenu);
    }
}

void CompleteReports(Supervisor& aSupervisor, const qzChildEnd& anEnd)
{
    bool thefCut = !aSupervisor.mfEnded && !aSupervisor.mfRunEnded;
    const char* theReason = NULL;
    if (!aSupervisor.mfPendingLate)
        SendPending(aSupervisor);
    if (thefCut)
    {
        theReason = aSupervisor.mTimedOutAt != 0 && aSupervisor.mTimeoutReason != NULL
            ? aSupervisor.mTimeoutReason
            : anEnd.mfSignaled ? qzSignal_Name(anEnd.mValue)
            // Without its run's end and without a signal, no exit handler
            // ran: _exit, _Exit or the like.
            : kqzTestEnding_ImmediateExitReason;
        // A child that was reporting a crash wrote its line already.
        if (aSupervisor.mCrashingSince != 0)
            aSupervisor.mfReported = aSupervisor.mfReported || aSupervisor.mUnitCount == 0;
        EndForTheChild(aSupervisor, theReason);
    }
    if (aSupervisor.mLateCount > 0 || aSupervisor.mLateDropped > 0)
    {
        // The later manager counts its checks from 0: they follow the run's.
        qzTestMenuRecord theMenu = {kqzSupervisorAfterMainMenu, aSupervisor.mLoose};
        aSupervisor.mOutputs->MenuChanged(&theMenu);
        ReplayKept(aSupervisor, aSupervisor.mLate, aSupervisor.mLateCount);
        SendPending(aSupervisor);
        theMenu.mTitle = NULL;
        theMenu.mLooseTestCount = aSupervisor.mLoose + aSupervisor.mLateLoose;
        aSupervisor.mOutputs->MenuChanged(&theMenu);
    }
    if (aSupervisor.mTailCount > 0)
        ReplayKept(aSupervisor, aSupervisor.mTail, aSupervisor.mTailCount);
    else if (thefCut)
    {
        qzTestRunRecord theRun = {aSupervisor.mTests, aSupervisor.mFailures, 0, 0, kqzTestEnd_Crashed, theReason, true};
        aSupervisor.mOutputs->RunEnd(&theRun);
    }
}

// Times the run and bounds a crash report; kills a child that overstays.
void Watch(Supervisor& aSupervisor)
{
    uint64 theNow = qzClock_MonotonicMicroseconds();
    if (aSupervisor.mTimeoutSeconds > 0 && aSupervisor.mTimedOutAt == 0 && aSupervisor.mCrashingSince == 0 &&
        theNow - aSupervisor.mLastChange >= aSupervisor.mTimeoutSeconds * 1000000ull)
    {
        aSupervisor.mTimedOutAt = theNow;
        qzRing_SetNote(sRing, kqzSupervisorNoteTimedOut);
        qzChild_Signal(aSupervisor.mChild, SIGALRM);
    }
    if (theNow - aSupervisor.mLastTick >= kqzSupervisorTickMicroseconds)
    {
        aSupervisor.mLastTick = theNow;
        for (qzTestUnitJUnitOutput* theJUnit : aSupervisor.mJUnit)
            Tick(theJUnit);
    }
    uint64 theSince = aSupervisor.mCrashingSince != 0 ? aSupervisor.mCrashingSince : aSupervisor.mTimedOutAt;
    if (theSince != 0 && !aSupervisor.mfKilled && theNow - theSince > kqzSupervisorReportMicroseconds)
        aSupervisor.mfKilled = qzChild_Signal(aSupervisor.mChild, SIGKILL);
}

// Runs the supervisor until the child has ended, then ends as it did.
void Supervise(Supervisor& aSupervisor) __attribute__((noreturn));
void Supervise(Supervisor& aSupervisor)
{
    uint32 theReportsBefore = qzTestUnitOutput::ReportsNotWritten();
    qzChild_PassSignalsTo(aSupervisor.mChild);
    aSupervisor.mLastChange = qzClock_MonotonicMicroseconds();
    qzChildEnd theEnd = {false, 1};
    for (;;)
    {
        Drain(aSupervisor);
        int theWait = qzChild_Wait(aSupervisor.mChild, kqzSupervisorWaitMilliseconds, &theEnd);
        if (theWait != 0)
            break;
        Watch(aSupervisor);
    }
    Drain(aSupervisor);
    qzRing_Abandon(sRing);
    // Lines the child left in its buffer when it died go before the supervisor's.
    qzConsole_WriteLeftHeld(sHeld);
    CompleteReports(aSupervisor, theEnd);
    qzSafeDelete(aSupervisor.mOutputs);
    bool thefReportLost = qzTestUnitOutput::ReportsNotWritten() != theReportsBefore;
    bool thefNothingRan = SayWhatRanNothing(aSupervisor);
    // A timed-out run ends by SIGALRM, however the child ended.
    if (aSupervisor.mTimedOutAt != 0)
    {
        theEnd.mfSignaled = true;
        theEnd.mValue = SIGALRM;
    }
    if (!theEnd.mfSignaled)
    {
        uint64 theValue = static_cast<uint64>(theEnd.mValue);
        if (theValue == 0)
            theValue = aSupervisor.mFailures;
        // A child that ended before its run did fails the run.
        if ((!aSupervisor.mfRunEnded || thefNothingRan) && theValue == 0)
            theValue = 1;
        theEnd.mValue = qzTestUnitManager::ExitValueOf(theValue + (thefReportLost ? 1 : 0));
    }
    qzChild_EndAs(theEnd);
}

// Releases what Begin made for a supervision that does not happen, after
// saying so for a run that stays in one process (aResult Alone) of
// aProgram; returns aResult.
qzSupervised Release(Supervisor& aSupervisor, qzSupervised aResult, const char* aProgram)
{
    if (aResult == kqzSupervised_Alone)
        qzConsole_ErrorPrintf(kqzSupervisorNoChild, aProgram);
    qzSafeDelete(aSupervisor.mOutputs);
    free(aSupervisor.mTimeoutReason);
    free(aSupervisor.mBuffer);
    free(aSupervisor.mLate);
    qzRing_Delete(sRing);
    sRing = NULL;
    return aResult;
}

} // namespace

// When the library is loaded, before the program's own constructors: the
// earlier JUnit reports at the paths the command line names read as an
// unfinished run from now on, so that a program that dies before MainMenu
// leaves no passing report behind. -help and -list keep them.
__attribute__((constructor(102))) static void MarkReportsUnfinished()
{
    char** theArgv = NULL;
    int theArgc = qzProcess_Arguments(&theArgv);
    static const char kqzKeepingOptions[][7] = {"-help", "--help", "-h"};
    for (int i = 1; i < theArgc; ++i)
    {
        if (strncmp(theArgv[i], "-list", 5) == 0)
            return;
        for (const char* theOption : kqzKeepingOptions)
            if (strcmp(theArgv[i], theOption) == 0)
                return;
    }
    for (int i = 1; i + 1 < theArgc; ++i)
    {
        // -junit or -junit-strict, and a path.
        const char* theForm = theArgv[i] + 6;
        if (strncmp(theArgv[i], "-junit", 6) != 0 || (*theForm != '\0' && strcmp(theForm, "-strict") != 0) ||
            theArgv[i + 1][0] == '-' || theArgv[i + 1][0] == '\0')
            continue;
        bool thefStrict = *theForm != '\0';
        // Only an earlier report is replaced: a refused command line makes none.
        qzFileInfo theInfo;
        if (!qzFile_Describe(theArgv[i + 1], &theInfo) || !theInfo.mfRegular)
            continue;
        // Ended before any event, it leaves its provisional report.
        qzTestUnitJUnitOutput theReport(theArgv[i + 1], qzTestOptions::ProgramName(theArgv[0]),
            thefStrict ? kqzJUnitForm_Strict : kqzJUnitForm_Default);
    }
}

qzTestUnitJUnitOutput* qzTestSupervisor::CreateJUnit(
    const char* aPath, const char* aName, int aForm, qzTestUnitOutputChain* anOutputs)
{
    qzTestUnitJUnitOutput* theJUnit =
        Make<qzTestUnitJUnitOutput>(aPath, aName, aForm == 0 ? kqzJUnitForm_Default : kqzJUnitForm_Strict);
    if (theJUnit != NULL && theJUnit->IsOpen() && (anOutputs == NULL || anOutputs->Add(theJUnit)))
        return theJUnit;
    qzConsole_ErrorPrintf(kqzNoJUnitReport, aName, aPath,
        theJUnit != NULL && !theJUnit->IsOpen() ? theJUnit->ErrorText() : "out of memory");
    delete theJUnit;
    return NULL;
}

qzSupervised qzTestSupervisor::Begin(const qzTestOptions& anOptions, const char* aProgram)
{
    const char* theVariable = getenv(kqzSupervisor_OneProcessVariable);
    if (anOptions.mfOneProcess || (theVariable != NULL && strcmp(theVariable, "1") == 0))
        return kqzSupervised_Alone;
    const char* theName = qzTestOptions::ProgramName(aProgram);
    Supervisor theSupervisor;
    memset(&theSupervisor, 0, sizeof theSupervisor);
    theSupervisor.mOutputs = Make<qzTestUnitOutputChain>();
    theSupervisor.mBuffer = static_cast<unsigned char*>(qzMalloc(kqzRing_MaxRecord));
    theSupervisor.mLate = static_cast<Kept*>(qzMalloc(kqzSupervisorMaxLate * sizeof(Kept)));
    sRing = qzRing_Create(kqzSupervisorRingBytes);
    if (sHeld == NULL)
        sHeld = qzConsole_CreateHeld();
    if (theSupervisor.mOutputs == NULL || theSupervisor.mBuffer == NULL || sRing == NULL)
        return Release(theSupervisor, kqzSupervised_Alone, theName);
    // The reports, before anything runs; a report that cannot be created
    // is said before the child starts.
    if (anOptions.mfOutputHTML)
    {
        qzTestUnitOutput* theHTML = Make<qzTestUnitHTMLOutput>();
        if (theHTML == NULL || !theSupervisor.mOutputs->Add(theHTML))
        {
            // The run makes its own report then, in one process.
            delete theHTML;
            return Release(theSupervisor, kqzSupervised_Alone, theName);
        }
    }
    const char* const thePaths[2] = {anOptions.mJUnitPath, anOptions.mJUnitStrictPath};
    for (int i = 0; i < 2; ++i)
        if (thePaths[i] != NULL &&
            (theSupervisor.mJUnit[i] = CreateJUnit(thePaths[i], theName, i, theSupervisor.mOutputs)) == NULL)
            return Release(theSupervisor, kqzSupervised_Refused, theName);
    theSupervisor.mTimeoutSeconds = anOptions.mTimeoutSeconds;
    if (anOptions.mTimeoutSeconds > 0)
        theSupervisor.mTimeoutReason =
            qz_mnprintf(kqzSupervisorTimedOut, static_cast<unsigned long>(anOptions.mTimeoutSeconds));
    qzConsole_Flush();
    theSupervisor.mChild = qzChild_Fork();
    if (theSupervisor.mChild == 0)
    {
        // The supervisor's objects stay behind untouched: theirs to write.
        // Kept reachable, so a leak checker in the child does not count them.
        static Supervisor sLeftBehind;
        sLeftBehind = theSupervisor;
        sfChild = true;
        sfHTML = anOptions.mfOutputHTML;
        qzConsole_HoldInto(sHeld);
        qzTestUnitManager::SetOutputMaker(MakeRelayedOutput);
        return kqzSupervised_Child;
    }
    if (theSupervisor.mChild < 0)
    {
        // Deleted before any event: the provisional reports stay, the run
        // makes its own.
        return Release(theSupervisor, kqzSupervised_Alone, theName);
    }
    Supervise(theSupervisor);
}
