// qzSignal.cpp - the fatal-signal handlers, their alternate stack, the
// watchdog and the run timer, all on sigaction, sigaltstack and setitimer.
// Everything a handler calls here is async-signal-safe; a second fault or
// an expired watchdog ends the process by the first signal at once.
#include <qz/qzSignal.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

// One signal and its name. The table ends with a row whose name is null.
struct qzSignalRow
{
    int mSignal;       // the signal number
    const char* mName; // its name, as the crash report shows it
};

static const qzSignalRow kqzSignalNames[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"},
    {SIGABRT, "SIGABRT"}, {SIGALRM, "SIGALRM"}, {0, NULL}};
static const char kqzSignalUnknown[] = "signal";

// The signals taken while the handlers are installed, in the order of
// sPrevious.
static const int kqzFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
static const size_t kqzFatalSignalCount = sizeof kqzFatalSignals / sizeof kqzFatalSignals[0];

// Room for the callback on the alternate stack: the report formats texts
// and writes files, well beyond the system's minimum. Taken from the heap
// while the handlers are installed, so that it costs no static memory.
static const size_t kqzSignalStackSize = 32 * 1024;

static void* sAltStack = NULL; // owned (free) while installed; null when one was there before
static stack_t sPreviousStack;
static struct sigaction sPrevious[kqzFatalSignalCount];
static bool sfTaken[kqzFatalSignalCount]; // the signal was free and is ours now
static struct sigaction sPreviousAlarm;
static bool sfInstalled = false;
static bool sfAlarmInstalled = false;
static qzSignalFatalFunc sFunc = NULL;
static pid_t sProcess = 0; // the process that installed the handlers

// Set by the first handler that runs; read by every later one.
static volatile int sHandling = 0;
static volatile sig_atomic_t sHandledSignal = 0;

// Ends the process by aSignal with its default action; never returns.
static void DieBy(int aSignal)
{
    struct sigaction theDefault;
    memset(&theDefault, 0, sizeof theDefault);
    theDefault.sa_handler = SIG_DFL;
    sigemptyset(&theDefault.sa_mask);
    sigaction(aSignal, &theDefault, NULL);
    sigset_t theSet;
    sigemptyset(&theSet);
    sigaddset(&theSet, aSignal);
    sigprocmask(SIG_UNBLOCK, &theSet, NULL);
    raise(aSignal);
    _exit(128 + aSignal); // only if the signal did not end the process
}

static void OnAlarm(int aSignal);

// Returns true when aHandler takes aSignal from now on, on the alternate
// stack, with nothing blocked and no deferral, so that a fault inside the
// handler reaches it again; the handler before goes to aPrevious.
static bool Take(int aSignal, void (*aHandler)(int), struct sigaction* aPrevious)
{
    struct sigaction theAction;
    memset(&theAction, 0, sizeof theAction);
    theAction.sa_handler = aHandler;
    sigemptyset(&theAction.sa_mask);
    theAction.sa_flags = SA_ONSTACK | SA_NODEFER;
    return sigaction(aSignal, &theAction, aPrevious) == 0;
}

// Lets SIGALRM through, whatever the code that was interrupted blocked.
static void UnblockAlarm()
{
    sigset_t theSet;
    sigemptyset(&theSet);
    sigaddset(&theSet, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &theSet, NULL);
}

// Returns true once SIGALRM reaches OnAlarm; installed when first needed,
// so a test's own SIGALRM handler is replaced only by a timeout or a crash.
static bool InstallAlarm()
{
    if (sfAlarmInstalled)
        return true;
    if (!Take(SIGALRM, OnAlarm, &sPreviousAlarm))
        return false;
    sfAlarmInstalled = true;
    UnblockAlarm();
    return true;
}

// Returns true when SIGALRM comes after aMilliseconds (0 stops it).
static bool SetAlarm(uint32 aMilliseconds)
{
    struct itimerval theTimer;
    memset(&theTimer, 0, sizeof theTimer);
    theTimer.it_value.tv_sec = static_cast<time_t>(aMilliseconds / 1000);
    theTimer.it_value.tv_usec = static_cast<suseconds_t>((aMilliseconds % 1000) * 1000);
    return setitimer(ITIMER_REAL, &theTimer, NULL) == 0;
}

