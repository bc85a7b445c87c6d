// qzTestMenu.cpp - the menu registry, menu screens and choices, and the
// test program's main menu: its options, its telnet access, and the menus
// offered to a person; the run itself is qzTestRun's.
// Every screen piece is one console print, in the order a procedure's own
// header and footer text expects.
#include <qzenTest/qzTestMenu.h>

#include <string.h>
#include <strings.h>

#include <qz/qzConsole.h>
#include <qz/qzLog.h>
#include <qz/qzTools.h>
#include <qzenTest/qzTestOptions.h>
#include <qzenTest/qzTestUnit.h>

#include "qzTestRun.h"
#include "qzTestUnitEvents.h"

// Screen texts, byte for byte.
static const char kqzMenuNewLine[] = "\n";
// The blank line after the header, and the Exit line.
static const char kqzMenuExitLine[] = "\n   0 -> Exit\n";
// An entry line: "  ", a blank more before a number of one digit, the
// number, its title.
static const char kqzMenuEntryLine[] = "  %s%d -> %s\n";
static const char kqzMenuOneDigitPad[] = " ";
static const char kqzMenuPrompt[] = "          Your choice : ";
static const char kqzMenuUnknown[] = "*** Unknown command\n";
static const char kqzMenuText[] = "%s";
static const char kqzMenuNoTable[] = "test menus: cannot allocate the main menu for %d menus; no menu runs";
static const char kqzMenuNotAsked[] = "*** Not asked in an unattended run: %.*s\n";

// The choice line is read into this buffer, but at most this many bytes
// (the NUL included) are stored: longer lines do not convert.
static const size_t kqzMenuLineBufferSize = 128;
static const size_t kqzMenuLineReadSize = 10;

qzTestMenuDisplay* qzTestMenuList::cHead = NULL;
int16 qzTestMenuList::cCount = 0;

// Set by every console read of GetUserInput: the last read found the end
// of input. DoMenuChoice reads it so that a closed input leaves the menus.
static bool sfInputEnded = false;
// Set while MainMenu makes an unattended run: no question is asked then.
static bool sfUnattended = false;

// ---------------------------------------------------------------- registry

// Returns true when aMenu stands in the registry.
static bool IsRegistered(const qzTestMenuDisplay* aMenu)
{
    for (const qzTestMenuDisplay* theMenu = qzTestMenuList::cHead; theMenu != NULL; theMenu = theMenu->mNextMenu)
        if (theMenu == aMenu)
            return true;
    return false;
}

void qzTestMenuList::AddMenu(qzTestMenuDisplay* aMenu)
{
    // A second insertion would link the menu into itself.
    if (IsRegistered(aMenu))
        return;
    // Before the first menu whose title does not sort before aMenu's.
    qzTestMenuDisplay** theLink = &cHead;
    while (*theLink != NULL && strcasecmp(aMenu->mTitle, (*theLink)->mTitle) > 0)
        theLink = &(*theLink)->mNextMenu;
    aMenu->mNextMenu = *theLink;
    *theLink = aMenu;
    ++cCount;
}

void qzTestMenuList::RemoveMenu(qzTestMenuDisplay* aMenu)
{
    for (qzTestMenuDisplay** theLink = &cHead; *theLink != NULL; theLink = &(*theLink)->mNextMenu)
    {
        if (*theLink == aMenu)
        {
            *theLink = aMenu->mNextMenu;
            --cCount;
            return;
        }
    }
}

// ---------------------------------------------------------------- one menu

qzTestMenuDisplay::qzTestMenuDisplay(qzTestMenuEntry* aMenu, const char* aTitle, qzTestMenuProc aProc, bool afAdd)
    : mProc(aProc), mNextMenu(NULL), mMenu(aMenu), mTitle(aTitle)
{
    if (afAdd)
        qzTestMenuList::AddMenu(this);
}

qzTestMenuDisplay::~qzTestMenuDisplay()
{
    qzTestMenuList::RemoveMenu(this);
}

void qzTestMenuDisplay::DisplayHeader()
{
    if (mProc != NULL)
        mProc(kqzTest_MenuHeader);
}

void qzTestMenuDisplay::DisplayFooter()
{
    if (mProc != NULL)
        mProc(kqzTest_MenuFooter);
}

void qzTestMenuDisplay::TryChoice(int16 aChoice)
{
    if (mProc != NULL)
        mProc(aChoice);
}

