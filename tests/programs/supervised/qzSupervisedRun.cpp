// qzSupervisedRun.cpp - a test program whose code does to its own process
// what no run may be corrupted by, as its first argument says (the rest go
// to MainMenu): exit handlers ending with 0, checks after MainMenu, chdir,
// a closed standard output, a stack overflow on another thread, a long unit
// (killed from outside), a menu that runs nothing, a crash before MainMenu,
// a vfork child's _exit(0), exit(0) in a leaking unit, a crash 21 units
// deep. The menu Alpha always
// passes one check; the menu Case does the case.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static const char* sCase = "";

static bool Is(const char* aCase)
{
    return strcmp(sCase, aCase) == 0;
}

static qzTestMenuEntry sTable[] = {
    {1, "run"},
    {0, ""},
};

static void EndWithZero()
{
    _exit(0);
}

// A check on another thread, long after its unit and MainMenu have ended.
static void* LateCheck(void*)
{
    usleep(200000);
    QZTEST_EXPECT(strcmp(sCase, "nothing") == 0, F("a check on a thread after MainMenu\n"));
    return NULL;
}

// Writes to standard output for ever.
static void* WriteStray(void*)
{
    static const char kStray[] = "stray output of the test\n";
    for (;;)
        if (write(STDOUT_FILENO, kStray, sizeof kStray - 1) < 0)
            continue;
    return NULL;
}

static pthread_t sLateThread;
static bool sfLateThread = false;

// Recurses until the thread's stack is gone.
static int Deeper(volatile int* aDepth)
{
    volatile char thePad[512];
    thePad[0] = static_cast<char>(*aDepth);
    // Never true: the depth only grows; the compiler cannot tell.
    if (++*aDepth < 0)
        return 0;
    return Deeper(aDepth) + thePad[0];
}

static void* Overflow(void*)
{
    volatile int theDepth = 0;
    return reinterpret_cast<void*>(static_cast<long>(Deeper(&theDepth)));
}

// Opens aLeft more units, each with a check of its own, and crashes in the innermost.
static void CrashDeep(int aLeft)
{
    QZTEST_UNIT("level");
    QZTEST_EXPECT(aLeft >= 0, F("level %d\n", aLeft));
    if (aLeft == 1)
        raise(SIGABRT);
    else
        CrashDeep(aLeft - 1);
}

static void AlphaProc(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest)
        return;
    QZTEST_UNIT("alpha");
    QZTEST_EXPECT(sCase != NULL, F("alpha\n"));
}

static void CaseProc(int16 aChoice)
{
    // no_answer: the procedure knows only the menu's own entries.
    if (aChoice != kqzTest_UnitTest || Is("no_answer"))
        return;
    QZTEST_UNIT("case");
    if (Is("exit_handler_unit"))
        atexit(EndWithZero);
    if (Is("exit_handler_before") || Is("exit_handler_unit"))
        QZTEST_EXPECT(1 == 2, F("the failure an exit handler must not hide\n"));
    else if (Is("late_thread"))
        sfLateThread = pthread_create(&sLateThread, NULL, LateCheck, NULL) == 0;
    else if (Is("chdir"))
        QZTEST_EXPECT(chdir("elsewhere") == 0, F("chdir\n"));
    else if (Is("scribble"))
    {
        // Every descriptor past the standard three gets stray bytes: none is
        // a report's.
        for (int theDescriptor = 3; theDescriptor < 1024; ++theDescriptor)
            if (write(theDescriptor, "stray output", 12) < 0)
                continue;
        QZTEST_EXPECT(true, F("scribbled\n"));
    }
    else if (Is("close_stdout"))
    {
        // Standard output closed, a thread writes to it without pause to the
        // end of the process: whatever file takes descriptor 1 gets it.
        fflush(stdout);
        close(STDOUT_FILENO);
        pthread_t theWriter;
        if (pthread_create(&theWriter, NULL, WriteStray, NULL) == 0)
            pthread_detach(theWriter);
        for (int i = 0; i < 3; ++i)
        {
            QZTEST_UNIT("step");
            usleep(100000);
            QZTEST_EXPECT(i >= 0, F("step %d\n", i));
        }
    }
    else if (Is("thread_overflow"))
    {
        pthread_t theThread;
        pthread_attr_t theAttributes;
        pthread_attr_init(&theAttributes);
        pthread_attr_setstacksize(&theAttributes, 256 * 1024);
        if (pthread_create(&theThread, &theAttributes, Overflow, NULL) == 0)
            pthread_join(theThread, NULL);
    }
    else if (Is("long"))
    {
        {
            QZTEST_UNIT("quick");
            QZTEST_EXPECT(sCase != NULL, F("quick\n"));
        }
        printf("long unit running\n");
        fflush(stdout);
        sleep(60);
    }
    else if (Is("vfork"))
    {
        int theStatus = -1;
        pid_t theChild = vfork();
        if (theChild == 0)
            _exit(0);
        waitpid(theChild, &theStatus, 0);
        QZTEST_EXPECT(WIFEXITED(theStatus) && WEXITSTATUS(theStatus) == 0, F("vfork child status %d\n", theStatus));
    }
    else if (Is("deep_crash"))
        CrashDeep(20);
    else if (Is("exit_zero"))
    {
        // Leaked on purpose: LeakSanitizer must still report it.
        char* volatile theLeak = static_cast<char*>(malloc(4096));
        theLeak[0] = 'x';
        theLeak = NULL;
        exit(0);
    }
    QZTEST_EXPECT(sCase != NULL, F("case\n"));
}

static qzTestMenuDisplay sAlpha(sTable, "Alpha", AlphaProc, true);
static qzTestMenuDisplay sCaseMenu(sTable, "Case", CaseProc, true);

// A static object whose destructor checks after main has returned.
struct LateDestructor
{
    ~LateDestructor()
    {
        if (Is("late_destructor"))
            QZTEST_EXPECT(1 == 2, F("a check in a static destructor\n"));
    }
};
static LateDestructor sLateDestructor;

int main(int anArgc, char** anArgv)
{
    if (anArgc < 2)
        return 2;
    sCase = anArgv[1];
    if (Is("exit_handler_before"))
        atexit(EndWithZero);
    if (Is("crash_before"))
        raise(SIGSEGV);
    anArgv[1] = anArgv[0];
    int theResult = qzTestMenuDisplay::MainMenu(anArgc - 1, anArgv + 1);
    if (sfLateThread)
        pthread_join(sLateThread, NULL);
    return theResult;
}
