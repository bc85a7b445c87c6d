// gtestChecks.cpp - the check workload for GoogleTest (see benchEnv.h).
#include <gtest/gtest.h>
#include <string.h>
#include "benchEnv.h"

volatile int gValue = 42;
// BENCH_KIND's values, and what they are compared with.
volatile double gReal = 42.25;
unsigned char gBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char kBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST(Bench, Checks)
{
    const long theCount = BenchCount();
    if (BenchKind() != 0)
        return;
    if (BenchFail() && BenchLines())
    {
        for (long i = 0; i < theCount; ++i)
        {
            int theValue = gValue;
            if (theValue != 43)
                ADD_FAILURE_AT(__FILE__, static_cast<int>(i + 1)) << "value " << theValue;
        }
    }
    else if (BenchFail())
    {
        for (long i = 0; i < theCount; ++i)
        {
            int theValue = gValue;
            EXPECT_EQ(theValue, 43) << "value " << theValue;
        }
    }
    else
    {
        for (long i = 0; i < theCount; ++i)
        {
            int theValue = gValue;
            EXPECT_EQ(theValue, 42);
        }
    }
}

// BENCH_KIND=near: passing checks of a real within a tolerance.
TEST(Bench, Near)
{
    if (BenchKind() != 'n')
        return;
    const long theCount = BenchCount();
    for (long i = 0; i < theCount; ++i)
    {
        double theValue = gReal;
        EXPECT_NEAR(theValue, 42.0, 0.5);
    }
}

// BENCH_KIND=mem: GoogleTest has no memory check; its users compare with memcmp.
TEST(Bench, Mem)
{
    if (BenchKind() != 'm')
        return;
    const long theCount = BenchCount();
    for (long i = 0; i < theCount; ++i)
        EXPECT_TRUE(memcmp(gBytes, kBytes, sizeof kBytes) == 0);
}

// BENCH_KIND=bare: an equality without a message; lt: an ordering.
TEST(Bench, Bare)
{
    if (BenchKind() != 'b')
        return;
    const long theCount = BenchCount();
    for (long i = 0; i < theCount; ++i)
    {
        int theValue = gValue;
        EXPECT_EQ(theValue, 42);
    }
}

TEST(Bench, Less)
{
    if (BenchKind() != 'l')
        return;
    const long theCount = BenchCount();
    for (long i = 0; i < theCount; ++i)
    {
        int theValue = gValue;
        EXPECT_LT(theValue, 43);
    }
}
