// qzTestOptionsTest.cpp - what each command line sets, and which ones are
// refused; MainMenu's handling of both is run for real in qzTestMenuTest.
#include <qzenTest/qzTestOptions.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One row for the options that take no value. Parse puts the program's name in front of mArgs, and
// the three flags are compared only when the row is accepted.
struct ParseCase
{
    std::vector<std::string> mArgs; // after the program's name
    // False ends the row's check at the return value, so the flags after it promise nothing about
    // what a refused Parse leaves in the options.
    bool mfAccepted;
    bool mfAuto;
    bool mfHTML;
    bool mfHelp;
};

// Options are whole arguments, compared exactly; other words are ignored.
const ParseCase kParseCases[] = {
    {{}, true, false, false, false},
    {{"-auto", "-html"}, true, true, true, false},
    {{"-html", "-auto", "-auto"}, true, true, true, false},
    {{"other", "-auto", "42"}, true, true, false, false},
    {{"auto", "x-html", ""}, true, false, false, false},
    {{"-help"}, true, false, false, true},
    {{"--help"}, true, false, false, true},
    {{"-h", "-auto"}, true, true, false, true},
    {{"--auto"}, false, false, false, false},
    {{"-AUTO"}, false, false, false, false},
    {{"-auto=1"}, false, false, false, false},
    {{"-auto "}, false, false, false, false},
    {{"-Html"}, false, false, false, false},
    {{"-"}, false, false, false, false},
    {{"-H"}, false, false, false, false},
};

// Returns what Parse answers for the program "prog" and anArgs; aName gets
// the arguments in brackets, for the failure messages. The options borrow
// their values from argv, so the texts stay alive until the next call.
bool Parse(const std::vector<std::string>& anArgs, qzTestOptions* anOptions, std::string* aName)
{
    // Static, so that the texts outlive the call for options that point into them. The next call
    // overwrites them, so a caller has to compare its options before it parses again.
    static std::vector<std::string> sArgs;
    sArgs = anArgs;
    // The insert moves the elements, so it has to come before any address is taken below.
    sArgs.insert(sArgs.begin(), "prog");
    std::vector<char*> theArgv;
    for (std::string& theArg : sArgs)
    {
        // An empty argument still has its closing null at index 0, so it reaches Parse as an empty
        // text and not as NULL.
        theArgv.push_back(&theArg[0]);
        // The size is read after the push, so it is 1 for "prog", which is left out. The arguments
        // -auto and "" give "[-auto][]": the brackets keep an empty argument or a trailing space
        // visible. The text is appended, so aName has to come in empty.
        if (theArgv.size() > 1)
            *aName += "[" + theArg + "]";
    }
    // The array has no closing NULL entry as main's argv has, so the count is the bound that Parse
    // has to keep. It is at least 1 here because of "prog".
    return anOptions->Parse(static_cast<int>(theArgv.size()), theArgv.data());
}

struct ValueCase
{
    std::vector<std::string> mArgs; // after the program's name
    bool mfAccepted;
    // An empty text can stand for an absent path because an empty path is refused, so no accepted
    // row could mean one.
    std::string mJUnitPath;           // "" for none
    bool mfList;
    // Order and repeats count: "a*", "B c", "a*" stays three patterns. A list with one empty
    // pattern also differs from an empty list.
    std::vector<std::string> mPatterns;
};

// Options with a value take the next argument unless it is an option; a
// missing or empty report path is refused; -run gathers its patterns in
// order, and takes one that begins with '-', as a title may.
const ValueCase kValueCases[] = {
    {{"-junit", "r.xml"}, true, "r.xml", false, {}},
    {{"-junit", "./-auto"}, true, "./-auto", false, {}},
    {{"-junit", "-auto"}, false, "", false, {}},
    {{"-junit"}, false, "", false, {}},
    {{"-junit", ""}, false, "", false, {}},
    {{"-list"}, true, "", true, {}},
    {{"-run", "a*", "-list", "-run", "B c", "-run", "a*"}, true, "", true, {"a*", "B c", "a*"}},
    {{"-run", ""}, true, "", false, {""}},
    {{"-run", "-5 dB", "-run", "-x"}, true, "", false, {"-5 dB", "-x"}},
    {{"-list", "-list"}, true, "", true, {}},
    {{"-list-tests"}, true, "", true, {}},
    {{"-run"}, false, "", false, {}},
    {{"-LIST"}, false, "", false, {}},
    {{"-run=x"}, false, "", false, {}},
};

