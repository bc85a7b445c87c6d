// qzTestMenuTest.cpp - the menu registry and unattended menus in process;
// the main menu's options, exit values and a main table that cannot be
// allocated, with test programs run as subprocesses or in process.
// The screens themselves are compared with goldens (golden/menu/).
#include <qzenTest/qzTestMenu.h>

#include <gtest/gtest.h>

#include <qz/qzConsole.h>
#include <qz/qzTools.h>

#include <stdlib.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

qzTestMenuEntry sOneEntry[] = {
    {1, "one"},
    {0, ""},
};

// Returns the titles of the registry in list order, checking on the way
// that the list ends with a null link within cCount menus and is sorted.
std::vector<std::string> RegistryTitles()
{
    std::vector<std::string> theTitles;
    const qzTestMenuDisplay* thePrevious = NULL;
    for (const qzTestMenuDisplay* theMenu = qzTestMenuList::cHead; theMenu != NULL; theMenu = theMenu->mNextMenu)
    {
        if (static_cast<int>(theTitles.size()) > qzTestMenuList::cCount)
        {
            ADD_FAILURE() << "the list is longer than cCount " << qzTestMenuList::cCount << " (a cycle?)";
            break;
        }
        if (thePrevious != NULL)
        {
            EXPECT_LE(strcasecmp(thePrevious->mTitle, theMenu->mTitle), 0) << "out of order at " << theMenu->mTitle;
        }
        theTitles.push_back(theMenu->mTitle);
        thePrevious = theMenu;
    }
    EXPECT_EQ(static_cast<int>(theTitles.size()), qzTestMenuList::cCount);
    return theTitles;
}

typedef std::vector<std::unique_ptr<qzTestMenuDisplay> > Menus;

// Registers one menu per title, in the order given.
Menus AddMenus(const std::vector<const char*>& aTitles)
{
    Menus theMenus;
    for (const char* theTitle : aTitles)
        theMenus.emplace_back(new qzTestMenuDisplay(sOneEntry, theTitle, NULL, true));
    return theMenus;
}

class MenuRegistry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(qzTestMenuList::cHead, nullptr) << "this program registers no static menu";
        ASSERT_EQ(qzTestMenuList::cCount, 0);
    }
    void TearDown() override
    {
        // Every menu of a test is gone, so the registry is empty again.
        EXPECT_EQ(qzTestMenuList::cHead, nullptr);
        EXPECT_EQ(qzTestMenuList::cCount, 0);
    }
};

TEST_F(MenuRegistry, AddingKeepsTitleOrderWhateverTheOrderOfConstruction)
{
    struct Case
    {
        const char* mName;
        std::vector<const char*> mAdded;
        std::vector<std::string> mWant;
    };
    const Case theCases[] = {
        {"into the empty registry", {"m"}, {"m"}},
        {"ignoring case", {"b", "A", "c"}, {"A", "b", "c"}},
        {"an equal title goes in front", {"Alpha", "alpha"}, {"alpha", "Alpha"}},
        {"in front of the first", {"m", "a"}, {"a", "m"}},
        {"between two", {"a", "z", "m"}, {"a", "m", "z"}},
        {"after the last", {"a", "m", "z"}, {"a", "m", "z"}},
    };
    for (const Case& theCase : theCases)
    {
        Menus theMenus = AddMenus(theCase.mAdded);
        EXPECT_EQ(RegistryTitles(), theCase.mWant) << theCase.mName;
    }
}

TEST_F(MenuRegistry, RemovingKeepsTheRestOfTheList)
{
    struct Case
    {
        const char* mName;
        size_t mRemoved; // position in a, b, c
        std::vector<std::string> mWant;
    };
    const Case theCases[] = {
        {"the first", 0, {"b", "c"}},
        {"a middle one", 1, {"a", "c"}},
        {"the last", 2, {"a", "b"}},
    };
    for (const Case& theCase : theCases)
    {
        Menus theMenus = AddMenus({"a", "b", "c"});
        qzTestMenuList::RemoveMenu(theMenus[theCase.mRemoved].get());
        EXPECT_EQ(RegistryTitles(), theCase.mWant) << theCase.mName;
        // Removing it again, and destroying it later, change nothing.
        qzTestMenuList::RemoveMenu(theMenus[theCase.mRemoved].get());
        EXPECT_EQ(RegistryTitles(), theCase.mWant) << theCase.mName;
    }
}

