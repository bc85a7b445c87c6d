// qzBenchChecks.cpp - the check workload for qzenTest: BENCH_N equality
// checks in one unit on a value the compiler cannot fold; with BENCH_FAIL=1
// every check fails and sends its message to the console, all at one line,
// or with BENCH_LINES=1 each at a line of its own (as a table-driven test
// fails after a regression). BENCH_JUNIT=FILE adds the JUnit report.
// Exits 0 when the engine counted exactly the failures it should have.
#include <qzenTest/qzTestUnit.h>
#include <stdlib.h>
#if defined(__has_include)
#if __has_include(<qzenTest/qzTestUnitJUnitOutput.h>)
#include <qzenTest/qzTestUnitJUnitOutput.h>
#define QZ_BENCH_JUNIT 1
#endif
#endif

volatile int gValue = 42;

static long BenchCount()
{
    const char* theText = getenv("BENCH_N");
    return theText != NULL ? atol(theText) : 1000;
}

int main()
{
    const long theCount = BenchCount();
    const char* theFail = getenv("BENCH_FAIL");
    const bool thefFail = theFail != NULL && theFail[0] == '1';
    const char* theLines = getenv("BENCH_LINES");
    const bool thefLines = theLines != NULL && theLines[0] == '1';
    qzTestUnitManager::CreateInstance(false, false);
#if defined(QZ_BENCH_JUNIT)
    const char* theJUnit = getenv("BENCH_JUNIT");
    if (theJUnit != NULL && theJUnit[0] != '\0')
        qzTestUnitManager::AddOutput(new qzTestUnitJUnitOutput(theJUnit, "bench"));
#endif
    {
        QZTEST_UNIT("Bench");
        if (thefFail && thefLines)
        {
            // What QZTEST_EXPECT_EQ expands to, with a line of its own each time.
            for (long i = 0; i < theCount; ++i)
            {
                int theValue = gValue;
                qzTestUnit::TestDone();
                if (theValue != 43)
                {
                    qzTestUnit::Error(__FILE__, static_cast<int>(i + 1), "theValue != 43");
                    qzTestUnit::ErrorMessageF("value %d\n", theValue);
                }
            }
        }
        else if (thefFail)
        {
            for (long i = 0; i < theCount; ++i)
            {
                int theValue = gValue;
                QZTEST_EXPECT_EQ(theValue, 43, F("value %d\n", theValue));
            }
        }
        else
        {
            for (long i = 0; i < theCount; ++i)
            {
                int theValue = gValue;
                QZTEST_EXPECT_EQ(theValue, 42, F("value %d\n", theValue));
            }
        }
    }
    const long theErrorCount = qzTestUnitManager::GetTotalErrorCount();
    qzTestUnitManager::DeleteInstance();
    return theErrorCount == (thefFail ? theCount : 0) ? 0 : 1;
}
