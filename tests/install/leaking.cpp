// leaking.cpp - a program built against the installed leak checks: its one
// unit loses a block of 24 bytes, so the run counts one failure.
#include <qzenTest/qzTestLeaks.h>
#include <qzenTest/qzTestUnit.h>

#include <stdlib.h>

static void* volatile sSink = NULL;

int main()
{
    {
        QZTEST_UNIT("loses");
        sSink = malloc(24);
        sSink = NULL;
        QZTEST_DONE();
    }
    int theFailures = qzTestUnitManager::GetTotalErrorCount();
    qzTestUnitManager::DeleteInstance();
    return theFailures;
}
