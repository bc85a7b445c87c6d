// qzTestMenu.cpp - the menu registry, menu screens and choices, and the
// test program's main menu with its options, its repeated and shuffled
// unattended runs, and telnet access.
// Every screen piece is one console print, in the order a procedure's own
// header and footer text expects.
#include <qzenTest/qzTestMenu.h>

#include <string.h>
#include <strings.h>

#include <qz/qzClock.h>
#include <qz/qzConsole.h>
#include <qz/qzLog.h>
#include <qz/qzTools.h>
#include <qzenTest/qzTestCrash.h>
#include <qzenTest/qzTestOptions.h>
#include <qzenTest/qzTestUnit.h>
#include <qzenTest/qzTestUnitJUnitOutput.h>

#include "qzTestSupervisor.h"

#include <new>
#include <stdarg.h>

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
// -list-tests: the mark that qzentest_discover_tests looks for in its output.
static const char kqzMenuListTestsLine[] = "qzentest-menu: %s\n";
static const char kqzMenuNoMatch[] = "%s: no menu matches -run '%s'\n";
static const char kqzMenuNoJUnit[] = "%s: cannot create the JUnit report '%s': %s\n";
static const char kqzMenuTimeoutIgnored[] = "note: -timeout applies to unattended runs (-auto) only; ignored\n";
// -shuffle and -repeat: the first line of a shuffled run, the line that
// starts each repetition, and the title a report files a repetition under.
static const char kqzMenuSeedLine[] = "*** Menus in random order, seed %lu\n";
static const char kqzMenuRepetitionLine[] = "*** Repetition %lu of %lu\n";
static const char kqzMenuRepetitionSeedLine[] = "*** Repetition %lu of %lu, seed %lu\n";
static const char kqzMenuRepetitionTitle[] = "%s (repetition %lu of %lu)";
static const char kqzMenuNoOrder[] = "test menus: cannot allocate the order of %d menus; they run unshuffled";
static const char kqzMenuNoLine[] = "test menus: cannot allocate the line '%s'";
// The last line of an unattended run that skipped everything and exits 0;
// qzentest_discover_tests has ctest read it as a skip (qzenTestDiscoverTests.cmake).
static const char kqzMenuAllSkipped[] = "*** Every unit test skipped\n";
// Shown in the main menu for a registered menu whose title is empty, which
// would otherwise end the main table there.
static const char kqzMenuNoTitle[] = "(no title)";

// The choice line is read into this buffer, but at most this many bytes
// (the NUL included) are stored: longer lines do not convert.
static const size_t kqzMenuLineBufferSize = 128;
static const size_t kqzMenuLineReadSize = 10;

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

// Says one line of a repeated or shuffled run in every output (the console,
// the reports); with -html also on the console, so a log holds the seed.
static void Announce(const char* aFormat, ...)
{
    va_list theArgs;
    va_start(theArgs, aFormat);
    char* theLine = qz_vmnprintf(aFormat, theArgs);
    va_end(theArgs);
    if (theLine == NULL)
    {
        Log_Error(kqzMenuNoLine, aFormat);
        return;
    }
    qzTestUnit::InfoF(kqzMenuText, theLine);
    if (sOptions != NULL && sOptions->mfOutputHTML)
        qzConsole_Printf(kqzMenuText, theLine);
    free(theLine);
}

// Where a menu's run stands in an unattended run of several.
struct qzMenuPass
{
    uint32 mRepetition;     // from 1
    uint32 mRepetitions;    // -repeat's N, 1 without it
    uint32 mSeed;           // -shuffle's seed of the whole run, 0 unshuffled
    uint32 mRepetitionSeed; // the seed of this repetition's order, 0 unshuffled
    bool mfFirst;           // the first menu of its repetition, which says the repetition's lines
};

// The pass of a single run of a menu: no repetition, no shuffle.
static const qzMenuPass kqzMenuSinglePass = {1, 1, 0, 0, false};

// Runs one menu, unattended or for a person; the outputs learn its title (a
// JUnit report files the units that end meanwhile under it), and under "Title (repetition 2 of 3)"
// in a repeated run. The first menu of a repetition says its lines once it
// has started, so that a report files them with that menu.
static void RunMenu(qzTestMenuDisplay* aMenu, bool afUnattended, const qzMenuPass& aPass)
{
    unsigned long theRepetition = aPass.mRepetition, theRepetitions = aPass.mRepetitions;
    char* theTitle = NULL;
    if (theRepetitions > 1)
        theTitle = qz_mnprintf(kqzMenuRepetitionTitle, ShownTitle(aMenu), theRepetition, theRepetitions);
    const char* theShown = theTitle != NULL ? theTitle : ShownTitle(aMenu);
    qzTestUnitManager::MenuStart(theShown);
    if (aPass.mfFirst && aPass.mSeed != 0 && theRepetition == 1)
        Announce(kqzMenuSeedLine, static_cast<unsigned long>(aPass.mSeed));
    if (aPass.mfFirst && theRepetitions > 1 && aPass.mSeed != 0)
        Announce(kqzMenuRepetitionSeedLine, theRepetition, theRepetitions,
            static_cast<unsigned long>(aPass.mRepetitionSeed));
    else if (aPass.mfFirst && theRepetitions > 1)
        Announce(kqzMenuRepetitionLine, theRepetition, theRepetitions);
    if (afUnattended)
        aMenu->UnitTest();
    else
        aMenu->MenuChoice();
    qzTestUnitManager::MenuEnd(theShown);
    free(theTitle);
}

