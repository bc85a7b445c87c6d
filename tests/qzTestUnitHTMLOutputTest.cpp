// qzTestUnitHTMLOutputTest.cpp - the report output, observed as the bytes
// of ./UnitTestResults.html in a fresh working directory per test.
#include <qzenTest/qzTestUnitHTMLOutput.h>

#include <qz/qzConsole.h>
#include <qz/qzTools.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name is relative, so it refers to the current test's report only after SetUp has changed
// into that test's directory.
const char kReport[] = "UnitTestResults.html";

// Shared between the hook and the tests. SetUp clears it, so an expectation of "" covers
// everything printed since that test's setup.
std::string gConsole;

void CaptureConsole(const char* aData, size_t aLength, void*)
{
    gConsole.append(aData, aLength);
}

// Each test runs in its own empty directory, with the console captured.
class qzTestUnitHTMLOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A manager left over from before goes first, while the old directory is still current and
        // the console is not yet captured, so nothing its deletion writes can reach this test's
        // directory or gConsole.
        qzTestUnitManager::DeleteInstance();
        // mkdtemp overwrites the XXXXXX in place, so the template has to be a writable array
        // rather than a pointer to a literal.
        char theTemplate[] = "/tmp/qzHTMLOutputTest.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(theTemplate));
        mDirectory = theTemplate;
        // The old directory has to be read before chdir; TearDown returns to it.
        ASSERT_NE(nullptr, getcwd(mPrevious, sizeof mPrevious));
        ASSERT_EQ(0, chdir(mDirectory.c_str()));
        gConsole.clear();
        qzConsole_SetOutputHook(CaptureConsole, NULL);
    }
    void TearDown() override
    {
        // The order matters. A pending allocation failure is cancelled before anything is cleaned
        // up, the manager is deleted while its report directory is still current and the hook
        // still set, and the directory is left before it is removed.
        qzAlloc_FailAt(0);
        qzTestUnitManager::DeleteInstance();
        qzConsole_SetOutputHook(NULL, NULL);
        EXPECT_EQ(0, chdir(mPrevious));
        EXPECT_EQ(0, system(("rm -rf " + mDirectory).c_str()));
    }
    // Reads the file afresh on each call, in binary so that no byte is translated. A file that
    // cannot be opened gives "" just as an empty one does, so "" alone does not prove that the
    // report exists.
    static std::string Report()
    {
        std::ifstream theFile(kReport, std::ios::binary);
        std::ostringstream theText;
        theText << theFile.rdbuf();
        return theText.str();
    }

    std::string mDirectory;
    char mPrevious[4096];
};

// The six bytes are space, both quotes, the two angle brackets and the ampersand. The other rows
// show that a percent sign, control bytes and bytes from 0x80 up pass unchanged, and that an
// entity already in the text is escaped again: "&nbsp;" becomes "&amp;nbsp;".
TEST_F(qzTestUnitHTMLOutputTest, EscapesExactlyTheSixBytes)
{
    struct Row { std::string text; std::string written; };
    const Row kRows[] = {
        {" ", "&nbsp;"},
        {"\"", "&quot;"},
        {"'", "&apos;"},
        {"<", "&lt;"},
        {">", "&gt;"},
        {"&", "&amp;"},
        {"&nbsp;", "&amp;nbsp;"},
        {"plain_text.%", "plain_text.%"},
        {"\n\t\x01\x7f\x80\xff", "\n\t\x01\x7f\x80\xff"},
        {"a<b & 'c' \"d\">", "a&lt;b&nbsp;&amp;&nbsp;&apos;c&apos;&nbsp;&quot;d&quot;&gt;"},
        {"", ""},
    };
    for (const Row& r : kRows)
    {
        // A new output empties the report, so each row reads just its own bytes. Deleting the
        // output before Report() gets the buffered text into the file.
        qzTestUnitHTMLOutput* theOutput = new qzTestUnitHTMLOutput();
        theOutput->InfoMessage(r.text.c_str());
        delete theOutput;
        EXPECT_EQ("<div_info>" + r.written, Report()) << "text '" << r.text << "'";
    }
    // Checks the table itself: 4 plain letters, 18 bytes for three spaces, 12 each for the two
    // apostrophes and the two double quotes, 5 for the ampersand and 4 each for the angle brackets
    // make 59.
    EXPECT_EQ(59u, kRows[9].written.size());
}

