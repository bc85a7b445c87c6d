// qzProcess.cpp - the ending hook over the C library's exit handlers
// (on_exit where the C library has it, for the status; else atexit) and
// at_quick_exit, and _exit and _Exit defined here in front of the C
// library's, ending the process through the exit_group system call.
#include <qz/qzProcess.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

static qzProcessEndingHook volatile sHook = NULL;
static bool sfExitRegistered = false;
static bool sfQuickExitRegistered = false;

// Ends the process at once with aStatus, as the C library's _exit does.
static void EndNow(int aStatus) __attribute__((noreturn));
static void EndNow(int aStatus)
{
    for (;;)
        syscall(SYS_exit_group, aStatus);
}

// Lets the hook choose the status of an exit or quick_exit.
static void Ending(qzProcessEnding anEnding, int aStatus)
{
    qzProcessEndingHook theHook = sHook;
    int theStatus = theHook != NULL ? theHook(anEnding, aStatus) : -1;
    if (theStatus < 0)
        return;
    // What exit would still have written; the handlers behind this one are skipped.
    fflush(NULL);
    EndNow(theStatus);
}

#if defined(__GLIBC__)
static void OnExit(int aStatus, void*)
{
    Ending(kqzProcessEnding_Exit, aStatus);
}
#else
static void OnExit()
{
    Ending(kqzProcessEnding_Exit, -1);
}
#endif

static void OnQuickExit()
{
    Ending(kqzProcessEnding_QuickExit, -1);
}

bool qzProcess_SetEndingHook(qzProcessEndingHook aHook)
{
#if defined(__GLIBC__)
    if (!sfExitRegistered)
        sfExitRegistered = on_exit(OnExit, NULL) == 0;
#else
    if (!sfExitRegistered)
        sfExitRegistered = atexit(OnExit) == 0;
#endif
    if (!sfQuickExitRegistered)
        sfQuickExitRegistered = at_quick_exit(OnQuickExit) == 0;
    sHook = aHook;
    return sfExitRegistered && sfQuickExitRegistered;
}

int qzProcess_Id()
{
    return static_cast<int>(getpid());
}

// In front of the C library's: every _exit of the process comes here first.
extern "C" void _exit(int aStatus)
{
    qzProcessEndingHook theHook = sHook;
    if (theHook != NULL)
    {
        int theStatus = theHook(kqzProcessEnding_Immediate, aStatus);
        if (theStatus >= 0)
            aStatus = theStatus;
    }
    EndNow(aStatus);
}

extern "C" void _Exit(int aStatus) throw()
{
    _exit(aStatus);
}
