// doctestUnits.cpp - the unit workload for doctest: BENCH_N test cases of one
// passing check each, registered before main as its macros register them
// (see benchEnv.h); its JUnit report with --reporters=junit --out=FILE.
#include <doctest/doctest.h>
#include "benchEnv.h"


volatile int gValue = 42;

static void OneCheck()
{
    CHECK(gValue == 42);
}

// Each test case has a name of its own, kept for the run, as the peers' do.
static int RegisterAll()
{
    const long theCount = BenchCount();
    for (long i = 0; i < theCount; ++i)
    {
        doctest::detail::regTest(doctest::detail::TestCase(OneCheck, __FILE__, static_cast<unsigned>(i + 1),
                                     doctest_detail_test_suite_ns::getCurrentTestSuite()) *
                                 BenchUnitName(i));
    }
    return 0;
}

static const int sRegistered = RegisterAll();
