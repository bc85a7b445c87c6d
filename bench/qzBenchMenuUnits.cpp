// qzBenchMenuUnits.cpp - the unit workload through the menus: one menu whose unattended run opens
// BENCH_N units one after the other, each with one passing check. Run with
// -auto, and with -auto -junit FILE for the cost of the JUnit report per unit.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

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
    for (long i = 0; i < theCount; ++i)
    {
        QZTEST_UNIT("unit");
        QZTEST_EXPECT_EQ(gValue, 42, F("value %d\n", gValue));
    }
}

static qzTestMenuDisplay sUnits(sEntries, "Units", UnitTests, true);

int main(int anArgc, char** anArgv)
{
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
