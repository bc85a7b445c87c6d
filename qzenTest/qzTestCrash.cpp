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

// The crash line is made here: no allocation after the crash.
static char sLine[1024];
static char* sTimeoutReason = NULL; // owned (free): kqzCrashTimedOut formatted at Begin
static uint32 sTimeoutSeconds = 0;  // 0: no timeout
static bool sfRunning = false;      // between Begin and End
static bool sfReporting = false;    // the crash report has begun
static int sRunProcess = 0;         // the process that called Begin
static uint64 sNoted = 0;           // bit n: the note on signal n was given

// The whole crash report, called once in signal context (or on the
// watchdog thread) with the watchdog running and the run's thread stopped.
static void OnFatal(int aSignal, bool afTimedOut)
{
    sfReporting = true; // the units the engine ends below restart no timer
    // A supervised run: the supervisor bounds the report and may have timed the run out.
    qzTestSupervisor::Crashing(aSignal);
    afTimedOut = afTimedOut || qzTestSupervisor::TimedOut();
    const char* theReason = !afTimedOut ? qzSignal_Name(aSignal)
        : sTimeoutReason != NULL ? sTimeoutReason : kqzCrashTimedOutShort;
    size_t theLength = qzTestUnitManager::DescribeCrash(sLine, sizeof sLine, theReason);
    qzConsole_CrashWrite(sLine, theLength);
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
    if (sfRunning || !qzSignal_InstallFatal(OnFatal))
        return false;
    sfReporting = false;
    sRunProcess = qzProcess_Id();
    sNoted = 0;
    sTimeoutSeconds = aTimeoutSeconds;
    if (aTimeoutSeconds > 0)
    {
        qzSafeFree(sTimeoutReason);
        sTimeoutReason = qz_mnprintf(kqzCrashTimedOut, static_cast<unsigned long>(aTimeoutSeconds));
        // A supervised run is timed by its supervisor.
        if (qzTestSupervisor::IsChild())
            sTimeoutSeconds = 0;
        else if (!qzSignal_StartTimer(aTimeoutSeconds))
        {
            qzConsole_ErrorPrintf(kqzCrashNoTimer, static_cast<unsigned long>(aTimeoutSeconds));
            sTimeoutSeconds = 0;
        }
    }
    sfRunning = true;
    qzTestUnitManager::SetInnermostChangedHook(InnermostChanged);
    qzTestUnitManager::SetCheckpointHook(Checkpoint);
    InnermostChanged();
    return true;
}

void qzTestCrash::End()
{
    if (!sfRunning)
        return;
    Checkpoint();
    sfRunning = false;
    qzTestUnitManager::SetInnermostChangedHook(NULL);
    qzTestUnitManager::SetCheckpointHook(NULL);
    qzSignal_RestoreFatal();
    sTimeoutSeconds = 0;
    qzSafeFree(sTimeoutReason);
}

void qzTestCrash::Checkpoint()
{
    if (!sfRunning)
        return;
    qzSignal_Checkpoint();
    if (qzProcess_Id() != sRunProcess)
        EndForkedChild();
}

void qzTestCrash::InnermostChanged()
{
    Checkpoint();
    // A supervised run's verdict does not depend on the handlers.
    if (!sfRunning || sfReporting || qzTestSupervisor::IsChild())
        return;
    int theChanged[8];
    int theCount = qzSignal_Reclaim(theChanged, static_cast<int>(sizeof theChanged / sizeof theChanged[0]));
    for (int i = 0; i < theCount && i < static_cast<int>(sizeof theChanged / sizeof theChanged[0]); ++i)
    {
        uint64 theBit = static_cast<uint64>(1) << (theChanged[i] & 63);
        if ((sNoted & theBit) == 0)
            qzConsole_ErrorPrintf(kqzCrashReclaimed, qzSignal_Name(theChanged[i]));
        sNoted |= theBit;
    }
    if (sTimeoutSeconds > 0)
        qzSignal_StartTimer(sTimeoutSeconds);
}
