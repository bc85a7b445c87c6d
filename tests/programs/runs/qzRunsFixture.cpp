// qzRunsFixture.cpp - a test program for -repeat, -shuffle and -seed: five
// menus of one unit each, named after the menu, whose order shows on the
// console; Charlie fails one check each time it runs.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

// Each menu has one entry, so a person's pick runs it at once.
static qzTestMenuEntry sOneEntry[] = {
    {1, "all"},
    {0, ""},
};

#line 100 "runs.src"
#define QZ_RUNS_MENU(aName, aPasses) \
    static void aName##Tests(int16 aChoice) \
    { \
        if (aChoice != kqzTest_UnitTest && aChoice != 1) \
            return; \
        QZTEST_UNIT(#aName); \
        QZTEST_EXPECT(aPasses, F("%s failed\n", #aName)); \
    } \
    static qzTestMenuDisplay s##aName(sOneEntry, #aName, aName##Tests, true)

QZ_RUNS_MENU(Alpha, true);
QZ_RUNS_MENU(Bravo, true);
QZ_RUNS_MENU(Charlie, false);
QZ_RUNS_MENU(Delta, true);
QZ_RUNS_MENU(Echo, true);

int main(int anArgc, char** anArgv)
{
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
