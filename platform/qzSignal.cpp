// qzSignal.cpp - the handlers of the signals that end a process, their
// alternate stack, the report's watchdog (setitimer) and the run's timer
// (a thread of its own that takes no signal), on sigaction, sigaltstack
// and pthread. Everything a handler calls here is async-signal-safe; a
// second fault on the reporting thread or an expired watchdog ends the
// process by the first signal at once, and any other thread that takes a
// signal or reaches a checkpoint during the report waits for that end.
#include <qz/qzSignal.h>

#include <qz/qzClock.h>
#include <qz/qzProcess.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

// Every signal taken: the crash signals first, then the other faults, then
// the other signals whose default action ends the process; the list ends
// with 0. The real-time ones are added by number.
static const unsigned char kqzSignals[] = {
    SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGQUIT, SIGXCPU, SIGXFSZ, SIGTERM,
    SIGINT, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGIO, SIGPROF, SIGVTALRM,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
    0};
// Their names as the crash report shows them, in the same order, each
// ended by NUL (no pointer to relocate).
static const char kqzSignalNames[] =
    "SIGSEGV\0SIGBUS\0SIGFPE\0SIGILL\0SIGABRT\0SIGTRAP\0SIGSYS\0SIGQUIT\0SIGXCPU\0SIGXFSZ\0SIGTERM\0"
    "SIGINT\0SIGHUP\0SIGPIPE\0SIGALRM\0SIGUSR1\0SIGUSR2\0SIGIO\0SIGPROF\0SIGVTALRM\0"
#ifdef SIGSTKFLT
    "SIGSTKFLT\0"
#endif
#ifdef SIGPWR
    "SIGPWR\0"
#endif
    ;
static const char kqzSignalUnknown[] = "signal";
static const char kqzSignalRealTimeLow[] = "SIGRTMIN";
static const char kqzSignalRealTimeHigh[] = "SIGRTMAX";

// The first signals of kqzSignals: the crash signals, taken back at each
// qzSignal_Reclaim, then the other signals the system raises for a fault of
// the running code, never held back while a handler runs (so that a fault
// inside the report is seen).
static const size_t kqzCrashSignalCount = 5;
static const size_t kqzFaultSignalCount = 7;
// Signals that may stop the run's thread for a report made elsewhere, in
// the order they are tried; the first that is still ours is sent.
static const unsigned char kqzStopSignals[] = {SIGUSR2, SIGUSR1, SIGTERM, SIGHUP, SIGVTALRM, SIGPROF};

// Room for the callback on the alternate stack and on the watchdog
// thread: the report formats texts and writes files, well beyond the
// system's minimum. Taken from the heap while the handlers are installed,
// so that it costs no static memory; so is the table of earlier actions.
static const size_t kqzSignalStackSize = 32 * 1024;
static const size_t kqzSignalThreadStackSize = 128 * 1024;
// How long a report made on another thread waits for the run's thread to
// reach a checkpoint, then for it to stop on a signal, in milliseconds.
static const int kqzSignalStopWaitMilliseconds = 100;

// The action a signal had before, and whether it is ours now.
struct qzSignalSlot
{
    struct sigaction mPrevious; // what to put back
    struct sigaction mOurs;     // the handler installed, as installed
    bool mfTaken;               // the signal was at its default action and is ours now
};

static void* sAltStack = NULL; // owned (free) while installed; null when one was there before
static stack_t sPreviousStack;
static qzSignalSlot* sSlots = NULL; // owned (free) while installed: one per signal number below _NSIG
static bool sfInstalled = false;
static qzSignalFatalFunc sFunc = NULL;
static pid_t sProcess = 0;            // the process that installed the handlers
static volatile int sRunThread = 0;   // the thread that installed them, which runs the units
static volatile int sfRunThreadStopped = 0; // set once that thread waits for the end

// The thread making the report (0 before any); set once, by the first.
static volatile int sReporter = 0;
static volatile sig_atomic_t sHandledSignal = 0;
static char sRealTimeName[16]; // "SIGRTMIN+n" or "SIGRTMAX-n", made by qzSignal_Name

// The run's timer: a thread that sleeps until the deadline (milliseconds
// on the monotonic clock since sClockStart, 0 for none) and is woken
// through a pipe when the deadline comes closer or it must end.
static pthread_t sTimerThread;
static bool sfTimerThread = false;
static int sTimerWake[2] = {-1, -1};
static volatile uint32 sDeadline = 0;
static volatile int sfTimerStop = 0;
static uint64 sClockStart = 0;

