// qzTestCrash.cpp - the crash report of a run: the line is made and written
// without locks or allocation, then the engine ends the open units and
// completes the reports as far as it gets before the watchdog ends the
// process by the signal that came.
#include <qzenTest/qzTestCrash.h>

#include <qz/qzConsole.h>
#include <qz/qzFile.h>
#include <qz/qzSignal.h>
#include <qz/qzTools.h>
#include <qzenTest/qzTestUnit.h>

// The reason a timeout gives in place of a signal's name.
static const char kqzCrashTimedOut[] = "timed out after %lu s";
static const char kqzCrashTimedOutShort[] = "timed out";

// The crash line is made here: no allocation after the crash.
static char sLine[1024];
static char* sTimeoutReason = NULL; // owned (free): kqzCrashTimedOut formatted at Begin
static uint32 sTimeoutSeconds = 0;  // 0: no timeout
static bool sfRunning = false;      // between Begin and End, until a crash

// The whole crash report, called once in signal context on the alternate
// stack with the watchdog running.
static void OnFatal(int aSignal, bool afTimedOut)
{
    sfRunning = false; // the units the engine ends below restart no timer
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

bool qzTestCrash::Begin(uint32 aTimeoutSeconds)
{
    if (sfRunning || !qzSignal_InstallFatal(OnFatal))
        return false;
    sTimeoutSeconds = aTimeoutSeconds;
    if (aTimeoutSeconds > 0)
    {
        qzSafeFree(sTimeoutReason);
        sTimeoutReason = qz_mnprintf(kqzCrashTimedOut, static_cast<unsigned long>(aTimeoutSeconds));
    }
    sfRunning = true;
    qzTestUnitManager::SetInnermostChangedHook(InnermostChanged);
    InnermostChanged();
    return true;
}

void qzTestCrash::End()
{
    if (!sfRunning)
        return;
    sfRunning = false;
    qzTestUnitManager::SetInnermostChangedHook(NULL);
    qzSignal_RestoreFatal();
    sTimeoutSeconds = 0;
    qzSafeFree(sTimeoutReason);
}

void qzTestCrash::InnermostChanged()
{
    if (sfRunning && sTimeoutSeconds > 0)
        qzSignal_StartTimer(sTimeoutSeconds);
}