// Returns true, after saying so in one line, when the question aPrompt asks
// is not put because nobody is there to answer it (an unattended run). Kept
// out of line: a menu's choice and a procedure's question share one copy.
static bool QZ_OUT_OF_LINE SkipQuestion(const char* aPrompt)
{
    if (!sfUnattended)
        return false;
    // The prompt's first line, without its surrounding blanks.
    const char* theStart = aPrompt != NULL ? aPrompt : "";
    while (*theStart == ' ' || *theStart == '\t')
        ++theStart;
    size_t theLength = strcspn(theStart, "\r\n");
    while (theLength > 0 && (theStart[theLength - 1] == ' ' || theStart[theLength - 1] == '\t'))
        --theLength;
    qzConsole_Printf(kqzMenuNotAsked, static_cast<int>(theLength), theStart);
    return true;
}

void qzTestMenuDisplay::GetUserInput(const char* aPrompt, char* aBuffer, size_t aBufferSize)
{
    if (SkipQuestion(aPrompt))
    {
        // As at the end of input: an empty answer.
        if (aBuffer != NULL && aBufferSize > 0)
            aBuffer[0] = '\0';
        sfInputEnded = true;
        return;
    }
    sfInputEnded = qzConsole_GetInput(aPrompt, aBuffer, aBufferSize, stdin) != 0;
}

// Returns aText without the blanks before and after it; the blanks after
// it are cut off in place.
static char* TrimBlanks(char* aText)
{
    while (*aText == ' ' || *aText == '\t')
        ++aText;
    size_t theLength = strlen(aText);
    while (theLength > 0 && (aText[theLength - 1] == ' ' || aText[theLength - 1] == '\t'))
        aText[--theLength] = '\0';
    return aText;
}

// Prints a line end.
static void NewLine()
{
    qzConsole_Printf(kqzMenuText, kqzMenuNewLine);
}

int16 qzTestMenuDisplay::DoMenuChoice()
{
    // Nobody answers an unattended run: Exit, without drawing the screen.
    if (SkipQuestion(kqzMenuPrompt))
        return 0;
    NewLine();
    DisplayHeader();
    qzConsole_Printf(kqzMenuText, kqzMenuExitLine);
    for (const qzTestMenuEntry* theEntry = mMenu; theEntry->title[0] != '\0'; ++theEntry)
        qzConsole_Printf(kqzMenuEntryLine, theEntry->num <= 9 ? kqzMenuOneDigitPad : "",
            static_cast<int>(theEntry->num), theEntry->title);
    NewLine();
    DisplayFooter();
    NewLine();

    char theLine[kqzMenuLineBufferSize];
    uint16 theNumber = 0;
    for (;;)
    {
        GetUserInput(kqzMenuPrompt, theLine, kqzMenuLineReadSize);
        // Input that has ended leaves as if Exit had been typed, or the
        // prompt would come back for ever.
        if (sfInputEnded)
            break;
        if (qzConvert_strtouint16(TrimBlanks(theLine), &theNumber) >= 0)
            break;
    }
    NewLine();

    if (theNumber == 0)
        return 0;
    for (const qzTestMenuEntry* theEntry = mMenu; theEntry->title[0] != '\0'; ++theEntry)
        if (static_cast<int>(theEntry->num) == static_cast<int>(theNumber))
            return static_cast<int16>(theNumber);
    return -1;
}

void qzTestMenuDisplay::MenuChoice()
{
    TryChoice(kqzTest_MenuInit);
    // A table whose first row is already the end row has no second row to
    // look at: it gets the screen with the Exit line only.
    if (mMenu[0].title[0] != '\0' && mMenu[1].title[0] == '\0')
        TryChoice(1);
    else
    {
        for (;;)
        {
            int16 theChoice = DoMenuChoice();
            if (theChoice == 0)
                break;
            if (theChoice < 0)
                qzConsole_Printf(kqzMenuText, kqzMenuUnknown);
            else
                TryChoice(theChoice);
        }
    }
    TryChoice(kqzTest_MenuClose);
}

int16 qzTestMenuDisplay::MenuChooseOne()
{
    return DoMenuChoice();
}

void qzTestMenuDisplay::UnitTest()
{
    TryChoice(kqzTest_MenuInit);
    TryChoice(kqzTest_UnitTest);
    TryChoice(kqzTest_MenuClose);
}

// ---------------------------------------------------------------- main menu