static int CurrentThread()
{
    return static_cast<int>(syscall(SYS_gettid));
}

// Gives aSignal aDisposition (SIG_DFL, SIG_IGN), nothing held back.
static void SetPlain(int aSignal, void (*aDisposition)(int))
{
    struct sigaction theAction;
    memset(&theAction, 0, sizeof theAction);
    theAction.sa_handler = aDisposition;
    sigemptyset(&theAction.sa_mask);
    sigaction(aSignal, &theAction, NULL);
}

// Ends the process by aSignal with its default action; never returns.
static void DieBy(int aSignal)
{
    SetPlain(aSignal, SIG_DFL);
    sigset_t theSet;
    sigemptyset(&theSet);
    sigaddset(&theSet, aSignal);
    pthread_sigmask(SIG_UNBLOCK, &theSet, NULL);
    raise(aSignal);
    qzProcess_EndNow(128 + aSignal); // only if the signal did not end the process
}

// Waits, taking nothing but the report's watchdog, until the process ends.
static void WaitForTheEnd()
{
    if (CurrentThread() == sRunThread)
        __atomic_store_n(&sfRunThreadStopped, 1, __ATOMIC_RELEASE);
    sigset_t theSet;
    sigfillset(&theSet);
    sigdelset(&theSet, SIGALRM);
    for (;;)
        sigsuspend(&theSet);
}

static void OnSignal(int aSignal);

// Fills aAction with our handler: on the alternate stack, the faults not
// held back (so that a fault inside the handler reaches it again), every
// other signal held back while it runs.
static void OurAction(struct sigaction* aAction)
{
    memset(aAction, 0, sizeof *aAction);
    aAction->sa_handler = OnSignal;
    sigfillset(&aAction->sa_mask);
    for (size_t i = 0; i < kqzFaultSignalCount; ++i)
        sigdelset(&aAction->sa_mask, kqzSignals[i]);
    sigdelset(&aAction->sa_mask, SIGALRM);
    aAction->sa_flags = SA_ONSTACK | SA_NODEFER;
}

static bool IsOurs(const struct sigaction& anAction)
{
    if ((anAction.sa_flags & SA_SIGINFO) != 0)
        return false;
    return anAction.sa_handler == OnSignal;
}

// Returns true when SIGALRM reaches OnSignal after aMilliseconds (0 stops it).
static bool SetAlarm(uint32 aMilliseconds)
{
    struct itimerval theTimer;
    memset(&theTimer, 0, sizeof theTimer);
    theTimer.it_value.tv_sec = static_cast<time_t>(aMilliseconds / 1000);
    theTimer.it_value.tv_usec = static_cast<suseconds_t>((aMilliseconds % 1000) * 1000);
    return setitimer(ITIMER_REAL, &theTimer, NULL) == 0;
}

// Starts the report's watchdog: SIGALRM, taken whatever the program made of
// it, let through on this thread, after the watchdog's time.
static void StartWatchdog()
{
    struct sigaction theAction;
    OurAction(&theAction);
    sigaction(SIGALRM, &theAction, NULL);
    sigset_t theSet;
    sigemptyset(&theSet);
    sigaddset(&theSet, SIGALRM);
    for (size_t i = 0; i < kqzFaultSignalCount; ++i)
        sigaddset(&theSet, kqzSignals[i]);
    pthread_sigmask(SIG_UNBLOCK, &theSet, NULL);
    SetAlarm(kqzSignal_WatchdogMilliseconds);
}

static void SleepOneMillisecond()
{
    struct timespec theTime = {0, 1000000L};
    nanosleep(&theTime, NULL);
}

// Returns once the run's thread waits at a checkpoint or in a handler, has
// gone, or aMilliseconds have passed.
static void WaitForRunThread(int aMilliseconds)
{
    for (int i = 0; i < aMilliseconds && __atomic_load_n(&sfRunThreadStopped, __ATOMIC_ACQUIRE) == 0; ++i)
    {
        if (syscall(SYS_tgkill, sProcess, sRunThread, 0) != 0)
            return;
        SleepOneMillisecond();
    }
}

