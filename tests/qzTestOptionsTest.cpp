// qzTestOptionsTest.cpp - what each command line sets, and which ones are
// refused; MainMenu's handling of both is run for real in qzTestMenuTest.
#include <qzenTest/qzTestOptions.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct ParseCase
{
    std::vector<std::string> mArgs; // after the program's name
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
    static std::vector<std::string> sArgs;
    sArgs = anArgs;
    sArgs.insert(sArgs.begin(), "prog");
    std::vector<char*> theArgv;
    for (std::string& theArg : sArgs)
    {
        theArgv.push_back(&theArg[0]);
        if (theArgv.size() > 1)
            *aName += "[" + theArg + "]";
    }
    return anOptions->Parse(static_cast<int>(theArgv.size()), theArgv.data());
}

struct ValueCase
{
    std::vector<std::string> mArgs; // after the program's name
    bool mfAccepted;
    std::string mJUnitPath;           // "" for none
    bool mfList;
    std::vector<std::string> mPatterns;
};

// Options with a value take the next argument, whatever it is; a missing or
// empty report path is refused; -run gathers its patterns in order.
const ValueCase kValueCases[] = {
    {{"-junit", "r.xml"}, true, "r.xml", false, {}},
    {{"-junit", "a.xml", "-junit", "b.xml"}, true, "b.xml", false, {}},
    {{"-junit", "-auto"}, true, "-auto", false, {}},
    {{"-junit"}, false, "", false, {}},
    {{"-junit", ""}, false, "", false, {}},
    {{"-list"}, true, "", true, {}},
    {{"-run", "a*", "-list", "-run", "B c", "-run", "a*"}, true, "", true, {"a*", "B c", "a*"}},
    {{"-run", ""}, true, "", false, {""}},
    {{"-run"}, false, "", false, {}},
    {{"-LIST"}, false, "", false, {}},
    {{"-run=x"}, false, "", false, {}},
};

TEST(Options, OptionsWithAValueTakeTheNextArgument)
{
    for (const ValueCase& theCase : kValueCases)
    {
        std::string theName;
        qzTestOptions theOptions;
        EXPECT_EQ(Parse(theCase.mArgs, &theOptions, &theName), theCase.mfAccepted) << theName;
        if (!theCase.mfAccepted)
            continue;
        EXPECT_EQ(theOptions.mJUnitPath != NULL ? theOptions.mJUnitPath : "", theCase.mJUnitPath) << theName;
        EXPECT_EQ(theOptions.mfList, theCase.mfList) << theName;
        std::vector<std::string> thePatterns(theOptions.mRunPatterns, theOptions.mRunPatterns + theOptions.mRunPatternCount);
        EXPECT_EQ(thePatterns, theCase.mPatterns) << theName;
        EXPECT_FALSE(theOptions.mfAutomatedTest) << theName << ": -run implies -auto in MainMenu, not here";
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
        EXPECT_EQ(theOptions.mfAutomatedTest, theCase.mfAuto) << theName;
        EXPECT_EQ(theOptions.mfOutputHTML, theCase.mfHTML) << theName;
        EXPECT_EQ(theOptions.mfHelp, theCase.mfHelp) << theName;
    }
}

struct TimeoutCase
{
    std::vector<std::string> mArgs; // after the program's name
    bool mfAccepted;
    uint32 mSeconds; // when accepted
};

// -timeout takes the next argument, whole seconds from 1 to 65535.
const TimeoutCase kTimeoutCases[] = {
    {{}, true, 0},
    {{"-timeout", "1"}, true, 1},
    {{"-auto", "-timeout", "65535"}, true, 65535},
    {{"-timeout", "3", "-timeout", "7"}, true, 7},
    {{"-timeout", "0"}, false, 0},
    {{"-timeout", "65536"}, false, 0},
    {{"-timeout", "5s"}, false, 0},
    {{"-timeout", ""}, false, 0},
    {{"-timeout", "-auto"}, false, 0},
    {{"-timeout"}, false, 0},
};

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

struct RunControlCase
{
    std::vector<std::string> mArgs; // after the program's name
    bool mfAccepted;
    uint32 mRepeat; // when accepted
    bool mfShuffle;
    uint32 mSeed;
};

// -repeat takes 1 to 4294967295; -seed too, and asks for -shuffle.
const RunControlCase kRunControlCases[] = {
    {{}, true, 0, false, 0},
    {{"-repeat", "1"}, true, 1, false, 0},
    {{"-repeat", "4294967295", "-repeat", "3"}, true, 3, false, 0},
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
    EXPECT_TRUE(theOptions.Parse(0, NULL));
    EXPECT_FALSE(theOptions.mfAutomatedTest);
}

} // namespace
