// gtestChecks.cpp - the check workload for GoogleTest (see benchEnv.h).
#include <gtest/gtest.h>
#include "benchEnv.h"

volatile int gValue = 42;

TEST(Bench, Checks)
{
    const long theCount = BenchCount();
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