// Makes sure the run's thread, when it is not this one, changes nothing
// the report reads: it reaches a checkpoint soon unless it is busy in the
// test or hangs (always so after a timeout); then a signal of ours stops it.
static void StopRunThread(bool afTimedOut)
{
    if (sRunThread == 0 || sRunThread == CurrentThread())
        return;
    if (!afTimedOut)
        WaitForRunThread(kqzSignalStopWaitMilliseconds);
    if (__atomic_load_n(&sfRunThreadStopped, __ATOMIC_ACQUIRE) != 0)
        return;
    for (size_t i = 0; i < sizeof kqzStopSignals; ++i)
    {
        struct sigaction theAction;
        int theSignal = kqzStopSignals[i];
        if (sigaction(theSignal, NULL, &theAction) != 0 || !IsOurs(theAction))
            continue;
        if (syscall(SYS_tgkill, sProcess, sRunThread, theSignal) == 0)
            WaitForRunThread(kqzSignalStopWaitMilliseconds);
        return;
    }
}

// The first fatal event runs the callback under the watchdog, then ends
// the process by its signal; a later one on the same thread (a fault in
// the report) ends it at once; one on any other thread waits for the end.
static void Fatal(int aSignal, bool afTimedOut)
{
    int theThread = CurrentThread();
    int theReporter = __sync_val_compare_and_swap(&sReporter, 0, theThread);
    if (theReporter == theThread)
        DieBy(sHandledSignal != 0 ? static_cast<int>(sHandledSignal) : aSignal);
    if (theReporter != 0)
        WaitForTheEnd();
    sHandledSignal = aSignal;
    // A child that a test forked inherits the handlers, not the report.
    if (getpid() != sProcess)
        DieBy(aSignal);
    // The watchdog first: even the first write may block on a full pipe.
    StartWatchdog();
    // A reader that has gone, or a file-size limit, must not end the
    // process by another signal: the writes fail instead.
    SetPlain(SIGPIPE, SIG_IGN);
    SetPlain(SIGXFSZ, SIG_IGN);
    StopRunThread(afTimedOut);
    if (sFunc != NULL)
        sFunc(aSignal, afTimedOut);
    DieBy(aSignal);
}

// The handler of every signal taken. A SIGALRM during a report is the
// watchdog's; before, it is the program's own and ends the run as any
// other signal.
static void OnSignal(int aSignal)
{
    if (aSignal == SIGALRM && __atomic_load_n(&sReporter, __ATOMIC_ACQUIRE) != 0)
        DieBy(sHandledSignal != 0 ? static_cast<int>(sHandledSignal) : aSignal);
    Fatal(aSignal, false);
}

// Returns true when aSignal has its default action: a handler installed
// before (a sanitizer's, or the program's own) keeps the signal, and an
// ignored signal stays ignored.
static bool IsFree(int aSignal)
{
    struct sigaction theAction;
    return sigaction(aSignal, NULL, &theAction) == 0 && (theAction.sa_flags & SA_SIGINFO) == 0 &&
        theAction.sa_handler == SIG_DFL;
}

// Takes aSignal when it is free, keeping what it had in its slot.
static void Take(int aSignal)
{
    if (aSignal <= 0 || aSignal >= _NSIG || !IsFree(aSignal))
        return;
    qzSignalSlot* theSlot = &sSlots[aSignal];
    OurAction(&theSlot->mOurs);
    theSlot->mfTaken = sigaction(aSignal, &theSlot->mOurs, &theSlot->mPrevious) == 0;
}

// exit's and quick_exit's handler: a thread that ends the process while
// another reports a crash waits for that report instead.
static void CheckpointAtExit()
{
    qzSignal_Checkpoint();
}

bool qzSignal_InstallFatal(qzSignalFatalFunc aFunc)
{
    if (sfInstalled || aFunc == NULL)
        return false;
    qzSignalSlot* theSlots = static_cast<qzSignalSlot*>(calloc(_NSIG, sizeof(qzSignalSlot)));
    if (theSlots == NULL)
        return false;
    // An alternate stack set up before (a sanitizer's) serves as it is.
    stack_t theStack;
    if (sigaltstack(NULL, &theStack) != 0)
    {
        free(theSlots);
        return false;
    }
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
            free(theSlots);
            return false;
        }
    }
    sSlots = theSlots;
    sFunc = aFunc;
    sProcess = getpid();
    sRunThread = CurrentThread();
    sfRunThreadStopped = 0;
    sReporter = 0;
    sHandledSignal = 0;
    for (const unsigned char* theSignal = kqzSignals; *theSignal != 0; ++theSignal)
        Take(*theSignal);
    for (int theSignal = SIGRTMIN; theSignal <= SIGRTMAX; ++theSignal)
        Take(theSignal);
    // Once per process, after the program's static objects: it runs before
    // their destructors.
    static bool sfAtExit = false;
    if (!sfAtExit)
        sfAtExit = atexit(CheckpointAtExit) == 0 && at_quick_exit(CheckpointAtExit) == 0;
    sfInstalled = true;
    return true;
}

