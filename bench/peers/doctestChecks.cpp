// doctestChecks.cpp - the check workload for doctest (see benchEnv.h).
#include <doctest/doctest.h>
#include "benchEnv.h"

// Checks a volatile 42, read anew on every pass, against 43 to fail or 42 to pass.
volatile int gValue = 42;

TEST_CASE("Checks")
{
    const long theCount = BenchCount();
    // BENCH_LINES matters only together with BENCH_FAIL; alone it leaves the passing loop.
    if (BenchFail() && BenchLines())
    {
        for (long i = 0; i < theCount; ++i)
        {
            int theValue = gValue;
            // Compared by hand because the macro only reports; pass i reports line i + 1.
            if (theValue != 43)
                ADD_FAIL_CHECK_AT(__FILE__, static_cast<int>(i + 1), "value " << theValue);
        }
    }
    else if (BenchFail())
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