// Each row gets new options and a new name, so nothing carries over from the row before. The
// checks are EXPECTs, so a row that fails does not hide the ones after it.
TEST(Options, OptionsWithAValueTakeTheNextArgument)
{
    for (const ValueCase& theCase : kValueCases)
    {
        std::string theName;
        qzTestOptions theOptions;
        EXPECT_EQ(Parse(theCase.mArgs, &theOptions, &theName), theCase.mfAccepted) << theName;
        if (!theCase.mfAccepted)
            continue;
        // The pointer is NULL when no -junit was given. It is turned into "" first, because a
        // std::string must not be compared with a null pointer.
        EXPECT_EQ(theOptions.mJUnitPath != NULL ? theOptions.mJUnitPath : "", theCase.mJUnitPath) << theName;
        EXPECT_EQ(theOptions.mfList, theCase.mfList) << theName;
        // Copying the patterns into strings makes the comparison go by text and not by address; a
        // count of 0 gives an empty vector.
        std::vector<std::string> thePatterns(theOptions.mRunPatterns, theOptions.mRunPatterns + theOptions.mRunPatternCount);
        EXPECT_EQ(thePatterns, theCase.mPatterns) << theName;
        EXPECT_FALSE(theOptions.mfAutomatedTest) << theName << ": -run implies -auto in MainMenu, not here";
    }
}

// -junit-strict takes its path as -junit does, beside it.
TEST(Options, TheStrictReportTakesItsOwnPath)
{
    // Both paths are given in each row, so a path that lands in the wrong option is noticed:
    // "-junit-strict s.xml" alone has to leave mJUnitPath unset.
    struct Row { std::vector<std::string> mArgs; bool mfAccepted; const char* mPath; const char* mStrictPath; };
    const Row kRows[] = {
        {{"-junit-strict", "s.xml"}, true, "", "s.xml"},
        {{"-junit-strict", "s.xml", "-junit", "r.xml"}, true, "r.xml", "s.xml"},
        {{"-junit-strict"}, false, "", ""},
        {{"-junit-strict", ""}, false, "", ""},
    };
    for (const Row& theRow : kRows)
    {
        std::string theName;
        qzTestOptions theOptions;
        EXPECT_EQ(Parse(theRow.mArgs, &theOptions, &theName), theRow.mfAccepted) << theName;
        if (!theRow.mfAccepted)
            continue;
        // EXPECT_STREQ compares characters; EXPECT_EQ on two char pointers would compare
        // addresses.
        EXPECT_STREQ(theOptions.mJUnitPath != NULL ? theOptions.mJUnitPath : "", theRow.mPath) << theName;
        EXPECT_STREQ(theOptions.mJUnitStrictPath != NULL ? theOptions.mJUnitStrictPath : "", theRow.mStrictPath)
            << theName;
    }
}

TEST(Options, EachCommandLineSetsWhatItNamesOrIsRefused)
{
    for (const ParseCase& theCase : kParseCases)
    {
        std::string theName;
        qzTestOptions theOptions;
        EXPECT_EQ(Parse(theCase.mArgs, &theOptions, &theName), theCase.mfAccepted) << theName;
        if (!theCase.mfAccepted)
            continue;
        // The flags are also compared where they should be off, so an option that sets too much
        // fails its row. The row "-h -auto" expects both help and auto: help does not end the
        // reading of the line.
        EXPECT_EQ(theOptions.mfAutomatedTest, theCase.mfAuto) << theName;
        EXPECT_EQ(theOptions.mfOutputHTML, theCase.mfHTML) << theName;
        EXPECT_EQ(theOptions.mfHelp, theCase.mfHelp) << theName;
    }
}

struct TimeoutCase
{
    std::vector<std::string> mArgs; // after the program's name
    bool mfAccepted;
    // In an accepted row 0 means that no -timeout was given. The value is free for that because 0
    // is refused as an argument.
    uint32 mSeconds; // when accepted
};