TEST_F(MenuRegistry, OnlyRegisteredMenusLeaveAndDestroyingOneRemovesIt)
{
    Menus theMenus = AddMenus({"a", "c"});
    {
        qzTestMenuDisplay theUnlisted(sOneEntry, "b", NULL, false);
        EXPECT_EQ(RegistryTitles(), (std::vector<std::string>{"a", "c"}));
        qzTestMenuList::RemoveMenu(&theUnlisted);
        EXPECT_EQ(RegistryTitles(), (std::vector<std::string>{"a", "c"}));

        qzTestMenuDisplay theListed(sOneEntry, "b", NULL, true);
        EXPECT_EQ(RegistryTitles(), (std::vector<std::string>{"a", "b", "c"}));
    }
    EXPECT_EQ(RegistryTitles(), (std::vector<std::string>{"a", "c"}));
}

// Inserting a registered menu again used to link it in twice: a cycle, or
// a list that no longer matches cCount.
TEST_F(MenuRegistry, AddingARegisteredMenuAgainChangesNothing)
{
    Menus theMenus = AddMenus({"a", "m", "z"});
    for (const std::unique_ptr<qzTestMenuDisplay>& theMenu : theMenus)
    {
        qzTestMenuList::AddMenu(theMenu.get());
        EXPECT_EQ(RegistryTitles(), (std::vector<std::string>{"a", "m", "z"})) << theMenu->mTitle;
    }
}

// ---------------------------------------------------------------- unattended

std::vector<int> sReceived;

void RecordingProc(int16 aChoice)
{
    sReceived.push_back(aChoice);
}

TEST(MenuUnitTest, SendsInitUnitTestAndCloseAndToleratesNoProcedure)
{
    qzTestMenuDisplay theMenu(sOneEntry, "recorded", RecordingProc, false);
    sReceived.clear();
    theMenu.UnitTest();
    EXPECT_EQ(sReceived, (std::vector<int>{kqzTest_MenuInit, kqzTest_UnitTest, kqzTest_MenuClose}));

    qzTestMenuDisplay theSilent(sOneEntry, "silent", NULL, false);
    sReceived.clear();
    theSilent.UnitTest();
    EXPECT_TRUE(sReceived.empty());
}

} // namespace

// The macro declares its procedure with external linkage, so it is defined
// outside the unnamed namespace.
qzTestLinkWith(qzLinkedProc);
void qzLinkedProc(short aChoice)
{
    sReceived.push_back(aChoice);
}

