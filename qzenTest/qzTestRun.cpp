// qzTestRun.cpp - a test program's run once its options are read: the
// selection of menus, their repeated and shuffled unattended run, the JUnit
// reports, the engine's start and end, and the exit value.
// The selection is taken once; every later step reads it.
#include "qzTestRun.h"

#include "qzTestCrash.h"
#include "qzTestSupervisor.h"
#include "qzTestUnitEvents.h"

#include <string.h>

#include <qz/qzClock.h>
#include <qz/qzConsole.h>
#include <qz/qzLog.h>
#include <qz/qzTools.h>
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestOptions.h>
#include <qzenTest/qzTestUnit.h>
#include <qzenTest/qzTestUnitJUnitOutput.h>

#include <stdarg.h>

// Texts, byte for byte.
static const char kqzRunText[] = "%s";
static const char kqzRunListLine[] = "%s\n";
// -list-tests: the mark that qzentest_discover_tests looks for in its output.
static const char kqzRunListTestsLine[] = "qzentest-menu: %s\n";
// ... and for each case of a menu of cases, after its menu's line.
static const char kqzRunListCaseLine[] = "%s/%s\n";
static const char kqzRunListTestsCaseLine[] = "qzentest-case: %s\n";
static const char kqzRunNoMatch[] = "%s: no menu matches -run '%s'\n";
static const char kqzRunNoSelection[] = "test menus: cannot allocate the main menu's selection of %d menus; no menu runs";
static const char kqzRunTimeoutIgnored[] = "note: -timeout applies to unattended runs (-auto) only; ignored\n";
// -shuffle and -repeat: the first line of a shuffled run, the line that
// starts each repetition, and the title a report files a repetition under.
static const char kqzRunSeedLine[] = "*** Menus in random order, seed %lu\n";
static const char kqzRunRepetitionLine[] = "*** Repetition %lu of %lu\n";
static const char kqzRunRepetitionSeedLine[] = "*** Repetition %lu of %lu, seed %lu\n";
static const char kqzRunRepetitionTitle[] = "%s (repetition %lu of %lu)";
static const char kqzRunNoLine[] = "test menus: cannot allocate the line '%s'";
// The last line of an unattended run that skipped everything and exits 0;
// qzentest_discover_tests has ctest read it as a skip (qzenTestDiscoverTests.cmake).
static const char kqzRunAllSkipped[] = "*** Every unit test skipped\n";
// Shown for a registered menu whose title is empty, which would otherwise
// end the main table there.
static const char kqzRunNoTitle[] = "(no title)";

// The exit value of a run that could not offer its menus.
static const int kqzRunNoMenusExitValue = 1;

// ---------------------------------------------------------------- selection

