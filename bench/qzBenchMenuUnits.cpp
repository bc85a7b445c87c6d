// qzBenchMenuUnits.cpp - the unit workload through the menus: one menu whose unattended run opens
// BENCH_N units one after the other, each with one passing check, all named
// "unit" (BENCH_DISTINCT=1: "unit 0", "unit 1", ...). Run with -auto, and
// with -auto -junit FILE for the cost of the JUnit report per unit.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <stdio.h>
#include <stdlib.h>

volatile int gValue = 42;

static qzTestMenuEntry sEntries[] = {
    {1, "units"},
    {0, ""},
};

static void UnitTests(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest)
        return;
    const char* theText = getenv("BENCH_N");
    const long theCount = theText != NULL ? atol(theText) : 1000;
    const char* theDistinct = getenv("BENCH_DISTINCT");
    const bool thefDistinct = theDistinct != NULL && theDistinct[0] == '1';
    for (long i = 0; i < theCount; ++i)
    {
        char theName[32] = "unit";
        if (thefDistinct)
            snprintf(theName, sizeof theName, "unit %ld", i);
        QZTEST_UNIT(theName);
        QZTEST_EXPECT_EQ(gValue, 42, F("value %d\n", gValue));
    }
}

static qzTestMenuDisplay sUnits(sEntries, "Units", UnitTests, true);

int main(int anArgc, char** anArgv)
{
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
