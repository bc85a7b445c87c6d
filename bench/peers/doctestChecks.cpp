// doctestChecks.cpp - the check workload for doctest (see benchEnv.h).
#include <doctest/doctest.h>
#include "benchEnv.h"

volatile int gValue = 42;

TEST_CASE("Checks")
{
    const long theCount = BenchCount();
    if (BenchFail())
    {
        for (long i = 0; i < theCount; ++i)
        {
            int theValue = gValue;
            CHECK_MESSAGE(theValue == 43, "value " << theValue);
        }
    }
    else
    {
        for (long i = 0; i < theCount; ++i)
        {
            int theValue = gValue;
            CHECK(theValue == 42);
        }
    }
}
