// qzTestMenu.cpp - the menu registry, menu screens and choices, and the
// test program's main menu with its options and telnet access.
// Every screen piece is one console print, in the order a procedure's own
// header and footer text expects.
#include <qzenTest/qzTestMenu.h>

#include <string.h>
#include <strings.h>

#include <qz/qzConsole.h>
#include <qz/qzLog.h>
#include <qz/qzTools.h>
#include <qzenTest/qzTestCrash.h>
#include <qzenTest/qzTestOptions.h>
#include <qzenTest/qzTestUnit.h>

// Screen texts, byte for byte.
static const char kqzMenuNewLine[] = "\n";
static const char kqzMenuExitLine[] = "   0 -> Exit\n";
static const char kqzMenuIndent[] = "  ";
static const char kqzMenuOneDigitPad[] = " ";
static const char kqzMenuEntryLine[] = "%d -> %s\n";
static const char kqzMenuPrompt[] = "          Your choice : ";
static const char kqzMenuUnknown[] = "*** Unknown command\n";
static const char kqzMenuText[] = "%s";
static const char kqzMenuNoTable[] = "test menus: cannot allocate the main menu for %d menus; no menu runs";
static const char kqzMenuNotAsked[] = "*** Not asked in an unattended run: %.*s\n";
static const char kqzMenuTimeoutIgnored[] = "note: -timeout applies to unattended runs (-auto) only; ignored\n";
// Shown in the main menu for a registered menu whose title is empty, which
// would otherwise end the main table there.
static const char kqzMenuNoTitle[] = "(no title)";

// The choice line is read into this buffer, but at most this many bytes
// (the NUL included) are stored: longer lines do not convert.
static const size_t kqzMenuLineBufferSize = 128;
static const size_t kqzMenuLineReadSize = 10;

// The largest exit value an exit status keeps.
static const int kqzMenuMaxExitValue = 255;
// MainMenu's result when the main table cannot be had and nothing ran.
static const int kqzMenuNoTableExitValue = 1;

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
    if (cHead == NULL)
    {
        cHead = aMenu;
        aMenu->mNextMenu = NULL;
    }
    else
    {
        qzTestMenuDisplay* thePrevious = NULL;
        qzTestMenuDisplay* theCurrent = cHead;
        for (;;)
        {
            if (strcasecmp(aMenu->mTitle, theCurrent->mTitle) <= 0)
            {
                aMenu->mNextMenu = theCurrent;
                if (thePrevious == NULL)
                    cHead = aMenu;
                else
                    thePrevious->mNextMenu = aMenu;
                break;
            }
            if (theCurrent->mNextMenu == NULL)
            {
                theCurrent->mNextMenu = aMenu;
                aMenu->mNextMenu = NULL;
                break;
            }
            thePrevious = theCurrent;
            theCurrent = theCurrent->mNextMenu;
        }
    }
    ++cCount;
}

