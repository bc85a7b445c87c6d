// qzTestCrash.h - what a test run does when a test crashes or hangs: one
// console line naming the signal and the open units, the reports completed
// as at a normal end, then the end of the process by that same signal.
// MainMenu takes the fatal signals for the length of a run.
#ifndef QZTESTCRASH_H
#define QZTESTCRASH_H

#include <qz/qzTypes.h>

class qzTestCrash
{
public:
    // Returns true when SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT end the
    // run with a crash report from now on; false when they cannot be taken
    // (the run goes on without). With aTimeoutSeconds > 0, a unit that stays
    // the innermost open unit that long (no unit starts or ends inside it),
    // or that long outside any unit, ends the run in the same way, reported
    // "timed out after N s", and the process ends by SIGALRM.
    static bool Begin(uint32 aTimeoutSeconds);
    // Gives the signals back to the handlers they had before Begin.
    static void End();
    // Restarts the timeout: Begin hooks it into the engine, which calls it
    // when a unit starts or ends (qzTestUnitManager::SetInnermostChangedHook).
    static void InnermostChanged();
};

#endif
