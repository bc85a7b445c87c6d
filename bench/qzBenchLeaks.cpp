// qzBenchLeaks.cpp - the allocation workload of the leak checks: inside one
// unit, BENCH_N malloc/free pairs of 32 bytes, then BENCH_LIVE blocks of 32
// bytes kept live to the end (and freed). Run as it is for the C library,
// with the leak checks preloaded, and under valgrind's memcheck.
#include <qzenTest/qzTestUnit.h>

#include <stdlib.h>

static void* volatile sSink = NULL;

static long Setting(const char* aName, long aDefault)
{
    const char* theText = getenv(aName);
    return theText != NULL ? atol(theText) : aDefault;
}

int main()
{
    const long theCount = Setting("BENCH_N", 1000);
    const long theLive = Setting("BENCH_LIVE", 0);
    {
        QZTEST_UNIT("pairs");
        for (long i = 0; i < theCount; ++i)
        {
            void* theBlock = malloc(32);
            sSink = theBlock;
            free(theBlock);
        }
        void** theBlocks = static_cast<void**>(malloc((theLive + 1) * sizeof(void*)));
        for (long i = 0; i < theLive; ++i)
            theBlocks[i] = malloc(32);
        for (long i = 0; i < theLive; ++i)
            free(theBlocks[i]);
        free(theBlocks);
        QZTEST_DONE();
    }
    qzTestUnitManager::DeleteInstance();
    return 0;
}
