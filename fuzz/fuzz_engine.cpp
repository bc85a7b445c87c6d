// fuzz_engine.cpp - the unit-test engine and both outputs fed with any texts:
// each input is a script of operations (open a unit, pass or fail a check
// with a message, an info message, a skip, end a unit, compare reals or memory with
// the checks that show their values, in their EXPECT or ASSERT form) whose
// names, messages, values and bytes are taken from the input, run unattended
// to the console or into the report, and ended with the manager. Nothing may
// crash or leak, no internal rule may break, the error total is the number
// of failed checks, an ASSERT leaves its function exactly when it fails,
// the console shows values that read back as those compared, and skips
// are counted at most once each and never as failures.
#include <qzenTest/qzTestUnit.h>
#include <qz/qzConsole.h>
#include <qz/qzTools.h>
#include "fuzzScript.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

std::string sConsole;

void Capture(const char* aData, size_t aLength, void*)
{
    sConsole.append(aData, aLength);
}

void Fail(const char* aWhat, const std::string& aDetail)
{
    fprintf(stderr, "fuzz_engine: %s\n%s\n", aWhat, aDetail.c_str());
    abort();
}

// Takes the next 8 bytes of the script as a double, any bit pattern (zeros
// past the end).
double NextDouble(const uint8_t*& aData, const uint8_t* anEnd)
{
    uint8_t theBytes[sizeof(double)] = {0};
    for (size_t i = 0; i < sizeof theBytes && aData < anEnd; ++i)
        theBytes[i] = *aData++;
    double theValue;
    memcpy(&theValue, theBytes, sizeof theValue);
    return theValue;
}

// The model of a check within a tolerance: never with a NaN or a negative
// tolerance, infinities against themselves only.
bool ModelNear(double anActual, double anExpected, double aTolerance)
{
    if (isnan(aTolerance) || aTolerance < 0 || isnan(anActual) || isnan(anExpected))
        return false;
    if (anActual == anExpected)
        return true;
    return isfinite(anActual) && isfinite(anExpected) && fabs(anActual - anExpected) <= aTolerance;
}

// Returns true when the number after aLabel in aText reads back as aValue
// (NaN as NaN); also true when aLabel is not there and need not be.
bool ShowsValue(const std::string& aText, const char* aLabel, double aValue, bool afNeeded)
{
    size_t theAt = aText.find(aLabel);
    if (theAt == std::string::npos)
        return !afNeeded;
    double theShown = strtod(aText.c_str() + theAt + strlen(aLabel), NULL);
    return isnan(aValue) ? isnan(theShown) : memcmp(&theShown, &aValue, sizeof theShown) == 0;
}

void AssertNear(double anActual, double anExpected, double aTolerance, bool* aReached)
{
    QZTEST_ASSERT_NEAR(anActual, anExpected, aTolerance, F("near\n"));
    *aReached = true;
}

void AssertMemEq(const void* anActual, const void* anExpected, size_t aSize, bool* aReached)
{
    QZTEST_ASSERT_MEM_EQ(anActual, anExpected, aSize, F("mem\n"));
    *aReached = true;
}

// One check within a tolerance, its values from the script; returns true
// when it failed, after checking what the console shows of it.
bool NearCheck(const uint8_t*& aData, const uint8_t* anEnd, bool afConsole)
{
    bool thefAssert = aData < anEnd && (*aData++ & 1) != 0;
    double theActual = NextDouble(aData, anEnd);
    double theExpected = NextDouble(aData, anEnd);
    double theTolerance = NextDouble(aData, anEnd);
    bool thefPass = ModelNear(theActual, theExpected, theTolerance);
    sConsole.clear();
    bool thefReached = false;
    if (thefAssert)
        AssertNear(theActual, theExpected, theTolerance, &thefReached);
    else
        QZTEST_EXPECT_NEAR(theActual, theExpected, theTolerance, F("near\n"));
    if (thefAssert && thefReached != thefPass)
        Fail("ASSERT_NEAR left its function on a pass, or went on after a failure", sConsole);
    if (afConsole && thefPass != sConsole.empty())
        Fail("NEAR printed a failure for a pass, or nothing for a failure", sConsole);
    if (afConsole && !thefPass &&
        !(ShowsValue(sConsole, " : actual ", theActual, true) && ShowsValue(sConsole, ", expected ", theExpected, true) &&
          ShowsValue(sConsole, "tolerance ", theTolerance, true) &&
          ShowsValue(sConsole, ", difference ", theActual - theExpected, false)))
        Fail("NEAR shows values that do not read back as those compared", sConsole);
    return !thefPass;
}

