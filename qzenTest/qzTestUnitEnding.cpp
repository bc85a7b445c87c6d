// qzTestUnitEnding.cpp - how the unit manager ends a run that does not end
// by itself: the crash line, made in signal context; a crash or a timeout,
// which ends every open unit and the manager; the process's end through
// exit, quick_exit or _exit while a run is open; units left by a longjmp,
// found when the stack is next used.
#include <qzenTest/qzTestUnit.h>

#include "qzTestUnitEvents.h"

#include <qz/qzConsole.h>
#include <qz/qzFile.h>
#include <qz/qzProcess.h>

// The crash line, in pieces, since it is put together in signal context:
// "*** SIGSEGV in unit test 'Inner' in file 'f.cpp', nested in 'Middle' in
// 'Outer'\n", or "*** SIGSEGV outside any unit test\n".
static const char kqzConsoleCrashHead[] = "*** ";
static const char kqzConsoleCrashUnit[] = " in unit test '";
static const char kqzConsoleCrashFile[] = "' in file '";
static const char kqzConsoleCrashNested[] = "', nested in '";
static const char kqzConsoleCrashEnclosing[] = "' in '";
static const char kqzConsoleCrashUnitEnd[] = "'";
static const char kqzConsoleCrashNoUnit[] = " outside any unit test";
static const char kqzConsoleCrashLineEnd[] = "\n";
// Enclosing units named in the crash line at most; a stack broken by the
// crash cannot make the walk run on.
static const int kqzCrashMaxNesting = 64;
// How a unit ends without its end, in its line and its report's error.
static const char kqzLostReason[] = "scope left without the unit's end";
static const char kqzExitReason[] = "exit called";
static const char kqzQuickExitReason[] = "quick_exit called";
static const char kqzImmediateExitReason[] = "_exit called";
// The largest exit value an exit status keeps.
static const uint64 kqzMaxExitValue = 255;

// The line of _exit, made where no allocation may be.
static char sImmediateExitLine[kqzAbandonedLineSize];

size_t qzTestUnitManager::DescribeUnitLine(char* aBuffer, size_t aSize, const char* aReason, const qzTestUnit* aUnit)
{
    if (aBuffer == NULL || aSize < 2)
        return 0;
    // The line end always fits: the pieces fill at most aSize - 2 bytes.
    size_t theLimit = aSize - 2;
    size_t theLength = 0;
    qzTest_AppendFitting(aBuffer, theLimit, &theLength, kqzConsoleCrashHead);
    qzTest_AppendFitting(aBuffer, theLimit, &theLength, aReason);
    if (aUnit == NULL)
        qzTest_AppendFitting(aBuffer, theLimit, &theLength, kqzConsoleCrashNoUnit);
    else
    {
        qzTest_AppendFitting(aBuffer, theLimit, &theLength, kqzConsoleCrashUnit);
        qzTest_AppendFitting(aBuffer, theLimit, &theLength, aUnit->mUnitTestName);
        qzTest_AppendFitting(aBuffer, theLimit, &theLength, kqzConsoleCrashFile);
        qzTest_AppendFitting(aBuffer, theLimit, &theLength, aUnit->mFileName);
        const char* theSeparator = kqzConsoleCrashNested;
        const qzTestUnit* theEnclosing = aUnit->mPrevSibling;
        for (int i = 0; theEnclosing != NULL && i < kqzCrashMaxNesting; ++i)
        {
            qzTest_AppendFitting(aBuffer, theLimit, &theLength, theSeparator);
            qzTest_AppendFitting(aBuffer, theLimit, &theLength, theEnclosing->mUnitTestName);
            theSeparator = kqzConsoleCrashEnclosing;
            theEnclosing = theEnclosing->mPrevSibling;
        }
        qzTest_AppendFitting(aBuffer, theLimit, &theLength, kqzConsoleCrashUnitEnd);
    }
    qzTest_AppendFitting(aBuffer, aSize - 1, &theLength, kqzConsoleCrashLineEnd);
    aBuffer[theLength] = '\0';
    return theLength;
}

size_t qzTestUnitManager::DescribeCrash(char* aBuffer, size_t aSize, const char* aReason)
{
    qzTestUnit* theRoot = mInstance != NULL ? mInstance->mCurrentUnit : NULL;
    return DescribeUnitLine(aBuffer, aSize, aReason, theRoot != NULL ? theRoot->mLast : NULL);
}

void qzTestUnitManager::EndEveryOpenUnit()
{
    // Each end pops the innermost unit, until none is open or a broken
    // stack stops giving way.
    qzTestUnit* theRoot = mCurrentUnit;
    for (qzTestUnit* theEnding = theRoot != NULL ? theRoot->mLast : NULL; theEnding != NULL;)
    {
        DetachUnit(theEnding);
        qzTestUnit* theNext = theRoot->mLast;
        if (theNext == theEnding)
            break;
        delete theEnding;
        theEnding = theNext;
    }
}

