// qzSignal.h - the signals that end a run: a handler, on an alternate
// stack, for every signal whose default action ends the process; one report
// made by one thread while the others wait; the watchdog that bounds the
// report; and the watchdog thread that times a run.
// The callback runs in signal context or on the watchdog thread: it must not
// wait on a lock it may already hold. After it returns the process ends by
// the signal it caught.
// The library's own: not installed, not exported.
#ifndef QZSIGNAL_H
#define QZSIGNAL_H

#include <qz/qzExport.h>
#include <qz/qzTypes.h>

// How long the callback of a fatal signal may take before the process ends
// by that signal anyway, in milliseconds.
static const uint32 kqzSignal_WatchdogMilliseconds = 1500;

// Called once per process for the first fatal signal or, with afTimedOut,
// when the timer expired (aSignal is then SIGALRM), on the thread that took
// it (the watchdog thread for the timer). The watchdog is already running
// and no other thread passes qzSignal_Checkpoint any more.
typedef void (*qzSignalFatalFunc)(int aSignal, bool afTimedOut);

// Returns true when aFunc takes, from now on, the crash signals (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT) and every other signal whose default
// action ends the process (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE,
// SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
// SIGSYS, SIGTRAP, the real-time signals...), on an alternate signal stack
// so that a stack overflow reaches it too; false, with nothing changed,
// when the handlers cannot be installed. A signal that is not at its
// default action (a sanitizer's handler, the program's own, or ignored)
// keeps what it has, and so does an alternate stack set up before. The
// calling thread is the run's: a report made on another thread first waits
// for it to reach a checkpoint, or stops it with a signal.
bool qzSignal_InstallFatal(qzSignalFatalFunc aFunc);
// Puts back the handlers and the signal stack that were there before, and
// stops the timer and its thread.
void qzSignal_RestoreFatal();

// Returns true when the watchdog thread will call the callback with
// afTimedOut once aSeconds have passed since this call, replacing any
// earlier start; 0 stops it. The thread takes no signal, so a test that
// blocks signals cannot stop it. Only while the handlers are installed;
// false when the thread cannot be started.
bool qzSignal_StartTimer(uint32 aSeconds);

// Returns at once, unless another thread is making the report of a fatal
// signal: then the calling thread waits for the end of the process and
// never returns. The library calls it wherever a thread other than the
// reporting one could change what the report reads or writes, and exit and
// quick_exit call it first.
void qzSignal_Checkpoint();

// Takes the crash signals back from whatever the program has done to them
// since qzSignal_InstallFatal (set to default, ignored, given a handler of
// its own) and lets them through on the calling thread if it blocked them.
// Writes the signals it found changed into aChanged (at most aSize) and
// returns how many there were. Costs six system calls.
int qzSignal_Reclaim(int* aChanged, int aSize);

// Returns the name of a signal ("SIGSEGV", "SIGRTMIN+2"), or "signal" for
// one it does not know. Safe in signal context; a real-time signal's name
// stays valid until the next call.
const char* qzSignal_Name(int aSignal);

#endif