// Returns the next number of the splitmix64 sequence at *aState: the same
// on every machine for the same seed.
static uint64 NextRandom(uint64* aState)
{
    uint64 theValue = (*aState += 0x9E3779B97F4A7C15ull);
    theValue = (theValue ^ (theValue >> 30)) * 0xBF58476D1CE4E5B9ull;
    theValue = (theValue ^ (theValue >> 27)) * 0x94D049BB133111EBull;
    return theValue ^ (theValue >> 31);
}

// Returns a seed for -shuffle without -seed, from 1 to 4294967295, drawn
// from the clock.
static uint32 DrawSeed()
{
    uint64 theState = qzClock_MonotonicMicroseconds();
    uint32 theSeed = static_cast<uint32>(NextRandom(&theState) >> 32);
    return theSeed != 0 ? theSeed : 1;
}

// Returns the seed of the repetition anIndex places after the one seeded
// with aSeed: the next seeds, 4294967295 followed by 1, so each stays a
// value -seed takes.
static uint32 SeedAfter(uint32 aSeed, uint32 anIndex)
{
    return static_cast<uint32>((static_cast<uint64>(aSeed) - 1 + anIndex) % 0xFFFFFFFFull + 1);
}

// Puts the menus that anOptions selects into aMenus (room for cCount), in
// registry order, shuffled with aSeed when it is not 0; returns how many.
static int OrderMenus(const qzTestOptions* anOptions, qzTestMenuDisplay** aMenus, uint32 aSeed)
{
    int theCount = 0;
    for (qzTestMenuDisplay* theMenu = qzTestMenuList::cHead; theMenu != NULL && theCount < qzTestMenuList::cCount;
         theMenu = theMenu->mNextMenu)
        if (MenuSelected(anOptions, theMenu))
            aMenus[theCount++] = theMenu;
    uint64 theState = aSeed;
    for (int i = theCount - 1; aSeed != 0 && i > 0; --i)
    {
        int j = static_cast<int>(NextRandom(&theState) % static_cast<uint64>(i + 1));
        qzTestMenuDisplay* theMenu = aMenus[i];
        aMenus[i] = aMenus[j];
        aMenus[j] = theMenu;
    }
    return theCount;
}

// Runs the menus that anOptions selects, unattended: in registry order, or
// (-shuffle) in an order drawn from the seed, which the first line says;
// N times with -repeat N, each repetition after a line of its own, a
// shuffled one in the order of its own seed (the seed after the last).
static void RunSelectedMenus(const qzTestOptions* anOptions)
{
    qzMenuPass thePass = kqzMenuSinglePass;
    if (anOptions != NULL && anOptions->mRepeatCount > 1)
        thePass.mRepetitions = anOptions->mRepeatCount;
    qzTestMenuDisplay** theOrder = NULL;
    if (anOptions != NULL && anOptions->mfShuffle)
    {
        size_t theSize = (static_cast<size_t>(qzTestMenuList::cCount) + 1) * sizeof(qzTestMenuDisplay*);
        theOrder = static_cast<qzTestMenuDisplay**>(qzMalloc(theSize));
        if (theOrder == NULL)
            Log_Error(kqzMenuNoOrder, static_cast<int>(qzTestMenuList::cCount));
        else
            thePass.mSeed = anOptions->mSeed != 0 ? anOptions->mSeed : DrawSeed();
    }
    for (thePass.mRepetition = 1; thePass.mRepetition <= thePass.mRepetitions; ++thePass.mRepetition)
    {
        thePass.mfFirst = true;
        if (theOrder != NULL)
        {
            thePass.mRepetitionSeed = SeedAfter(thePass.mSeed, thePass.mRepetition - 1);
            int theCount = OrderMenus(anOptions, theOrder, thePass.mRepetitionSeed);
            for (int i = 0; i < theCount; ++i, thePass.mfFirst = false)
                RunMenu(theOrder[i], true, thePass);
        }
        else
        {
            for (qzTestMenuDisplay* theMenu = qzTestMenuList::cHead; theMenu != NULL; theMenu = theMenu->mNextMenu)
            {
                if (!MenuSelected(anOptions, theMenu))
                    continue;
                RunMenu(theMenu, true, thePass);
                thePass.mfFirst = false;
            }
        }
    }
    free(theOrder);
}

