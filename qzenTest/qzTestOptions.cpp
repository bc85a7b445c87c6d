// qzTestOptions.cpp - reads a test program's options from its command line
// and prints their usage. One table lists every option: the parser, the
// usage line and the explanations all come from it.
#include <qzenTest/qzTestOptions.h>

#include <stddef.h>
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

// One option; its texts are offsets into kqzOptionTexts (OptionText) and
// what it sets is found by its place in the table (TakeOption), so the
// table holds no pointers that the loader must relocate. The table ends
// with a row whose name is empty. A row without help is another spelling
// of the row before it and is not listed.
struct qzTestOptionRow
{
    uint16 mName;      // the whole argument
    uint16 mValueName; // the value that follows it in the usage, empty for none
    uint16 mHelp;      // one line of explanation, empty for another spelling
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

// The texts of every option, each in a member of its own.
struct qzTestOptionTexts
{
#define QZ_OPTION_TEXTS(anId, aName, aValueName, aTake, aHelp) \
    char mName##anId[sizeof aName]; \
    char mValue##anId[sizeof aValueName]; \
    char mHelp##anId[sizeof aHelp];
    QZ_OPTION_ROWS(QZ_OPTION_TEXTS)
#undef QZ_OPTION_TEXTS
    char mEnd[1]; // the end row's texts
};
static const qzTestOptionTexts kqzOptionTexts = {
#define QZ_OPTION_TEXTS(anId, aName, aValueName, aTake, aHelp) aName, aValueName, aHelp,
    QZ_OPTION_ROWS(QZ_OPTION_TEXTS)
#undef QZ_OPTION_TEXTS
    ""};

// The rows' places in the table.
enum kqzOptionRow
{
#define QZ_OPTION_PLACE(anId, aName, aValueName, aTake, aHelp) kqzOptionRow_##anId,
    QZ_OPTION_ROWS(QZ_OPTION_PLACE)
#undef QZ_OPTION_PLACE
    kqzOptionRow_End
};

static const qzTestOptionRow kqzOptionRows[] = {
#define QZ_OPTION_ROW(anId, aName, aValueName, aTake, aHelp) \
    {offsetof(qzTestOptionTexts, mName##anId), offsetof(qzTestOptionTexts, mValue##anId), \
        offsetof(qzTestOptionTexts, mHelp##anId)},
    QZ_OPTION_ROWS(QZ_OPTION_ROW)
#undef QZ_OPTION_ROW
    {offsetof(qzTestOptionTexts, mEnd), offsetof(qzTestOptionTexts, mEnd), offsetof(qzTestOptionTexts, mEnd)}};

// Sets what the option of aRow asks for, as its function does.
static const char* TakeOption(const qzTestOptionRow* aRow, qzTestOptions* anOptions, const char* aValue)
{
    switch (aRow - kqzOptionRows)
    {
#define QZ_OPTION_TAKE(anId, aName, aValueName, aTake, aHelp) \
    case kqzOptionRow_##anId: \
        return aTake(anOptions, aValue);
        QZ_OPTION_ROWS(QZ_OPTION_TAKE)
#undef QZ_OPTION_TAKE
    }
    return NULL;
}

// Returns the text at anOffset of kqzOptionTexts.
static const char* OptionText(uint16 anOffset)
{
    return reinterpret_cast<const char*>(&kqzOptionTexts) + anOffset;
}

// Returns the row of anArgument, or null when no option is written so.
static const qzTestOptionRow* FindOption(const char* anArgument)
{
    for (const qzTestOptionRow* theRow = kqzOptionRows; OptionText(theRow->mName)[0] != '\0'; ++theRow)
        if (strcmp(OptionText(theRow->mName), anArgument) == 0)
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
    size_t theLength = strlen(OptionText(aRow->mName));
    const char* theValueName = OptionText(aRow->mValueName);
    if (theValueName[0] != '\0')
        theLength += 1 + strlen(theValueName);
    return static_cast<int>(theLength);
}

qzTestOptions::qzTestOptions()
    : mfAutomatedTest(false), mfOutputHTML(false), mfHelp(false), mJUnitPath(NULL), mJUnitStrictPath(NULL),
      mfList(false), mfListTests(false), mRunPatterns(NULL), mRunPatternCount(0), mTimeoutSeconds(0),
      mRepeatCount(0), mfShuffle(false), mSeed(0), mfShowValues(false), mfOneProcess(false), mfNoLeakChecks(false)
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
        const char* theValueName = theRow != NULL ? OptionText(theRow->mValueName) : "";
        const char* theValue = NULL;
        if (theValueName[0] != '\0')
            theValue = i + 1 < anArgc ? anArgv[++i] : NULL;
        const char* theWhy = NULL;
        if (theRow == NULL)
            qzConsole_ErrorPrintf(kqzOptionsUnknown, ProgramName(theProgram), theArgument);
        else if (theValueName[0] != '\0' && theValue == NULL)
            qzConsole_ErrorPrintf(kqzOptionsNoValue, ProgramName(theProgram), theArgument, theValueName);
        // An option where a value belongs means that the value was left out.
        else if (theValue != NULL && FindOption(theValue) != NULL)
            qzConsole_ErrorPrintf(kqzOptionsValueIsOption, ProgramName(theProgram), theArgument, theValueName,
                theValue);
        else if ((theWhy = TakeOption(theRow, this, theValue)) != NULL)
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
    for (const qzTestOptionRow* theRow = kqzOptionRows; OptionText(theRow->mName)[0] != '\0'; ++theRow)
    {
        const char* theValueName = OptionText(theRow->mValueName);
        if (OptionText(theRow->mHelp)[0] == '\0')
            continue;
        thePrint(kqzOptionsUsageItem, OptionText(theRow->mName), theValueName[0] != '\0' ? " " : "", theValueName);
        if (UsageNameLength(theRow) > theWidth)
            theWidth = UsageNameLength(theRow);
    }
    thePrint(kqzOptionsNewLine);
    for (const qzTestOptionRow* theRow = kqzOptionRows; OptionText(theRow->mName)[0] != '\0'; ++theRow)
    {
        const char* theValueName = OptionText(theRow->mValueName);
        const char* theHelp = OptionText(theRow->mHelp);
        if (theHelp[0] == '\0')
            continue;
        thePrint(kqzOptionsUsageLine, OptionText(theRow->mName), theValueName[0] != '\0' ? " " : "", theValueName,
            theWidth - UsageNameLength(theRow), "", theHelp);
    }
    thePrint(kqzOptionsUsageTail, kqzTestOptions_UsageExitValue);
}
