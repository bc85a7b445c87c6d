// qzTestCaseTest.cpp - QZTEST_CASE's registration in a program that never
// calls MainMenu (this one: its cases never run by themselves), the menu a
// title makes, its entry table, a case's unit, and the run's filter. Whole
// runs by hand and unattended are in golden/cases/.
#include <qzenTest/qzTestCase.h>

#include <qzenTest/qzTestMenu.h>
#include <qz/qzConsole.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

int gRuns = 0;
std::string gConsole;

void CaptureConsole(const char* aData, size_t aLength, void*)
{
    gConsole.append(aData, aLength);
}

} // namespace

QZTEST_CASE("Case menu", "first")
{
    ++gRuns;
    QZTEST_EXPECT_EQ(gRuns, 1);
}

QZTEST_CASE("Case menu", "second / with a slash")
{
    ++gRuns;
}

QZTEST_CASE("Case menu", "first")
{
    ++gRuns;
}

QZTEST_CASE("Case menu", "")
{
    ++gRuns;
}

namespace {

// Returns the registered menu titled aTitle, or null.
qzTestMenuDisplay* FindMenu(const char* aTitle)
{
    for (qzTestMenuDisplay* theMenu = qzTestMenuList::cHead; theMenu != NULL; theMenu = theMenu->mNextMenu)
        if (strcmp(theMenu->mTitle, aTitle) == 0)
            return theMenu;
    return NULL;
}

bool OnlyTheSecond(const qzTestCase* aCase, const void*)
{
    return aCase->mNumber == 2;
}

class qzTestCaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gRuns = 0;
        gConsole.clear();
        qzTestUnitManager::DeleteInstance();
        qzConsole_SetOutputHook(CaptureConsole, NULL);
    }
    void TearDown() override
    {
        qzTestCase::SetFilter(NULL, NULL);
        qzTestUnitManager::DeleteInstance();
        qzConsole_SetOutputHook(NULL, NULL);
    }
};

// One title, one registered menu; its cases numbered in registration order,
// the second "first" marked, the nameless one left out; none has run.
TEST_F(qzTestCaseTest, CasesOfATitleMakeOneMenuInOrder)
{
    qzTestMenuDisplay* theMenu = FindMenu("Case menu");
    ASSERT_NE(nullptr, theMenu);
    EXPECT_EQ(theMenu, FindMenu("Case menu"));
    int theMenus = 0;
    for (qzTestMenuDisplay* m = qzTestMenuList::cHead; m != NULL; m = m->mNextMenu)
        theMenus += strcmp(m->mTitle, "Case menu") == 0;
    EXPECT_EQ(1, theMenus);
    const qzTestCase* theFirst = qzTestCase::FirstOfMenu(theMenu);
    ASSERT_NE(nullptr, theFirst);
    const char* kNames[] = {"first", "second / with a slash", "first"};
    int i = 0;
    for (const qzTestCase* c = theFirst; c != NULL; c = c->mNextInMenu, ++i)
    {
        ASSERT_LT(i, 3);
        EXPECT_STREQ(kNames[i], c->mCaseName);
        EXPECT_EQ(i + 1, c->mNumber);
        EXPECT_EQ(i == 2, c->mfDuplicate);
    }
    EXPECT_EQ(3, i);
    EXPECT_EQ(0, gRuns) << "without MainMenu no case runs";

    // The nameless case stands in the list, unregistered, and is said once.
    qzTestCase::SayProblems();
    EXPECT_NE(std::string::npos, gConsole.find("*** Warning: two test cases 'first' in menu 'Case menu'")) << gConsole;
    EXPECT_NE(std::string::npos, gConsole.find("): it has no name\n")) << gConsole;
    gConsole.clear();
    qzTestCase::SayProblems();
    EXPECT_EQ("", gConsole);
}

// Entering the menu makes its table of case names, leaving it releases it;
// an entry runs its case in a unit of its name; the unattended run runs
// those the filter lets through.
TEST_F(qzTestCaseTest, TheMenuRunsItsCasesInUnits)
{
    qzTestMenuDisplay* theMenu = FindMenu("Case menu");
    ASSERT_NE(nullptr, theMenu);
    EXPECT_EQ('\0', theMenu->mMenu[0].title[0]) << "no table before the menu is entered";
    theMenu->mProc(kqzTest_MenuInit);
    ASSERT_NE(qzTestCase::cNoEntries, theMenu->mMenu);
    EXPECT_EQ(2, theMenu->mMenu[1].num);
    EXPECT_STREQ("second / with a slash", theMenu->mMenu[1].title);
    EXPECT_EQ('\0', theMenu->mMenu[3].title[0]);
    theMenu->mProc(1);
    EXPECT_EQ(1, gRuns);
    EXPECT_EQ(0, qzTestUnitManager::GetTotalErrorCount());
    EXPECT_NE(std::string::npos, gConsole.find("===> Starting tests for: 'first'\n")) << gConsole;
    theMenu->mProc(kqzTest_MenuClose);
    EXPECT_EQ(qzTestCase::cNoEntries, theMenu->mMenu);

    gRuns = 0;
    theMenu->UnitTest();
    EXPECT_EQ(3, gRuns);
    EXPECT_EQ(0, qzTestUnitManager::GetTotalErrorCount()) << "the first case runs first";
    gRuns = 0;
    qzTestCase::SetFilter(OnlyTheSecond, NULL);
    theMenu->UnitTest();
    EXPECT_EQ(1, gRuns);
}

} // namespace
