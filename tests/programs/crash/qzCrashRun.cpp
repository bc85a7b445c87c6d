// qzCrashRun.cpp - a test program whose unit crashes, hangs or ends well, as
// its first plain argument says (MainMenu ignores it): segv, abort,
// recursion, fpe, bus, free, hang, outside, telnet (asks first), clean,
// steps (three pauses of 0.6 s in turn in three units), slow (one pause of
// 1.5 s). Before the crash the test prints through the engine, through
// stdio, and half a line.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static const char* sCase = "clean";

static int* volatile sNull = NULL;
static volatile int sZero = 0;
static volatile int sNumerator = 7;
static volatile int sDepthLimit = -1; // never reached
static volatile bool sfForever = true;

// Recurses until the stack runs out; not a tail call, not visibly endless.
static int Recurse(int aDepth)
{
    volatile char theFrame[512];
    theFrame[0] = static_cast<char>(aDepth);
    if (aDepth == sDepthLimit)
        return 0;
    return Recurse(aDepth + 1) + theFrame[0];
}

// Integer division by zero traps on x86 only; ARM returns a value.
static int DivideByZero()
{
#if defined(__arm__) || defined(__aarch64__)
    raise(SIGFPE);
    return 0;
#else
    return sNumerator / sZero;
#endif
}

// Reads a mapped page whose file was cut away beneath it.
static int ReadTruncatedMapping()
{
    int theFile = open("crash-bus.map", O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (theFile < 0 || ftruncate(theFile, 4096) != 0)
        return -1;
    volatile char* theMap = static_cast<volatile char*>(mmap(NULL, 4096, PROT_READ, MAP_SHARED, theFile, 0));
    if (theMap == MAP_FAILED || ftruncate(theFile, 0) != 0)
        return -1;
    return theMap[0];
}

static void* Idle(void*)
{
    for (;;)
        pause();
    return NULL;
}

// Makes free abort on a corrupted heap while it holds the allocator's lock
// (a second thread makes the allocator take it), so that the report's own
// allocations then wait for ever, until the watchdog.
static void FreeCorruptedHeap()
{
    pthread_t theThread;
    sigset_t theSet;
    sigfillset(&theSet);
    pthread_sigmask(SIG_BLOCK, &theSet, NULL); // the helper takes no signal
    pthread_create(&theThread, NULL, Idle, NULL);
    pthread_sigmask(SIG_UNBLOCK, &theSet, NULL);
    // Volatile, so that the compiler keeps the block and the stores. The
    // C library keeps a block's size just before it and the next block's
    // size behind it: cleared in-use bits there make free abort.
    char* volatile theBlock = static_cast<char*>(malloc(2000));
    size_t theSize = reinterpret_cast<volatile size_t*>(theBlock)[-1] & ~static_cast<size_t>(7);
    *reinterpret_cast<volatile size_t*>(theBlock + theSize - sizeof(size_t)) = static_cast<size_t>(-64);
    free(theBlock);
}

static void Crash()
{
    if (strcmp(sCase, "segv") == 0 || strcmp(sCase, "outside") == 0)
        *sNull = 1;
    else if (strcmp(sCase, "abort") == 0)
        abort();
    else if (strcmp(sCase, "recursion") == 0)
        Recurse(0);
    else if (strcmp(sCase, "fpe") == 0)
        printf("%d\n", DivideByZero());
    else if (strcmp(sCase, "bus") == 0)
        printf("%d\n", ReadTruncatedMapping());
    else if (strcmp(sCase, "free") == 0)
        FreeCorruptedHeap();
    else if (strcmp(sCase, "telnet") == 0)
    {
        char theLine[16];
        qzTestMenuDisplay::GetUserInput("go? ", theLine, sizeof theLine);
        *sNull = 1;
    }
    else if (strcmp(sCase, "hang") == 0)
        while (sfForever)
        {
        }
}

// Waits aMilliseconds when the case is aCase.
static void PauseFor(const char* aCase, unsigned aMilliseconds)
{
    if (strcmp(sCase, aCase) == 0)
        usleep(aMilliseconds * 1000);
}

static qzTestMenuEntry sTable[] = {
    {1, "run"},
    {0, ""},
};

static void CrashProc(int16 aChoice)
{
    if (aChoice != 1 && aChoice != kqzTest_UnitTest)
        return;
#line 1 "crash.src"
    {
        QZTEST_UNIT("Before");
        QZTEST_EXPECT_EQ(1, 2, F("a failure before the crash\n"));
        PauseFor("steps", 600);
    }
    if (strcmp(sCase, "outside") == 0)
        Crash();
    QZTEST_UNIT_X("Outer", "holds the crash");
    QZTEST_DONE();
    PauseFor("steps", 600);
    {
        QZTEST_UNIT("Middle");
        {
            QZTEST_UNIT("Inner");
            QZTEST_DONE();
            QZTEST_INFO(F("about to run '%s'\n", sCase));
            printf("printed by the test\n");
            printf("half a line");
            PauseFor("steps", 600);
            PauseFor("slow", 1500);
            Crash();
            printf("\n");
        }
    }
}

static qzTestMenuDisplay sCrashMenu(sTable, "Crash", CrashProc, true);

int main(int anArgc, char** anArgv)
{
    if (anArgc > 1 && anArgv[1][0] != '-')
        sCase = anArgv[1];
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
