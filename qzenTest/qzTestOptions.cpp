// qzTestOptions.cpp - reads a test program's options from its command line
// and prints their usage. One table lists every option: the parser, the
// usage line and the explanations all come from it.
#include <qzenTest/qzTestOptions.h>

#include <string.h>

#include <qz/qzConsole.h>
#include <qz/qzTools.h>

#include "qzTestUnitEvents.h"

// Usage and refusal texts, byte for byte.
static const char kqzOptionsUsageHead[] = "usage: %s";
static const char kqzOptionsUsageItem[] = " [%s%s%s]";
static const char kqzOptionsUsageLine[] = "  %s%s%s%*s  %s\n";
static const char kqzOptionsUsageTail[] =
    "Arguments that do not begin with '-' are ignored. A refused command line runs nothing and exits with %d.\n";
static const char kqzOptionsUnknown[] = "%s: unknown option '%s'\n";
static const char kqzOptionsNoValue[] = "%s: option '%s' needs a %s after it\n";
static const char kqzOptionsValueIsOption[] = "%s: option '%s' needs a %s after it, not the option '%s'\n";
static const char kqzOptionsRefused[] = "%s: option '%s' cannot take '%s': %s\n";
// Why a value is refused, said after it.
static const char kqzOptionsOnce[] = "the option may be given once only";
static const char kqzOptionsEmptyFile[] = "FILE may not be empty";
static const char kqzOptionsDashFile[] = "FILE may not begin with '-' (write ./ before such a name)";
static const char kqzOptionsSeconds[] = "SECONDS is a whole number from 1 to 65535";
static const char kqzOptionsRepeatCount[] = "N is a whole number from 1 to 4294967295";
static const char kqzOptionsSeedValue[] = "S is a whole number from 1 to 4294967295";
static const char kqzOptionsNoMemory[] = "out of memory";
static const char kqzOptionsNewLine[] = "\n";
static const char kqzOptionsDefaultProgram[] = "test-program";

// Each TakeX sets what one option asks for; aValue is the argument after
// it, for an option that takes one (else null). Returns null when taken;
// else why aValue is refused, and nothing is set.

static const char* TakeAuto(qzTestOptions* anOptions, const char*)
{
    anOptions->mfAutomatedTest = true;
    return NULL;
}

static const char* TakeHTML(qzTestOptions* anOptions, const char*)
{
    anOptions->mfOutputHTML = true;
    return NULL;
}

// Takes a whole number from 1 to aMost into *aField, once; aWhy says the
// range.
static const char* TakeNumber(uint32* aField, const char* aValue, uint32 aMost, const char* aWhy)
{
    if (*aField != 0)
        return kqzOptionsOnce;
    uint32 theNumber = 0;
    if (qzConvert_strtouint32(aValue, &theNumber) < 0 || theNumber == 0 || theNumber > aMost)
        return aWhy;
    *aField = theNumber;
    return NULL;
}

static const char* TakeTimeout(qzTestOptions* anOptions, const char* aValue)
{
    return TakeNumber(&anOptions->mTimeoutSeconds, aValue, 65535, kqzOptionsSeconds);
}

static const char* TakeRepeat(qzTestOptions* anOptions, const char* aValue)
{
    return TakeNumber(&anOptions->mRepeatCount, aValue, 0xffffffffu, kqzOptionsRepeatCount);
}

static const char* TakeShuffle(qzTestOptions* anOptions, const char*)
{
    anOptions->mfShuffle = true;
    return NULL;
}

// Takes a seed, once; it implies -shuffle.
static const char* TakeSeed(qzTestOptions* anOptions, const char* aValue)
{
    const char* theWhy = TakeNumber(&anOptions->mSeed, aValue, 0xffffffffu, kqzOptionsSeedValue);
    if (theWhy == NULL)
        anOptions->mfShuffle = true;
    return theWhy;
}

static const char* TakeValues(qzTestOptions* anOptions, const char*)
{
    anOptions->mfShowValues = true;
    return NULL;
}

static const char* TakeOneProcess(qzTestOptions* anOptions, const char*)
{
    anOptions->mfOneProcess = true;
    return NULL;
}

static const char* TakeNoLeaks(qzTestOptions* anOptions, const char*)
{
    anOptions->mfNoLeakChecks = true;
    return NULL;
}

static const char* TakeHelp(qzTestOptions* anOptions, const char*)
{
    anOptions->mfHelp = true;
    return NULL;
}

// Takes a path into *aPath, once; one that begins with '-' is refused, as
// it is most likely the next option with the path left out. Kept out of
// line: both report options share one copy.
static const char* QZ_OUT_OF_LINE TakePath(const char** aPath, const char* aValue)
{
    if (*aPath != NULL)
        return kqzOptionsOnce;
    if (aValue[0] == '\0')
        return kqzOptionsEmptyFile;
    if (aValue[0] == '-')
        return kqzOptionsDashFile;
    *aPath = aValue;
    return NULL;
}

