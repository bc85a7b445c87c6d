// qzProcess.h - the process the library runs in: which process it is (a
// child that a test forks is told apart from its parent), and standard
// input, output and error, which are never left closed: when the program
// starts without them, they are opened on /dev/null before anything else
// runs, so that no file the library opens later takes their numbers.
#ifndef QZPROCESS_H
#define QZPROCESS_H

#include <qz/qzTypes.h>

// Returns this process's id without a system call: set when the library is
// loaded and again in each child made by fork. Safe in signal context.
int qzProcess_Id();

// Ends this process at once with anExitValue: no exit handler runs and no
// buffered output is written (a forked child must not write its parent's).
void qzProcess_EndNow(int anExitValue);

#endif