// -timeout takes the next argument, whole seconds from 1 to 65535.
const TimeoutCase kTimeoutCases[] = {
    {{}, true, 0},
    {{"-timeout", "1"}, true, 1},
    {{"-auto", "-timeout", "65535"}, true, 65535},
    {{"-timeout", "0"}, false, 0},
    {{"-timeout", "65536"}, false, 0},
    {{"-timeout", "5s"}, false, 0},
    {{"-timeout", ""}, false, 0},
    {{"-timeout", "-auto"}, false, 0},
    {{"-timeout"}, false, 0},
};

// The rows sit on both sides of each bound: 1 and 65535 are taken, 0 and 65536 are refused. "5s"
// is refused too, not read as 5.
TEST(Options, TimeoutTakesWholeSecondsFromOneTo65535)
{
    for (const TimeoutCase& theCase : kTimeoutCases)
    {
        std::string theName;
        qzTestOptions theOptions;
        EXPECT_EQ(Parse(theCase.mArgs, &theOptions, &theName), theCase.mfAccepted) << theName;
        if (theCase.mfAccepted)
        {
            EXPECT_EQ(theOptions.mTimeoutSeconds, theCase.mSeconds) << theName;
        }
    }
}

// This row type has no accepted flag, since each command line in its table has to be refused.
struct RefusalCase
{
    std::vector<std::string> mArgs; // after the program's name "prog"
    // The closing line end belongs to the text, because its size is also the place where the usage
    // is expected to start.
    std::string mLine;              // the first line on standard error
};

// A refused command line names the argument and why in one line, then the
// usage follows on standard error; nothing goes to standard output.
const RefusalCase kRefusalCases[] = {
    {{"-x"}, "prog: unknown option '-x'\n"},
    {{"-auto", "-junit"}, "prog: option '-junit' needs a FILE after it\n"},
    {{"-junit", "-auto"}, "prog: option '-junit' needs a FILE after it, not the option '-auto'\n"},
    {{"-junit", "-h", "r.xml"}, "prog: option '-junit' needs a FILE after it, not the option '-h'\n"},
    {{"-junit", "-r.xml"},
     "prog: option '-junit' cannot take '-r.xml': FILE may not begin with '-' (write ./ before such a name)\n"},
    {{"-junit", "-"},
     "prog: option '-junit' cannot take '-': FILE may not begin with '-' (write ./ before such a name)\n"},
    {{"-junit", ""}, "prog: option '-junit' cannot take '': FILE may not be empty\n"},
    {{"-junit", "a.xml", "-auto", "-junit", "b.xml"},
     "prog: option '-junit' cannot take 'b.xml': the option may be given once only\n"},
    {{"-junit", "a.xml", "-junit", "a.xml"},
     "prog: option '-junit' cannot take 'a.xml': the option may be given once only\n"},
    {{"-timeout"}, "prog: option '-timeout' needs a SECONDS after it\n"},
    {{"-timeout", "0"}, "prog: option '-timeout' cannot take '0': SECONDS is a whole number from 1 to 65535\n"},
    {{"-timeout", "65536"}, "prog: option '-timeout' cannot take '65536': SECONDS is a whole number from 1 to 65535\n"},
    {{"-timeout", "-5"}, "prog: option '-timeout' cannot take '-5': SECONDS is a whole number from 1 to 65535\n"},
    {{"-timeout", "-auto"}, "prog: option '-timeout' needs a SECONDS after it, not the option '-auto'\n"},
    {{"-timeout", "3", "-timeout", "7"},
     "prog: option '-timeout' cannot take '7': the option may be given once only\n"},
    {{"-run"}, "prog: option '-run' needs a PATTERN after it\n"},
    {{"-run", "--help"}, "prog: option '-run' needs a PATTERN after it, not the option '--help'\n"},
    {{"-run", "a", "-run", "-list"}, "prog: option '-run' needs a PATTERN after it, not the option '-list'\n"},
    {{"-repeat", "0"}, "prog: option '-repeat' cannot take '0': N is a whole number from 1 to 4294967295\n"},
    {{"-repeat", "2", "-repeat", "3"}, "prog: option '-repeat' cannot take '3': the option may be given once only\n"},
    {{"-seed", "1.5"}, "prog: option '-seed' cannot take '1.5': S is a whole number from 1 to 4294967295\n"},
};

