// qzTestOptions.cpp - reads a test program's options from its command line
// and prints their usage. One table lists every option: the parser, the
// usage line and the explanations all come from it.
#include <qzenTest/qzTestOptions.h>

#include <string.h>

#include <qz/qzConsole.h>
#include <qz/qzTools.h>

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

// Sets what one option asks for; aValue is the argument after it, for an
// option that takes one (else null). Returns null when taken; else why
// aValue is refused, and nothing is set.
typedef const char* (*qzTestOptionFunc)(qzTestOptions* anOptions, const char* aValue);

// One option. The table ends with a row whose name is null. A row without
// help is another spelling of the row before it and is not listed.
struct qzTestOptionRow
{
    const char* mName;      // the whole argument
    const char* mValueName; // the value that follows it in the usage, or null for none
    qzTestOptionFunc mTake; // what it sets
    const char* mHelp;      // one line of explanation, or null for another spelling
};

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

// Takes a whole number of seconds from 1 to 65535, once.
static const char* TakeTimeout(qzTestOptions* anOptions, const char* aValue)
{
    if (anOptions->mTimeoutSeconds != 0)
        return kqzOptionsOnce;
    uint16 theSeconds = 0;
    if (qzConvert_strtouint16(aValue, &theSeconds) < 0 || theSeconds == 0)
        return kqzOptionsSeconds;
    anOptions->mTimeoutSeconds = theSeconds;
    return NULL;
}

// Takes a whole number from 1 to 4294967295.
static bool TakeCount(const char* aValue, uint32* aCount)
{
    uint32 theCount = 0;
    if (qzConvert_strtouint32(aValue, &theCount) < 0 || theCount == 0)
        return false;
    *aCount = theCount;
    return true;
}

// Takes a repetition count, once.
static const char* TakeRepeat(qzTestOptions* anOptions, const char* aValue)
{
    if (anOptions->mRepeatCount != 0)
        return kqzOptionsOnce;
    return TakeCount(aValue, &anOptions->mRepeatCount) ? NULL : kqzOptionsRepeatCount;
}

static const char* TakeShuffle(qzTestOptions* anOptions, const char*)
{
    anOptions->mfShuffle = true;
    return NULL;
}

// Takes a seed, once; it implies -shuffle.
static const char* TakeSeed(qzTestOptions* anOptions, const char* aValue)
{
    if (anOptions->mSeed != 0)
        return kqzOptionsOnce;
    if (!TakeCount(aValue, &anOptions->mSeed))
        return kqzOptionsSeedValue;
    anOptions->mfShuffle = true;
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
// it is most likely the next option with the path left out.
static const char* TakePath(const char** aPath, const char* aValue)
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
    qzSafeFree(anOptions->mRunPatterns);
    anOptions->mRunPatterns = thePatterns;
    ++anOptions->mRunPatternCount;
    return NULL;
}

static const qzTestOptionRow kqzOptionRows[] = {
    {"-auto", NULL, TakeAuto,
     "run every menu's tests unattended, asking nothing; the exit value is the failure count (at most 255)"},
    {"-html", NULL, TakeHTML, "write the results to ./UnitTestResults.html instead of the console"},
    {"-junit", "FILE", TakeJUnit, "also write the results to FILE as a JUnit XML report, for CI servers"},
    {"-junit-strict", "FILE", TakeJUnitStrict,
     "write FILE as -junit does, in the strict form the Jenkins xUnit plugin's schema (junit-10.xsd) takes"},
    {"-list", NULL, TakeList, "print the title of every menu (of those -run selects), one a line, and run nothing"},
    {"-list-tests", NULL, TakeListTests,
     "as -list, each title behind 'qzentest-menu: ', for qzentest_discover_tests to tell the menus from other output"},
    {"-run", "PATTERN", TakeRun,
     "run only the menus PATTERN selects: its exact title, else titles it matches with * and ?, case ignored; "
     "repeatable; implies -auto"},
    {"-timeout", "SECONDS", TakeTimeout,
     "unattended runs: a unit that runs SECONDS with no unit starting or ending inside it ends the run like a crash"},
    {"-repeat", "N", TakeRepeat,
     "run the selected menus N times, each repetition announced; the exit value counts every failure; implies -auto"},
    {"-shuffle", NULL, TakeShuffle,
     "run the selected menus in a random order, the seed said in the first line; implies -auto"},
    {"-seed", "S", TakeSeed, "the order -shuffle takes from seed S (1 to 4294967295); implies -shuffle"},
    {"-noleaks", NULL, TakeNoLeaks, "with the leak checks (libqzenTestLeaks) loaded: check no unit for leaks"},
    {"-help", NULL, TakeHelp, "show this help and run nothing (also -h and --help)"},
    {"--help", NULL, TakeHelp, NULL},
    {"-h", NULL, TakeHelp, NULL},
    {NULL, NULL, NULL, NULL}};