void qzTestMenuList::RemoveMenu(qzTestMenuDisplay* aMenu)
{
    qzTestMenuDisplay* thePrevious = NULL;
    for (qzTestMenuDisplay* theMenu = cHead; theMenu != NULL; theMenu = theMenu->mNextMenu)
    {
        if (theMenu == aMenu)
        {
            if (thePrevious == NULL)
                cHead = theMenu->mNextMenu;
            else
                thePrevious->mNextMenu = theMenu->mNextMenu;
            --cCount;
            return;
        }
        thePrevious = theMenu;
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
// is not put because nobody is there to answer it (an unattended run).
static bool SkipQuestion(const char* aPrompt)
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

int16 qzTestMenuDisplay::DoMenuChoice()
{
    // Nobody answers an unattended run: Exit, without drawing the screen.
    if (SkipQuestion(kqzMenuPrompt))
        return 0;
    qzConsole_Printf(kqzMenuText, kqzMenuNewLine);
    DisplayHeader();
    qzConsole_Printf(kqzMenuText, kqzMenuNewLine);
    qzConsole_Printf(kqzMenuText, kqzMenuExitLine);
    for (const qzTestMenuEntry* theEntry = mMenu; theEntry->title[0] != '\0'; ++theEntry)
    {
        qzConsole_Printf(kqzMenuText, kqzMenuIndent);
        if (theEntry->num <= 9)
            qzConsole_Printf(kqzMenuText, kqzMenuOneDigitPad);
        qzConsole_Printf(kqzMenuEntryLine, static_cast<int>(theEntry->num), theEntry->title);
    }
    qzConsole_Printf(kqzMenuText, kqzMenuNewLine);
    DisplayFooter();
    qzConsole_Printf(kqzMenuText, kqzMenuNewLine);

    char theLine[kqzMenuLineBufferSize];
    uint16 theNumber = 0;
    for (;;)
    {
        GetUserInput(kqzMenuPrompt, theLine, kqzMenuLineReadSize);
        if (sfInputEnded)
        {
            // Input has ended: leave as if Exit had been typed, or the
            // prompt would come back for ever.
            qzConsole_Printf(kqzMenuText, kqzMenuNewLine);
            return 0;
        }
        if (qzConvert_strtouint16(TrimBlanks(theLine), &theNumber) >= 0)
            break;
    }
    qzConsole_Printf(kqzMenuText, kqzMenuNewLine);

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

// The main menu's procedure: -5 runs every registered menu's unit tests in
// registry order; n runs the n-th menu. A number beyond the registry (menus
// removed while the main menu runs) does nothing.
static void MainChoice(int16 aChoice)
{
    if (aChoice == kqzTest_UnitTest)
    {
        for (qzTestMenuDisplay* theMenu = qzTestMenuList::cHead; theMenu != NULL; theMenu = theMenu->mNextMenu)
            theMenu->UnitTest();
    }
    else if (aChoice > 0)
    {
        qzTestMenuDisplay* theMenu = qzTestMenuList::cHead;
        for (int16 i = 1; i < aChoice && theMenu != NULL; ++i)
            theMenu = theMenu->mNextMenu;
        if (theMenu != NULL)
            theMenu->MenuChoice();
    }
}

// Copies at most the 255 bytes a title field holds, NUL-terminated; an
// empty title gets a stand-in, as an empty entry would end the table.
static void CopyTitle(char* aField, size_t aFieldSize, const char* aTitle)
{
    if (aTitle == NULL || aTitle[0] == '\0')
        aTitle = kqzMenuNoTitle;
    size_t theLength = strlen(aTitle);
    if (theLength > aFieldSize - 1)
        theLength = aFieldSize - 1;
    memcpy(aField, aTitle, theLength);
    aField[theLength] = '\0';
}

int qzTestMenuDisplay::MainMenu(int anArgc, char** anArgv)
{
    // A command line that is refused, or asks for help, runs nothing.
    qzTestOptions theOptions;
    if (!theOptions.Parse(anArgc, anArgv))
        return kqzTestOptions_UsageExitValue;
    if (theOptions.mfHelp)
    {
        qzTestOptions::PrintUsage(anArgc > 0 ? anArgv[0] : NULL, false);
        qzConsole_Flush();
        return 0;
    }

    qzConsole_OpenConsole(kqzConsoleMode_NoPassThrough);
    qzConsole_Telnet_Listen(0, kqzTelnetPort_qzenTest, 0);
    qzTestUnitManager::CreateInstance(theOptions.mfAutomatedTest, theOptions.mfOutputHTML);
    // A person at the console is not timed: a test may wait for them.
    uint32 theTimeout = theOptions.mfAutomatedTest ? theOptions.mTimeoutSeconds : 0;
    if (theOptions.mTimeoutSeconds > 0 && !theOptions.mfAutomatedTest)
        qzConsole_ErrorPrintf(kqzMenuTimeoutIgnored);
    // From here to the end of the menus a crash or a hang is reported.
    qzTestCrash::Begin(theTimeout);

    int16 theCount = qzTestMenuList::cCount;
    qzTestMenuEntry* theTable =
        static_cast<qzTestMenuEntry*>(qzMalloc((static_cast<size_t>(theCount) + 1) * sizeof(qzTestMenuEntry)));
    bool thefNoTable = theTable == NULL;
    if (thefNoTable)
        Log_Error(kqzMenuNoTable, static_cast<int>(theCount));
    else
    {
        qzTestMenuDisplay theMainMenu(theTable, "", MainChoice, false);
        // The walk stops at the count the table was sized for.
        int16 theMet = 0;
        for (qzTestMenuDisplay* theMenu = qzTestMenuList::cHead; theMenu != NULL && theMet < theCount;
             theMenu = theMenu->mNextMenu)
        {
            theTable[theMet].num = static_cast<int16>(theMet + 1);
            CopyTitle(theTable[theMet].title, sizeof theTable[theMet].title, theMenu->mTitle);
            ++theMet;
        }
        theTable[theMet].num = 0;
        theTable[theMet].title[0] = '\0';

        if (theMet > 0)
        {
            if (qzTestUnitManager::AutomatedTest())
            {
                sfUnattended = true;
                theMainMenu.UnitTest();
                sfUnattended = false;
            }
            else
                theMainMenu.MenuChoice();
        }
    }
    free(theTable);
    qzTestCrash::End();

    int theResult = qzTestUnitManager::GetTotalErrorCount();
    // A count beyond what an int holds arrives negative.
    if (theResult < 0 || theResult > kqzMenuMaxExitValue)
        theResult = kqzMenuMaxExitValue;
    if (thefNoTable && theResult == 0)
        theResult = kqzMenuNoTableExitValue;
    qzTestUnitManager::DeleteInstance();
    qzConsole_Telnet_Delete();
    return theResult;
}