TEST_F(qzTestUnitHTMLOutputTest, EachOperationWritesItsPieces)
{
    char theLines[] = "7,3";
    // The first three values are the nesting depth, the error count and the number of tests run.
    // Depth 2 gives two <DD> tags, and the count is padded to six columns, so 0 follows five
    // &nbsp; while the seven digits of 1234567 are written in full.
    qzTestUnitManager::qzTestResult theSub = {2, 0, 1, NULL, NULL, "Sub", "a.src", NULL, false, NULL};
    qzTestUnitManager::qzTestResult theTop = {0, 1234567, 1, theLines, NULL, "100%", "t.src", NULL, false, NULL};
    qzTestUnitManager::qzTestResult theNameless = {1, 1, 2, NULL, NULL, NULL, "n.src", NULL, false, NULL};
    const qzTestVerdictRecord kCrash = {kqzTestVerdict_Crashed, 3, "x", "a.src", 0, NULL, "SIGSEGV", NULL};
    // With no unit name the verdict reads "outside any unit test" instead of naming a unit and
    // file.
    const qzTestVerdictRecord kTimedOut = {kqzTestVerdict_Crashed, 0, NULL, NULL, 0, NULL, "timed out after 2 s", NULL};
    struct Row { const char* name; std::function<void(qzTestUnitOutput&)> run; std::string written; };
    // The operations are called directly, without a run around them, so no head or tail surrounds
    // the pieces. A null unit name makes UnitStart write nothing, whereas UnitEnd and UnitSummary
    // show it as "(null)". UnitEnd and UnitSummary use the singular for one test; Summary does so
    // for errors but writes "1 tests".
    const Row kRows[] = {
        {"End", [](qzTestUnitOutput& o) { o.End(); }, "</BODY></HTML>"},
        {"ErrorMessage empty", [](qzTestUnitOutput& o) { o.ErrorMessage(""); }, "<div_error>"},
        {"ErrorMessage with line end", [](qzTestUnitOutput& o) { o.ErrorMessage("got 4\n"); },
            "<div_error>got&nbsp;4\n<DIV>"},
        {"ErrorMessage without line end", [](qzTestUnitOutput& o) { o.ErrorMessage("got 4"); },
            "<div_error>got&nbsp;4"},
        {"InfoMessage with line end", [](qzTestUnitOutput& o) { o.InfoMessage("i\n"); }, "<div_info>i\n<DIV>"},
        {"Error", [](qzTestUnitOutput& o) { o.Error("a.src", 7, ""); },
            "<div_error>a.src(7)&nbsp;:&nbsp;error:&nbsp;&nbsp;:&nbsp;"},
        {"UnitStart without a name", [](qzTestUnitOutput& o) { o.UnitStart(NULL, "d"); }, ""},
        {"UnitStart with a percent sign", [](qzTestUnitOutput& o) { o.UnitStart("100%", ""); },
            "<H1>100%</H1><pdesc><BR></pdesc><BR><pok>Starting&nbsp;tests&nbsp;for:&nbsp;&apos;100%&apos;<DL><DD>"},
        {"UnitStart without a description", [](qzTestUnitOutput& o) { o.UnitStart("u", NULL); },
            "<H1>u</H1><pdesc>(null)<BR></pdesc><BR><pok>Starting&nbsp;tests&nbsp;for:&nbsp;&apos;u&apos;<DL><DD>"},
        {"UnitEnd of one check", [](qzTestUnitOutput& o) { o.UnitEnd("x", 1, 0); },
            "</DD><DIV><br><pok>Terminated&nbsp;1&nbsp;test&nbsp;for:&nbsp;&apos;x&apos;<HR>"},
        {"UnitEnd with failures", [](qzTestUnitOutput& o) { o.UnitEnd(NULL, 0, 2); },
            "</DD><DIV><br><perror>Terminated&nbsp;0&nbsp;tests&nbsp;for:&nbsp;&apos;(null)&apos;"
            "&nbsp;:&nbsp;found&nbsp;2&nbsp;errors<HR>"},
        {"UnitSummary nested two deep", [&](qzTestUnitOutput& o) { o.UnitSummary(&theSub); },
            "<pinfo><DD><DD>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;0&nbsp;errors&nbsp;in&nbsp;unit&nbsp;test&nbsp;"
            "&apos;Sub&apos;&nbsp;in&nbsp;file&nbsp;&apos;a.src&apos;&nbsp;(1&nbsp;test&nbsp;run)</DD></DD>"},
        {"UnitSummary at the top with a wide count", [&](qzTestUnitOutput& o) { o.UnitSummary(&theTop); },
            "<perror>1234567&nbsp;errors&nbsp;in&nbsp;unit&nbsp;test&nbsp;&apos;100%&apos;&nbsp;in&nbsp;file&nbsp;"
            "&apos;t.src&apos;&nbsp;at&nbsp;line:&nbsp;7,3&nbsp;(1&nbsp;test&nbsp;run)<DD>&nbsp;</DD>"},
        {"UnitSummary without a name", [&](qzTestUnitOutput& o) { o.UnitSummary(&theNameless); },
            "<perror><DD>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;1&nbsp;error&nbsp;in&nbsp;unit&nbsp;test&nbsp;"
            "&apos;(null)&apos;&nbsp;in&nbsp;file&nbsp;&apos;n.src&apos;&nbsp;(2&nbsp;tests&nbsp;run)</DD>"},
        {"a crash's verdict", [&](qzTestUnitOutput& o) { o.Verdict(&kCrash); },
            "<div_error>***&nbsp;SIGSEGV&nbsp;in&nbsp;unit&nbsp;test&nbsp;&apos;x&apos;&nbsp;in&nbsp;file&nbsp;"
            "&apos;a.src&apos;<DIV>"},
        {"a crash's verdict outside any unit", [&](qzTestUnitOutput& o) { o.Verdict(&kTimedOut); },
            "<div_error>***&nbsp;timed&nbsp;out&nbsp;after&nbsp;2&nbsp;s&nbsp;outside&nbsp;any&nbsp;unit&nbsp;test<DIV>"},
        {"Summary of no failure", [](qzTestUnitOutput& o) { o.Summary(1, 0); },
            "<BR><H1>Unit&nbsp;test&nbsp;summary:&nbsp;1&nbsp;tests&nbsp;run&nbsp;for&nbsp;a&nbsp;total&nbsp;of"
            "&nbsp;0&nbsp;errors<HR><DL>"},
        {"Summary of one failure", [](qzTestUnitOutput& o) { o.Summary(5, 1); },
            "<BR><H1>Unit&nbsp;test&nbsp;summary:&nbsp;5&nbsp;tests&nbsp;run&nbsp;for&nbsp;a&nbsp;total&nbsp;of"
            "&nbsp;1&nbsp;error<HR><DL>"},
    };
    for (const Row& r : kRows)
    {
        qzTestUnitHTMLOutput* theOutput = new qzTestUnitHTMLOutput();
        r.run(*theOutput);
        delete theOutput;
        EXPECT_EQ(r.written, Report()) << r.name;
    }
}

