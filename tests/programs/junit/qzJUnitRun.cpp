// qzJUnitRun.cpp - a long unattended run for the JUnit report file: menus
// M00 to M29, each running QZ_RUN_MENU_MS milliseconds (100 by default) of
// units, among them "rail in range" four times (the second fails), and a
// last unit "Mnn done" whose end line marks the menu's end on the console.
// -run Big runs QZ_RUN_UNITS units (1000 by default) of one failing check
// with a long message each; -run Hog first takes all the memory it can get
// (under ulimit -v), then runs one failing unit; -run "Shape *" runs 8 menus
// of the shapes a report file must carry whole (below).
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <qz/qzClock.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static qzTestMenuEntry sOneEntry[] = {
    {1, "all"},
    {0, ""},
};

static long Setting(const char* aName, long aDefault)
{
    const char* theText = getenv(aName);
    return theText != NULL ? atol(theText) : aDefault;
}

// Runs for about aMicroseconds on the monotonic clock.
static void Spin(uint64 aMicroseconds)
{
    uint64 theEnd = qzClock_MonotonicMicroseconds() + aMicroseconds;
    while (qzClock_MonotonicMicroseconds() < theEnd)
    {
    }
}

static const char* const kTitles[] = {"M00", "M01", "M02", "M03", "M04", "M05", "M06", "M07", "M08", "M09",
    "M10", "M11", "M12", "M13", "M14", "M15", "M16", "M17", "M18", "M19", "M20", "M21", "M22", "M23", "M24",
    "M25", "M26", "M27", "M28", "M29"};
static const int kMenuCount = 30;
static int sRunning = 0; // the menu whose procedure runs

#line 100 "run.cpp"
static void StepMenu(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest)
        return;
    const uint64 theMenuTime = static_cast<uint64>(Setting("QZ_RUN_MENU_MS", 100)) * 1000u;
    for (int i = 0; i < 4; ++i)
    {
        QZTEST_UNIT("rail in range");
        QZTEST_EXPECT(i != 1, F("rail %d out of range\n", i));
    }
    const int kSteps = 10;
    for (int i = 0; i < kSteps; ++i)
    {
        char theName[16];
        snprintf(theName, sizeof theName, "step %d", i);
        QZTEST_UNIT(theName);
        Spin(theMenuTime / kSteps);
        QZTEST_DONE();
    }
    char theDone[16];
    snprintf(theDone, sizeof theDone, "%s done", kTitles[sRunning]);
    QZTEST_UNIT(theDone);
    QZTEST_DONE();
}

// The procedures know their menu from the order they run in.
static void Menu(int16 aChoice)
{
    StepMenu(aChoice);
    if (aChoice == kqzTest_MenuClose)
        ++sRunning;
}

static void BigMenu(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest)
        return;
    const long theCount = Setting("QZ_RUN_UNITS", 1000);
    for (long i = 0; i < theCount; ++i)
    {
        QZTEST_UNIT("big");
        QZTEST_EXPECT(i < 0, F("unit %ld of a run that fills a disk with a message of some length, "
                               "so that a small file system is soon full: 0123456789abcdefghijklmnopqrstuvwxyz\n", i));
    }
}

// 200 units of a passing check, each 50th failing with a message longer
// than a page and without markup, after a failure outside any unit whose
// message has hyphens in a row.
static void ShapeMenu(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest)
        return;
    QZTEST_EXPECT(false, F("outside any unit: a -- b --- c\n"));
    static char sLong[6001];
    memset(sLong, 'x', sizeof sLong - 1);
    for (int i = 0; i < 200; ++i)
    {
        char theName[16];
        snprintf(theName, sizeof theName, "s%d", i);
        QZTEST_UNIT(theName);
        QZTEST_EXPECT(i % 50 != 49, F("%s\n", sLong));
    }
}

static void HogMenu(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest)
        return;
    // Every block there is, largest first; kept until the end of the run.
    void* theBlocks = NULL;
    long theTaken = 0;
    for (size_t theSize = 1u << 24; theSize >= 16; theSize /= 2)
        for (void* theBlock; (theBlock = malloc(theSize)) != NULL; ++theTaken)
        {
            *static_cast<void**>(theBlock) = theBlocks;
            theBlocks = theBlock;
        }
    {
        QZTEST_UNIT("after the memory ran out");
        for (int i = 0; i < 200; ++i)
            QZTEST_EXPECT(theTaken < 0, F("failure %d with no memory left for the report to keep it\n", i));
    }
    while (theBlocks != NULL)
    {
        void* theNext = *static_cast<void**>(theBlocks);
        free(theBlocks);
        theBlocks = theNext;
    }
}

static qzTestMenuDisplay* sMenus[kMenuCount];
static qzTestMenuDisplay sBig(sOneEntry, "Big", BigMenu, true);
static qzTestMenuDisplay sHog(sOneEntry, "Hog", HogMenu, true);
static const char* const kShapes[] = {"Shape A", "Shape B", "Shape C", "Shape D", "Shape E", "Shape F", "Shape G",
    "Shape H"};
static const int kShapeCount = 8;
static qzTestMenuDisplay* sShapes[kShapeCount];

int main(int anArgc, char** anArgv)
{
    for (int i = 0; i < kMenuCount; ++i)
        sMenus[i] = new qzTestMenuDisplay(sOneEntry, kTitles[i], Menu, true);
    for (int i = 0; i < kShapeCount; ++i)
        sShapes[i] = new qzTestMenuDisplay(sOneEntry, kShapes[i], ShapeMenu, true);
    // Without -run the step menus run; Big, Hog and the shapes only when named.
    bool thefRun = false;
    for (int i = 1; i < anArgc; ++i)
        thefRun = thefRun || strcmp(anArgv[i], "-run") == 0;
    if (!thefRun)
    {
        qzTestMenuList::RemoveMenu(&sBig);
        qzTestMenuList::RemoveMenu(&sHog);
        for (int i = 0; i < kShapeCount; ++i)
            qzTestMenuList::RemoveMenu(sShapes[i]);
    }
    int theResult = qzTestMenuDisplay::MainMenu(anArgc, anArgv);
    for (int i = 0; i < kMenuCount; ++i)
        delete sMenus[i];
    for (int i = 0; i < kShapeCount; ++i)
        delete sShapes[i];
    return theResult;
}
