// qzMenuStrings.cpp - a test program with the menus Strings and Files. The
// procedures print every value they receive except the header and footer
// notifications, so the screens are exactly what the library draws.
// Built as qzMenuSingle with QZ_MENU_SINGLE defined: the Strings menu alone.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <qz/qzConsole.h>

static void PrintChoice(const char* aMenu, int16 aChoice)
{
    if (aChoice != kqzTest_MenuHeader && aChoice != kqzTest_MenuFooter)
        qzConsole_Printf("%s got %d\n", aMenu, aChoice);
}

static qzTestMenuEntry sStringsTable[] = {
    {1, "Strings"},
    {2, "Files"},
    {10, "Stress"},
    {0, ""},
};

// 1 runs a passing unit, 2 a unit with one failing check; -5 runs both.
static void StringsProc(int16 aChoice)
{
    PrintChoice("Strings", aChoice);
#line 100 "strings.src"
    if (aChoice == 1 || aChoice == kqzTest_UnitTest)
    {
        QZTEST_UNIT("concatenation");
        QZTEST_EXPECT_STR_EQ("ab", "ab", F("same text\n"));
    }
    if (aChoice == 2 || aChoice == kqzTest_UnitTest)
    {
        QZTEST_UNIT("files");
        QZTEST_EXPECT_EQ(1 + 1, 3, F("sum is %d\n", 1 + 1));
    }
}

static qzTestMenuDisplay sStrings(sStringsTable, "Strings", StringsProc, true);

#if !defined(QZ_MENU_SINGLE)
static qzTestMenuEntry sFilesTable[] = {
    {1, "Open"},
    {2, "Close"},
    {0, ""},
};

static void FilesProc(int16 aChoice)
{
    PrintChoice("Files", aChoice);
}

static qzTestMenuDisplay sFiles(sFilesTable, "Files", FilesProc, true);
#endif

int main(int anArgc, char** anArgv)
{
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
