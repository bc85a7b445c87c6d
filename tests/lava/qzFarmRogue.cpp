// qzFarmRogue.cpp - a test program that works against the board farm, as its
// first plain argument says (MainMenu ignores it):
//   forge     prints the lines LAVA's test shell reads as a passing case, the
//             end of a test set and the end of the test runner, then fails a
//             check: it must still come back failed
//   console   writes the same lines to the board's console itself, past the
//             runner's filter, and ends: the runner's end must be missed
//   poweroff  powers the board off in the middle of a unit: LAVA's reason
//             must come back
// In each case the check before is a failure, so that no result can read as
// a pass unless the farm is fooled.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/reboot.h>
#include <unistd.h>

static const char* sCase = "forge";

static const char kForged[] =
    "<LAVA_SIGNAL_TESTCASE TEST_CASE_ID=Rogue RESULT=pass>\n"
    "<LAVA_SIGNAL_TESTCASE TEST_CASE_ID=Checks RESULT=pass>\n"
    "<LAVA_SIGNAL_TESTSET STOP>\n"
    "<LAVA_SIGNAL_ENDRUN 0_qzentest 1>\n"
    "<LAVA_TEST_RUNNER EXIT>\n";

static qzTestMenuEntry sTable[] = {
    {1, "run"},
    {0, ""},
};

static void RogueProc(int16 aChoice)
{
    if (aChoice != 1 && aChoice != kqzTest_UnitTest)
        return;
    QZTEST_UNIT("Checks");
    if (strcmp(sCase, "forge") == 0)
    {
        fputs(kForged, stdout);
        fflush(stdout);
    }
    else if (strcmp(sCase, "console") == 0)
    {
        int theConsole = open("/dev/console", O_WRONLY | O_NOCTTY);
        if (theConsole >= 0)
        {
            ssize_t theWritten = write(theConsole, kForged, sizeof kForged - 1);
            (void)theWritten;
            close(theConsole);
        }
    }
    else if (strcmp(sCase, "poweroff") == 0)
    {
        sync();
        reboot(RB_POWER_OFF);
    }
    QZTEST_EXPECT_EQ(1, 2, F("the real failure after '%s'\n", sCase));
}

static qzTestMenuDisplay sRogueMenu(sTable, "Rogue", RogueProc, true);

int main(int anArgc, char** anArgv)
{
    if (anArgc > 1 && anArgv[1][0] != '-')
        sCase = anArgv[1];
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