TEST_F(qzTestUnitHTMLOutputTest, EachRunReplacesTheReport)
{
    qzTestUnitManager::CreateInstance(true, true);
    qzTestUnitManager::AutomatedTest();
    {
        // The block bounds the unit, so it has ended before the manager is deleted.
        QZTEST_UNIT("first");
    }
    qzTestUnitManager::DeleteInstance();
    ASSERT_NE(std::string::npos, Report().find("first"));

    // This second manager never starts an automated test, so neither a head nor a tail is written
    // and the report stays empty even after the deletion.
    qzTestUnitManager::CreateInstance(false, true);
    EXPECT_EQ("", Report()) << "creating the output empties the report";
    qzTestUnitManager::DeleteInstance();
    EXPECT_EQ("", Report());
    EXPECT_EQ("", gConsole);
}

// The report is buffered, but a unit that has ended is on disk while the run
// goes on, and so is the end mark before the output is deleted.
TEST_F(qzTestUnitHTMLOutputTest, EachEndedUnitIsOnDiskAtOnce)
{
    qzTestUnitManager::CreateInstance(true, true);
    qzTestUnitManager::AutomatedTest();
    {
        QZTEST_UNIT("first");
        QZTEST_ERROR(F("e\n"));
    }
    const std::string theFirst = Report();
    const std::string kUnitEnd = "found&nbsp;1&nbsp;error<HR>";
    ASSERT_GE(theFirst.size(), kUnitEnd.size());
    EXPECT_EQ(kUnitEnd, theFirst.substr(theFirst.size() - kUnitEnd.size()));
    {
        QZTEST_UNIT("second");
        // Starting a unit does not bring the file up to date; the text of "second" shows up only
        // once its block has closed.
        EXPECT_EQ(theFirst, Report()) << "an open unit may wait in the buffer";
    }
    // A unit without failures has <HR> directly after its quoted name, with no "found" part
    // between them.
    EXPECT_NE(std::string::npos, Report().find("&apos;second&apos;<HR>"));
    qzTestUnitManager::DeleteInstance();
    const std::string theReport = Report();
    EXPECT_EQ("</BODY></HTML>", theReport.substr(theReport.size() - 14));
}

