// qzTestSupervisor.h - the supervised run: in an unattended run the process
// the user started stays out of the tests' reach. It makes the reports,
// starts the test process as its child, reads the child's events from the
// shared ring into the reports, times the run (-timeout), knows the open
// units at every moment, and ends as the child ended. The child runs the
// menus, its console as before, its events relayed. Not installed.
#ifndef QZTESTSUPERVISOR_H
#define QZTESTSUPERVISOR_H

#include <qzenTest/qzTestOptions.h>
#include <qzenTest/qzTestUnitOutput.h>

// What Begin found.
enum qzSupervised
{
    kqzSupervised_Child,   // this is the test process: the run goes on here, relayed
    kqzSupervised_Alone,   // the run stays in one process (asked for, or no child could be made)
    kqzSupervised_Refused  // a report could not be created: said on standard error, nothing runs
};

// The environment variable that keeps a run in one process when set to 1.
#define kqzSupervisor_OneProcessVariable "QZ_ONE_PROCESS"

// The line that says a JUnit report cannot be created: the program, the
// path, the reason. Shared with the run of one process.
extern const char kqzNoJUnitReport[] __attribute__((visibility("hidden")));

class qzTestUnitJUnitOutput;
class qzTestUnitOutputChain;

// Not exported from the shared library.
class __attribute__((visibility("hidden"))) qzTestSupervisor
{
public:
    // For an unattended run: creates the reports that anOptions asks for
    // (JUnit, HTML), then the child. In the supervisor it never returns: it
    // ends as the child's run ended. In the child the manager's outputs are
    // relayed from now on (every manager made in this process). Without
    // supervision (anOptions, the environment, or no child) it creates
    // nothing and returns kqzSupervised_Alone.
    static qzSupervised Begin(const qzTestOptions& anOptions, const char* aProgram);
    // Returns the JUnit report at aPath for the run aName (aForm 0: -junit,
    // 1: -junit-strict), open and, unless anOutputs is null, added to them;
    // null, after a line on standard error, when it cannot be.
    static qzTestUnitJUnitOutput* CreateJUnit(
        const char* aPath, const char* aName, int aForm, qzTestUnitOutputChain* anOutputs);
    // Returns true in the child of a supervised run.
    static bool IsChild();
    // In the child: MainMenu's run is over with aResult; events after it
    // come from code run after MainMenu (static destructors, threads).
    static void RunEnded(int aResult);
    // In the child: a fatal signal (aSignal) is being reported; the
    // supervisor bounds the report from now on. Signal-safe.
    static void Crashing(int aSignal);
    // In the child: true when the supervisor timed the run out (the
    // SIGALRM it sent is the timeout). Signal-safe.
    static bool TimedOut();
};

#endif
