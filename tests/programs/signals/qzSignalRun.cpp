// qzSignalRun.cpp - a test program whose run a signal ends or tries to
// end, as its first plain argument says (MainMenu ignores it):
//   thread:US     a second thread dies by SIGSEGV after US microseconds
//                 while this one goes on running units;
//   join:US       the same while this one waits for it in a unit;
//   exit          the same after no delay, while this one calls exit(0)
//                 20 ms after the fault;
//   wait          waits in a unit for a signal from outside;
//   keep          the same, with a SIGTERM handler of the program's own,
//                 installed before MainMenu, that ends the process with 7;
//   raise:NAME    the unit raises the signal NAME itself;
//   chatter       the unit prints a line every 5 ms for 0.5 s;
//   blockhang     the unit blocks every signal, then hangs;
//   alarm         the unit sets its own alarm of 1 s and waits;
//   fork          the unit forks a child that goes on into the run;
//   reset:HOW     a unit sets SIGSEGV to default, ignore, block or handler
//                 (a handler of its own that ends the process with 3), and
//                 the next unit writes through a null pointer;
//   clean         ends well, with one failure.
// A unit before them all fails one check, so a run that ends well exits 1.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Every check and unit of this file names it signals.src.
#line 1 "signals.src"
static const char* sCase = "clean";
static const char* sArgument = ""; // what follows the case's colon

static int* volatile sNull = NULL;
static volatile bool sfForever = true;

// The signals a test may raise, by name.
struct SignalRow
{
    const char* mName;
    int mSignal;
};
static const SignalRow kSignals[] = {
    {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT},
    {"SIGALRM", SIGALRM}, {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2}, {"SIGXCPU", SIGXCPU},
    {"SIGXFSZ", SIGXFSZ}, {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF}, {"SIGIO", SIGIO},
    {"SIGSYS", SIGSYS}, {"SIGTRAP", SIGTRAP}, {"SIGPIPE", SIGPIPE}, {"SIGSEGV", SIGSEGV},
    {NULL, 0}};

// Returns the signal NAME names, 0 for none; "SIGRTMIN+2" is a real-time one.
static int SignalNamed(const char* aName)
{
    for (const SignalRow* theRow = kSignals; theRow->mName != NULL; ++theRow)
        if (strcmp(theRow->mName, aName) == 0)
            return theRow->mSignal;
    return strcmp(aName, "SIGRTMIN+2") == 0 ? SIGRTMIN + 2 : 0;
}

static bool Is(const char* aCase)
{
    return strcmp(sCase, aCase) == 0;
}

static void ProgramsOwnTermHandler(int)
{
    static const char kText[] = "the program's own SIGTERM handler\n";
    ssize_t theWritten = write(STDOUT_FILENO, kText, sizeof kText - 1);
    (void)theWritten;
    _exit(7);
}

static void SleepMicroseconds(long aMicroseconds)
{
    struct timespec theTime;
    theTime.tv_sec = aMicroseconds / 1000000;
    theTime.tv_nsec = (aMicroseconds % 1000000) * 1000;
    while (nanosleep(&theTime, &theTime) != 0)
    {
    }
}

static double Seconds()
{
    struct timespec theNow;
    clock_gettime(CLOCK_MONOTONIC, &theNow);
    return static_cast<double>(theNow.tv_sec) + static_cast<double>(theNow.tv_nsec) / 1e9;
}

static volatile int sfCrashing = 0; // set just before the second thread's fault

static void* CrashLater(void*)
{
    SleepMicroseconds(atol(sArgument));
    __atomic_store_n(&sfCrashing, 1, __ATOMIC_SEQ_CST);
    *sNull = 1;
    return NULL;
}

static void OwnHandler(int)
{
    static const char kText[] = "the test's own handler\n";
    ssize_t theWritten = write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)theWritten;
    _exit(3);
}

// Changes the handling of SIGSEGV as HOW says.
static void ResetSegv(const char* aHow)
{
    if (strcmp(aHow, "default") == 0)
        signal(SIGSEGV, SIG_DFL);
    else if (strcmp(aHow, "ignore") == 0)
        signal(SIGSEGV, SIG_IGN);
    else if (strcmp(aHow, "handler") == 0)
        signal(SIGSEGV, OwnHandler);
    else if (strcmp(aHow, "block") == 0)
    {
        sigset_t theSet;
        sigfillset(&theSet);
        sigprocmask(SIG_BLOCK, &theSet, NULL);
    }
}

