// qzSignalTest.cpp - the fatal-signal handlers of the platform layer: what
// they install, take back and put back, and, in death tests (a child
// process each, on SIGILL, SIGABRT and signals from outside, which
// sanitizers leave alone), that the callback runs once (on the alternate
// stack, or on the thread that faulted) and the process then ends by the
// first signal, also after a second fault, a callback that never returns,
// or the run timer.
#include <qz/qzSignal.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Writes a text on standard error, as the callback may in signal context.
void Say(const char* aText)
{
    ssize_t theWritten = write(STDERR_FILENO, aText, strlen(aText));
    (void)theWritten;
}

void SayCalled(int aSignal, bool afTimedOut)
{
    stack_t theStack;
    sigaltstack(NULL, &theStack);
    Say((theStack.ss_flags & SS_ONSTACK) != 0 ? "on the alternate stack\n" : "on the thread's stack\n");
    Say(afTimedOut ? "timed out\n" : "fatal\n");
    Say(qzSignal_Name(aSignal));
}

void FaultAgain(int aSignal, bool afTimedOut)
{
    SayCalled(aSignal, afTimedOut);
    raise(SIGILL);
    Say("survived the second fault");
}

void NeverReturn(int aSignal, bool afTimedOut)
{
    SayCalled(aSignal, afTimedOut);
    for (;;)
        pause();
}

int gClosedPipe = -1; // the write end of a pipe whose read end is closed

void WriteToClosedPipe(int aSignal, bool afTimedOut)
{
    SayCalled(aSignal, afTimedOut);
    ssize_t theWritten = write(gClosedPipe, "x", 1);
    Say(theWritten < 0 ? "\nwrite refused\n" : "\nwritten\n");
}

void Ignore(int, bool)
{
}

void DummyHandler(int)
{
}

TEST(qzSignal, NamesTheSignalsItReports)
{
    struct Row { int signal; const char* name; };
    const Row kRows[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"},
        {SIGABRT, "SIGABRT"}, {SIGALRM, "SIGALRM"}, {SIGUSR1, "SIGUSR1"}, {SIGTERM, "SIGTERM"},
        {SIGIO, "SIGIO"}, {SIGRTMIN, "SIGRTMIN"}, {SIGRTMIN + 1, "SIGRTMIN+1"}, {SIGRTMAX, "SIGRTMAX"},
        {SIGRTMAX - 1, "SIGRTMAX-1"}, {SIGCHLD, "signal"}, {0, "signal"}, {SIGRTMAX + 1, "signal"},
        // The last names of the list, and a two-digit offset.
        {SIGVTALRM, "SIGVTALRM"}, {SIGPWR, "SIGPWR"}, {SIGRTMIN + 10, "SIGRTMIN+10"}, {SIGRTMAX - 10, "SIGRTMAX-10"},
    };
    for (const Row& r : kRows)
        EXPECT_STREQ(r.name, qzSignal_Name(r.signal)) << r.signal;
}

