// qzTestCrash.cpp - the crash report of a run: the line is made and written
// without locks or allocation, then the engine ends the open units and
// completes the reports as far as it gets before the watchdog ends the
// process by the signal that came. Each unit boundary checks that the run
// is still the one that began, with its crash handlers.
#include "qzTestCrash.h"

#include <qz/qzConsole.h>
#include <qz/qzFile.h>
#include <qz/qzProcess.h>
#include <qz/qzSignal.h>
#include <qz/qzTools.h>
#include <qzenTest/qzTestUnit.h>

#include "qzTestSupervisor.h"

// The reason a timeout gives in place of a signal's name.
static const char kqzCrashTimedOut[] = "timed out after %lu s";
static const char kqzCrashTimedOutShort[] = "timed out";
// Standard error, for what happens outside the console's run.
static const char kqzCrashNoTimer[] =
    "warning: -timeout %lu: the watchdog thread cannot be started; the run is not timed\n";
static const char kqzCrashReclaimed[] =
    "note: the test changed the handling of %s; the run takes it back at each unit start and end\n";
static const char kqzCrashForkedChild[] =
    "*** process %d, forked by a test, went on into the run: it ends here, exit value %d, "
    "and writes nothing to the reports\n";
// The exit value of a forked child that went on into the run.
static const int kqzCrashForkedChildExitValue = 1;

// The state of the run, in one record that the code reaches from one
// address; all zero until Begin.
static struct
{
    char* mTimeoutReason;   // owned (free): kqzCrashTimedOut formatted at Begin
    uint32 mTimeoutSeconds; // 0: no timeout
    bool mfRunning;         // between Begin and End
    bool mfReporting;       // the crash report has begun
    int mRunProcess;        // the process that called Begin
    uint32 mNoted[2];       // bit n % 32 of word n / 32: the note on signal n (0 to 63) was given
    char mLine[1024];       // the crash line is made here: no allocation after the crash
} sRun;

// The whole crash report, called once in signal context (or on the
// watchdog thread) with the watchdog running and the run's thread stopped.
static void OnFatal(int aSignal, bool afTimedOut)
{
    sRun.mfReporting = true; // the units the engine ends below restart no timer
    // A supervised run: the supervisor bounds the report and may have timed the run out.
    qzTestSupervisor::Crashing(aSignal);
    afTimedOut = afTimedOut || qzTestSupervisor::TimedOut();
    const char* theReason = !afTimedOut ? qzSignal_Name(aSignal)
        : sRun.mTimeoutReason != NULL ? sRun.mTimeoutReason : kqzCrashTimedOutShort;
    size_t theLength = qzTestUnitManager::DescribeCrash(sRun.mLine, sizeof sRun.mLine, theReason);
    qzConsole_CrashWrite(sRun.mLine, theLength);
    // The report so far is written before anything that can block.
    qzFile_FlushAll();
    // Best effort from here on: the code that crashed may hold the
    // allocator's or stdio's lock, and then the watchdog ends the process.
    qzTestUnitManager::Crash(theReason);
    qzConsole_Flush();
    qzConsole_Telnet_Delete();
}

// A child that a test forked and that came back into the run: its results
// reach no report, so it ends here rather than run the rest twice.
static void EndForkedChild()
{
    qzConsole_ErrorPrintf(kqzCrashForkedChild, qzProcess_Id(), kqzCrashForkedChildExitValue);
    qzProcess_EndNow(kqzCrashForkedChildExitValue);
}

bool qzTestCrash::Begin(uint32 aTimeoutSeconds)
{
    if (sRun.mfRunning || !qzSignal_InstallFatal(OnFatal))
        return false;
    sRun.mfReporting = false;
    sRun.mRunProcess = qzProcess_Id();
    sRun.mNoted[0] = sRun.mNoted[1] = 0;
    sRun.mTimeoutSeconds = aTimeoutSeconds;
    if (aTimeoutSeconds > 0)
    {
        qzSafeFree(sRun.mTimeoutReason);
        sRun.mTimeoutReason = qz_mnprintf(kqzCrashTimedOut, static_cast<unsigned long>(aTimeoutSeconds));
        // A supervised run is timed by its supervisor.
        if (qzTestSupervisor::IsChild())
            sRun.mTimeoutSeconds = 0;
        else if (!qzSignal_StartTimer(aTimeoutSeconds))
        {
            qzConsole_ErrorPrintf(kqzCrashNoTimer, static_cast<unsigned long>(aTimeoutSeconds));
            sRun.mTimeoutSeconds = 0;
        }
    }
    sRun.mfRunning = true;
    qzTestUnitManager::SetInnermostChangedHook(InnermostChanged);
    qzTestUnitManager::SetCheckpointHook(Checkpoint);
    InnermostChanged();
    return true;
}

void qzTestCrash::End()
{
    if (!sRun.mfRunning)
        return;
    Checkpoint();
    sRun.mfRunning = false;
    qzTestUnitManager::SetInnermostChangedHook(NULL);
    qzTestUnitManager::SetCheckpointHook(NULL);
    qzSignal_RestoreFatal();
    sRun.mTimeoutSeconds = 0;
    qzSafeFree(sRun.mTimeoutReason);
}

void qzTestCrash::Checkpoint()
{
    if (!sRun.mfRunning)
        return;
    qzSignal_Checkpoint();
    if (qzProcess_Id() != sRun.mRunProcess)
        EndForkedChild();
}

void qzTestCrash::InnermostChanged()
{
    Checkpoint();
    // A supervised run's verdict does not depend on the handlers.
    if (!sRun.mfRunning || sRun.mfReporting || qzTestSupervisor::IsChild())
        return;
    int theChanged[8];
    int theCount = qzSignal_Reclaim(theChanged, static_cast<int>(sizeof theChanged / sizeof theChanged[0]));
    for (int i = 0; i < theCount && i < static_cast<int>(sizeof theChanged / sizeof theChanged[0]); ++i)
    {
        uint32* theWord = &sRun.mNoted[(theChanged[i] >> 5) & 1];
        uint32 theBit = static_cast<uint32>(1) << (theChanged[i] & 31);
        if ((*theWord & theBit) == 0)
            qzConsole_ErrorPrintf(kqzCrashReclaimed, qzSignal_Name(theChanged[i]));
        *theWord |= theBit;
    }
    if (sRun.mTimeoutSeconds > 0)
        qzSignal_StartTimer(sRun.mTimeoutSeconds);
}
