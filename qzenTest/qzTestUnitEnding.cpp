// qzTestUnitEnding.cpp - how the unit manager's run ends: its totals and
// exit value; the manager's deletion; a crash or a timeout, which ends every
// open unit and the manager; the process's end through exit or quick_exit
// while a run is open; the line of a unit that ends without its end; the
// hooks of the crash module. The process's end reaches the engine through
// one seam, the process's ending hook.
#include <qzenTest/qzTestUnit.h>

#include "qzTestSupervisor.h"
#include "qzTestUnitEvents.h"
#include "qzTestUnitHelpers.h"

#include <qz/qzConsole.h>
#include <qz/qzFile.h>
#include <qz/qzProcess.h>

#include <limits.h>

// The largest exit value an exit status keeps.
static const uint64 kqzMaxExitValue = 255;

size_t qzTestUnitManager::DescribeUnitLine(char* aBuffer, size_t aSize, const char* aReason, const qzTestUnit* aUnit)
{
    if (aUnit == NULL)
        return qzTestEnding_Line(aBuffer, aSize, aReason, NULL);
    // On the stack: this runs in signal context.
    const char* theNames[kqzTestEnding_MaxNesting];
    qzTestEndingPlace thePlace = {aUnit->mUnitTestName, aUnit->mFileName, theNames, 0};
    for (const qzTestUnit* theEnclosing = aUnit->mPrevSibling;
         theEnclosing != NULL && thePlace.mEnclosingCount < kqzTestEnding_MaxNesting;
         theEnclosing = theEnclosing->mPrevSibling)
        theNames[thePlace.mEnclosingCount++] = theEnclosing->mUnitTestName;
    return qzTestEnding_Line(aBuffer, aSize, aReason, &thePlace);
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
    theManager->mRunEnd = kqzTestEnd_Crashed;
    theManager->mRunEndReason = aReason;
    theManager->Abandon(theManager->mCurrentUnit->mLast, kqzTestEnd_Crashed, aReason);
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
    // Another thread reporting a crash ends the process from here.
    if (cCheckpoint != NULL)
        cCheckpoint();
    if (thefFails)
    {
        const char* theReason =
            anEnding == kqzProcessEnding_QuickExit ? kqzTestEnding_QuickExitReason : kqzTestEnding_ExitReason;
        theManager->mRunEnd = kqzTestEnd_Abandoned;
        theManager->mRunEndReason = theReason;
        theManager->Abandon(theInner, kqzTestEnd_Abandoned, theReason);
    }
    theManager->EndEveryOpenUnit();
    DeleteInstance();
    // A supervised run's verdict is its supervisor's: the process ends as
    // asked, its other exit handlers (a sanitizer's, coverage) included.
    if (thefKept || theCount == 0 || qzTestSupervisor::IsChild())
        return -1;
    return ExitValueOf(theCount);
}

void qzTestUnitManager::DeleteInstance()
{
    if (mInstance != NULL)
    {
        delete mInstance;
        mInstance = NULL;
    }
}

int qzTestUnitManager::GetTotalErrorCount()
{
    if (mInstance == NULL)
        return 0;
    const uint64 kIntMax = INT_MAX;
    return static_cast<int>(mInstance->mTotalErrorCount < kIntMax ? mInstance->mTotalErrorCount : kIntMax);
}

int qzTestUnitManager::GetTotalSkippedCount()
{
    return mInstance != NULL ? static_cast<int>(mInstance->mTotalSkippedCount) : 0;
}

bool qzTestUnitManager::AllSkipped()
{
    return mInstance != NULL && mInstance->mTotalSkippedCount > 0 && mInstance->mTotalErrorCount == 0 &&
        mInstance->mRanCount == 0;
}

int qzTestUnitManager::ExitValueOf(uint64 aFailures)
{
    return static_cast<int>(aFailures < kqzMaxExitValue ? aFailures : kqzMaxExitValue);
}

// The hooks of the crash module and the unit boundary hook, for an opt-in
// component, live here, beside the other ways a unit's end is reached from
// outside.
qzUnitBoundaryFunc qzTestUnitManager::cUnitBoundary = NULL;

void qzTestUnitManager::SetUnitBoundaryHook(qzUnitBoundaryFunc aHook)
{
    cUnitBoundary = aHook;
}

void qzTestUnitManager::SetInnermostChangedHook(qzInnermostChangedFunc aHook)
{
    cInnermostChanged = aHook;
}

void qzTestUnitManager::SetCheckpointHook(qzInnermostChangedFunc aHook)
{
    cCheckpoint = aHook;
}
