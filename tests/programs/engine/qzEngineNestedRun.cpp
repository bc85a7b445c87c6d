// qzEngineNestedRun.cpp - a run through the public macros that nests units
// three deep, repeats failing lines, ends a unit without a name and sends
// texts the report must escape. Options: "-html" for the report, "-attended"
// for a run that is not unattended (no summaries).
#include <qzenTest/qzTestUnit.h>

#include <string.h>

static int sCalls = 0;

// Returns its argument and counts the call, to show single evaluation.
static int Counted(int aValue)
{
    ++sCalls;
    return aValue;
}

static void TestNested()
{
#line 1 "suite.src"
    QZTEST_UNIT_X("Outer", "two inner units & <nesting>");
    QZTEST_EXPECT_EQ(Counted(2), 3, F("outer: %d calls\n", sCalls));
    {
        QZTEST_UNIT("First");
        QZTEST_DONE();
#line 30
        QZTEST_EXPECT(sCalls == 0, F("a\n"));
#line 12
        QZTEST_EXPECT_STR_EQ("x", NULL, F("b\n"));
#line 30
        QZTEST_ERROR(F("c\n"));
#line 45
        QZTEST_EXPECT_STRCOUNT_EQ("abcd", "abXd", 3, F("d\n"));
        QZTEST_EXPECT_STRCOUNT_EQ("abcd", "abcX", 3, F("never\n"));
    }
    {
        QZTEST_UNIT("Second");
        QZTEST_EXPECT_NEQ(1, 2, F("never\n"));
        {
            QZTEST_UNIT_X("Deep", "");
            QZTEST_EXPECT_STR_NEQ((const char*)NULL, (const char*)NULL, F("nulls \"match\"\n"));
            QZTEST_INFO(F("100%% <info> 'quoted'\n"));
        }
    }
}

static void TestOddUnits()
{
#line 100 "odd.src"
    {
        qzTestUnit theUnnamed(__FILE__, NULL, NULL);
        QZTEST_EXPECT(1 + 1 == 3, F("no name\n"));
    }
    {
        QZTEST_UNIT_X("100%", "a \"quoted\" description");
        QZTEST_INFO(F("info without line end"));
        QZTEST_ERROR(F("%d%%", 50));
    }
    {
        QZTEST_UNIT("Empty");
    }
}

int main(int argc, char** argv)
{
    bool thefHTML = false;
    bool thefAutomated = true;
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp(argv[i], "-html") == 0)
            thefHTML = true;
        else if (strcmp(argv[i], "-attended") == 0)
            thefAutomated = false;
    }
    qzTestUnitManager::CreateInstance(thefAutomated, thefHTML);
    qzTestUnitManager::AutomatedTest();
    TestNested();
    TestOddUnits();
    int theErrorCount = qzTestUnitManager::GetTotalErrorCount();
    qzTestUnitManager::DeleteInstance();
    return theErrorCount;
}