// One memory check of two texts of the script, either pointer possibly
// null; returns true when it failed, after checking what the console says.
bool MemCheck(const uint8_t*& aData, const uint8_t* anEnd, bool afConsole)
{
    uint8_t theFlags = aData < anEnd ? *aData++ : 0;
    std::string theActual = NextText(aData, anEnd), theExpected = NextText(aData, anEnd);
    size_t theRoom = theActual.size() < theExpected.size() ? theActual.size() : theExpected.size();
    size_t theSize = (theFlags >> 3) % (theRoom + 1);
    const char* theActualData = (theFlags & 2) != 0 ? NULL : theActual.data();
    const char* theExpectedData = (theFlags & 4) != 0 ? NULL : theExpected.data();
    if ((theFlags & 6) != 0 && (theFlags & 8) != 0)
        theSize = theFlags >> 4; // a null pointer with a size beyond any text
    size_t theCount = 0, theFirst = 0;
    for (size_t i = theSize; theActualData != NULL && theExpectedData != NULL && i-- > 0;)
        if (theActual[i] != theExpected[i])
        {
            ++theCount;
            theFirst = i;
        }
    bool thefNull = theSize > 0 && (theActualData == NULL || theExpectedData == NULL);
    bool thefPass = !thefNull && theCount == 0;
    sConsole.clear();
    bool thefReached = false;
    if ((theFlags & 1) != 0)
        AssertMemEq(theActualData, theExpectedData, theSize, &thefReached);
    else
        QZTEST_EXPECT_MEM_EQ(theActualData, theExpectedData, theSize, F("mem\n"));
    if ((theFlags & 1) != 0 && thefReached != thefPass)
        Fail("ASSERT_MEM_EQ left its function on a pass, or went on after a failure", sConsole);
    std::string theSaid = thefNull ? std::string(theActualData == NULL ? "actual" : "expected") :
        std::to_string(theCount) + " of " + std::to_string(theSize) + (theCount == 1 ? " bytes differs" : " bytes differ") +
        ", the first at offset " + std::to_string(theFirst) + ";";
    if (afConsole && (thefPass ? !sConsole.empty() : sConsole.find(" : " + theSaid) == std::string::npos))
        Fail(("MEM_EQ does not say " + theSaid).c_str(), sConsole);
    return !thefPass;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (mkdtemp(sDirectory) == NULL || chdir(sDirectory) != 0)
        abort();
    atexit(RemoveDirectory);
    qzConsole_SetOutputHook(Capture, NULL);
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
        uint8_t theOp = *aData++ % 8;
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
        else if (theOp == 5 && !theUnits.empty())
            theFailures += NearCheck(aData, theEnd, !thefHTML) ? 1 : 0;
        else if (theOp == 6 && !theUnits.empty())
            theFailures += MemCheck(aData, theEnd, !thefHTML) ? 1 : 0;
        else if (theOp == 7)
        {
            // In a unit or outside any; the caller carries on, as after a
            // skip in a helper function.
            std::string theText = NextText(aData, theEnd);
            ++theSkips;
            qzTestUnit::SkipF("%s", theText.c_str());
        }
        sConsole.clear();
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
