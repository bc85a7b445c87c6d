// gtestUnits.cpp - the unit workload for GoogleTest: BENCH_N tests of one
// passing check each, registered at run time (see benchEnv.h); the XML
// report is asked for with GTEST_OUTPUT=xml:FILE.
#include <gtest/gtest.h>
#include "benchEnv.h"

#include <stdio.h>

volatile int gValue = 42;

class OneCheck : public testing::Test
{
public:
    void TestBody() override { EXPECT_EQ(gValue, 42); }
};

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const long theCount = BenchCount();
    for (long i = 0; i < theCount; ++i)
    {
        char theName[32];
        snprintf(theName, sizeof theName, "Unit%ld", i);
        testing::RegisterTest("Bench", theName, nullptr, nullptr, __FILE__, __LINE__,
                              []() -> testing::Test* { return new OneCheck; });
    }
    return RUN_ALL_TESTS();
}