// ---------------------------------------------------------------- timer

static uint32 NowMilliseconds()
{
    return static_cast<uint32>((qzClock_MonotonicMicroseconds() - sClockStart) / 1000u);
}

static void WakeTimer()
{
    char theByte = 0;
    ssize_t theWritten = write(sTimerWake[1], &theByte, 1);
    (void)theWritten; // a full pipe wakes the thread all the same
}

// The timer thread: calls the callback as timed out once the deadline has
// passed, and makes the report itself, since the thread that hangs may
// hold every signal back.
static void* TimerMain(void*)
{
    struct pollfd theWake;
    theWake.fd = sTimerWake[0];
    theWake.events = POLLIN;
    for (;;)
    {
        if (sfTimerStop != 0)
            return NULL;
        uint32 theDeadline = __atomic_load_n(&sDeadline, __ATOMIC_ACQUIRE);
        int theWait = -1;
        if (theDeadline != 0)
        {
            int32 theLeft = static_cast<int32>(theDeadline - NowMilliseconds());
            if (theLeft <= 0)
                Fatal(SIGALRM, true);
            theWait = static_cast<int>(theLeft);
        }
        theWake.revents = 0;
        if (poll(&theWake, 1, theWait) > 0)
        {
            char theBytes[16];
            ssize_t theRead = read(sTimerWake[0], theBytes, sizeof theBytes);
            (void)theRead;
        }
    }
}

static void CloseTimerWake()
{
    close(sTimerWake[0]);
    close(sTimerWake[1]);
    sTimerWake[0] = sTimerWake[1] = -1;
}

