// qzLogTest.cpp - the logging functions: threshold, one line per entry,
// the entry's location being the line that logged.
#include <qz/qzLog.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The tests set the global _qzLog_Level, log through the macros or through qzLog_Begin and
// qzLog_End, and compare what arrives on captured standard error. Because that threshold outlives
// a test, the fixture saves it before each one and puts it back afterwards, which also lets the
// start value be checked in any test order.
class qzLogTest : public testing::Test
{
protected:
    void SetUp() override { mSavedLevel = _qzLog_Level; }
    void TearDown() override { _qzLog_Level = mSavedLevel; }
    uint16 mSavedLevel;
};

TEST_F(qzLogTest, StartsAtThreeOrTheSetting)
{
    const char* theSetting = getenv("QZ_LOG_LEVEL");
    EXPECT_EQ(theSetting != NULL ? atoi(theSetting) : 3, _qzLog_Level);
}

TEST_F(qzLogTest, ProducesOnlyEntriesBelowTheThreshold)
{
    struct Case { uint16 threshold; bool error; bool info; };
    // An entry needs a level strictly below the threshold: errors first appear at 2 and infos at
    // 4, so 3 gives errors without infos.
    const Case kCases[] = {{0, false, false}, {1, false, false}, {2, true, false}, {3, true, false}, {4, true, true}};
    for (const Case& c : kCases)
    {
        _qzLog_Level = c.threshold;
        testing::internal::CaptureStderr();
        Log_Error("e%d\n", 1);
        std::string theErrors = testing::internal::GetCapturedStderr();
        // A second capture keeps the error's text from counting as the info's.
        testing::internal::CaptureStderr();
        Log_Info("COMMAND = '%s'\n", "x");
        std::string theInfos = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.error, !theErrors.empty()) << "threshold " << c.threshold;
        EXPECT_EQ(c.info, !theInfos.empty()) << "threshold " << c.threshold;
    }
}

TEST_F(qzLogTest, AnEntryIsOneLineNamingItsLevelAndTheLineThatLogged)
{
    _qzLog_Level = 4;
    testing::internal::CaptureStderr();
    // The three calls below must stay on consecutive lines, since the expected text counts on from
    // this number.
    const int theFirstLine = __LINE__ + 1;
    // The newline inside the argument must come out as a space, or the entry would span two lines.
    Log_Info("DATA = '%s'\n", "a\nb");
    Log_Error("qzCommandLine: Could not open input file '%s'\n", "x.txt");
    Log_Warning("w");
#line 700 "folder/caller.cpp"
    Log_Info("from elsewhere");
#line 55 "qzLogTest.cpp"
    std::string theText = testing::internal::GetCapturedStderr();
    // Only the file's own name is shown, not its folder.
    std::string theExpected =
        "qzenTest INFO qzLogTest.cpp(" + std::to_string(theFirstLine) + "): DATA = 'a b'\n"
        "qzenTest ERROR qzLogTest.cpp(" + std::to_string(theFirstLine + 1)
        + "): qzCommandLine: Could not open input file 'x.txt'\n"
        "qzenTest WARNING qzLogTest.cpp(" + std::to_string(theFirstLine + 2) + "): w\n"
        "qzenTest INFO caller.cpp(700): from elsewhere\n";
    EXPECT_EQ(theExpected, theText);
}

TEST_F(qzLogTest, BeginRefusesLevelNoneAndLevelsAtTheThreshold)
{
    _qzLog_Level = 3;
    EXPECT_EQ(nullptr, qzLog_Begin(QZLOGLEVEL_NONE, 0));
    EXPECT_EQ(nullptr, qzLog_Begin(QZLOGLEVEL_INFO, 0));
    qzLogData* theEntry = qzLog_Begin(QZLOGLEVEL_ERROR, 7);
    ASSERT_NE(nullptr, theEntry);
    EXPECT_EQ(QZLOGLEVEL_ERROR, theEntry->mLevel);
    EXPECT_EQ(7, theEntry->mModule);
    testing::internal::CaptureStderr();
    qzLog_End(theEntry);
    EXPECT_EQ("qzenTest ERROR (0): \n", testing::internal::GetCapturedStderr());
}

} // namespace
