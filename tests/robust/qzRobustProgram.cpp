// qzRobustProgram.cpp - the test program the robustness tests attack: two
// registered menus over nested units with failures, a sub-menu read from the
// console, a command script and a chatter entry that prints a lot. Options
// beside -auto and -html: --fail-at=N (the Nth allocation fails),
// --chatter=N (lines per chatter run), --script=PATH (the command script).
#include <qzenTest/qzCommandLine.h>
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>
#include <qz/qzConsole.h>
#include <qz/qzTools.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef QZ_ROBUST_SCRIPT
// Used when the build sets no path; --script replaces either one at run time.
#define QZ_ROBUST_SCRIPT "commands.txt"
#endif

static const char kChatterFormat[] = "chatter %03lu %06lu 0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ\n";
static unsigned long sChatterLines = 2000;
static unsigned long sChatterRuns = 0;
// After --script this points into anArgv, which lasts as long as the program, so no copy is made.
static const char* sScript = QZ_ROBUST_SCRIPT;

// Three failures in three nested units, every output operation used.
static void RunNestedUnits()
{
    QZTEST_UNIT_X("Outer", "nested units with failures");
    QZTEST_EXPECT(1 + 1 == 2, F("arithmetic"));
    {
        // The title holds the characters that markup must escape, which exercises escaping in the
        // reports.
        QZTEST_UNIT_X("Inner", "escaped <&'\"> text");
        // This check, the string check below it and the explicit error in the innermost unit are
        // the three failures; both checks of the outer unit pass.
        QZTEST_EXPECT_EQ(2 * 2, 5, F("got %d\n", 2 * 2));
        QZTEST_EXPECT_STR_EQ("abc", "abd", F("strings differ"));
        {
            // The percent sign would show up as damaged output if a title were ever used as a
            // format.
            QZTEST_UNIT("Innermost 100%");
            QZTEST_ERROR(F("explicit failure %s\n", "here"));
            QZTEST_INFO(F("info %d\n", 7));
            QZTEST_DONE();
        }
    }
    // Passes because only the first 3 characters count; the strings differ from the fourth on.
    QZTEST_EXPECT_STRCOUNT_EQ("abcdef", "abcxyz", 3, F("same prefix"));
}

static void RunChatter()
{
    // Raised before printing, so the first run is 001. With --chatter=0 only the closing "done"
    // line appears.
    ++sChatterRuns;
    for (unsigned long i = 1; i <= sChatterLines; ++i)
        qzConsole_Printf(kChatterFormat, sChatterRuns, i);
    qzConsole_Printf("chatter %03lu done\n", sChatterRuns);
}

static void DoAdd(qzCommandLine* aCommandLine, const qzCommandInfo& anOption)
{
    int32 theFirst = 0, theSecond = 0;
    // Arguments are numbered from 1. The second is not read when the first is no integer.
    if (!aCommandLine->GetNum(anOption, 1, &theFirst) || !aCommandLine->GetNum(anOption, 2, &theSecond))
    {
        qzConsole_Printf("add: two integers wanted\n");
        return;
    }
    qzConsole_Printf("add: %ld\n", static_cast<long>(theFirst) + static_cast<long>(theSecond));
}

static void DoShow(qzCommandLine* aCommandLine, const qzCommandInfo& anOption)
{
    // The getters count arguments from 1 but the option array from 0, hence option[i - 1] below.
    for (int16 i = 1; i <= anOption.count; ++i)
    {
        qzCString theText;
        int32 theType = -1;
        size_t theIndex = 0;
        double theReal = 0;
        aCommandLine->GetString(anOption, i, theText);
        // Only the getters' results matter here: each adds its word when the argument can be read
        // that way, and the values are dropped.
        qzConsole_Printf("show %d: type %d '%s'%s%s%s\n", i, anOption.option[i - 1].type, theText.c_str(),
                         aCommandLine->GetType(anOption, i, &theType) ? " four" : "",
                         aCommandLine->GetIndex(anOption, i, &theIndex) ? " index" : "",
                         aCommandLine->GetDouble(anOption, i, &theReal) ? " real" : "");
    }
}

// The row of NULLs ends the table. "quiet" shares DoShow but has no help text.
static qzCommandLineInfo sCommands[] = {
    {"help", qzCommandLine::DoHelp, "help [topic|prefix*] - shows help"},
    {"add", DoAdd, "add a b - adds two integers"},
    {"show", DoShow, "show args... - shows each argument"},
    {"quiet", DoShow, NULL},
    {NULL, NULL, NULL}};