// SIGBUS has a handler of the program's, SIGILL none (a sanitizer may hold
// the others).
TEST(qzSignal, InstallsOnceTakesOnlyFreeSignalsAndPutsBackWhatWasThere)
{
    struct sigaction theDummy, theDefault, theSeen;
    memset(&theDummy, 0, sizeof theDummy);
    theDummy.sa_handler = DummyHandler;
    sigemptyset(&theDummy.sa_mask);
    memset(&theDefault, 0, sizeof theDefault);
    theDefault.sa_handler = SIG_DFL;
    sigemptyset(&theDefault.sa_mask);
    struct sigaction thePrevious, thePreviousIll;
    ASSERT_EQ(0, sigaction(SIGBUS, &theDummy, &thePrevious));
    ASSERT_EQ(0, sigaction(SIGILL, &theDefault, &thePreviousIll));
    stack_t theStackBefore, theStack;
    sigaltstack(NULL, &theStackBefore);

    EXPECT_FALSE(qzSignal_StartTimer(1)) << "no timer without the handlers";
    EXPECT_FALSE(qzSignal_InstallFatal(NULL));
    ASSERT_TRUE(qzSignal_InstallFatal(Ignore));
    EXPECT_FALSE(qzSignal_InstallFatal(Ignore)) << "a second install";
    sigaction(SIGBUS, NULL, &theSeen);
    EXPECT_EQ(reinterpret_cast<void*>(DummyHandler), reinterpret_cast<void*>(theSeen.sa_handler))
        << "a signal with a handler keeps it";
    sigaction(SIGILL, NULL, &theSeen);
    EXPECT_NE(reinterpret_cast<void*>(SIG_DFL), reinterpret_cast<void*>(theSeen.sa_handler));
    EXPECT_NE(0, theSeen.sa_flags & SA_ONSTACK);
    sigaltstack(NULL, &theStack);
    EXPECT_EQ(0, theStack.ss_flags & SS_DISABLE);
    EXPECT_GE(theStack.ss_size, static_cast<size_t>(MINSIGSTKSZ));
    EXPECT_TRUE(qzSignal_StartTimer(100));
    EXPECT_TRUE(qzSignal_StartTimer(0));

    qzSignal_RestoreFatal();
    sigaction(SIGBUS, NULL, &theSeen);
    EXPECT_EQ(reinterpret_cast<void*>(DummyHandler), reinterpret_cast<void*>(theSeen.sa_handler));
    sigaction(SIGILL, NULL, &theSeen);
    EXPECT_EQ(reinterpret_cast<void*>(SIG_DFL), reinterpret_cast<void*>(theSeen.sa_handler));
    sigaltstack(NULL, &theStack);
    EXPECT_EQ(theStackBefore.ss_flags & SS_DISABLE, theStack.ss_flags & SS_DISABLE);
    EXPECT_EQ(theStackBefore.ss_sp, theStack.ss_sp);
    sigaction(SIGBUS, &thePrevious, NULL);
    sigaction(SIGILL, &thePreviousIll, NULL);
}

// What a test may do to the crash signals, each undone by the next
// Reclaim and reported once; SIGILL is the one a sanitizer leaves alone.
TEST(qzSignal, ReclaimTakesBackTheCrashSignalsAndLetsThemThrough)
{
    struct sigaction theDefault, theSeen, theBefore;
    memset(&theDefault, 0, sizeof theDefault);
    theDefault.sa_handler = SIG_DFL;
    sigemptyset(&theDefault.sa_mask);
    ASSERT_EQ(0, sigaction(SIGILL, &theDefault, &theBefore));
    ASSERT_TRUE(qzSignal_InstallFatal(Ignore));
    struct sigaction theOurs;
    sigaction(SIGILL, NULL, &theOurs);
    int theChanged[8];
    EXPECT_EQ(0, qzSignal_Reclaim(theChanged, 8)) << "nothing changed yet";

    struct Row { const char* what; void (*change)(); };
    const Row kRows[] = {
        {"set to default", [] { signal(SIGILL, SIG_DFL); }},
        {"ignored", [] { signal(SIGILL, SIG_IGN); }},
        {"a handler of the test's", [] { signal(SIGILL, DummyHandler); }},
        {"blocked", [] {
             sigset_t theSet;
             sigemptyset(&theSet);
             sigaddset(&theSet, SIGILL);
             pthread_sigmask(SIG_BLOCK, &theSet, NULL);
         }},
    };
    for (const Row& r : kRows)
    {
        r.change();
        ASSERT_EQ(1, qzSignal_Reclaim(theChanged, 8)) << r.what;
        EXPECT_EQ(SIGILL, theChanged[0]) << r.what;
        sigaction(SIGILL, NULL, &theSeen);
        EXPECT_EQ(reinterpret_cast<void*>(theOurs.sa_handler), reinterpret_cast<void*>(theSeen.sa_handler)) << r.what;
        sigset_t theMask;
        pthread_sigmask(SIG_BLOCK, NULL, &theMask);
        EXPECT_FALSE(sigismember(&theMask, SIGILL)) << r.what;
        EXPECT_EQ(0, qzSignal_Reclaim(theChanged, 8)) << r.what << ": reported once";
    }
    qzSignal_RestoreFatal();
    EXPECT_EQ(0, qzSignal_Reclaim(theChanged, 8)) << "nothing to take back once restored";
    sigaction(SIGILL, &theBefore, NULL);
}