// The main menu's procedure in a person's run: n runs the n-th menu under
// its title. A number beyond the registry (menus removed while the main
// menu runs) does nothing. An unattended run does not come here: the run
// takes its own selection (qzTestRun::RunSelected).
static void MainChoice(int16 aChoice)
{
    if (aChoice <= 0)
        return;
    qzTestMenuDisplay* theMenu = qzTestMenuList::cHead;
    for (int16 i = 1; i < aChoice && theMenu != NULL; ++i)
        theMenu = theMenu->mNextMenu;
    if (theMenu == NULL)
        return;
    // The outputs file the units that end meanwhile under the menu's title.
    const char* theTitle = qzTestRun::ShownTitle(theMenu);
    qzTestUnitManager::MenuStart(theTitle);
    theMenu->MenuChoice();
    qzTestUnitManager::MenuEnd(theTitle);
}

// Copies at most the 255 bytes a title field holds, NUL-terminated.
static void CopyTitle(char* aField, size_t aFieldSize, const char* aTitle)
{
    size_t theLength = strlen(aTitle);
    if (theLength > aFieldSize - 1)
        theLength = aFieldSize - 1;
    memcpy(aField, aTitle, theLength);
    aField[theLength] = '\0';
}

// Returns true after offering every registered menu to a person, one entry
// each, numbered from 1 in registry order, until Exit; false, after an
// error line, when the main table cannot be allocated.
static bool OfferMenus()
{
    int16 theCount = qzTestMenuList::cCount;
    qzTestMenuEntry* theTable =
        static_cast<qzTestMenuEntry*>(qzMalloc((static_cast<size_t>(theCount) + 1) * sizeof(qzTestMenuEntry)));
    if (theTable == NULL)
    {
        Log_Error(kqzMenuNoTable, static_cast<int>(theCount));
        return false;
    }
    {
        qzTestMenuDisplay theMainMenu(theTable, "", MainChoice, false);
        // The walk stops at the count the table was sized for.
        int16 theMet = 0;
        for (qzTestMenuDisplay* theMenu = qzTestMenuList::cHead; theMenu != NULL && theMet < theCount;
             theMenu = theMenu->mNextMenu)
        {
            theTable[theMet].num = static_cast<int16>(theMet + 1);
            // An empty title gets its stand-in, as an empty entry would end the table.
            CopyTitle(theTable[theMet].title, sizeof theTable[theMet].title, qzTestRun::ShownTitle(theMenu));
            ++theMet;
        }
        theTable[theMet].num = 0;
        theTable[theMet].title[0] = '\0';
        if (theMet > 0)
            theMainMenu.MenuChoice();
    }
    free(theTable);
    return true;
}

// Runs aMenu's unit tests for an unattended run, which is handed this.
static void RunUnitTests(qzTestMenuDisplay* aMenu)
{
    aMenu->UnitTest();
}

int qzTestMenuDisplay::MainMenu(int anArgc, char** anArgv)
{
    // A command line that is refused, or asks for help, runs nothing.
    qzTestOptions theOptions;
    if (!theOptions.Parse(anArgc, anArgv))
        return kqzTestOptions_UsageExitValue;
    const char* theProgram = anArgc > 0 && anArgv != NULL ? anArgv[0] : NULL;
    if (theOptions.mfHelp)
    {
        qzTestOptions::PrintUsage(theProgram, false);
        qzConsole_Flush();
        // No run: checks made before MainMenu count in the runs, not here.
        qzTestUnitManager::DeleteInstance();
        return 0;
    }
    qzTestCase::SayProblems();
    qzTestRun theRun(theOptions, theProgram);
    int theRefused = theRun.Select();
    if (theRefused != 0)
        return theRefused;
    if (theOptions.mfNoLeakChecks)
        qzTestUnitManager::SetUnitBoundaryHook(NULL);
    if (theOptions.mfList)
    {
        theRun.List();
        return 0;
    }
    // A report that cannot be created is said before anything runs.
    if (!theRun.CreateReports())
        return kqzTestOptions_UsageExitValue;

    qzConsole_OpenConsole(kqzConsoleMode_NoPassThrough);
    qzConsole_Telnet_Listen(0, kqzTelnetPort_qzenTest, 0);
    if (!theRun.Start())
    {
        qzConsole_Telnet_Delete();
        return kqzTestOptions_UsageExitValue;
    }
    qzTestChecks::cfShowValues = theOptions.mfShowValues;
    bool thefNoMenus = false;
    if (theRun.SelectedCount() > 0)
    {
        if (qzTestUnitManager::AutomatedTest())
        {
            sfUnattended = true;
            theRun.RunSelected(RunUnitTests);
            sfUnattended = false;
        }
        else
            thefNoMenus = !OfferMenus();
    }
    int theResult = theRun.Finish(thefNoMenus);
    qzConsole_Telnet_Delete();
    return theResult;
}