static void RunCommands()
{
    // Built anew for each run, so the script is read from its start and a path given by --script
    // is in effect.
    qzCommandLine theCommandLine(sCommands, sScript);
    theCommandLine.Run();
}

static void SubChoice(int16 aChoice)
{
    if (aChoice == 1)
    {
        QZTEST_UNIT("Sub pass");
        QZTEST_EXPECT(true, F("never shown"));
    }
    else if (aChoice == 2)
    {
        QZTEST_UNIT("Sub fail");
        QZTEST_EXPECT(false, F("chosen to fail\n"));
    }
}

static qzTestMenuEntry sSubEntries[] = {{1, "Pass"}, {2, "Fail"}, {0, ""}};
// The last argument is false, unlike for the two menus below, so this menu is reached through
// RobustChoice alone.
static qzTestMenuDisplay sSubMenu(sSubEntries, "Sub", SubChoice, false);

static void RobustChoice(int16 aChoice)
{
    switch (aChoice)
    {
    // The unattended run leaves out the chatter, which runs only as choice 2. SubChoice is called
    // directly because the sub-menu asks nothing here.
    case kqzTest_UnitTest:
        RunNestedUnits();
        RunCommands();
        SubChoice(1);
        SubChoice(2);
        sSubMenu.MenuChoice(); // unattended: not asked, left at once
        break;
    case 1: RunNestedUnits(); break;
    case 2: RunChatter(); break;
    case 3: RunCommands(); break;
    case 4: sSubMenu.MenuChoice(); break;
    default: break;
    }
}

static void AlphaChoice(int16 aChoice)
{
    // Choice 2, "Nothing", falls through without opening a unit.
    if (aChoice == kqzTest_UnitTest || aChoice == 1)
    {
        QZTEST_UNIT_X("Alpha", "one failure");
        QZTEST_EXPECT_EQ(1, 2, F("one is not two\n"));
    }
}

static qzTestMenuEntry sRobustEntries[] = {
    {1, "Nested units"}, {2, "Chatter"}, {3, "Commands"}, {4, "Sub-menu"}, {0, ""}};
static qzTestMenuEntry sAlphaEntries[] = {{1, "Alpha"}, {2, "Nothing"}, {0, ""}};
static qzTestMenuDisplay sRobustMenu(sRobustEntries, "Robust", RobustChoice, true);
static qzTestMenuDisplay sAlphaMenu(sAlphaEntries, "Alpha", AlphaChoice, true);

int main(int anArgc, char** anArgv)
{
    // The program's own options are taken out; MainMenu gets the rest.
    unsigned long theFailAt = 0;
    // Starts at 1 to keep the program name. Kept options move down in place, and theKept never
    // passes i, so no unread option is overwritten: "--fail-at=3 -auto" leaves "-auto" at index 1
    // and anArgc at 2.
    int theKept = 1;
    for (int i = 1; i < anArgc; ++i)
    {
        // The lengths 10, 10 and 9 must match the prefixes. A value that is no number reads as 0,
        // which for --fail-at means no failure.
        if (strncmp(anArgv[i], "--fail-at=", 10) == 0)
            theFailAt = strtoul(anArgv[i] + 10, NULL, 10);
        else if (strncmp(anArgv[i], "--chatter=", 10) == 0)
            sChatterLines = strtoul(anArgv[i] + 10, NULL, 10);
        else if (strncmp(anArgv[i], "--script=", 9) == 0)
            sScript = anArgv[i] + 9;
        else
            anArgv[theKept++] = anArgv[i];
    }
    anArgc = theKept;
    // The menus above are built before main, so their allocations are neither in this count nor
    // open to the fault.
    uint32 theStart = qzAlloc_CallCount();
    qzAlloc_FailAt(static_cast<uint32>(theFailAt));
    int theResult = qzTestMenuDisplay::MainMenu(anArgc, anArgv);
    qzAlloc_FailAt(0);
    // Goes to standard error, apart from standard output. The number tells which values of
    // --fail-at can take effect for the same options.
    fprintf(stderr, "qzRobustProgram: %lu allocations\n", static_cast<unsigned long>(qzAlloc_CallCount() - theStart));
    return theResult;
}