namespace
{

TEST(MenuLinkWith, DefinesAPointerToTheProcedure)
{
    EXPECT_EQ(theqzLinkedProc, reinterpret_cast<void*>(&qzLinkedProc));
}

// ---------------------------------------------------------------- main menu

void DropOutput(const char*, size_t, void*)
{
}

// Makes every allocation of an unattended MainMenu fail in turn. The run
// in which the main menu's list of menus (an unattended run's selection) is
// refused must run no menu, say so in one line on standard error and return
// non-zero; no run may crash.
TEST(MainMenu, AMainTableThatCannotBeAllocatedRunsNothingAndFails)
{
    setenv("QZ_TELNET_PORT", "0", 1);
    // The run stays in this process, whose allocations the test counts.
    setenv("QZ_ONE_PROCESS", "1", 1);
    qzConsole_SetOutputHook(DropOutput, NULL);
    qzTestMenuDisplay theMenu(sOneEntry, "recorded", RecordingProc, true);
    char theName[] = "menus";
    char theAuto[] = "-auto";
    char* theArgv[] = {theName, theAuto, NULL};

    sReceived.clear();
    uint32 theBefore = qzAlloc_CallCount();
    ASSERT_EQ(qzTestMenuDisplay::MainMenu(2, theArgv), 0);
    uint32 theCalls = qzAlloc_CallCount() - theBefore;
    ASSERT_EQ(sReceived.size(), 3u) << "a run without faults runs the menu";

    int theRefusedRuns = 0;
    for (uint32 theFailAt = 1; theFailAt <= theCalls; ++theFailAt)
    {
        sReceived.clear();
        testing::internal::CaptureStderr();
        qzAlloc_FailAt(theFailAt);
        int theResult = qzTestMenuDisplay::MainMenu(2, theArgv);
        qzAlloc_FailAt(0);
        std::string theErrors = testing::internal::GetCapturedStderr();
        if (!sReceived.empty())
            continue;
        ++theRefusedRuns;
        EXPECT_NE(theResult, 0) << "allocation " << theFailAt;
        EXPECT_NE(theErrors.find("cannot allocate the main menu"), std::string::npos) << theErrors;
        EXPECT_EQ(std::count(theErrors.begin(), theErrors.end(), '\n'), 1) << theErrors;
    }
    EXPECT_EQ(theRefusedRuns, 1);
    qzConsole_SetOutputHook(NULL, NULL);
}

void OtherRecordingProc(int16 aChoice)
{
    sReceived.push_back(100 + aChoice);
}

// A repeated, shuffled run in which each allocation fails in turn still
// runs every menu once per repetition, but for the one run whose list of
// menus (its selection, with the room for each repetition's order) is refused.
TEST(MainMenu, ARepeatedShuffledRunLosesNoMenuWhenMemoryRunsOut)
{
    setenv("QZ_TELNET_PORT", "0", 1);
    // The run stays in this process, whose allocations the test counts.
    setenv("QZ_ONE_PROCESS", "1", 1);
    qzConsole_SetOutputHook(DropOutput, NULL);
    qzTestMenuDisplay theFirst(sOneEntry, "first", RecordingProc, true);
    qzTestMenuDisplay theSecond(sOneEntry, "second", OtherRecordingProc, true);
    char theName[] = "menus", theRepeat[] = "-repeat", theTwo[] = "2", theSeed[] = "-seed", theThree[] = "3";
    char* theArgv[] = {theName, theRepeat, theTwo, theSeed, theThree, NULL};

    uint32 theBefore = qzAlloc_CallCount();
    ASSERT_EQ(qzTestMenuDisplay::MainMenu(5, theArgv), 0);
    uint32 theCalls = qzAlloc_CallCount() - theBefore;
    int theRefusedRuns = 0;
    for (uint32 theFailAt = 0; theFailAt <= theCalls; ++theFailAt)
    {
        sReceived.clear();
        testing::internal::CaptureStderr();
        qzAlloc_FailAt(theFailAt);
        qzTestMenuDisplay::MainMenu(5, theArgv);
        qzAlloc_FailAt(0);
        testing::internal::GetCapturedStderr();
        if (sReceived.empty())
        {
            ++theRefusedRuns;
            continue;
        }
        EXPECT_EQ(std::count(sReceived.begin(), sReceived.end(), kqzTest_UnitTest), 2) << "allocation " << theFailAt;
        EXPECT_EQ(std::count(sReceived.begin(), sReceived.end(), 100 + kqzTest_UnitTest), 2)
            << "allocation " << theFailAt;
    }
    EXPECT_EQ(theRefusedRuns, 1);
    qzConsole_SetOutputHook(NULL, NULL);
}

struct ProgramRun
{
    int mStatus;         // exit value (124 after the timeout), or -1 when it did not exit
    std::string mOutput; // standard output
    std::string mErrors; // standard error
    bool mfReport;       // ./UnitTestResults.html was written
};

std::string ReadAll(const std::string& aPath)
{
    std::ifstream theStream(aPath, std::ios::binary);
    std::ostringstream theText;
    theText << theStream.rdbuf();
    return theText.str();
}

// Runs aProgram with anArgs in a fresh directory, standard input empty.
ProgramRun RunProgram(const char* aProgram, const std::vector<std::string>& anArgs)
{
    char theDir[] = "/tmp/qzmenu.XXXXXX";
    ProgramRun theRun = {-1, "", "", false};
    if (mkdtemp(theDir) == NULL)
    {
        ADD_FAILURE() << "no temporary directory";
        return theRun;
    }
    // A program that never stops at the end of input is stopped after 20 s.
    std::string theCommand = std::string("cd ") + theDir + " && QZ_TELNET_PORT=0 timeout 20 '" + aProgram + "'";
    for (const std::string& theArg : anArgs)
        theCommand += " '" + theArg + "'";
    theCommand += " < /dev/null > stdout 2> stderr";
    int theStatus = system(theCommand.c_str());
    if (theStatus != -1 && WIFEXITED(theStatus))
        theRun.mStatus = WEXITSTATUS(theStatus);
    theRun.mOutput = ReadAll(std::string(theDir) + "/stdout");
    theRun.mErrors = ReadAll(std::string(theDir) + "/stderr");
    struct stat theInfo;
    theRun.mfReport = stat((std::string(theDir) + "/UnitTestResults.html").c_str(), &theInfo) == 0;
    system((std::string("rm -rf ") + theDir).c_str());
    return theRun;
}

// The options reach the run: unattended or not, report or not. Other
// arguments are ignored. An interactive run at once meets the end of input.
TEST(MainMenu, OptionsAreWholeArgumentsInAnyOrder)
{
    struct Case
    {
        std::vector<std::string> mArgs;
        bool mfAuto;
        bool mfHTML;
    };
    const Case theCases[] = {
        {{}, false, false},
        {{"-auto", "-html"}, true, true},
        {{"-html", "-auto"}, true, true},
        {{"-auto", "-auto"}, true, false},
        {{"other", "-auto", "42"}, true, false},
        {{"-html"}, false, true},
        {{"x-html"}, false, false},
    };
    for (const Case& theCase : theCases)
    {
        std::string theName;
        for (const std::string& theArg : theCase.mArgs)
            theName += "[" + theArg + "]";
        ProgramRun theRun = RunProgram(QZ_MENU_STRINGS, theCase.mArgs);
        // An unattended run fails the one check of Strings' second unit.
        EXPECT_EQ(theRun.mStatus, theCase.mfAuto ? 1 : 0) << theName;
        bool thefRanUnattended = theRun.mOutput.find("Strings got -5\n") != std::string::npos;
        bool thefDrewMenu = theRun.mOutput.find("Your choice : ") != std::string::npos;
        EXPECT_EQ(thefRanUnattended, theCase.mfAuto) << theName << "\n" << theRun.mOutput;
        EXPECT_EQ(thefDrewMenu, !theCase.mfAuto) << theName << "\n" << theRun.mOutput;
        EXPECT_EQ(theRun.mfReport, theCase.mfHTML) << theName;
        // Files runs no unit: an unattended run says so.
        EXPECT_EQ(theRun.mErrors, theCase.mfAuto
            ? "*** Menu 'Files' ran no unit test: its procedure may not answer kqzTest_UnitTest\n" : "")
            << theName;
    }
}

// A misspelt option must not pass a CI step: it is named on standard error
// with the usage, nothing runs, and the exit value is the usage error's.
TEST(MainMenu, AnUnknownOptionIsRefusedAndNothingRuns)
{
    const std::vector<std::string> theCases[] = {{"--auto"}, {"-AUTO"}, {"-auto", "-x", "-html"}};
    for (const std::vector<std::string>& theArgs : theCases)
    {
        std::string theRefused;
        for (const std::string& theArg : theArgs)
            if (theArg != "-auto" && theArg != "-html")
                theRefused = theArg;
        ProgramRun theRun = RunProgram(QZ_MENU_STRINGS, theArgs);
        EXPECT_EQ(theRun.mStatus, 2) << theRefused;
        EXPECT_EQ(theRun.mOutput, "") << theRefused;
        EXPECT_FALSE(theRun.mfReport) << theRefused;
        std::string theFirstLine = theRun.mErrors.substr(0, theRun.mErrors.find('\n') + 1);
        EXPECT_EQ(theFirstLine, "qzMenuStrings: unknown option '" + theRefused + "'\n") << theRun.mErrors;
        EXPECT_NE(theRun.mErrors.find("usage: qzMenuStrings "), std::string::npos) << theRun.mErrors;
    }
}

// Every spelling of help prints the usage on standard output and runs nothing.
TEST(MainMenu, HelpPrintsTheUsageAndRunsNothing)
{
    for (const char* theOption : {"-help", "--help", "-h"})
    {
        ProgramRun theRun = RunProgram(QZ_MENU_STRINGS, {"-auto", theOption});
        EXPECT_EQ(theRun.mStatus, 0) << theOption;
        EXPECT_EQ(theRun.mOutput.compare(0, 21, "usage: qzMenuStrings "), 0) << theRun.mOutput;
        for (const char* theListed : {"\n  -auto ", "\n  -html ", "\n  -help "})
            EXPECT_NE(theRun.mOutput.find(theListed), std::string::npos) << theListed << " in\n" << theRun.mOutput;
        EXPECT_EQ(theRun.mOutput.find("Strings got"), std::string::npos) << theRun.mOutput;
        EXPECT_EQ(theRun.mErrors, "") << theOption;
    }
}

// An exit status keeps only 8 bits: without the cap 256 failures read as 0.
TEST(MainMenu, ExitValueIsTheErrorCountCappedAt255)
{
    struct Case
    {
        const char* mFailures;
        int mWant;
    };
    const Case theCases[] = {{"0", 0}, {"1", 1}, {"254", 254}, {"255", 255}, {"256", 255}, {"1000", 255}};
    for (const Case& theCase : theCases)
    {
        ProgramRun theRun = RunProgram(QZ_MENU_FAILURES, {theCase.mFailures, "-auto", "-html"});
        EXPECT_EQ(theRun.mStatus, theCase.mWant) << theCase.mFailures << " failures";
    }
}

// A test that asks a question must not hold an unattended run: with an
// input that stays open and silent, the run still ends by itself.
TEST(MainMenu, AnUnattendedRunNeverWaitsForAnAnswer)
{
    int thePipe[2];
    ASSERT_EQ(pipe(thePipe), 0);
    char theOutput[] = "/tmp/qzmenu-silent.XXXXXX";
    int theOutputFd = mkstemp(theOutput);
    ASSERT_GE(theOutputFd, 0);
    pid_t thePid = fork();
    if (thePid == 0)
    {
        dup2(thePipe[0], 0);
        dup2(theOutputFd, 1);
        close(thePipe[0]);
        close(thePipe[1]);
        setenv("QZ_TELNET_PORT", "0", 1);
        setenv("QZ_ONE_PROCESS", "1", 1);
    // The run stays in this process, whose allocations the test counts.
    setenv("QZ_ONE_PROCESS", "1", 1);
        execlp("timeout", "timeout", "20", QZ_MENU_RECORDER, "-auto", static_cast<char*>(NULL));
        _exit(127);
    }
    close(thePipe[0]);
    int theStatus = -1;
    waitpid(thePid, &theStatus, 0);
    close(thePipe[1]); // held open until the run has ended
    close(theOutputFd);
    std::string theText = ReadAll(theOutput);
    unlink(theOutput);
    ASSERT_TRUE(WIFEXITED(theStatus));
    EXPECT_EQ(WEXITSTATUS(theStatus), 1) << "124: the run waited for an answer\n" << theText;
    EXPECT_NE(theText.find("*** Not asked in an unattended run: Your choice :\nchose 0\n"), std::string::npos)
        << theText;
    EXPECT_NE(theText.find("*** Not asked in an unattended run: text:\nread ''\n"), std::string::npos) << theText;
}

} // namespace
