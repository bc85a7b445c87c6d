// qzTestUnitJUnitOutputTest.cpp - the JUnit output in process: bytes are
// escaped into well-formed XML, a crash ends in a complete report with its
// error first, the file holds a provisional document until the end, repeated
// names are told apart, a testcase lists a bounded number of failures, the
// strict form leaves out what its schema has no place for, and memory that
// runs out leaves a report that says so. Whole runs are read by an importer
// in tests/junit/check-junit.py and check-report-file.py.
#include <qzenTest/qzTestUnitJUnitOutput.h>

#include <qz/qzConsole.h>
#include <qzenTest/qzTestUnit.h>
#include <qz/qzTools.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void DiscardConsole(const char*, size_t, void*)
{
}

class qzTestUnitJUnitOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qzTestUnitManager::DeleteInstance();
        char theName[] = "/tmp/qzJUnitOutputTest.XXXXXX";
        int theFile = mkstemp(theName);
        ASSERT_GE(theFile, 0);
        close(theFile);
        mPath = theName;
    }
    void TearDown() override
    {
        qzAlloc_FailAt(0);
        qzTestUnitManager::DeleteInstance();
        qzConsole_SetOutputHook(NULL, NULL);
        unlink(mPath.c_str());
    }
    std::string Report() const
    {
        std::ifstream theFile(mPath.c_str(), std::ios::binary);
        std::ostringstream theText;
        theText << theFile.rdbuf();
        return theText.str();
    }
    // An unattended manager with a JUnit output to mPath; returns the output.
    qzTestUnitJUnitOutput* StartRun()
    {
        qzTestUnitManager::CreateInstance(true, false);
        qzTestUnitJUnitOutput* theOutput = new qzTestUnitJUnitOutput(mPath.c_str(), "run");
        EXPECT_TRUE(theOutput->IsOpen());
        qzTestUnitManager::AddOutput(theOutput);
        qzTestUnitManager::AutomatedTest();
        return theOutput;
    }
    // Returns how often aText stands in aReport.
    static size_t Count(const std::string& aReport, const std::string& aText)
    {
        size_t theCount = 0;
        for (size_t thePos = 0; (thePos = aReport.find(aText, thePos)) != std::string::npos; thePos += aText.size())
            ++theCount;
        return theCount;
    }
    std::string mPath;
};

// Text arguments as the report holds them between the testcase's tags.
struct EscapeCase
{
    const char* mName;
    const char* mText;
    const char* mWritten;
};

const char kR[] = "\xEF\xBF\xBD"; // U+FFFD