void qzTestUnitManager::EndOpenUnits()
{
    if (mInstance != NULL)
        mInstance->EndEveryOpenUnit();
}

void qzTestUnitManager::Crash(const char* aReason)
{
    qzTestUnitManager* theManager = mInstance;
    if (theManager == NULL || theManager->mCurrentUnit == NULL)
        return;
    qzTestUnit* theUnit = theManager->mCurrentUnit->mLast;
    if (theUnit != NULL)
        ++theUnit->mErrorCount;
    ++theManager->mTotalErrorCount;
    // Every output gets it, in the order of the other events.
    const char* theName = theUnit != NULL ? theUnit->mUnitTestName : NULL;
    const char* theFile = theUnit != NULL ? theUnit->mFileName : NULL;
    QZ_TO_EVERY_OUTPUT(theManager, UnitCrash(theName, theFile, aReason));
    theManager->EndEveryOpenUnit();
    DeleteInstance();
}

int qzTestUnitManager::ProcessEnding(qzProcessEnding anEnding, int aStatus)
{
    qzTestUnitManager* theManager = mInstance;
    if (theManager == NULL || theManager->mOwnerProcess != qzProcess_Id())
        return -1;
    // A status asked for that is not 0 reads as a failure already: it stays.
    bool thefKept = aStatus >= 0 && (aStatus & 0xFF) != 0;
    qzTestUnit* theInner = theManager->mCurrentUnit != NULL ? theManager->mCurrentUnit->mLast : NULL;
    // Ending inside a unit, or in the middle of an unattended run, fails it.
    bool thefFails = theInner != NULL || theManager->mfAutomatedTest;
    uint64 theCount = theManager->mTotalErrorCount + (thefFails ? 1 : 0);
    if (anEnding == kqzProcessEnding_Immediate)
    {
        // No handler may run here: the line, written raw, and the reports
        // as far as they are; nothing for a status that stays (the crash
        // watchdog's among them).
        if (thefKept)
            return -1;
        if (thefFails)
            qzConsole_CrashWrite(sImmediateExitLine,
                DescribeCrash(sImmediateExitLine, sizeof sImmediateExitLine, kqzImmediateExitReason));
        qzFile_FlushAll();
    }
    else
    {
        // Another thread reporting a crash ends the process from here.
        if (cCheckpoint != NULL)
            cCheckpoint();
        if (thefFails)
            theManager->Abandon(theInner, anEnding == kqzProcessEnding_QuickExit ? kqzQuickExitReason : kqzExitReason);
        theManager->EndEveryOpenUnit();
        DeleteInstance();
    }
    if (thefKept || theCount == 0)
        return -1;
    return ExitValueOf(theCount);
}

int qzTestUnitManager::ExitValueOf(uint64 aFailures)
{
    return static_cast<int>(aFailures < kqzMaxExitValue ? aFailures : kqzMaxExitValue);
}

bool qzTestUnitManager::IsLost(const qzTestUnit* aNode, uintptr_t aPosition, const qzTestUnit* aNewUnit)
{
    // Two live objects never share a byte, wherever they are.
    uintptr_t theAddress = reinterpret_cast<uintptr_t>(aNode->mScope);
    uintptr_t theNew = reinterpret_cast<uintptr_t>(aNewUnit);
    if (aNewUnit != NULL && theNew < theAddress + sizeof(qzTestUnit) && theAddress < theNew + sizeof(qzTestUnit))
        return true;
    return aNode->mStackHigh != 0 && aPosition != 0 && aNode->mStackLow <= aPosition &&
        aPosition < aNode->mStackHigh && theAddress < aPosition;
}

void qzTestUnitManager::EndLostUnits(uintptr_t aPosition, const qzTestUnit* aNewUnit)
{
    // Only the innermost units: a unit left below one still open is found
    // once that one has ended.
    while (mCurrentUnit != NULL && mCurrentUnit->mLast != NULL)
    {
        qzTestUnit* theTop = mCurrentUnit->mLast;
        if (!IsLost(theTop, aPosition, aNewUnit) || !EndLostUnit(theTop))
            return;
    }
}

bool qzTestUnitManager::EndLostUnit(qzTestUnit* aTop)
{
    Abandon(aTop, kqzLostReason);
    DetachUnit(aTop);
    if (mCurrentUnit->mLast == aTop)
        return false;
    delete aTop;
    return true;
}

// The unit boundary hook is for an opt-in component; it lives here, beside
// the other ways a unit's end is reached from outside.
qzUnitBoundaryFunc qzTestUnitManager::cUnitBoundary = NULL;

void qzTestUnitManager::SetUnitBoundaryHook(qzUnitBoundaryFunc aHook)
{
    cUnitBoundary = aHook;
}
