// catch2Units.cpp - the unit workload for Catch2: BENCH_N test cases of one
// passing check each, registered before main as its macros register them
// (see benchEnv.h), each with a name of its own kept for the run.
#include <catch2/catch.hpp>
#include "benchEnv.h"

volatile int gValue = 42;

static void OneCheck()
{
    CHECK(gValue == 42);
}

static int RegisterAll()
{
    const long theCount = BenchCount();
    for (long i = 0; i < theCount; ++i)
    {
        Catch::AutoReg(Catch::makeTestInvoker(&OneCheck), Catch::SourceLineInfo(__FILE__, static_cast<size_t>(i + 1)),
                       Catch::StringRef(), Catch::NameAndTags{Catch::StringRef(BenchUnitName(i)), Catch::StringRef()});
    }
    return 0;
}

static const int sRegistered = RegisterAll();
