// catch2Checks.cpp - the check workload for Catch2 (see benchEnv.h).
#include <catch2/catch.hpp>
#include "benchEnv.h"

// Each pass reads the volatile 42 afresh, so the compiler cannot fold the check, and compares it
// with 43 when failures are wanted, otherwise with 42.
volatile int gValue = 42;

TEST_CASE("Checks")
{
    const long theCount = BenchCount();
    if (BenchFail())
    {
        for (long i = 0; i < theCount; ++i)
        {
            int theValue = gValue;
            INFO("value " << theValue);
            CHECK(theValue == 43);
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
