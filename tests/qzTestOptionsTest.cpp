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

TEST(Options, EachCommandLineSetsWhatItNamesOrIsRefused)
{
    for (const ParseCase& theCase : kParseCases)
    {
        std::vector<char*> theArgv;
        std::string theProgram = "prog", theName;
        theArgv.push_back(&theProgram[0]);
        std::vector<std::string> theArgs = theCase.mArgs;
        for (std::string& theArg : theArgs)
        {
            theArgv.push_back(&theArg[0]);
            theName += "[" + theArg + "]";
        }
        qzTestOptions theOptions;
        EXPECT_EQ(theOptions.Parse(static_cast<int>(theArgv.size()), theArgv.data()), theCase.mfAccepted) << theName;
        if (!theCase.mfAccepted)
            continue;
        EXPECT_EQ(theOptions.mfAutomatedTest, theCase.mfAuto) << theName;
        EXPECT_EQ(theOptions.mfOutputHTML, theCase.mfHTML) << theName;
        EXPECT_EQ(theOptions.mfHelp, theCase.mfHelp) << theName;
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
