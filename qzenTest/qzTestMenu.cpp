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
#include <qzenTest/qzTestUnitJUnitOutput.h>

#include <new>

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
static const char kqzMenuListLine[] = "%s\n";
static const char kqzMenuNoMatch[] = "%s: no menu matches -run '%s'\n";
static const char kqzMenuNoJUnit[] = "%s: cannot create the JUnit report '%s': %s\n";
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
// MainMenu's options while it runs (borrowed), else null.
static const qzTestOptions* sOptions = NULL;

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

// Returns the title a menu is listed and selected by.
static const char* ShownTitle(const qzTestMenuDisplay* aMenu)
{
    return aMenu->mTitle != NULL && aMenu->mTitle[0] != '\0' ? aMenu->mTitle : kqzMenuNoTitle;
}

static char LowerASCII(char aByte)
{
    return aByte >= 'A' && aByte <= 'Z' ? static_cast<char>(aByte - 'A' + 'a') : aByte;
}

// Returns true when aText matches aPattern: '*' stands for any run of bytes,
// '?' for any one byte, other bytes for themselves, ASCII case ignored.
static bool WildcardMatches(const char* aPattern, const char* aText)
{
    const char* theStar = NULL;   // the last '*' met
    const char* theResume = NULL; // where the text resumes after it
    while (*aText != '\0')
    {
        if (*aPattern == '*')
        {
            theStar = aPattern++;
            theResume = aText;
        }
        else if (*aPattern != '\0' && (*aPattern == '?' || LowerASCII(*aPattern) == LowerASCII(*aText)))
        {
            ++aPattern;
            ++aText;
        }
        else if (theStar != NULL)
        {
            // The '*' takes one byte more.
            aPattern = theStar + 1;
            aText = ++theResume;
        }
        else
            return false;
    }
    while (*aPattern == '*')
        ++aPattern;
    return *aPattern == '\0';
}

// Returns true when aPattern selects aMenu: a pattern that is some menu's
// exact title selects the menus of that title only; any other is matched
// with its wildcards.
static bool PatternSelects(const char* aPattern, const qzTestMenuDisplay* aMenu)
{
    for (const qzTestMenuDisplay* theMenu = qzTestMenuList::cHead; theMenu != NULL; theMenu = theMenu->mNextMenu)
        if (strcmp(ShownTitle(theMenu), aPattern) == 0)
            return strcmp(ShownTitle(aMenu), aPattern) == 0;
    return WildcardMatches(aPattern, ShownTitle(aMenu));
}

// Returns true when the options let aMenu run: no -run, or a -run pattern
// that selects it.
static bool MenuSelected(const qzTestOptions* anOptions, const qzTestMenuDisplay* aMenu)
{
    if (anOptions == NULL || anOptions->mRunPatternCount == 0)
        return true;
    for (int i = 0; i < anOptions->mRunPatternCount; ++i)
        if (PatternSelects(anOptions->mRunPatterns[i], aMenu))
            return true;
    return false;
}

// Returns true when every -run pattern selects a menu; false after one line
// on standard error for each that selects none.
static bool EveryPatternSelects(const qzTestOptions& anOptions, const char* aProgram)
{
    bool thefAll = true;
    for (int i = 0; i < anOptions.mRunPatternCount; ++i)
    {
        const qzTestMenuDisplay* theMenu = qzTestMenuList::cHead;
        while (theMenu != NULL && !PatternSelects(anOptions.mRunPatterns[i], theMenu))
            theMenu = theMenu->mNextMenu;
        if (theMenu == NULL)
        {
            qzConsole_ErrorPrintf(kqzMenuNoMatch, qzTestOptions::ProgramName(aProgram), anOptions.mRunPatterns[i]);
            thefAll = false;
        }
    }
    return thefAll;
}

// Runs one menu, unattended or for a person; the outputs learn its title
// (a JUnit report files the units that end meanwhile under it).
static void RunMenu(qzTestMenuDisplay* aMenu, bool afUnattended)
{
    qzTestUnitManager::MenuStart(ShownTitle(aMenu));
    if (afUnattended)
        aMenu->UnitTest();
    else
        aMenu->MenuChoice();
    qzTestUnitManager::MenuEnd(ShownTitle(aMenu));
}

// The main menu's procedure: -5 runs the unit tests of every registered
// menu that -run selects, in registry order; n runs the n-th menu. A number
// beyond the registry (menus removed while the main menu runs) does nothing.
static void MainChoice(int16 aChoice)
{
    if (aChoice == kqzTest_UnitTest)
    {
        for (qzTestMenuDisplay* theMenu = qzTestMenuList::cHead; theMenu != NULL; theMenu = theMenu->mNextMenu)
            if (MenuSelected(sOptions, theMenu))
                RunMenu(theMenu, true);
    }
    else if (aChoice > 0)
    {
        qzTestMenuDisplay* theMenu = qzTestMenuList::cHead;
        for (int16 i = 1; i < aChoice && theMenu != NULL; ++i)
            theMenu = theMenu->mNextMenu;
        if (theMenu != NULL)
            RunMenu(theMenu, false);
    }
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
    if (!EveryPatternSelects(theOptions, theProgram))
        return kqzTestOptions_UsageExitValue;
    if (theOptions.mfList)
    {
        for (const qzTestMenuDisplay* theMenu = qzTestMenuList::cHead; theMenu != NULL; theMenu = theMenu->mNextMenu)
            if (MenuSelected(&theOptions, theMenu))
                qzConsole_Printf(kqzMenuListLine, ShownTitle(theMenu));
        qzConsole_Flush();
        qzTestUnitManager::DeleteInstance();
        return 0;
    }
    // A report that cannot be created is said before anything runs.
    qzTestUnitJUnitOutput* theJUnit = NULL;
    if (theOptions.mJUnitPath != NULL)
    {
        theJUnit = new (std::nothrow) qzTestUnitJUnitOutput(theOptions.mJUnitPath, qzTestOptions::ProgramName(theProgram));
        if (theJUnit == NULL || !theJUnit->IsOpen())
        {
            qzConsole_ErrorPrintf(kqzMenuNoJUnit, qzTestOptions::ProgramName(theProgram), theOptions.mJUnitPath,
                theJUnit != NULL ? theJUnit->ErrorText() : "out of memory");
            delete theJUnit;
            return kqzTestOptions_UsageExitValue;
        }
    }

    qzConsole_OpenConsole(kqzConsoleMode_NoPassThrough);
    qzConsole_Telnet_Listen(0, kqzTelnetPort_qzenTest, 0);
    // -run asks for an unattended run of the menus it selects.
    bool thefUnattended = theOptions.mfAutomatedTest || theOptions.mRunPatternCount > 0;
    qzTestUnitManager::CreateInstance(thefUnattended, theOptions.mfOutputHTML);
    if (theJUnit != NULL)
        qzTestUnitManager::AddOutput(theJUnit);
    sOptions = &theOptions;
    // A person at the console is not timed: a test may wait for them.
    uint32 theTimeout = thefUnattended ? theOptions.mTimeoutSeconds : 0;
    if (theOptions.mTimeoutSeconds > 0 && !thefUnattended)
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
            // An empty title gets its stand-in, as an empty entry would end the table.
            CopyTitle(theTable[theMet].title, sizeof theTable[theMet].title, ShownTitle(theMenu));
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
    sOptions = NULL;

    // The reports hold every unit of the run, one opened in main around it too.
    qzTestUnitManager::EndOpenUnits();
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
