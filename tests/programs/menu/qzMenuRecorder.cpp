// qzMenuRecorder.cpp - a test program whose menu procedures print every
// value they receive, so a transcript shows each notification where it
// arrives. Its menus cover the table edges: alpha has one entry (numbered
// 5), Beta odd numbers (9, 10, -1, 0, a repeated 3), Quiet no procedure,
// Zeta no entry at all. They are defined out of title order on purpose.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <qz/qzConsole.h>

static void Record(const char* aMenu, int16 aChoice)
{
    qzConsole_Printf("%s got %d\n", aMenu, aChoice);
}

// ---- Zeta: an empty table; its unit tests nest two units.
static qzTestMenuEntry sZetaTable[] = {
    {0, ""},
};

static void ZetaProc(int16 aChoice)
{
    Record("Zeta", aChoice);
#line 100 "zeta.src"
    if (aChoice == kqzTest_UnitTest)
    {
        QZTEST_UNIT("zeta outer");
        QZTEST_EXPECT(true, F("outer\n"));
        {
            QZTEST_UNIT("zeta inner");
            QZTEST_EXPECT_EQ(2 * 2, 4, F("inner\n"));
        }
    }
}

static qzTestMenuDisplay sZeta(sZetaTable, "Zeta", ZetaProc, true);

// ---- pick: not registered; Beta asks it for one choice.
static qzTestMenuEntry sPickTable[] = {
    {1, "left"},
    {2, "right"},
    {0, ""},
};

static void PickProc(int16 aChoice)
{
    Record("pick", aChoice);
}

static qzTestMenuDisplay sPick(sPickTable, "pick", PickProc, false);

// ---- Beta: 7 asks pick for one choice, 8 reads a line of its own; its
// unit tests ask both questions too.
static qzTestMenuEntry sBetaTable[] = {
    {9, "nine"},
    {10, "ten"},
    {-1, "minus one"},
    {0, "zero"},
    {3, "three a"},
    {3, "three b"},
    {7, "choose one"},
    {8, "echo a line"},
    {0, ""},
};

static void BetaProc(int16 aChoice)
{
    Record("Beta", aChoice);
    if (aChoice == 7)
        qzConsole_Printf("chose %d\n", sPick.MenuChooseOne());
    else if (aChoice == 8)
    {
        char theLine[32];
        qzTestMenuDisplay::GetUserInput("text: ", theLine, sizeof theLine);
        qzConsole_Printf("\nread '%s'\n", theLine);
    }
#line 200 "beta.src"
    else if (aChoice == kqzTest_UnitTest)
    {
        QZTEST_UNIT("beta");
        QZTEST_EXPECT_EQ(10 / 3, 3, F("division\n"));
        QZTEST_EXPECT_EQ(10 % 3, 2, F("remainder is %d\n", 10 % 3));
    }
    // Unattended, the questions are not put: each answers as at the end of input.
    if (aChoice == kqzTest_UnitTest)
    {
        qzConsole_Printf("chose %d\n", sPick.MenuChooseOne());
        char theLine[32] = "unchanged";
        qzTestMenuDisplay::GetUserInput("  text: \n", theLine, sizeof theLine);
        qzConsole_Printf("read '%s'\n", theLine);
    }
}

static qzTestMenuDisplay sBeta(sBetaTable, "Beta", BetaProc, true);

// ---- Quiet: no procedure; its screen still works.
static qzTestMenuEntry sQuietTable[] = {
    {1, "dropped"},
    {2, "dropped too"},
    {0, ""},
};

static qzTestMenuDisplay sQuiet(sQuietTable, "Quiet", NULL, true);

// ---- alpha: a single entry, numbered 5.
static qzTestMenuEntry sAlphaTable[] = {
    {5, "the only entry"},
    {0, ""},
};

static void AlphaProc(int16 aChoice)
{
    Record("alpha", aChoice);
#line 300 "alpha.src"
    if (aChoice == kqzTest_UnitTest)
    {
        QZTEST_UNIT("alpha");
        QZTEST_DONE();
    }
}

static qzTestMenuDisplay sAlpha(sAlphaTable, "alpha", AlphaProc, true);

int main(int anArgc, char** anArgv)
{
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