static const char* TakeJUnit(qzTestOptions* anOptions, const char* aValue)
{
    return TakePath(&anOptions->mJUnitPath, aValue);
}

static const char* TakeJUnitStrict(qzTestOptions* anOptions, const char* aValue)
{
    return TakePath(&anOptions->mJUnitStrictPath, aValue);
}

static const char* TakeList(qzTestOptions* anOptions, const char*)
{
    anOptions->mfList = true;
    return NULL;
}

static const char* TakeListTests(qzTestOptions* anOptions, const char*)
{
    anOptions->mfList = true;
    anOptions->mfListTests = true;
    return NULL;
}

// Adds a pattern. One that begins with '-' is taken, as a title may begin
// so; the parser refuses one spelled as an option.
static const char* TakeRun(qzTestOptions* anOptions, const char* aValue)
{
    size_t theCount = static_cast<size_t>(anOptions->mRunPatternCount);
    const char** thePatterns = static_cast<const char**>(qzMalloc((theCount + 1) * sizeof(const char*)));
    if (thePatterns == NULL)
        return kqzOptionsNoMemory;
    if (theCount > 0)
        memcpy(thePatterns, anOptions->mRunPatterns, theCount * sizeof(const char*));
    thePatterns[theCount] = aValue;
    free(anOptions->mRunPatterns);
    anOptions->mRunPatterns = thePatterns;
    ++anOptions->mRunPatternCount;
    return NULL;
}

// Every option, in the order of the usage: X(id, name, value name, what it
// sets, help), with "" for no value name and for another spelling.
#define QZ_OPTION_ROWS(X) \
    X(Auto, "-auto", "", TakeAuto, \
        "run every menu's tests unattended, asking nothing; the exit value is the failure count (at most 255)") \
    X(Html, "-html", "", TakeHTML, "write the results to ./UnitTestResults.html instead of the console") \
    X(Junit, "-junit", "FILE", TakeJUnit, "also write the results to FILE as a JUnit XML report, for CI servers") \
    X(JunitStrict, "-junit-strict", "FILE", TakeJUnitStrict, \
        "write FILE as -junit does, in the strict form the Jenkins xUnit plugin's schema (junit-10.xsd) takes") \
    X(List, "-list", "", TakeList, \
        "print the title of every menu (of those -run selects), one a line, and run nothing") \
    X(ListTests, "-list-tests", "", TakeListTests, \
        "as -list, each title behind 'qzentest-menu: ', for qzentest_discover_tests to tell the menus from other output") \
    X(Run, "-run", "PATTERN", TakeRun, \
        "run only the menus PATTERN selects: its exact title, else titles it matches with * and ?, case ignored; " \
        "repeatable; implies -auto") \
    X(Timeout, "-timeout", "SECONDS", TakeTimeout, \
        "unattended runs: a unit that runs SECONDS with no unit starting or ending inside it ends the run like a crash") \
    X(Repeat, "-repeat", "N", TakeRepeat, \
        "run the selected menus N times, each repetition announced; the exit value counts every failure; implies -auto") \
    X(Shuffle, "-shuffle", "", TakeShuffle, \
        "run the selected menus in a random order, the seed said in the first line; implies -auto") \
    X(Seed, "-seed", "S", TakeSeed, "the order -shuffle takes from seed S (1 to 4294967295); implies -shuffle") \
    X(Values, "-values", "", TakeValues, \
        "a failed EQ or NEQ check shows both values after its text, as the orderings do") \
    X(OneProcess, "-one-process", "", TakeOneProcess, \
        "unattended runs: run the tests in this process, not in a supervised child (for a debugger; " \
        "also QZ_ONE_PROCESS=1)") \
    X(Noleaks, "-noleaks", "", TakeNoLeaks, \
        "with the leak checks (libqzenTestLeaks) loaded: check no unit for leaks") \
    X(Help, "-help", "", TakeHelp, "show this help and run nothing (also -h and --help)") \
    X(DashHelp, "--help", "", TakeHelp, "") \
    X(H, "-h", "", TakeHelp, "")

// The texts of every option, row after row, each row its name, value name
// and help, each ended by a NUL; an empty name ends the table. The rows are
// walked with NextText, so no table of pointers needs relocating.
static const char kqzOptionTexts[] =
#define QZ_OPTION_TEXTS(anId, aName, aValueName, aTake, aHelp) aName "\0" aValueName "\0" aHelp "\0"
    QZ_OPTION_ROWS(QZ_OPTION_TEXTS)
#undef QZ_OPTION_TEXTS
    "";

// The rows' places in the table.
enum kqzOptionRow
{
#define QZ_OPTION_PLACE(anId, aName, aValueName, aTake, aHelp) kqzOptionRow_##anId,
    QZ_OPTION_ROWS(QZ_OPTION_PLACE)
#undef QZ_OPTION_PLACE
    kqzOptionRow_End
};