TEST_F(qzTestUnitHTMLOutputTest, UnattendedRunWithoutEndedUnitsLeavesTheHeadWithoutATail)
{
    qzTestUnitManager::CreateInstance(true, true);
    qzTestUnitManager::AutomatedTest();
    qzTestUnitManager::DeleteInstance();
    const std::string theReport = Report();
    EXPECT_EQ(0u, theReport.find("<HTML><HEAD><style type=\"text/css\">h1 {"));
    const std::string theEnd = "</style><TITLE>Unit test results</TITLE></HEAD><BODY>";
    // Without this check a shorter report would make the unsigned subtraction wrap around, and
    // substr would throw instead of the test failing with a message.
    ASSERT_GE(theReport.size(), theEnd.size());
    EXPECT_EQ(theEnd, theReport.substr(theReport.size() - theEnd.size()));
}

TEST_F(qzTestUnitHTMLOutputTest, ReportThatCannotBeCreatedIsAnnouncedOnceAndTheRunGoesOn)
{
    // A directory of that name makes the open fail whatever the user's permissions are, which
    // removing write access would not do for root.
    ASSERT_EQ(0, mkdir(kReport, 0755)); // a directory stands where the file would go
    testing::internal::CaptureStderr();
    qzTestUnitManager::CreateInstance(true, true);
    qzTestUnitManager::AutomatedTest();
    {
        QZTEST_UNIT("u");
        QZTEST_ERROR(F("failure %d\n", 1));
    }
    // The count has to be taken while the manager still exists. The failure is counted although
    // there is no report to hold it.
    int theErrors = qzTestUnitManager::GetTotalErrorCount();
    qzTestUnitManager::DeleteInstance();
    const std::string theStderr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, theErrors);
    EXPECT_EQ("", gConsole);
    EXPECT_NE(std::string::npos, theStderr.find("cannot create report './UnitTestResults.html': Is a directory\n"))
        << theStderr;
    // One line end in the captured text means one message, however many writes the run attempted.
    EXPECT_EQ(1, std::count(theStderr.begin(), theStderr.end(), '\n')) << theStderr;
}

