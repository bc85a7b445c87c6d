// cpputestLeaks.cpp - the allocation workload of qzBenchLeaks.cpp for
// CppUTest's leak detector: its malloc macros and its leak plugin on.
#include <CppUTest/CommandLineTestRunner.h>
#include <CppUTest/TestHarness.h>
#include <CppUTest/MemoryLeakDetectorMallocMacros.h>

#include "benchEnv.h"

// The single test first churns blocks one at a time, then holds theLive of them at once, so a leak
// tracker is exercised with few and with many allocations outstanding. Each churned pointer goes
// through the volatile sSink, which keeps its malloc/free pair from being optimised away.
static void* volatile sSink = NULL;

static long LiveCount()
{
    const char* theText = getenv("BENCH_LIVE");
    return theText != NULL ? atol(theText) : 0;
}

TEST_GROUP(Leaks)
{
};

TEST(Leaks, Pairs)
{
    const long theCount = BenchCount();
    const long theLive = LiveCount();
    for (long i = 0; i < theCount; ++i)
    {
        void* theBlock = malloc(32);
        sSink = theBlock;
        free(theBlock);
    }
    // One extra slot keeps the request nonzero when theLive is 0.
    void** theBlocks = static_cast<void**>(malloc((theLive + 1) * sizeof(void*)));
    for (long i = 0; i < theLive; ++i)
        theBlocks[i] = malloc(32);
    for (long i = 0; i < theLive; ++i)
        free(theBlocks[i]);
    free(theBlocks);
}

int main(int argc, char** argv)
{
    return CommandLineTestRunner::RunAllTests(argc, argv);
}