// Returns true when the timer thread runs: with every signal held back, so
// that signals meant for the program's own threads never reach it.
static bool StartTimerThread()
{
    if (sfTimerThread)
        return true;
    // Both ends non-blocking: the thread reads only after poll saw bytes.
    if (pipe2(sTimerWake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    sfTimerStop = 0;
    pthread_attr_t theAttributes;
    int theError = pthread_attr_init(&theAttributes);
    if (theError == 0)
    {
        pthread_attr_setstacksize(&theAttributes, kqzSignalThreadStackSize);
        sigset_t theAll, theBefore;
        sigfillset(&theAll);
        pthread_sigmask(SIG_SETMASK, &theAll, &theBefore);
        theError = pthread_create(&sTimerThread, &theAttributes, TimerMain, NULL);
        pthread_sigmask(SIG_SETMASK, &theBefore, NULL);
        pthread_attr_destroy(&theAttributes);
    }
    if (theError != 0)
    {
        CloseTimerWake();
        errno = theError;
        return false;
    }
    sfTimerThread = true;
    return true;
}

static void StopTimerThread()
{
    if (!sfTimerThread)
        return;
    sfTimerThread = false;
    // A forked child has the thread's memory but not the thread.
    if (getpid() == sProcess)
    {
        sfTimerStop = 1;
        WakeTimer();
        pthread_join(sTimerThread, NULL);
    }
    CloseTimerWake();
}

bool qzSignal_StartTimer(uint32 aSeconds)
{
    if (!sfInstalled)
        return false;
    if (aSeconds == 0)
    {
        __atomic_store_n(&sDeadline, 0u, __ATOMIC_RELEASE);
        return true;
    }
    if (!sfTimerThread)
    {
        sClockStart = qzClock_MonotonicMicroseconds();
        if (!StartTimerThread())
            return false;
    }
    // Beyond this the millisecond count would not fit; nobody waits so long.
    const uint32 kqzMaxSeconds = 2000000;
    uint32 theDeadline = NowMilliseconds() + (aSeconds < kqzMaxSeconds ? aSeconds : kqzMaxSeconds) * 1000u;
    if (theDeadline == 0)
        theDeadline = 1;
    uint32 theBefore = __atomic_exchange_n(&sDeadline, theDeadline, __ATOMIC_ACQ_REL);
    // A later deadline needs no wake-up: the thread looks again at the old one.
    if (theBefore == 0 || static_cast<int32>(theDeadline - theBefore) < 0)
        WakeTimer();
    return true;
}

// ---------------------------------------------------------------- end

void qzSignal_RestoreFatal()
{
    if (!sfInstalled)
        return;
    StopTimerThread();
    __atomic_store_n(&sDeadline, 0u, __ATOMIC_RELEASE);
    SetAlarm(0);
    for (int theSignal = 1; theSignal < _NSIG; ++theSignal)
        if (sSlots[theSignal].mfTaken)
            sigaction(theSignal, &sSlots[theSignal].mPrevious, NULL);
    if (sAltStack != NULL)
    {
        sigaltstack(&sPreviousStack, NULL);
        free(sAltStack);
        sAltStack = NULL;
    }
    free(sSlots);
    sSlots = NULL;
    sFunc = NULL;
    sRunThread = 0;
    sfInstalled = false;
}

void qzSignal_Checkpoint()
{
    int theReporter = __atomic_load_n(&sReporter, __ATOMIC_ACQUIRE);
    if (theReporter != 0 && theReporter != CurrentThread() && getpid() == sProcess)
        WaitForTheEnd();
}

int qzSignal_Reclaim(int* aChanged, int aSize)
{
    if (!sfInstalled || qzProcess_Id() != static_cast<int>(sProcess))
        return 0;
    sigset_t theCrash, theBlocked;
    sigemptyset(&theCrash);
    for (size_t i = 0; i < kqzCrashSignalCount; ++i)
        sigaddset(&theCrash, kqzSignals[i]);
    if (pthread_sigmask(SIG_UNBLOCK, &theCrash, &theBlocked) != 0)
        sigemptyset(&theBlocked);
    int theCount = 0;
    for (size_t i = 0; i < kqzCrashSignalCount; ++i)
    {
        int theSignal = kqzSignals[i];
        if (!sSlots[theSignal].mfTaken)
            continue;
        struct sigaction theSeen;
        if (sigaction(theSignal, &sSlots[theSignal].mOurs, &theSeen) != 0)
            continue;
        if (!IsOurs(theSeen) || sigismember(&theBlocked, theSignal))
        {
            if (aChanged != NULL && theCount < aSize)
                aChanged[theCount] = theSignal;
            ++theCount;
        }
    }
    return theCount;
}

// Writes aNumber in decimal at aText; returns the end. Signal-safe.
static char* PutNumber(char* aText, unsigned aNumber)
{
    char* theEnd = aText + 1;
    for (unsigned theRest = aNumber; theRest >= 10; theRest /= 10)
        ++theEnd;
    for (char* p = theEnd; p > aText; aNumber /= 10)
        *--p = static_cast<char>('0' + aNumber % 10);
    return theEnd;
}

const char* qzSignal_Name(int aSignal)
{
    const char* theName = kqzSignalNames;
    for (const unsigned char* theSignal = kqzSignals; *theSignal != 0; ++theSignal)
    {
        if (*theSignal == aSignal)
            return theName;
        theName += strlen(theName) + 1;
    }
    int theLow = SIGRTMIN, theHigh = SIGRTMAX;
    if (aSignal < theLow || aSignal > theHigh)
        return kqzSignalUnknown;
    // Named as kill -l names them: the lower half from SIGRTMIN, the upper from SIGRTMAX.
    unsigned theOffset = static_cast<unsigned>(aSignal - theLow);
    const char* theBase = kqzSignalRealTimeLow;
    char theSign = '+';
    if (theOffset > static_cast<unsigned>(theHigh - theLow) / 2)
    {
        theOffset = static_cast<unsigned>(theHigh - aSignal);
        theBase = kqzSignalRealTimeHigh;
        theSign = '-';
    }
    char* theText = sRealTimeName;
    const size_t kqzBaseLength = sizeof kqzSignalRealTimeLow - 1;
    memcpy(theText, theBase, kqzBaseLength);
    theText[kqzBaseLength] = theSign;
    *(theOffset > 0 ? PutNumber(theText + kqzBaseLength + 1, theOffset) : theText + kqzBaseLength) = '\0';
    return theText;
}
