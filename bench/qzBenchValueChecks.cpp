// qzBenchValueChecks.cpp - the workload of the checks that show their values,
// for qzenTest: BENCH_N passing QZTEST_EXPECT_NEAR (BENCH_KIND=near) or
// QZTEST_EXPECT_MEM_EQ of 16 bytes (BENCH_KIND=mem), QZTEST_EXPECT_EQ without
// a message (BENCH_KIND=bare) or QZTEST_EXPECT_LT (BENCH_KIND=lt) in one unit, on values
// the compiler cannot fold. A program apart from qzBenchChecks, whose code
// more checks in its file would change.
// Exits 0 when no check failed.
#include <qzenTest/qzTestUnit.h>
#include "peers/benchEnv.h"

volatile double gReal = 42.25;
volatile int gValue = 42;
unsigned char gBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char kBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Each in a function of its own, as a test's checks stand in its function:
// the compiler inlines the count as it does there.
static void BareChecks(long aCount)
{
    for (long i = 0; i < aCount; ++i)
    {
        int theValue = gValue;
        QZTEST_EXPECT_EQ(theValue, 42);
    }
}

static void OrderingChecks(long aCount)
{
    for (long i = 0; i < aCount; ++i)
    {
        int theValue = gValue;
        QZTEST_EXPECT_LT(theValue, 43);
    }
}

int main()
{
    const long theCount = BenchCount();
    qzTestUnitManager::CreateInstance(false, false);
    {
        QZTEST_UNIT("Bench");
        if (BenchKind() == 'n')
        {
            for (long i = 0; i < theCount; ++i)
            {
                double theValue = gReal;
                QZTEST_EXPECT_NEAR(theValue, 42.0, 0.5, F("value differs\n"));
            }
        }
        else if (BenchKind() == 'b')
            BareChecks(theCount);
        else if (BenchKind() == 'l')
            OrderingChecks(theCount);
        else
        {
            for (long i = 0; i < theCount; ++i)
                QZTEST_EXPECT_MEM_EQ(gBytes, kBytes, sizeof kBytes, F("bytes differ\n"));
        }
    }
    const long theErrorCount = qzTestUnitManager::GetTotalErrorCount();
    qzTestUnitManager::DeleteInstance();
    return theErrorCount == 0 ? 0 : 1;
}
