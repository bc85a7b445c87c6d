// qzEngineSkipRun.cpp - menus that skip at run time (QZTEST_SKIP): one whose
// every unit skips, one that mixes skips with passing units, one that skips
// before any unit opens, and one where failures meet skips. Its console, HTML
// and JUnit bytes are goldens; its menus are ctest tests through discovery.
// Exit value of a full run: 3 failures.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

// The board these tests would need is never there.
static bool sfCanBus = false;

static void RequireBoard()
{
    QZTEST_SKIP(F("no board\n"));
}

#line 1 "skips.src"
static void Send()
{
    QZTEST_UNIT("send");
    QZTEST_EXPECT_EQ(sizeof(uint32), 4u, F("word size\n"));
    if (!sfCanBus)
        QZTEST_SKIP(F("no CAN bus\n"));
    QZTEST_ERROR(F("never reached\n"));
}

static void Receive()
{
    QZTEST_UNIT("receive");
    {
        QZTEST_UNIT("filters");
        QZTEST_SKIP(F("no CAN bus: %d filters untested\n", 4));
    }
}

static void CanBusTests(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest)
        return;
    Send();
    Receive();
}

#line 30
static void Humidity()
{
    QZTEST_UNIT("humidity");
    QZTEST_SKIP(F("sensor %s absent", "HDC1080"));
}

static void Sensors()
{
    QZTEST_UNIT("sensors");
    QZTEST_DONE();
    Humidity();
    QZTEST_EXPECT_EQ(1 + 1, 2, F("sum\n"));
}

static void Twice()
{
    QZTEST_UNIT("twice");
    RequireBoard();
    QZTEST_SKIP(F("second reason\n"));
}

static void MixedTests(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest)
        return;
    {
        QZTEST_UNIT("calibration");
        QZTEST_EXPECT(2 > 1, F("order\n"));
    }
    Sensors();
    Twice();
}

#line 60
static void OutsideTests(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest)
        return;
    QZTEST_SKIP(F("no board attached\n"));
}

#line 70
static void LateFailure()
{
    QZTEST_UNIT("late failure");
    RequireBoard();
    QZTEST_EXPECT_EQ(2, 3, F("checked anyway\n"));
}

static void EarlyFailure()
{
    QZTEST_UNIT("early failure");
    QZTEST_ERROR(F("broken\n"));
    QZTEST_SKIP(F("gave up\n"));
}

static void InnerFails()
{
    QZTEST_UNIT("inner");
    QZTEST_EXPECT(1 > 2, F("inner broke\n"));
}

static void OuterSkips()
{
    QZTEST_UNIT("outer");
    InnerFails();
    QZTEST_SKIP(F("rest needs the board\n"));
}

static void FailureTests(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest)
        return;
    LateFailure();
    EarlyFailure();
    OuterSkips();
}

static qzTestMenuEntry sNoEntries[] = {
    {0, ""},
};

static qzTestMenuDisplay sCanBus(sNoEntries, "CAN bus", CanBusTests, true);
static qzTestMenuDisplay sMixed(sNoEntries, "Mixed", MixedTests, true);
static qzTestMenuDisplay sOutside(sNoEntries, "Outside units", OutsideTests, true);
static qzTestMenuDisplay sFailures(sNoEntries, "Skip then fail", FailureTests, true);

int main(int anArgc, char** anArgv)
{
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
