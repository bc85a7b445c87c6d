// fuzz_engine.cpp - the unit-test engine and both outputs fed with any texts:
// each input is a script of operations (open a unit, pass or fail a check
// with a message, an info message, a skip, end a unit) whose names and
// messages are taken from the input, run unattended to the console or into
// the report, and ended with the manager. Nothing may crash or leak, no
// internal rule may break, the error total is the number of failed checks,
// and skips are counted at most once each and never as failures.
#include <qzenTest/qzTestUnit.h>
#include <qz/qzConsole.h>
#include <qz/qzTools.h>
#include "fuzzScript.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

char sDirectory[] = "/tmp/qzFuzzEngineXXXXXX";

void RemoveDirectory()
{
    unlink("UnitTestResults.html");
    if (chdir("/") == 0)
        rmdir(sDirectory);
}

void Discard(const char*, size_t, void*) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (mkdtemp(sDirectory) == NULL || chdir(sDirectory) != 0)
        abort();
    atexit(RemoveDirectory);
    qzConsole_SetOutputHook(Discard, NULL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    if (aSize < 1)
        return 0;
    const uint8_t* theEnd = aData + aSize;
    bool thefHTML = (*aData++ & 1) != 0;
    uint32 theAsserts = qzGetAssertCount();
    qzTestUnitManager::CreateInstance(true, thefHTML);
    qzTestUnitManager::AutomatedTest();
    std::vector<qzTestUnit*> theUnits;
    int theFailures = 0;
    int theSkips = 0;
    while (aData < theEnd)
    {
        uint8_t theOp = *aData++ % 6;
        if (theOp == 0 && theUnits.size() < 20)
        {
            std::string theName = NextText(aData, theEnd);
            std::string theDescription = NextText(aData, theEnd);
            theUnits.push_back(new qzTestUnit("fuzz.src", theName.c_str(), theDescription.c_str()));
        }
        else if (theOp == 1 && !theUnits.empty())
        {
            delete theUnits.back();
            theUnits.pop_back();
        }
        else if ((theOp == 2 || theOp == 3) && !theUnits.empty())
        {
            std::string theText = NextText(aData, theEnd);
            qzTestUnit::TestDone();
            if (theOp == 3)
            {
                ++theFailures;
                qzTestUnit::Error("fuzz.src", static_cast<int>(theText.size()), theText.c_str());
                qzTestUnit::ErrorMessageF("%s", theText.c_str());
            }
        }
        else if (theOp == 4 && !theUnits.empty())
        {
            std::string theText = NextText(aData, theEnd);
            qzTestUnit::InfoF("%s\n", theText.c_str());
        }
        else if (theOp == 5)
        {
            // In a unit or outside any; the caller carries on, as after a
            // skip in a helper function.
            std::string theText = NextText(aData, theEnd);
            ++theSkips;
            qzTestUnit::SkipF("%s", theText.c_str());
        }
    }
    while (!theUnits.empty())
    {
        delete theUnits.back();
        theUnits.pop_back();
    }
    int theTotal = qzTestUnitManager::GetTotalErrorCount();
    int theSkipped = qzTestUnitManager::GetTotalSkippedCount();
    bool thefAllSkipped = qzTestUnitManager::AllSkipped();
    qzTestUnitManager::DeleteInstance();
    if (theTotal != theFailures || qzGetAssertCount() != theAsserts || theSkipped > theSkips ||
        (thefAllSkipped && (theFailures > 0 || theSkipped == 0)))
    {
        fprintf(stderr, "fuzz_engine: %d errors counted for %d failures, %d skipped of %d skips%s, %lu assertions raised\n",
                theTotal, theFailures, theSkipped, theSkips, thefAllSkipped ? " (all skipped)" : "",
                static_cast<unsigned long>(qzGetAssertCount() - theAsserts));
        abort();
    }
    return 0;
}
