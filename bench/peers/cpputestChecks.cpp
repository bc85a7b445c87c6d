// cpputestChecks.cpp - the check workload for CppUTest (see benchEnv.h).
// A failing CppUTest check ends its test, so the failing workload is
// BENCH_N tests of one failing check each, registered at run time.
#include <CppUTest/CommandLineTestRunner.h>
#include <CppUTest/TestHarness.h>
#include "benchEnv.h"
// The shells live outside CppUTest's leak table: allocations there would
// make every test's leak check walk all of them.
#undef new
#undef malloc
#include <new>

volatile int gValue = 42;

TEST_GROUP(Bench)
{
};

TEST(Bench, Checks)
{
    if (BenchFail())
        return;
    const long theCount = BenchCount();
    for (long i = 0; i < theCount; ++i)
    {
        int theValue = gValue;
        CHECK_EQUAL(42, theValue);
    }
}

class FailingCheck : public Utest
{
public:
    void testBody()
    {
        int theValue = gValue;
        CHECK_EQUAL_TEXT(43, theValue, StringFromFormat("value %d", theValue).asCharString());
    }
};

class FailingCheckShell : public UtestShell
{
public:
    Utest* createTest() { return new FailingCheck; }
};

int main(int argc, char** argv)
{
    if (BenchFail())
    {
        const long theCount = BenchCount();
        char* theShells = (char*)malloc(theCount * sizeof(FailingCheckShell));
        char* theInstallers = (char*)malloc(theCount * sizeof(TestInstaller));
        for (long i = 0; i < theCount; ++i)
        {
            FailingCheckShell* theShell = new (theShells + i * sizeof(FailingCheckShell)) FailingCheckShell;
            new (theInstallers + i * sizeof(TestInstaller))
                TestInstaller(*theShell, "BenchFail", "Check", __FILE__, __LINE__);
        }
    }
    return CommandLineTestRunner::RunAllTests(argc, argv);
}