// Sets what the option of the row at aPlace asks for, as its function does.
static const char* TakeOption(int aPlace, qzTestOptions* anOptions, const char* aValue)
{
    switch (aPlace)
    {
#define QZ_OPTION_TAKE(anId, aName, aValueName, aTake, aHelp) \
    case kqzOptionRow_##anId: \
        return aTake(anOptions, aValue);
        QZ_OPTION_ROWS(QZ_OPTION_TAKE)
#undef QZ_OPTION_TAKE
    }
    return NULL;
}

// Returns the text after aText in kqzOptionTexts.
static const char* NextText(const char* aText)
{
    return aText + strlen(aText) + 1;
}

// Returns the place of anArgument's row, with *aValueName its value name;
// -1 when no option is written so.
static int FindOption(const char* anArgument, const char** aValueName)
{
    int thePlace = 0;
    for (const char* theName = kqzOptionTexts; theName[0] != '\0'; theName = NextText(NextText(NextText(theName))))
    {
        if (strcmp(theName, anArgument) == 0)
        {
            *aValueName = NextText(theName);
            return thePlace;
        }
        ++thePlace;
    }
    return -1;
}

const char* qzTestOptions::ProgramName(const char* aProgram)
{
    if (aProgram == NULL || aProgram[0] == '\0')
        return kqzOptionsDefaultProgram;
    const char* theSlash = strrchr(aProgram, '/');
    return theSlash != NULL && theSlash[1] != '\0' ? theSlash + 1 : aProgram;
}

qzTestOptions::qzTestOptions()
    : mfAutomatedTest(false), mfOutputHTML(false), mfHelp(false), mJUnitPath(NULL), mJUnitStrictPath(NULL),
      mfList(false), mfListTests(false), mRunPatterns(NULL), mRunPatternCount(0), mTimeoutSeconds(0),
      mRepeatCount(0), mfShuffle(false), mSeed(0), mfShowValues(false), mfOneProcess(false), mfNoLeakChecks(false)
{
}

qzTestOptions::~qzTestOptions()
{
    free(mRunPatterns);
}

bool qzTestOptions::Parse(int anArgc, char** anArgv)
{
    const char* theProgram = anArgc > 0 && anArgv != NULL ? anArgv[0] : NULL;
    for (int i = 1; i < anArgc; ++i)
    {
        const char* theArgument = anArgv[i];
        if (theArgument == NULL || theArgument[0] != '-')
            continue;
        const char* theValueName = "";
        int thePlace = FindOption(theArgument, &theValueName);
        const char* theValue = NULL;
        if (theValueName[0] != '\0')
            theValue = i + 1 < anArgc ? anArgv[++i] : NULL;
        // One refusal line: each format takes the arguments it names.
        const char* theFormat = kqzOptionsRefused;
        const char* theWhy = NULL;
        const char* theOther = "";
        if (thePlace < 0)
            theFormat = kqzOptionsUnknown;
        else if (theValueName[0] != '\0' && theValue == NULL)
            theFormat = kqzOptionsNoValue;
        // An option where a value belongs means that the value was left out.
        else if (theValue != NULL && FindOption(theValue, &theOther) >= 0)
            theFormat = kqzOptionsValueIsOption;
        else if ((theWhy = TakeOption(thePlace, this, theValue)) == NULL)
            continue;
        if (theWhy != NULL)
            theValueName = theValue != NULL ? theValue : "";
        qzConsole_ErrorPrintf(theFormat, ProgramName(theProgram), theArgument, theValueName,
            theWhy != NULL ? theWhy : theValue);
        PrintUsage(theProgram, true);
        return false;
    }
    return true;
}

void qzTestOptions::PrintUsage(const char* aProgram, bool afOnError)
{
    void (*thePrint)(const char*, ...) = afOnError ? qzConsole_ErrorPrintf : qzConsole_Printf;
    thePrint(kqzOptionsUsageHead, ProgramName(aProgram));
    // The first pass lists the options after the program's name, the second
    // explains them, one a line, their help in a column as wide as the
    // widest name and value.
    int theWidth = 0;
    for (int thePass = 0; thePass < 2; ++thePass)
    {
        const char* theNext;
        for (const char* theName = kqzOptionTexts; theName[0] != '\0'; theName = theNext)
        {
            const char* theValueName = NextText(theName);
            const char* theHelp = NextText(theValueName);
            theNext = NextText(theHelp);
            if (theHelp[0] == '\0')
                continue;
            int theLength = static_cast<int>(theHelp - theName) - 1;
            if (theValueName[0] == '\0')
                --theLength;
            if (theLength > theWidth)
                theWidth = theLength;
            thePrint(thePass == 0 ? kqzOptionsUsageItem : kqzOptionsUsageLine, theName,
                theValueName[0] != '\0' ? " " : "", theValueName, theWidth - theLength, "", theHelp);
        }
        thePrint(thePass == 0 ? kqzOptionsNewLine : kqzOptionsUsageTail, kqzTestOptions_UsageExitValue);
    }
}