const char* qzTestRun::ShownTitle(const qzTestMenuDisplay* aMenu)
{
    return aMenu->mTitle != NULL && aMenu->mTitle[0] != '\0' ? aMenu->mTitle : kqzRunNoTitle;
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

// Returns true when aPattern, split at its '/' at anAt, selects aCase: each
// side exact when afExact, else with its wildcards.
static bool SplitSelects(const char* aPattern, size_t anAt, const qzTestCase* aCase, bool afExact)
{
    const char* theTitle = aCase->mMenuTitle;
    const char* theName = aCase->mCaseName;
    if (afExact)
        return strncmp(aPattern, theTitle, anAt) == 0 && theTitle[anAt] == '\0' && strcmp(aPattern + anAt + 1, theName) == 0;
    // The menu's side matched alone: a copy of it, cut at the '/'.
    char theSide[256];
    if (anAt >= sizeof theSide)
        return false;
    memcpy(theSide, aPattern, anAt);
    theSide[anAt] = '\0';
    return WildcardMatches(theSide, theTitle) && WildcardMatches(aPattern + anAt + 1, theName);
}

// Returns true when aPattern, "Menu/case" split at any of its '/' (so that
// either side may hold one), selects aCase, exactly when afExact.
static bool PatternSelectsCase(const char* aPattern, const qzTestCase* aCase, bool afExact)
{
    if (aCase->mFirst == NULL)
        return false;
    for (const char* theSlash = strchr(aPattern, '/'); theSlash != NULL; theSlash = strchr(theSlash + 1, '/'))
        if (SplitSelects(aPattern, static_cast<size_t>(theSlash - aPattern), aCase, afExact))
            return true;
    return false;
}

// Returns true when aPattern names some registered case exactly: then it
// selects the cases of that name only, as an exact title does.
static bool SomeCaseNamed(const char* aPattern)
{
    for (const qzTestCase* theCase = qzTestCase::cFirstCase; theCase != NULL; theCase = theCase->mNextCase)
        if (PatternSelectsCase(aPattern, theCase, true))
            return true;
    return false;
}

// Returns true when aPattern selects some case of the menu of cases aMenu.
static bool PatternSelectsCaseOf(const char* aPattern, const qzTestMenuDisplay* aMenu)
{
    bool thefExact = SomeCaseNamed(aPattern);
    for (const qzTestCase* theCase = qzTestCase::FirstOfMenu(aMenu); theCase != NULL; theCase = theCase->mNextInMenu)
        if (PatternSelectsCase(aPattern, theCase, thefExact))
            return true;
    return false;
}

// What a pattern took of a menu (aTaken's values): nothing, some of its
// cases, the menu whole.
enum
{
    kqzRunTakenNone = 0,
    kqzRunTakenCases = 1,
    kqzRunTakenWhole = 2
};

// Marks in aTaken (one per registered menu, registry order, aCount of
// them) what aPattern selects; returns true when it selects something. A
// pattern that is some menu's exact title selects the menus of that title
// only; any other is matched with its wildcards against the titles, and as
// "Menu/case" against the cases.
static bool TakeMatches(const char* aPattern, unsigned char* aTaken, int aCount)
{
    // The exact titles first: only when none is the pattern, the wildcards.
    for (int thePass = 0; thePass < 2; ++thePass)
    {
        bool thefExact = thePass == 0;
        bool thefAny = false;
        int i = 0;
        for (const qzTestMenuDisplay* theMenu = qzTestMenuList::cHead; theMenu != NULL && i < aCount;
             theMenu = theMenu->mNextMenu, ++i)
        {
            const char* theTitle = qzTestRun::ShownTitle(theMenu);
            if (thefExact ? strcmp(theTitle, aPattern) == 0 : WildcardMatches(aPattern, theTitle))
                aTaken[i] = kqzRunTakenWhole;
            else if (!thefExact && PatternSelectsCaseOf(aPattern, theMenu))
            {
                if (aTaken[i] == kqzRunTakenNone)
                    aTaken[i] = kqzRunTakenCases;
            }
            else
                continue;
            thefAny = true;
        }
        if (thefAny)
            return true;
    }
    return false;
}

qzTestRun::qzTestRun(const qzTestOptions& anOptions, const char* aProgram)
    : mOptions(anOptions), mProgram(aProgram), mSelected(NULL), mSelectedCount(0), mReportsBefore(0)
{
    // -run, -repeat and -shuffle ask for an unattended run of the menus.
    mfUnattended = anOptions.mfAutomatedTest || anOptions.mRunPatternCount > 0 || anOptions.mRepeatCount > 0 ||
        anOptions.mfShuffle;
    mJUnit[0] = mJUnit[1] = NULL;
}

qzTestRun::~qzTestRun()
{
    free(mSelected);
}

int qzTestRun::Select()
{
    // One block: the selected menus, room for a repetition's order, and a
    // flag per registered menu while the patterns are matched.
    int theCount = qzTestMenuList::cCount;
    size_t theRoom = static_cast<size_t>(theCount) + 1;
    size_t theSize = 2 * theRoom * sizeof(qzTestRunEntry) + theRoom;
    mSelected = static_cast<qzTestRunEntry*>(qzMallocZeroed(theSize));
    if (mSelected == NULL)
    {
        Log_Error(kqzRunNoSelection, theCount);
        return kqzRunNoMenusExitValue;
    }
    unsigned char* theTaken = reinterpret_cast<unsigned char*>(mSelected + 2 * theRoom);
    bool thefEveryPattern = true;
    for (int i = 0; i < mOptions.mRunPatternCount; ++i)
    {
        if (TakeMatches(mOptions.mRunPatterns[i], theTaken, theCount))
            continue;
        qzConsole_ErrorPrintf(kqzRunNoMatch, qzTestOptions::ProgramName(mProgram), mOptions.mRunPatterns[i]);
        thefEveryPattern = false;
    }
    if (!thefEveryPattern)
        return kqzTestOptions_UsageExitValue;
    int i = 0;
    for (qzTestMenuDisplay* theMenu = qzTestMenuList::cHead; theMenu != NULL && i < theCount;
         theMenu = theMenu->mNextMenu, ++i)
        if (mOptions.mRunPatternCount == 0 || theTaken[i] != kqzRunTakenNone)
        {
            mSelected[mSelectedCount].mMenu = theMenu;
            mSelected[mSelectedCount++].mfWhole = mOptions.mRunPatternCount == 0 || theTaken[i] == kqzRunTakenWhole;
        }
    return 0;
}

bool qzTestRun::RunsCase(const qzTestCase* aCase) const
{
    for (int i = 0; i < mSelectedCount; ++i)
        if (aCase->mFirst != NULL && mSelected[i].mMenu == aCase->mFirst->mMenu)
        {
            if (mSelected[i].mfWhole)
                return true;
            for (int j = 0; j < mOptions.mRunPatternCount; ++j)
                if (PatternSelectsCase(mOptions.mRunPatterns[j], aCase, SomeCaseNamed(mOptions.mRunPatterns[j])))
                    return true;
            return false;
        }
    return false;
}

// The case filter of an unattended run: the run is aRun.
static bool RunsCaseOf(const qzTestCase* aCase, const void* aRun)
{
    return static_cast<const qzTestRun*>(aRun)->RunsCase(aCase);
}

void qzTestRun::List() const
{
    for (int i = 0; i < mSelectedCount; ++i)
    {
        qzConsole_Printf(mOptions.mfListTests ? kqzRunListTestsLine : kqzRunListLine, ShownTitle(mSelected[i].mMenu));
        for (const qzTestCase* theCase = qzTestCase::FirstOfMenu(mSelected[i].mMenu); theCase != NULL;
             theCase = theCase->mNextInMenu)
        {
            if (!RunsCase(theCase))
                continue;
            if (mOptions.mfListTests)
                qzConsole_Printf(kqzRunListTestsCaseLine, theCase->mCaseName);
            else
                qzConsole_Printf(kqzRunListCaseLine, theCase->mMenuTitle, theCase->mCaseName);
        }
    }
    qzConsole_Flush();
    qzTestUnitManager::DeleteInstance();
}

// ---------------------------------------------------------------- engine and reports

bool qzTestRun::CreateReports()
{
    const char* theName = qzTestOptions::ProgramName(mProgram);
    qzTestUnitOutput::SetProgramName(theName);
    mReportsBefore = qzTestUnitOutput::ReportsNotWritten();
    // An unattended run goes on in a child; its supervisor keeps the reports.
    qzSupervised theSupervised = mfUnattended ? qzTestSupervisor::Begin(mOptions, mProgram) : kqzSupervised_Alone;
    if (theSupervised != kqzSupervised_Alone)
        return theSupervised == kqzSupervised_Child;
    const char* const thePaths[2] = {mOptions.mJUnitPath, mOptions.mJUnitStrictPath};
    for (int i = 0; i < 2; ++i)
    {
        if (thePaths[i] == NULL || (mJUnit[i] = qzTestSupervisor::CreateJUnit(thePaths[i], theName, i, NULL)) != NULL)
            continue;
        delete mJUnit[0];
        mJUnit[0] = NULL;
        return false;
    }
    return true;
}

bool qzTestRun::Start()
{
    qzTestUnitManager::CreateInstance(mfUnattended, mOptions.mfOutputHTML);
    const char* const thePaths[2] = {mOptions.mJUnitPath, mOptions.mJUnitStrictPath};
    for (int i = 0; i < 2; ++i)
    {
        if (mJUnit[i] == NULL || qzTestUnitManager::AddOutput(mJUnit[i]))
            continue;
        // Deleted by the manager, it leaves its provisional document.
        qzConsole_ErrorPrintf(kqzNoJUnitReport, qzTestOptions::ProgramName(mProgram), thePaths[i], "out of memory");
        if (i == 0)
            delete mJUnit[1];
        mJUnit[0] = mJUnit[1] = NULL;
        qzTestUnitManager::DeleteInstance();
        return false;
    }
    // A person at the console is not timed: a test may wait for them.
    uint32 theTimeout = mfUnattended ? mOptions.mTimeoutSeconds : 0;
    if (mOptions.mTimeoutSeconds > 0 && !mfUnattended)
        qzConsole_ErrorPrintf(kqzRunTimeoutIgnored);
    // From here to the end of the menus a crash or a hang is reported.
    qzTestCrash::Begin(theTimeout);
    return true;
}

int qzTestRun::Finish(bool afNoMenus)
{
    qzTestCrash::End();
    // The reports hold every unit of the run, one opened in main around it too.
    qzTestUnitManager::EndOpenUnits();
    int theResult = qzTestUnitManager::GetTotalErrorCount();
    // The reports are completed as the manager goes (an unattended run's
    // JUnit reports after the console's summaries); a person's run that ran
    // nothing has its JUnit reports completed here, after the console.
    if (!mfUnattended)
    {
        qzConsole_Flush();
        for (int i = 0; i < 2; ++i)
            if (mJUnit[i] != NULL)
                mJUnit[i]->Write();
    }
    bool thefAllSkipped = mfUnattended && qzTestUnitManager::AllSkipped();
    qzTestUnitManager::DeleteInstance();
    mJUnit[0] = mJUnit[1] = NULL;
    // A report that could not be written whole counts as one failure more.
    bool thefReportLost = qzTestUnitOutput::ReportsNotWritten() != mReportsBefore;
    theResult = qzTestUnitManager::ExitValueOf(static_cast<uint64>(theResult) + (thefReportLost ? 1 : 0));
    if (afNoMenus && theResult == 0)
        theResult = kqzRunNoMenusExitValue;
    // Printed last, after the reports, and only with exit value 0: ctest
    // takes it for a skip whatever the exit value, so no failure may print it.
    if (thefAllSkipped && theResult == 0)
    {
        qzConsole_Printf(kqzRunText, kqzRunAllSkipped);
        qzConsole_Flush();
    }
    qzTestSupervisor::RunEnded(theResult);
    return theResult;
}

// ---------------------------------------------------------------- unattended run

// With -html also on the console, so a log holds the seed.
void qzTestRun::Announce(const char* aFormat, ...)
{
    va_list theArgs;
    va_start(theArgs, aFormat);
    char* theLine = qz_vmnprintf(aFormat, theArgs);
    va_end(theArgs);
    if (theLine == NULL)
    {
        Log_Error(kqzRunNoLine, aFormat);
        return;
    }
    qzTestUnit::InfoF(kqzRunText, theLine);
    if (mOptions.mfOutputHTML)
        qzConsole_Printf(kqzRunText, theLine);
    free(theLine);
}

// Returns the next number of the splitmix64 sequence at *aState: the same
// on every machine for the same seed.
static uint64 QZ_OUT_OF_LINE NextRandom(uint64* aState)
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

// Shuffles the aCount entries of anEntries with aSeed (Fisher-Yates on the
// splitmix64 sequence of the seed).
static void Shuffle(qzTestRunEntry* anEntries, int aCount, uint32 aSeed)
{
    uint64 theState = aSeed;
    for (int i = aCount - 1; i > 0; --i)
    {
        int j = static_cast<int>(NextRandom(&theState) % static_cast<uint64>(i + 1));
        qzTestRunEntry theEntry = anEntries[i];
        anEntries[i] = anEntries[j];
        anEntries[j] = theEntry;
    }
}

void qzTestRun::RunSelected(qzTestRunMenuFunc aRunMenu)
{
    unsigned long theRepetitions = mOptions.mRepeatCount > 1 ? mOptions.mRepeatCount : 1;
    uint32 theSeed = !mOptions.mfShuffle ? 0 : mOptions.mSeed != 0 ? mOptions.mSeed : DrawSeed();
    // The menus of cases run the cases the selection takes.
    qzTestCase::SetFilter(RunsCaseOf, this);
    // A shuffled repetition runs a copy of the selection, in its own order.
    qzTestRunEntry* theOrder = theSeed != 0 ? mSelected + mSelectedCount + 1 : mSelected;
    // Each repetition's seed is the one after the last: 4294967295 is
    // followed by 1, so each stays a value -seed takes.
    uint32 theRepetitionSeed = theSeed;
    for (unsigned long theRepetition = 1; theRepetition <= theRepetitions;
         ++theRepetition, theRepetitionSeed = theRepetitionSeed == 0xFFFFFFFFu ? 1 : theRepetitionSeed + 1)
    {
        if (theSeed != 0)
        {
            memcpy(theOrder, mSelected, static_cast<size_t>(mSelectedCount) * sizeof *theOrder);
            Shuffle(theOrder, mSelectedCount, theRepetitionSeed);
        }
        for (int i = 0; i < mSelectedCount; ++i)
        {
            // The outputs file the units that end meanwhile under the menu's
            // title, "Title (repetition 2 of 3)" in a repeated run.
            qzTestMenuDisplay* theMenu = theOrder[i].mMenu;
            const char* theShown = ShownTitle(theMenu);
            char* theTitle = NULL;
            if (theRepetitions > 1)
                theTitle = qz_mnprintf(kqzRunRepetitionTitle, theShown, theRepetition, theRepetitions);
            if (theTitle != NULL)
                theShown = theTitle;
            qzTestUnitManager::MenuStart(theShown);
            // The first menu of a repetition says its lines once it has
            // started, so that a report files them with that menu.
            if (i == 0 && theSeed != 0 && theRepetition == 1)
                Announce(kqzRunSeedLine, static_cast<unsigned long>(theSeed));
            // Without a seed the line's format leaves the seed out.
            if (i == 0 && theRepetitions > 1)
                Announce(theSeed != 0 ? kqzRunRepetitionSeedLine : kqzRunRepetitionLine, theRepetition, theRepetitions,
                    static_cast<unsigned long>(theRepetitionSeed));
            aRunMenu(theMenu);
            qzTestUnitManager::MenuEnd(theShown);
            free(theTitle);
        }
    }
    qzTestCase::SetFilter(NULL, NULL);
}
