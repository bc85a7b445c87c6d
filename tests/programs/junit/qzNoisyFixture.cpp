// qzNoisyFixture.cpp - a test program that prints its own lines before and
// after MainMenu, as a program that says which board it runs on does: one
// that looks like a title, one without a line end, one on standard error
// and one at exit. Its menus, "-5 dB" and "Gain", pass.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <stdio.h>
#include <stdlib.h>

static qzTestMenuEntry sOneEntry[] = {
    {1, "all"},
    {0, ""},
};

static void GainTests(int16 aChoice)
{
    if (aChoice == kqzTest_UnitTest || aChoice == 1)
    {
        QZTEST_UNIT("gain");
        QZTEST_DONE();
    }
}

static qzTestMenuDisplay sAttenuation(sOneEntry, "-5 dB", GainTests, true);
static qzTestMenuDisplay sGain(sOneEntry, "Gain", GainTests, true);

static void SayGoodbye()
{
    printf("goodbye\n");
}

int main(int anArgc, char** anArgv)
{
    atexit(SayGoodbye);
    printf("Board\n");
    fprintf(stderr, "a warning\n");
    printf("board revision: ");
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
