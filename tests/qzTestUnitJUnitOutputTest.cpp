// qzTestUnitJUnitOutputTest.cpp - the JUnit output in process: bytes are
// escaped into well-formed XML, a crash ends in a complete report, and memory
// that runs out takes whole elements back. Whole runs are read by an importer
// in tests/junit/check-junit.py.
#include <qzenTest/qzTestUnitJUnitOutput.h>

#include <qz/qzConsole.h>
#include <qz/qzTools.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <stdio.h>
#include <stdlib.h>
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

// The crash issue's order: UnitCrash, the open units end innermost first,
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
            theOutput->UnitCrash("inner", "b.cpp", "SIGSEGV");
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

// With the Nth allocation refused, for every N of a small run: whatever is
// kept, the report is one document and its elements are whole.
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
        EXPECT_EQ(theReport.substr(theEnd - 14), "</testsuites>\n") << "allocation " << i;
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
    }
}

} // namespace