TEST(Options, ARefusalSaysWhichArgumentAndWhy)
{
    for (const RefusalCase& theCase : kRefusalCases)
    {
        std::string theName;
        qzTestOptions theOptions;
        // gtest allows one capture per stream at a time, so each row has to fetch both texts
        // before the next row starts capturing again.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The result is kept and checked only after both captures have ended: gtest reports a
        // failed check on standard output, where it would be taken for something Parse wrote.
        bool thefAccepted = Parse(theCase.mArgs, &theOptions, &theName);
        std::string theErrors = testing::internal::GetCapturedStderr();
        std::string theOutput = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(thefAccepted) << theName;
        // Cuts out the first line with its line end. If there is no line end, find gives npos,
        // npos + 1 wraps to 0 and the cut is empty, so the row fails.
        EXPECT_EQ(theErrors.substr(0, theErrors.find('\n') + 1), theCase.mLine) << theName;
        // "usage: prog " has 12 characters and is looked for directly behind the first line, so a
        // blank or second line between the two fails the row.
        EXPECT_EQ(theErrors.compare(theCase.mLine.size(), 12, "usage: prog "), 0) << theName << "\n" << theErrors;
        EXPECT_EQ(theOutput, "") << theName;
    }
}

struct RunControlCase
{
    std::vector<std::string> mArgs; // after the program's name
    bool mfAccepted;
    uint32 mRepeat; // when accepted
    bool mfShuffle;
    // 0 beside a true mfShuffle is a shuffle without a given seed. Since -seed refuses 0, the two
    // cannot be confused.
    uint32 mSeed;
};

// -repeat takes 1 to 4294967295; -seed too, and asks for -shuffle.
const RunControlCase kRunControlCases[] = {
    {{}, true, 0, false, 0},
    {{"-repeat", "1"}, true, 1, false, 0},
    {{"-repeat", "4294967295", "-repeat", "3"}, false, 0, false, 0},
    {{"-shuffle"}, true, 0, true, 0},
    {{"-seed", "4294967295"}, true, 0, true, 4294967295u},
    {{"-repeat", "2", "-shuffle", "-seed", "007"}, true, 2, true, 7},
    {{"-repeat", "0"}, false, 0, false, 0},
    {{"-repeat", "-2"}, false, 0, false, 0},
    {{"-repeat", "+2"}, false, 0, false, 0},
    {{"-repeat", "4294967296"}, false, 0, false, 0},
    {{"-repeat", "2x"}, false, 0, false, 0},
    {{"-repeat", ""}, false, 0, false, 0},
    {{"-repeat"}, false, 0, false, 0},
    {{"-seed", "0"}, false, 0, false, 0},
    {{"-seed", "1.5"}, false, 0, false, 0},
    {{"-seed"}, false, 0, false, 0},
    {{"-shuffle=1"}, false, 0, false, 0},
};

// 4294967295, the largest uint32, is a valid seed, while 4294967296 is refused for -repeat and not
// wrapped to 0. "007" is taken as 7, but a sign, a fraction or a letter behind the digits refuses
// the line.
TEST(Options, RepeatShuffleAndSeedTakeWholeNumbersFromOne)
{
    for (const RunControlCase& theCase : kRunControlCases)
    {
        std::string theName;
        qzTestOptions theOptions;
        EXPECT_EQ(Parse(theCase.mArgs, &theOptions, &theName), theCase.mfAccepted) << theName;
        if (!theCase.mfAccepted)
            continue;
        EXPECT_EQ(theOptions.mRepeatCount, theCase.mRepeat) << theName;
        EXPECT_EQ(theOptions.mfShuffle, theCase.mfShuffle) << theName;
        EXPECT_EQ(theOptions.mSeed, theCase.mSeed) << theName;
        EXPECT_FALSE(theOptions.mfAutomatedTest) << theName << ": they imply -auto in MainMenu, not here";
    }
}

// A program started without even its own name refuses nothing.
TEST(Options, AnEmptyArgumentVectorIsAccepted)
{
    qzTestOptions theOptions;
    // With a count of 0 the array may be NULL, so Parse has to look at the count before it reads a
    // program name.
    EXPECT_TRUE(theOptions.Parse(0, NULL));
    EXPECT_FALSE(theOptions.mfAutomatedTest);
}

} // namespace