// The main menu's procedure: -5 runs the unit tests of every registered
// menu that -run selects (see RunSelectedMenus); n runs the n-th menu. A
// number beyond the registry (menus removed while the main menu runs) does
// nothing.
static void MainChoice(int16 aChoice)
{
    if (aChoice == kqzTest_UnitTest)
        RunSelectedMenus(sOptions);
    else if (aChoice > 0)
    {
        qzTestMenuDisplay* theMenu = qzTestMenuList::cHead;
        for (int16 i = 1; i < aChoice && theMenu != NULL; ++i)
            theMenu = theMenu->mNextMenu;
        if (theMenu != NULL)
            RunMenu(theMenu, false, kqzMenuSinglePass);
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
                qzConsole_Printf(
                    theOptions.mfListTests ? kqzMenuListTestsLine : kqzMenuListLine, ShownTitle(theMenu));
        qzConsole_Flush();
        qzTestUnitManager::DeleteInstance();
        return 0;
    }
    // A report that cannot be created is said before anything runs.
    qzTestUnitOutput::SetProgramName(qzTestOptions::ProgramName(theProgram));
    // -run, -repeat and -shuffle ask for an unattended run of the menus.
    bool thefUnattended = theOptions.mfAutomatedTest || theOptions.mRunPatternCount > 0 ||
        theOptions.mRepeatCount > 0 || theOptions.mfShuffle;
    // An unattended run goes on in a child; its supervisor keeps the reports.
    qzSupervised theSupervised = thefUnattended ? qzTestSupervisor::Begin(theOptions, theProgram) : kqzSupervised_Alone;
    if (theSupervised == kqzSupervised_Refused)
        return kqzTestOptions_UsageExitValue;
    bool thefChild = theSupervised == kqzSupervised_Child;
    qzTestUnitJUnitOutput* theJUnit[2] = {NULL, NULL};
    const char* const theJUnitPaths[2] = {thefChild ? NULL : theOptions.mJUnitPath,
        thefChild ? NULL : theOptions.mJUnitStrictPath};
    for (int i = 0; i < 2; ++i)
    {
        if (theJUnitPaths[i] == NULL)
            continue;
        theJUnit[i] = new (std::nothrow) qzTestUnitJUnitOutput(theJUnitPaths[i],
            qzTestOptions::ProgramName(theProgram), i == 0 ? kqzJUnitForm_Default : kqzJUnitForm_Strict);
        if (theJUnit[i] != NULL && theJUnit[i]->IsOpen())
            continue;
        qzConsole_ErrorPrintf(kqzMenuNoJUnit, qzTestOptions::ProgramName(theProgram), theJUnitPaths[i],
            theJUnit[i] != NULL ? theJUnit[i]->ErrorText() : "out of memory");
        delete theJUnit[0];
        delete theJUnit[1];
        return kqzTestOptions_UsageExitValue;
    }
    uint32 theReportsBefore = qzTestUnitOutput::ReportsNotWritten();

    qzConsole_OpenConsole(kqzConsoleMode_NoPassThrough);
    qzConsole_Telnet_Listen(0, kqzTelnetPort_qzenTest, 0);
    qzTestUnitManager::CreateInstance(thefUnattended, theOptions.mfOutputHTML);
    for (int i = 0; i < 2; ++i)
    {
        if (theJUnit[i] == NULL || qzTestUnitManager::AddOutput(theJUnit[i]))
            continue;
        // Deleted by the manager, it leaves its provisional document.
        qzConsole_ErrorPrintf(kqzMenuNoJUnit, qzTestOptions::ProgramName(theProgram), theJUnitPaths[i], "out of memory");
        if (i == 0)
            delete theJUnit[1];
        qzTestUnitManager::DeleteInstance();
        qzConsole_Telnet_Delete();
        return kqzTestOptions_UsageExitValue;
    }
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
    // The reports are completed as the manager goes (an unattended run's
    // JUnit reports after the console's summaries); a person's run that ran
    // nothing has its JUnit reports completed here, after the console.
    if (!thefUnattended)
    {
        qzConsole_Flush();
        for (int i = 0; i < 2; ++i)
            if (theJUnit[i] != NULL)
                theJUnit[i]->Write();
    }
    bool thefAllSkipped = thefUnattended && qzTestUnitManager::AllSkipped();
    qzTestUnitManager::DeleteInstance();
    // A report that could not be written whole counts as one failure more.
    bool thefReportLost = qzTestUnitOutput::ReportsNotWritten() != theReportsBefore;
    theResult = qzTestUnitManager::ExitValueOf(static_cast<uint64>(theResult) + (thefReportLost ? 1 : 0));
    if (thefNoTable && theResult == 0)
        theResult = kqzMenuNoTableExitValue;
    // Printed last, after the reports, and only with exit value 0: ctest
    // takes it for a skip whatever the exit value, so no failure may print it.
    if (thefAllSkipped && theResult == 0)
    {
        qzConsole_Printf(kqzMenuText, kqzMenuAllSkipped);
        qzConsole_Flush();
    }
    qzConsole_Telnet_Delete();
    qzTestSupervisor::RunEnded(theResult);
    return theResult;
}
