// qzTestOptions.h - a test program's command-line options: what they ask of
// MainMenu, how they are read, and the usage text that lists them.
// Each option is a whole argument, compared exactly (case counting).
#ifndef QZTESTOPTIONS_H
#define QZTESTOPTIONS_H

#include <qz/qzExport.h>
#include <qz/qzTypes.h>

// MainMenu's result when its command line is refused: nothing has run.
static const int kqzTestOptions_UsageExitValue = 2;

// What a test program's command line asks for; everything off by default.
class QZ_API qzTestOptions
{
public:
    bool mfAutomatedTest; // "-auto": every menu's tests, nothing drawn or read
    bool mfOutputHTML;    // "-html": the results go to ./UnitTestResults.html
    bool mfHelp;          // "-help", "--help" or "-h": the usage, nothing runs
    const char* mJUnitPath;    // "-junit FILE": the JUnit report's path, borrowed from argv, or null
    const char* mJUnitStrictPath; // "-junit-strict FILE": a JUnit report in the strict form, as mJUnitPath
    bool mfList;               // "-list": the menus' titles are printed, nothing runs
    bool mfListTests;          // "-list-tests" (sets mfList too): each title behind a fixed mark
    const char** mRunPatterns; // owned (free): the "-run PATTERN" texts, borrowed from argv, in order
    int mRunPatternCount;      // patterns in mRunPatterns; 0 runs every menu
    uint32 mTimeoutSeconds; // "-timeout SECONDS" (1 to 65535): an unattended run ends when a unit hangs; 0: none
    uint32 mRepeatCount;    // "-repeat N" (1 or more): the selected menus run N times; 0: not given, once
    bool mfShuffle;         // "-shuffle", or "-seed": the menus run in a random order
    uint32 mSeed;           // "-seed S" (1 or more): the order's seed; 0: none given, one is drawn
    bool mfShowValues;      // "-values": a failed EQ or NEQ shows both values
    bool mfOneProcess;      // "-one-process": an unattended run stays in this process, unsupervised
    bool mfNoLeakChecks;    // "-noleaks": the leak checks component, when loaded, checks no unit

    qzTestOptions();
    ~qzTestOptions();

    // Returns true when every argument after the program's name that begins
    // with '-' is an option (the others are ignored), each with a value it
    // takes when it needs one; false, after one line on standard error naming
    // the first argument refused and why, and the usage there. A value spelled
    // as an option is refused (the value was left out); -junit and -timeout
    // are taken once, -run as often as given, an option without a value
    // given twice counts once.
    bool Parse(int anArgc, char** anArgv);
    // Prints the usage of the program named aProgram (a path: its last part
    // is shown) on standard output or, with afOnError, on standard error.
    static void PrintUsage(const char* aProgram, bool afOnError);
    // Returns the name a program's path aProgram (may be null) is shown by:
    // its last part, or a stand-in when it has none.
    static const char* ProgramName(const char* aProgram);

private:
    QZ_LOCAL qzTestOptions(const qzTestOptions&);
    QZ_LOCAL qzTestOptions& operator=(const qzTestOptions&);
};

#endif
