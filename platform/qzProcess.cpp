// qzProcess.cpp - the process id kept by a fork handler; the standard
// descriptors opened on /dev/null by a constructor of the library, which
// runs before the program's own constructors and before main; the ending
// hook over the C library's exit handlers (on_exit where the C library has
// it, for the status; else atexit) and at_quick_exit.
#include <qz/qzProcess.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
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

static const char kqzProcessNullDevice[] = "/dev/null";

static volatile int sProcessId = 0;

static void OnForkedChild()
{
    sProcessId = static_cast<int>(getpid());
}

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed: open
// takes the lowest free number, so the lowest closed one comes first.
static void OpenClosedStandardDescriptors()
{
    for (int theDescriptor = 0; theDescriptor <= 2; ++theDescriptor)
    {
        struct stat64 theOpen;
        if (fstat64(theDescriptor, &theOpen) == 0 || errno != EBADF)
            continue;
        int theOpened;
        do
            theOpened = open(kqzProcessNullDevice, theDescriptor == 0 ? O_RDONLY : O_WRONLY);
        while (theOpened < 0 && errno == EINTR);
        // Should a lower number have been free after all, it must not stay.
        if (theOpened >= 0 && theOpened != theDescriptor)
        {
            dup2(theOpened, theDescriptor);
            close(theOpened);
        }
    }
}

// Runs when the library is loaded, before the constructors of the program
// that links it.
static int sArgumentCount = 0;
static char** sArguments = NULL; // borrowed: the C library's

// The C library hands a shared library's constructors main's arguments.
#if defined(__GLIBC__)
__attribute__((constructor(101))) static void StartProcess(int anArgc, char** anArgv, char**)
{
    sArgumentCount = anArgc;
    sArguments = anArgv;
#else
__attribute__((constructor(101))) static void StartProcess()
{
#endif
    OpenClosedStandardDescriptors();
    sProcessId = static_cast<int>(getpid());
    pthread_atfork(NULL, NULL, OnForkedChild);
}

int qzProcess_Id()
{
    // Called before the constructor ran (from another library's constructor).
    if (sProcessId == 0)
        sProcessId = static_cast<int>(getpid());
    return sProcessId;
}

void qzProcess_EndNow(int anExitValue)
{
    EndNow(anExitValue);
}

int qzProcess_Arguments(char*** anArgv)
{
    if (anArgv != NULL)
        *anArgv = sArguments;
    return sArguments != NULL ? sArgumentCount : 0;
}
