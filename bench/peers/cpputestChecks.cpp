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
// BENCH_KIND's values, and what they are compared with.
volatile double gReal = 42.25;
unsigned char gBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char kBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST_GROUP(Bench)
{
};

TEST(Bench, Checks)
{
    if (BenchKind() != 0 || BenchFail())
        return;
    const long theCount = BenchCount();
    for (long i = 0; i < theCount; ++i)
    {
        int theValue = gValue;
        CHECK_EQUAL(42, theValue);
    }
}

// BENCH_KIND=near: passing checks of a real within a tolerance.
TEST(Bench, Near)
{
    if (BenchKind() != 'n')
        return;
    const long theCount = BenchCount();
    for (long i = 0; i < theCount; ++i)
    {
        double theValue = gReal;
        DOUBLES_EQUAL(42.0, theValue, 0.5);
    }
}

// BENCH_KIND=mem: passing checks of 16 bytes of memory.
TEST(Bench, Mem)
{
    if (BenchKind() != 'm')
        return;
    const long theCount = BenchCount();
    for (long i = 0; i < theCount; ++i)
        MEMCMP_EQUAL(kBytes, gBytes, sizeof kBytes);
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