// A text that cannot be formatted, or whose escaped copy cannot be had, is
// left out; the markup around it is still written.
TEST_F(qzTestUnitHTMLOutputTest, TextsThatCannotBeHadAreLeftOut)
{
    struct Row { uint32 failing; const char* text; std::string written; };
    // Allocation 1 is for the formatted text and allocation 2 for its escaped copy. "a b\n" needs
    // both because of its space, and the closing <DIV> still follows when either is refused.
    const Row kRows[] = {
        {1, "a b\n", "<div_info><DIV>"},
        {2, "a b\n", "<div_info><DIV>"},
        {2, "ab", "<div_info>ab"}, // nothing to escape: no second allocation
    };
    for (const Row& r : kRows)
    {
        qzTestUnitHTMLOutput* theOutput = new qzTestUnitHTMLOutput();
        // Armed after the output is constructed, so its own allocations are not counted, and
        // disarmed before the deletion.
        qzAlloc_FailAt(r.failing);
        theOutput->InfoMessage(r.text);
        qzAlloc_FailAt(0);
        delete theOutput;
        EXPECT_EQ(r.written, Report()) << "allocation " << r.failing << " failing for '" << r.text << "'";
    }
}

// Replaces the assert handler during the failing runs, so that an assert raised by a refused
// allocation does not stop the loop.
void IgnoreAssert(const char*, const char*, int)
{
}

// Every allocation of a nested unattended report run fails in turn.
TEST_F(qzTestUnitHTMLOutputTest, ReportRunSurvivesEachAllocationFailing)
{
    qzAssertHandler thePrevious = qzSetAssertHandler(IgnoreAssert);
    // Returns the error total, read before the manager is deleted. It is 2: the failed expectation
    // in "outer" and the error in "inner"; the info message does not count.
    auto theRun = [] {
        qzTestUnitManager::CreateInstance(true, true);
        qzTestUnitManager::AutomatedTest();
        {
            QZTEST_UNIT_X("outer", "a <b>");
            QZTEST_EXPECT(false, F("%s\n", "one"));
            {
                QZTEST_UNIT("inner");
                QZTEST_ERROR(F("two\n"));
                QZTEST_INFO(F("info 'x'\n"));
            }
        }
        int theErrors = qzTestUnitManager::GetTotalErrorCount();
        qzTestUnitManager::DeleteInstance();
        return theErrors;
    };
    // A first run without failures measures how many allocations there are to refuse and supplies
    // the report to compare with.
    uint32 theStart = qzAlloc_CallCount();
    ASSERT_EQ(2, theRun());
    const std::string theComplete = Report();
    uint32 theCalls = qzAlloc_CallCount() - theStart;
    // Guards against a loop that would pass because it had hardly anything to refuse.
    ASSERT_GT(theCalls, 20u);
    for (uint32 theFailing = 1; theFailing <= theCalls; ++theFailing)
    {
        qzAlloc_FailAt(theFailing);
        EXPECT_EQ(2, theRun()) << "allocation " << theFailing << " failing";
        qzAlloc_FailAt(0);
        const std::string theReport = Report();
        // Only the last 14 bytes, the length of "</BODY></HTML>", are compared, because texts in
        // the middle may be left out when memory is refused. Both errors must still be counted.
        EXPECT_EQ(theComplete.substr(theComplete.size() - 14), theReport.substr(theReport.size() - 14))
            << "allocation " << theFailing << " failing";
    }
    EXPECT_EQ("", gConsole);
    qzSetAssertHandler(thePrevious);
}

} // namespace
