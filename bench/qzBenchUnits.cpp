// qzBenchUnits.cpp - the unit workload for qzenTest: BENCH_N units of one
// passing check each, unattended, with the HTML report when BENCH_HTML=1
// (written to the working directory) or on the console otherwise.
// Exits 0 when every check was counted.
#include <qzenTest/qzTestUnit.h>
#include <stdio.h>
#include <stdlib.h>

volatile int gValue = 42;

int main()
{
    const char* theText = getenv("BENCH_N");
    const long theCount = theText != NULL ? atol(theText) : 1000;
    const char* theHtml = getenv("BENCH_HTML");
    qzTestUnitManager::CreateInstance(true, theHtml != NULL && theHtml[0] == '1');
    qzTestUnitManager::AutomatedTest();
    for (long i = 0; i < theCount; ++i)
    {
        char theName[32]; // named as the peers' tests are, one name each
        snprintf(theName, sizeof theName, "Unit%ld", i);
        QZTEST_UNIT(theName);
        QZTEST_EXPECT_EQ(gValue, 42, F("value %d\n", gValue));
    }
    const int theErrorCount = qzTestUnitManager::GetTotalErrorCount();
    qzTestUnitManager::DeleteInstance();
    return theErrorCount == 0 ? 0 : 1;
}