TEST(qzSignalDeathTest, ASignalFromOutsideEndsTheProcessByItsSignalAfterTheCallback)
{
    EXPECT_EXIT(
        {
            qzSignal_InstallFatal(SayCalled);
            kill(getpid(), SIGTERM);
            for (;;)
                pause();
        },
        ::testing::KilledBySignal(SIGTERM), "fatal\nSIGTERM");
}

// Another thread's fault is reported on that thread (on an alternate stack
// when a sanitizer gives each thread one) while the installing thread,
// stopped at its checkpoint, changes nothing.
TEST(qzSignalDeathTest, AFaultOnAnotherThreadIsReportedThereWhileThisOneWaits)
{
    EXPECT_EXIT(
        {
            qzSignal_InstallFatal(SayCalled);
            pthread_t theThread;
            pthread_create(&theThread, NULL, [](void*) -> void* { raise(SIGILL); return NULL; }, NULL);
            for (;;)
            {
                qzSignal_Checkpoint();
                Say("");
            }
        },
        ::testing::KilledBySignal(SIGILL), "stack\nfatal\nSIGILL");
}

TEST(qzSignalDeathTest, TheCallbackRunsOnTheAlternateStackThenTheSignalEndsTheProcess)
{
    EXPECT_EXIT(
        {
            qzSignal_InstallFatal(SayCalled);
            raise(SIGILL);
        },
        ::testing::KilledBySignal(SIGILL), "on the alternate stack\nfatal\nSIGILL");
}

TEST(qzSignalDeathTest, ASecondFaultEndsByTheFirstSignal)
{
    EXPECT_EXIT(
        {
            qzSignal_InstallFatal(FaultAgain);
            abort();
        },
        ::testing::KilledBySignal(SIGABRT), "fatal\nSIGABRT([^s]|$)"); // not "survived"
}

TEST(qzSignalDeathTest, TheWatchdogEndsACallbackThatNeverReturns)
{
    EXPECT_EXIT(
        {
            qzSignal_InstallFatal(NeverReturn);
            raise(SIGABRT);
        },
        ::testing::KilledBySignal(SIGABRT), "fatal\nSIGABRT");
}

TEST(qzSignalDeathTest, AForkedChildEndsByItsSignalWithoutTheCallback)
{
    EXPECT_EXIT(
        {
            qzSignal_InstallFatal(SayCalled);
            pid_t theChild = fork();
            if (theChild == 0)
                raise(SIGILL);
            int theStatus = 0;
            waitpid(theChild, &theStatus, 0);
            Say(WIFSIGNALED(theStatus) && WTERMSIG(theStatus) == SIGILL ? "child ended by SIGILL\n" : "child?\n");
            _exit(0);
        },
        // Nothing else on standard error, but an emulator's own notice.
        ::testing::ExitedWithCode(0), "^(qemu:[^\n]*\n)?child ended by SIGILL\n$");
}

TEST(qzSignalDeathTest, AReaderThatHasGoneDoesNotEndItBySIGPIPE)
{
    EXPECT_EXIT(
        {
            int thePipe[2];
            if (pipe(thePipe) != 0)
                _exit(3);
            close(thePipe[0]);
            gClosedPipe = thePipe[1];
            qzSignal_InstallFatal(WriteToClosedPipe);
            raise(SIGILL);
        },
        ::testing::KilledBySignal(SIGILL), "SIGILL\nwrite refused\n");
}

// The timer's thread makes the report: a hang with every signal held back
// ends all the same.
TEST(qzSignalDeathTest, TheTimerCallsBackAsTimedOutAndEndsBySIGALRM)
{
    EXPECT_EXIT(
        {
            qzSignal_InstallFatal(SayCalled);
            qzSignal_StartTimer(1);
            sigset_t theAll;
            sigfillset(&theAll);
            pthread_sigmask(SIG_BLOCK, &theAll, NULL);
            for (;;)
                pause();
        },
        ::testing::KilledBySignal(SIGALRM), "timed out\nSIGALRM");
}

// A SIGALRM that is not the timer's is a signal like any other.
TEST(qzSignalDeathTest, TheProgramsOwnAlarmIsNotATimeout)
{
    EXPECT_EXIT(
        {
            qzSignal_InstallFatal(SayCalled);
            qzSignal_StartTimer(30);
            alarm(1);
            for (;;)
                pause();
        },
        ::testing::KilledBySignal(SIGALRM), "fatal\nSIGALRM");
}

} // namespace