// Units one after the other until a second has passed, a failure in the
// first, while a second thread crashes.
static void RunUnitsWhileAThreadCrashes()
{
    pthread_t theThread;
    pthread_create(&theThread, NULL, CrashLater, NULL);
    double theEnd = Seconds() + 1.0;
    for (int i = 0; Seconds() < theEnd; ++i)
    {
        char theName[32];
        snprintf(theName, sizeof theName, "Unit %d", i);
        QZTEST_UNIT(theName);
        QZTEST_EXPECT_EQ(i, i, F("never\n"));
        if (i % 16 == 0)
            QZTEST_INFO(F("unit %d\n", i));
    }
    pthread_join(theThread, NULL);
}

static void RunCase()
{
    if (Is("exit"))
    {
        pthread_t theThread;
        pthread_create(&theThread, NULL, CrashLater, NULL);
        while (__atomic_load_n(&sfCrashing, __ATOMIC_SEQ_CST) == 0)
        {
        }
        SleepMicroseconds(20000);
        exit(0);
    }
    else if (Is("join"))
    {
        pthread_t theThread;
        pthread_create(&theThread, NULL, CrashLater, NULL);
        pthread_join(theThread, NULL);
    }
    else if (Is("wait") || Is("keep"))
    {
        // On the console whatever the output: the driver waits for it.
        printf("waiting\n");
        fflush(stdout);
        while (sfForever)
            pause();
    }
    else if (Is("raise"))
    {
        raise(SignalNamed(sArgument));
        QZTEST_INFO(F("survived %s\n", sArgument));
    }
    else if (Is("chatter"))
    {
        for (int i = 0; i < 100; ++i)
        {
            QZTEST_INFO(F("line %d\n", i));
            SleepMicroseconds(5000);
        }
    }
    else if (Is("blockhang"))
    {
        sigset_t theSet;
        sigfillset(&theSet);
        pthread_sigmask(SIG_BLOCK, &theSet, NULL);
        QZTEST_INFO(F("hanging with every signal blocked\n"));
        while (sfForever)
        {
        }
    }
    else if (Is("alarm"))
    {
        alarm(1);
        QZTEST_INFO(F("waiting for the test's own alarm\n"));
        while (sfForever)
            pause();
    }
    else if (Is("fork"))
    {
        fflush(stdout);
        pid_t theChild = fork();
        if (theChild == 0)
            return; // into the rest of the run, as a test that forgets to exit does
        int theStatus = 0;
        waitpid(theChild, &theStatus, 0);
        QZTEST_INFO(F("child %s %d\n", WIFEXITED(theStatus) ? "exited with" : "ended by signal",
            WIFEXITED(theStatus) ? WEXITSTATUS(theStatus) : WTERMSIG(theStatus)));
    }
}

// Two entries, so that a person's run asks which.
static qzTestMenuEntry sTable[] = {
    {1, "run"},
    {2, "nothing"},
    {0, ""},
};

static void SignalProc(int16 aChoice)
{
    if (aChoice != 1 && aChoice != kqzTest_UnitTest)
        return;
    {
        QZTEST_UNIT("Before");
        QZTEST_EXPECT_EQ(1, 2, F("a failure before the signal\n"));
    }
    QZTEST_UNIT("Outer");
    if (Is("thread"))
        RunUnitsWhileAThreadCrashes();
    else if (Is("reset"))
    {
        {
            QZTEST_UNIT("Resets");
            ResetSegv(sArgument);
            QZTEST_DONE();
        }
        {
            QZTEST_UNIT("Crashes");
            *sNull = 1;
        }
    }
    else
    {
        QZTEST_UNIT("Inner");
        QZTEST_DONE();
        RunCase();
    }
    {
        QZTEST_UNIT("After");
        QZTEST_DONE();
    }
}

static qzTestMenuDisplay sSignalMenu(sTable, "Signals", SignalProc, true);

int main(int anArgc, char** anArgv)
{
    static char theCase[64];
    if (anArgc > 1 && anArgv[1][0] != '-')
    {
        snprintf(theCase, sizeof theCase, "%s", anArgv[1]);
        char* theColon = strchr(theCase, ':');
        if (theColon != NULL)
        {
            *theColon = '\0';
            sArgument = theColon + 1;
        }
        sCase = theCase;
    }
    if (Is("keep"))
        signal(SIGTERM, ProgramsOwnTermHandler);
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
