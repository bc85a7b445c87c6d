// qzMenuFailures.cpp - a test program whose one menu fails as many checks
// as its first argument says (a plain number, which MainMenu ignores),
// after one that passes.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <stdlib.h>

static long sFailures = 0;

static qzTestMenuEntry sTable[] = {
    {1, "fail"},
    {0, ""},
};

static void FailuresProc(int16 aChoice)
{
    if (aChoice != 1 && aChoice != kqzTest_UnitTest)
        return;
    QZTEST_UNIT("failures");
    // One check passes, so that a run of no failure still tested something.
    QZTEST_EXPECT(sFailures >= 0, F("count %ld\n", sFailures));
    for (long i = 0; i < sFailures; ++i)
        QZTEST_EXPECT(i < 0, F("failure %ld\n", i));
}

static qzTestMenuDisplay sFailuresMenu(sTable, "Failures", FailuresProc, true);

int main(int anArgc, char** anArgv)
{
    if (anArgc > 1)
        sFailures = strtol(anArgv[1], NULL, 10);
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
