// qzSignal.h - fatal signals taken on an alternate stack, the watchdog that
// bounds what runs after one, and the one-shot timer of a run's timeout.
// The callback runs in signal context: it must not wait on a lock it may
// already hold. After it returns the process ends by the signal it caught.
#ifndef QZSIGNAL_H
#define QZSIGNAL_H

#include <qz/qzTypes.h>

// How long the callback of a fatal signal may take before the process ends
// by that signal anyway, in milliseconds.
static const uint32 kqzSignal_WatchdogMilliseconds = 1500;

// Called once per process for the first fatal signal (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) or, with afTimedOut, when the timer expired
// (aSignal is then SIGALRM). The watchdog is already running.
typedef void (*qzSignalFatalFunc)(int aSignal, bool afTimedOut);

// Returns true when aFunc takes the five fatal signals from now on, on an
// alternate signal stack, so that a stack overflow reaches it too; false,
// with nothing changed, when the handlers cannot be installed. A signal
// that has a handler already (a sanitizer's, the program's own) keeps it,
// and so does an alternate stack set up before.
bool qzSignal_InstallFatal(qzSignalFatalFunc aFunc);
// Puts back the handlers and the signal stack that were there before, and
// stops the timer.
void qzSignal_RestoreFatal();

// Returns true when the timer will call the callback with afTimedOut once
// aSeconds have passed since this call, replacing any earlier start; 0 stops
// it. Only while the fatal handlers are installed.
bool qzSignal_StartTimer(uint32 aSeconds);

// Returns the name of a signal ("SIGSEGV"), or "signal" for one it does not
// know. Safe in signal context.
const char* qzSignal_Name(int aSignal);

#endif