// The first fatal event runs the callback under the watchdog, then ends
// the process by its signal; any later one ends it at once.
static void Fatal(int aSignal, bool afTimedOut)
{
    if (__sync_lock_test_and_set(&sHandling, 1) != 0)
        DieBy(sHandledSignal != 0 ? static_cast<int>(sHandledSignal) : aSignal);
    sHandledSignal = aSignal;
    // A child that a test forked inherits the handlers, not the report.
    if (getpid() != sProcess)
        DieBy(aSignal);
    // The watchdog first: even the first write may block on a full pipe.
    if (InstallAlarm())
    {
        UnblockAlarm();
        SetAlarm(kqzSignal_WatchdogMilliseconds);
    }
    // A reader that has gone must not end the process by another signal.
    struct sigaction theIgnore;
    memset(&theIgnore, 0, sizeof theIgnore);
    theIgnore.sa_handler = SIG_IGN;
    sigemptyset(&theIgnore.sa_mask);
    sigaction(SIGPIPE, &theIgnore, NULL);
    if (sFunc != NULL)
        sFunc(aSignal, afTimedOut);
    DieBy(aSignal);
}

static void OnFatal(int aSignal)
{
    Fatal(aSignal, false);
}

// The run timer expired, or, once a fatal event is being handled, the
// watchdog did.
static void OnAlarm(int aSignal)
{
    if (sHandling != 0)
        DieBy(static_cast<int>(sHandledSignal));
    Fatal(aSignal, true);
}

// Returns true when aSignal has its default action: a handler installed
// before (a sanitizer's, or the program's own) keeps the signal.
static bool IsFree(int aSignal)
{
    struct sigaction theAction;
    return sigaction(aSignal, NULL, &theAction) == 0 && (theAction.sa_flags & SA_SIGINFO) == 0 &&
        theAction.sa_handler == SIG_DFL;
}

bool qzSignal_InstallFatal(qzSignalFatalFunc aFunc)
{
    if (sfInstalled || aFunc == NULL)
        return false;
    // An alternate stack set up before (a sanitizer's) serves as it is.
    stack_t theStack;
    if (sigaltstack(NULL, &theStack) != 0)
        return false;
    if ((theStack.ss_flags & SS_DISABLE) != 0)
    {
        sAltStack = malloc(kqzSignalStackSize);
        memset(&theStack, 0, sizeof theStack);
        theStack.ss_sp = sAltStack;
        theStack.ss_size = kqzSignalStackSize;
        if (sAltStack == NULL || sigaltstack(&theStack, &sPreviousStack) != 0)
        {
            free(sAltStack);
            sAltStack = NULL;
            return false;
        }
    }
    for (size_t i = 0; i < kqzFatalSignalCount; ++i)
        sfTaken[i] = IsFree(kqzFatalSignals[i]) && Take(kqzFatalSignals[i], OnFatal, &sPrevious[i]);
    sFunc = aFunc;
    sProcess = getpid();
    sHandling = 0;
    sHandledSignal = 0;
    sfInstalled = true;
    return true;
}

void qzSignal_RestoreFatal()
{
    if (!sfInstalled)
        return;
    SetAlarm(0);
    for (size_t i = 0; i < kqzFatalSignalCount; ++i)
        if (sfTaken[i])
            sigaction(kqzFatalSignals[i], &sPrevious[i], NULL);
    if (sfAlarmInstalled)
        sigaction(SIGALRM, &sPreviousAlarm, NULL);
    sfAlarmInstalled = false;
    if (sAltStack != NULL)
    {
        sigaltstack(&sPreviousStack, NULL);
        free(sAltStack);
        sAltStack = NULL;
    }
    sFunc = NULL;
    sfInstalled = false;
}

bool qzSignal_StartTimer(uint32 aSeconds)
{
    if (!sfInstalled)
        return false;
    if (aSeconds == 0)
        return SetAlarm(0);
    if (!InstallAlarm())
        return false;
    // Beyond this the millisecond count would not fit; nobody waits so long.
    const uint32 kqzMaxSeconds = 4000000;
    return SetAlarm((aSeconds < kqzMaxSeconds ? aSeconds : kqzMaxSeconds) * 1000);
}

const char* qzSignal_Name(int aSignal)
{
    for (const qzSignalRow* theRow = kqzSignalNames; theRow->mName != NULL; ++theRow)
        if (theRow->mSignal == aSignal)
            return theRow->mName;
    return kqzSignalUnknown;
}
