// qzProcess.h - the process the library runs in: which process it is (a
// child that a test forks is told apart from its parent); standard input,
// output and error, which are never left closed (when the program starts
// without them, they are opened on /dev/null before anything else runs, so
// that no file the library opens later takes their numbers); and one hook
// that sees the process end through exit (or a return from main) or
// quick_exit, so that a test run still open can be ended. _exit and _Exit
// are the C library's: they end the process at once, in a vfork child too.
#ifndef QZPROCESS_H
#define QZPROCESS_H

#include <qz/qzExport.h>
#include <qz/qzTypes.h>

// How the process ends, as the hook learns it.
enum qzProcessEnding
{
    kqzProcessEnding_Exit,      // exit or a return from main: from an exit handler
    kqzProcessEnding_QuickExit  // quick_exit: from an at_quick_exit handler
};

// aStatus is the status the process was asked to end with, or -1 where the
// system does not tell it (quick_exit; exit without the C library's
// on_exit). Returns the status to end with instead (0 to 255), or -1 to end
// as asked. For exit and quick_exit the hook may do anything; with a status
// the process then ends at once, after the C streams are flushed, and the
// exit handlers not yet run are skipped.
typedef int (*qzProcessEndingHook)(qzProcessEnding anEnding, int aStatus);

// Returns true when aHook (null removes it) is called from now on as the
// process ends; false when the exit handlers cannot be registered. The
// handlers are registered once.
QZ_API bool qzProcess_SetEndingHook(qzProcessEndingHook aHook);

// Returns main's argument count, and its vector in *anArgv, as the
// process started, before main runs too; 0 (and null) where the C library
// does not tell them to a library.
QZ_API int qzProcess_Arguments(char*** anArgv);

// Returns this process's id without a system call: set when the library is
// loaded and again in each child made by fork. Safe in signal context.
QZ_API int qzProcess_Id();

// Ends this process at once with anExitValue: no exit handler and no ending
// hook runs, and no buffered output is written (a forked child must not
// write its parent's).
QZ_API void qzProcess_EndNow(int anExitValue) __attribute__((noreturn));

#endif
