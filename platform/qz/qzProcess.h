// qzProcess.h - the process the library runs in: which process it is (a
// child that a test forks is told apart from its parent); standard input,
// output and error, which are never left closed (when the program starts
// without them, they are opened on /dev/null before anything else runs, so
// that no file the library opens later takes their numbers); and one hook
// that sees the process end through exit (or a return from main),
// quick_exit, _exit or _Exit, so that a test run still open can be ended and
// its failures can decide the exit status. The library's own _exit and
// _Exit stand in for the C library's, for every caller in the process.
#ifndef QZPROCESS_H
#define QZPROCESS_H

#include <qz/qzTypes.h>

// How the process ends, as the hook learns it.
enum qzProcessEnding
{
    kqzProcessEnding_Exit,      // exit or a return from main: from an exit handler
    kqzProcessEnding_QuickExit, // quick_exit: from an at_quick_exit handler
    kqzProcessEnding_Immediate  // _exit or _Exit: in their place
};

// aStatus is the status the process was asked to end with, or -1 where the
// system does not tell it (quick_exit; exit without the C library's
// on_exit). Returns the status to end with instead (0 to 255), or -1 to end
// as asked. For exit and quick_exit the hook may do anything; with a status
// the process then ends at once, after the C streams are flushed, and the
// exit handlers not yet run are skipped. For _exit and _Exit it runs in
// their place, maybe in a signal handler or a vfork child, so it may only
// do what is safe there.
typedef int (*qzProcessEndingHook)(qzProcessEnding anEnding, int aStatus);

// Returns true when aHook (null removes it) is called from now on as the
// process ends; false when the exit handlers cannot be registered (it is
// then called for _exit and _Exit alone). The handlers are registered once.
bool qzProcess_SetEndingHook(qzProcessEndingHook aHook);

// Returns this process's id without a system call: set when the library is
// loaded and again in each child made by fork. Safe in signal context.
int qzProcess_Id();

// Ends this process at once with anExitValue: no exit handler and no ending
// hook runs, and no buffered output is written (a forked child must not
// write its parent's).
void qzProcess_EndNow(int anExitValue) __attribute__((noreturn));

#endif