// Returns the row of anArgument, or null when no option is written so.
static const qzTestOptionRow* FindOption(const char* anArgument)
{
    for (const qzTestOptionRow* theRow = kqzOptionRows; theRow->mName != NULL; ++theRow)
        if (strcmp(theRow->mName, anArgument) == 0)
            return theRow;
    return NULL;
}

const char* qzTestOptions::ProgramName(const char* aProgram)
{
    if (aProgram == NULL || aProgram[0] == '\0')
        return kqzOptionsDefaultProgram;
    const char* theSlash = strrchr(aProgram, '/');
    return theSlash != NULL && theSlash[1] != '\0' ? theSlash + 1 : aProgram;
}

// Returns the width of an option's name and value in the usage.
static int UsageNameLength(const qzTestOptionRow* aRow)
{
    size_t theLength = strlen(aRow->mName);
    if (aRow->mValueName != NULL)
        theLength += 1 + strlen(aRow->mValueName);
    return static_cast<int>(theLength);
}

qzTestOptions::qzTestOptions()
    : mfAutomatedTest(false), mfOutputHTML(false), mfHelp(false), mJUnitPath(NULL), mJUnitStrictPath(NULL),
      mfList(false), mfListTests(false), mRunPatterns(NULL), mRunPatternCount(0), mTimeoutSeconds(0),
      mRepeatCount(0), mfShuffle(false), mSeed(0), mfNoLeakChecks(false)
{
}

qzTestOptions::~qzTestOptions()
{
    qzSafeFree(mRunPatterns);
}

bool qzTestOptions::Parse(int anArgc, char** anArgv)
{
    const char* theProgram = anArgc > 0 && anArgv != NULL ? anArgv[0] : NULL;
    for (int i = 1; i < anArgc; ++i)
    {
        const char* theArgument = anArgv[i];
        if (theArgument == NULL || theArgument[0] != '-')
            continue;
        const qzTestOptionRow* theRow = FindOption(theArgument);
        const char* theValue = NULL;
        if (theRow != NULL && theRow->mValueName != NULL)
            theValue = i + 1 < anArgc ? anArgv[++i] : NULL;
        const char* theWhy = NULL;
        if (theRow == NULL)
            qzConsole_ErrorPrintf(kqzOptionsUnknown, ProgramName(theProgram), theArgument);
        else if (theRow->mValueName != NULL && theValue == NULL)
            qzConsole_ErrorPrintf(kqzOptionsNoValue, ProgramName(theProgram), theArgument, theRow->mValueName);
        // An option where a value belongs means that the value was left out.
        else if (theValue != NULL && FindOption(theValue) != NULL)
            qzConsole_ErrorPrintf(kqzOptionsValueIsOption, ProgramName(theProgram), theArgument, theRow->mValueName,
                theValue);
        else if ((theWhy = theRow->mTake(this, theValue)) != NULL)
            qzConsole_ErrorPrintf(kqzOptionsRefused, ProgramName(theProgram), theArgument,
                theValue != NULL ? theValue : "", theWhy);
        else
            continue;
        PrintUsage(theProgram, true);
        return false;
    }
    return true;
}

void qzTestOptions::PrintUsage(const char* aProgram, bool afOnError)
{
    void (*thePrint)(const char*, ...) = afOnError ? qzConsole_ErrorPrintf : qzConsole_Printf;
    thePrint(kqzOptionsUsageHead, ProgramName(aProgram));
    int theWidth = 0;
    for (const qzTestOptionRow* theRow = kqzOptionRows; theRow->mName != NULL; ++theRow)
    {
        if (theRow->mHelp == NULL)
            continue;
        thePrint(kqzOptionsUsageItem, theRow->mName, theRow->mValueName != NULL ? " " : "",
            theRow->mValueName != NULL ? theRow->mValueName : "");
        if (UsageNameLength(theRow) > theWidth)
            theWidth = UsageNameLength(theRow);
    }
    thePrint(kqzOptionsNewLine);
    for (const qzTestOptionRow* theRow = kqzOptionRows; theRow->mName != NULL; ++theRow)
    {
        if (theRow->mHelp == NULL)
            continue;
        thePrint(kqzOptionsUsageLine, theRow->mName, theRow->mValueName != NULL ? " " : "",
            theRow->mValueName != NULL ? theRow->mValueName : "", theWidth - UsageNameLength(theRow), "",
            theRow->mHelp);
    }
    thePrint(kqzOptionsUsageTail, kqzTestOptions_UsageExitValue);
}
