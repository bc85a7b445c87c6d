// qzTestCrash.h - what a test run does when a test crashes, hangs or gets a
// signal that would end it: one console line naming the signal and the open
// units, the reports completed as at a normal end, then the end of the
// process by that same signal. MainMenu takes the signals for the length of
// a run; a child that a test forks does not go on with the run. The
// library's own: not installed, not exported.
#ifndef QZTESTCRASH_H
#define QZTESTCRASH_H

#include <qz/qzExport.h>
#include <qz/qzTypes.h>

class qzTestCrash
{
public:
    // Returns true when the crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
    // SIGABRT) and every other signal that would end the process (SIGTERM,
    // SIGINT, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1...) end the run with a crash
    // report from now on, on whichever thread they come; false when they
    // cannot be taken (the run goes on without). With aTimeoutSeconds > 0, a
    // unit that stays the innermost open unit that long (no unit starts or
    // ends inside it), or that long outside any unit, ends the run in the
    // same way, reported "timed out after N s", and the process ends by
    // SIGALRM; in one process a watchdog thread times it, whatever signals
    // the test blocks; in a supervised run's test process the supervisor
    // does (its SIGALRM is then the timeout) and no thread starts.
    static bool Begin(uint32 aTimeoutSeconds);
    // Gives the signals back to the handlers they had before Begin.
    static void End();
    // Begin hooks it into the engine, which calls it when a unit starts or
    // ends (qzTestUnitManager::SetInnermostChangedHook): Checkpoint, then, in
    // one process, takes the crash signals back from a test that changed or
    // blocked them (a note on standard error, once per signal), and restarts
    // the timeout; a supervised run's test process needs neither.
    static void InnermostChanged();
    // The engine calls it before each event it hands to its outputs: waits
    // for the end of the process while another thread reports a crash, and
    // ends a child that a test forked and that goes on into the run (its
    // results could reach no report): a line on standard error, exit value 1.
    static void Checkpoint();
};

#endif