TEST_F(qzTestUnitJUnitOutputTest, TextsAreWrittenAsWellFormedXML)
{
    const std::string R = kR;
    const EscapeCase kCases[] = {
        {"markup", "a<b>&\"'c", "a&lt;b&gt;&amp;&quot;'c"},
        {"CDATA end", "]]>", "]]&gt;"},
        {"line end, tab and CR", "a\nb\tc\rd", "a\nb\tc&#13;d"},
        {"control bytes", "\x01\x08\x0b\x0c\x1f\x7f", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\x7f"},
        {"valid UTF-8 of 2, 3, 4 bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {"a stray continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
        {"overlong forms", "\xC0\xAF\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a sequence cut by the end", "z\xE2\x82", "z\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"bytes 0xF5 and above", "\xF5\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const EscapeCase& theCase : kCases)
    {
        StartRun();
        {
            qzTestUnit theUnit("a.cpp", "u", "");
            qzTestUnit::InfoF("%s", theCase.mText);
        }
        qzTestUnitManager::DeleteInstance();
        std::string theWant = std::string("<system-out>") + theCase.mWritten + "</system-out>";
        EXPECT_NE(Report().find(theWant), std::string::npos) << theCase.mName << "\n" << Report();
    }
    // In an attribute, line ends and tabs are character references.
    StartRun();
    {
        qzTestUnit theUnit("a.cpp", "u\n\t\"", "");
        qzTestUnit::TestDone();
    }
    qzTestUnitManager::DeleteInstance();
    EXPECT_NE(Report().find("<testcase name=\"u&#10;&#9;&quot;\""), std::string::npos) << Report();
}

// A crash's verdict in the innermost open unit, as the engine sends it.
static void SendCrash(qzTestUnitOutput* anOutput, const char* aUnitName, const char* aFileName, const char* aReason)
{
    const qzTestVerdictRecord theVerdict = {kqzTestVerdict_Crashed, 1, aUnitName, aFileName, 0, NULL, aReason, NULL};
    anOutput->Verdict(&theVerdict);
}

// The crash issue's order: the crash's verdict, the open units end innermost first,
// then the summaries and End, as at the end of an unattended run.
TEST_F(qzTestUnitJUnitOutputTest, ACrashIsAnErrorOfTheInnermostUnitInACompleteReport)
{
    qzTestUnitJUnitOutput* theOutput = StartRun();
    qzTestUnitManager::MenuStart("Menu");
    {
        qzTestUnit theOuter("a.cpp", "outer", "");
        qzTestUnit::TestDone();
        {
            qzTestUnit theInner("b.cpp", "inner", "");
            qzTestUnit::TestDone();
            SendCrash(theOutput, "inner", "b.cpp", "SIGSEGV");
        }
    }
    qzTestUnitManager::DeleteInstance();
    std::string theReport = Report();
    EXPECT_NE(theReport.find("<testsuite name=\"Menu\" tests=\"2\" failures=\"0\" errors=\"1\""), std::string::npos)
        << theReport;
    EXPECT_NE(theReport.find("<testcase name=\"outer / inner\" classname=\"Menu\" file=\"b.cpp\" assertions=\"1\""),
              std::string::npos)
        << theReport;
    EXPECT_NE(theReport.find("<error message=\"SIGSEGV in unit 'inner' in file 'b.cpp', inside 'outer'\" "
                             "type=\"SIGSEGV\">SIGSEGV in unit 'inner' in file 'b.cpp', inside 'outer'</error>"),
              std::string::npos)
        << theReport;
    EXPECT_EQ(theReport.substr(theReport.size() - 14), "</testsuites>\n") << theReport;
}

// In a testcase the crash's error comes before the failures, and the
// testcase counts as an error, not also as a failure.
TEST_F(qzTestUnitJUnitOutputTest, ACrashedTestcaseIsAnErrorBeforeItsFailures)
{
    qzTestUnitJUnitOutput* theOutput = StartRun();
    qzTestUnitManager::MenuStart("Menu");
    {
        qzTestUnit theUnit("a.cpp", "unit", "");
        qzTestUnit::Error("a.cpp", 3, "x");
        qzTestUnit::ErrorMessageF("failed\n");
        SendCrash(theOutput, "unit", "a.cpp", "SIGABRT");
    }
    qzTestUnitManager::DeleteInstance();
    std::string theReport = Report();
    EXPECT_NE(theReport.find("<testsuite name=\"Menu\" tests=\"1\" failures=\"0\" errors=\"1\""), std::string::npos)
        << theReport;
    EXPECT_NE(theReport.find("<testsuites name=\"run\" tests=\"1\" failures=\"0\" errors=\"1\""), std::string::npos);
    size_t theError = theReport.find("<error "), theFailure = theReport.find("<failure ");
    ASSERT_NE(std::string::npos, theError);
    ASSERT_NE(std::string::npos, theFailure);
    EXPECT_LT(theError, theFailure) << theReport;
}

// Repeated names within one suite get " (n)" in the order they ran; a name
// that already has such a suffix is passed over, or suffixed itself when
// a suffix made it before; another suite counts on its own.
TEST_F(qzTestUnitJUnitOutputTest, RepeatedNamesAreToldApartInTheOrderTheyRan)
{
    struct Row
    {
        const char* mName;
        std::vector<const char*> mGiven;   // units' names, in run order, in one suite
        std::vector<const char*> mWritten; // the testcases' names
    };
    const Row kRows[] = {
        {"one name", {"a"}, {"a"}},
        {"a name four times", {"rail", "rail", "rail", "rail"}, {"rail", "rail (2)", "rail (3)", "rail (4)"}},
        {"a given name a suffix made before", {"a", "a", "a (2)", "a", "a (3)"},
         {"a", "a (2)", "a (2) (2)", "a (3)", "a (3) (2)"}},
        {"a suffix given first is passed over", {"b (2)", "b", "b"}, {"b (2)", "b", "b (3)"}},
        {"suffix-like names that are not", {"c (1)", "c (1)", "c (02)", "c ()"}, {"c (1)", "c (1) (2)", "c (02)", "c ()"}},
        {"names the reader sees alike", {"d\x01", "d\x02"}, {"d\xEF\xBF\xBD", "d\xEF\xBF\xBD (2)"}},
    };
    for (const Row& theRow : kRows)
    {
        StartRun();
        qzTestUnitManager::MenuStart("Menu");
        for (const char* theName : theRow.mGiven)
        {
            qzTestUnit theUnit("a.cpp", theName, "");
            qzTestUnit::TestDone();
        }
        qzTestUnitManager::MenuEnd("Menu");
        qzTestUnitManager::MenuStart("Other");
        {
            qzTestUnit theUnit("a.cpp", theRow.mGiven[0], "");
            qzTestUnit::TestDone();
        }
        qzTestUnitManager::MenuEnd("Other");
        qzTestUnitManager::DeleteInstance();
        std::string theReport = Report(), theWant;
        for (const char* theName : theRow.mWritten)
            theWant += std::string("<testcase name=\"") + theName + "\" classname=\"Menu\"";
        std::string theGot;
        for (size_t thePos = 0; (thePos = theReport.find("<testcase name=\"", thePos)) != std::string::npos; ++thePos)
            if (theReport.compare(theReport.find('"', thePos + 16), 19, "\" classname=\"Other\"") != 0)
                theGot += theReport.substr(thePos, theReport.find("\" classname=", thePos) - thePos) +
                    "\" classname=\"Menu\"";
        EXPECT_EQ(theWant, theGot) << theRow.mName;
        EXPECT_NE(theReport.find(std::string("<testcase name=\"") + theRow.mWritten[0] + "\" classname=\"Other\""),
                  std::string::npos) << theRow.mName << ": another suite counts on its own";
    }
}

// A testcase lists its first failures and then one element that counts the
// rest; it keeps the first messages and counts the bytes of the rest.
TEST_F(qzTestUnitJUnitOutputTest, ATestcaseKeepsABoundedShareOfItsFailuresAndMessages)
{
    StartRun();
    qzTestUnitManager::MenuStart("Menu");
    const uint32 kFailures = kqzJUnit_MaxFailures + 150;
    const std::string kLine(1000, 'i');
    {
        qzTestUnit theUnit("a.cpp", "many", "");
        for (uint32 i = 0; i < kFailures; ++i)
        {
            qzTestUnit::Error("a.cpp", static_cast<int>(i), "x");
            qzTestUnit::ErrorMessageF("failure %u\n", i);
        }
        for (int i = 0; i < 100; ++i)
            qzTestUnit::InfoF("%s\n", kLine.c_str());
    }
    qzTestUnitManager::MenuEnd("Menu");
    qzTestUnitManager::DeleteInstance();
    std::string theReport = Report();
    EXPECT_EQ(kqzJUnit_MaxFailures + 1, Count(theReport, "<failure "));
    EXPECT_NE(std::string::npos, theReport.find("failure 99\n</failure>"));
    EXPECT_EQ(std::string::npos, theReport.find("failure 100\n</failure>"));
    EXPECT_NE(std::string::npos, theReport.find("<failure message=\"150 more failures of this testcase are not listed "
                                                "here; the console shows every one\" type=\"failure\">"));
    const size_t theKept = kqzJUnit_MaxStreamBytes / (kLine.size() + 1);
    EXPECT_EQ(theKept, Count(theReport, kLine + "\n"));
    EXPECT_NE(std::string::npos,
              theReport.find("[" + std::to_string((100 - theKept) * (kLine.size() + 1)) +
                             " more bytes of messages are not kept here; the console shows them]\n</system-out>"));
}

// From its creation to the run's end the file is a whole document that a
// reader takes as a failed run: first one with the note that the run has
// not ended, which then grows where it lies (what ended is appended and
// shown at each menu's end, the bytes before never rewritten); an earlier
// report is replaced, never emptied; the last write has no note of its own.
TEST_F(qzTestUnitJUnitOutputTest, TheFileIsProvisionalUntilTheEnd)
{
    std::ofstream(mPath.c_str()) << "an earlier run's report";
    StartRun();
    const std::string kNotEnded = "<testcase name=\"(run not ended)\" classname=\"(run)\" assertions=\"0\" "
                                  "time=\"0.000000\">\n      <error message=\"the run has not ended: this report was "
                                  "begun at ";
    std::string theFirst = Report();
    EXPECT_EQ(0u, theFirst.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"run\" tests=\"1\" "
                                "failures=\"0\" errors=\"1\" skipped=\"0\" assertions=\"0\" time=\""))
        << theFirst;
    EXPECT_NE(std::string::npos, theFirst.find(kNotEnded)) << theFirst;
    EXPECT_NE(std::string::npos, theFirst.find(" UTC and holds the testcases that had ended when it was last written\" "
                                               "type=\"run not ended\">"));
    const std::string kEnd = "  </testsuite>\n<!-- --></testsuites>\n<?qz ?>\n";
    EXPECT_EQ(theFirst.size() - kEnd.size(), theFirst.find(kEnd)) << theFirst;
    qzTestUnitManager::MenuStart("Menu");
    {
        qzTestUnit theUnit("a.cpp", "unit", "");
        qzTestUnit::TestDone();
    }
    EXPECT_EQ(theFirst, Report()) << "within the second, the unit waits in memory";
    qzTestUnitManager::MenuEnd("Menu");
    std::string theSecond = Report();
    // Only the hider's one byte changed; the testcase follows, shown.
    size_t theHider = theFirst.size() - kEnd.size() + 15;
    EXPECT_EQ(theFirst.substr(0, theHider), theSecond.substr(0, theHider));
    const std::string kShown = "<!--  -></testsuites>\n<?qz ?>\n<?qz -->  <testsuite name=\"Menu\"";
    EXPECT_EQ(kShown, theSecond.substr(theHider, kShown.size())) << theSecond;
    EXPECT_NE(std::string::npos, theSecond.find("<testcase name=\"unit\" classname=\"Menu\""));
    const std::string kTail = "<!-- -->  </testsuite>\n</testsuites>\n<?qz ?>\n";
    EXPECT_EQ(theSecond.size() - kTail.size(), theSecond.rfind(kTail)) << theSecond;
    qzTestUnitManager::DeleteInstance();
    std::string theLast = Report();
    EXPECT_EQ(std::string::npos, theLast.find("(run)")) << theLast;
    EXPECT_NE(std::string::npos, theLast.find("<testsuites name=\"run\" tests=\"1\" failures=\"0\" errors=\"0\""));
    EXPECT_EQ(theLast.size() - 14, theLast.find("</testsuites>\n"));
    EXPECT_EQ(std::string::npos, theLast.find("<?qz")) << theLast;
    struct stat theStat;
    EXPECT_NE(0, stat((mPath + ".tmp").c_str(), &theStat)) << "nothing is left beside the report";
}

// The strict form: no attribute its schema does not know, the checks of a
// suite as a property.
TEST_F(qzTestUnitJUnitOutputTest, TheStrictFormLeavesOutWhatItsSchemaHasNoPlaceFor)
{
    qzTestUnitManager::CreateInstance(true, false);
    qzTestUnitManager::AddOutput(new qzTestUnitJUnitOutput(mPath.c_str(), "run", kqzJUnitForm_Strict));
    qzTestUnitManager::MenuStart("Menu");
    {
        qzTestUnit theUnit("a.cpp", "unit", "");
        qzTestUnit::TestDone();
        qzTestUnit::TestDone();
    }
    qzTestUnitManager::MenuEnd("Menu");
    qzTestUnitManager::DeleteInstance();
    std::string theReport = Report();
    EXPECT_NE(std::string::npos, theReport.find("<testsuites name=\"run\" tests=\"1\" failures=\"0\" errors=\"0\" time=\""));
    EXPECT_NE(std::string::npos, theReport.find("\" hostname=\""));
    EXPECT_NE(std::string::npos, theReport.find("    <properties>\n      <property name=\"assertions\" value=\"2\"/>\n"
                                                "    </properties>\n    <testcase name=\"unit\" classname=\"Menu\" time=\""));
    EXPECT_EQ(std::string::npos, theReport.find("file=")) << theReport;
    EXPECT_EQ(std::string::npos, theReport.find("assertions=")) << theReport;
}

// What comes while no unit is open is the running suite's (no unit)
// testcase: its checks are its assertions, the first skip makes it skipped
// unless a failure is there too, and what was counted before the report
// joined is one failure that says how many.
TEST_F(qzTestUnitJUnitOutputTest, WhatComesOutsideAnyUnitIsTheNoUnitTestcase)
{
    qzConsole_SetOutputHook(DiscardConsole, NULL);
    const std::string theCase = "    <testcase name=\"(no unit)\" classname=\"(no menu)\" assertions=\"";
    StartRun();
    QZTEST_DONE();
    qzTestUnitManager::DeleteInstance();
    EXPECT_NE(std::string::npos, Report().find(theCase + "1\" time=\"0.000000\"/>\n  </testsuite>")) << Report();

    StartRun();
    QZTEST_DONE();
    QZTEST_DONE();
    qzTestUnit::SkipF("no board\n");
    qzTestUnit::SkipF("no bus\n");
    qzTestUnitManager::DeleteInstance();
    EXPECT_NE(std::string::npos, Report().find("tests=\"1\" failures=\"0\" errors=\"0\" skipped=\"1\" assertions=\"2\""));
    EXPECT_NE(std::string::npos, Report().find(theCase + "2\" time=\"0.000000\">\n      <skipped message=\"no board\"/>\n"
                                                           "    </testcase>\n")) << Report();

    qzTestUnitManager::CreateInstance(true, false);
    QZTEST_DONE();
    QZTEST_ERROR(F("early\n"));
    QZTEST_ERROR(F("early\n"));
    qzTestUnitManager::AddOutput(new qzTestUnitJUnitOutput(mPath.c_str(), "run"));
    qzTestUnitManager::AutomatedTest();
    qzTestUnit::SkipF("no board\n");
    qzTestUnitManager::DeleteInstance();
    EXPECT_NE(std::string::npos, Report().find("tests=\"1\" failures=\"1\" errors=\"0\" skipped=\"0\" assertions=\"1\""));
    EXPECT_NE(std::string::npos, Report().find(theCase + "1\" time=\"0.000000\">\n      <failure message=\"2 failures before "
                                                           "this report was opened (the console shows them)\" type=\"failure\">"))
        << Report();
    EXPECT_EQ(std::string::npos, Report().find("<skipped")) << Report();
}

// With the Nth allocation refused, for every N of a small run: whatever is
// kept, the report is one document and its elements are whole, and the
// failing testcase is there or the report says it is incomplete.
TEST_F(qzTestUnitJUnitOutputTest, MemoryThatRunsOutLeavesWholeElements)
{
    uint32 theBefore = qzAlloc_CallCount();
    auto theRun = [this]() {
        std::ofstream(mPath.c_str(), std::ios::trunc).close();
        qzTestUnitManager::CreateInstance(true, false);
        qzTestUnitJUnitOutput* theOutput = new qzTestUnitJUnitOutput(mPath.c_str(), "run");
        qzTestUnitManager::AddOutput(theOutput);
        qzTestUnitManager::AutomatedTest();
        qzTestUnitManager::MenuStart("Menu");
        {
            qzTestUnit theOuter("a.cpp", "outer", "");
            qzTestUnit::InfoF("info <%d>\n", 1);
            {
                qzTestUnit theInner("a.cpp", "inner", "");
                qzTestUnit::TestDone();
                qzTestUnit::Error("a.cpp", 3, "x < y");
                qzTestUnit::ErrorMessageF("got %d\n", 2);
            }
        }
        qzTestUnitManager::MenuEnd("Menu");
        qzTestUnitManager::DeleteInstance();
    };
    qzConsole_SetOutputHook(DiscardConsole, NULL);
    theRun();
    uint32 theCalls = qzAlloc_CallCount() - theBefore;
    ASSERT_GT(theCalls, 5u);
    for (uint32 i = 1; i <= theCalls; ++i)
    {
        qzAlloc_FailAt(i);
        theRun();
        qzAlloc_FailAt(0);
        std::string theReport = Report();
        if (theReport.empty())
            continue; // no memory for the output itself: nothing is written
        size_t theEnd = theReport.size();
        EXPECT_EQ(theReport.substr(0, 5), "<?xml") << "allocation " << i;
        // The complete report, or the first document of one that never heard of the run.
        bool thefEnded = theReport.compare(theEnd - 14, 14, "</testsuites>\n") == 0 ||
            theReport.compare(theEnd - 22, 22, "</testsuites>\n<?qz ?>\n") == 0;
        EXPECT_TRUE(thefEnded) << "allocation " << i << ": " << theReport;
        size_t theOpen = 0, theClose = 0;
        for (size_t thePos = 0; (thePos = theReport.find("<testcase ", thePos)) != std::string::npos; ++thePos)
            ++theOpen;
        for (size_t thePos = 0; (thePos = theReport.find("</testcase>", thePos)) != std::string::npos; ++thePos)
            ++theClose;
        for (size_t thePos = 0; (thePos = theReport.find("\"/>", thePos)) != std::string::npos; ++thePos)
            ++theClose;
        EXPECT_EQ(theOpen, theClose) << "allocation " << i << "\n" << theReport;
        EXPECT_EQ(theReport.find("<failure") == std::string::npos,
                  theReport.find("</failure>") == std::string::npos) << "allocation " << i;
        // The engine may lose a unit's name (shown as "(null)") or a message, the
        // report nothing without saying so; an output the manager could not
        // keep stays provisional.
        bool thefComplete = theReport.find("failures=\"1\"") != std::string::npos &&
            theReport.find("<failure message=\"a.cpp(3) : error: x &lt; y : ") != std::string::npos;
        EXPECT_TRUE(thefComplete || theReport.find("<error message=\"the report is incomplete: ") != std::string::npos ||
                    theReport.find("<testcase name=\"(run not ended)\"") != std::string::npos)
            << "allocation " << i << "\n" << theReport;
    }
}

} // namespace
