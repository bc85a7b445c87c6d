// qzChecksRun.cpp - a test program whose menus fail each check that shows
// its values, and the fatal forms, once or more: reals within a tolerance,
// memory, and ASSERT guarding a helper. Built without exceptions.
// Exit value of a full run: 8 failures.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <math.h>

// Each menu has one entry, so a person's pick runs it at once.
static qzTestMenuEntry sOneEntry[] = {
    {1, "all"},
    {0, ""},
};

// Returns what a sensor on aChannel reads, in volts.
static double ReadVolts(int aChannel)
{
    return 3.3 + 0.05 * aChannel;
}

// The bytes of the frame a driver sent; one byte is not what was meant.
static const unsigned char kSent[16] = {0x7e, 0x01, 0x10, 0x22, 0x00, 0x04, 0xde, 0xad,
                                        0xbe, 0xef, 0x00, 0x00, 0x3c, 0x91, 0x7e, 0x00};
static const unsigned char kWanted[16] = {0x7e, 0x01, 0x10, 0x22, 0x00, 0x04, 0xde, 0xad,
                                          0xbe, 0xee, 0x00, 0x00, 0x3c, 0x91, 0x7e, 0x00};

#line 100 "checks.src"
static void NearTests(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest && aChoice != 1)
        return;
    QZTEST_UNIT("sensor");
    QZTEST_EXPECT_NEAR(ReadVolts(0), 3.3, 0.01, F("channel 0\n"));
    QZTEST_EXPECT_NEAR(ReadVolts(1), 3.3, 0.01, F("channel %d\n", 1));
    QZTEST_EXPECT_NEAR(sqrt(-1.0), sqrt(-1.0), 1.0, F("no reading\n"));
    QZTEST_EXPECT_NEAR(ReadVolts(0), 3.3, -0.01, F("tolerance the wrong way round\n"));
}

#line 200 "checks.src"
static void MemoryTests(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest && aChoice != 1)
        return;
    QZTEST_UNIT("frame");
    QZTEST_EXPECT_MEM_EQ(kSent, kWanted, 8, F("header\n"));
    QZTEST_EXPECT_MEM_EQ(kSent, kWanted, sizeof kSent, F("whole frame\n"));
    const unsigned char* theReceived = NULL;
    QZTEST_EXPECT_MEM_EQ(theReceived, kWanted, sizeof kWanted, F("nothing received\n"));
}

#line 300 "checks.src"
// A helper returning void holds the ASSERT forms: a null frame ends it
// before the bytes are read.
static void CheckFrame(const unsigned char* aFrame)
{
    QZTEST_ASSERT(aFrame != NULL, F("no frame\n"));
    QZTEST_EXPECT_EQ(aFrame[0], 0x7e, F("start byte %02x\n", aFrame[0]));
    QZTEST_ASSERT_MEM_EQ(aFrame, kWanted, sizeof kWanted, F("frame\n"));
    QZTEST_INFO(F("frame checked\n"));
}

static void CheckLevel(double aVolts)
{
    QZTEST_ASSERT_NEAR(aVolts, 3.3, 0.1, F("level\n"));
    QZTEST_INFO(F("level %.1f checked\n", aVolts));
}

static void AssertTests(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest && aChoice != 1)
        return;
    QZTEST_UNIT("guards");
    CheckFrame(NULL);
    CheckFrame(kWanted);
    CheckFrame(kSent);
    CheckLevel(ReadVolts(1));
    CheckLevel(ReadVolts(4));
}

static qzTestMenuDisplay sNear(sOneEntry, "Near", NearTests, true);
static qzTestMenuDisplay sMemory(sOneEntry, "Memory", MemoryTests, true);
static qzTestMenuDisplay sAssert(sOneEntry, "Assert", AssertTests, true);

int main(int anArgc, char** anArgv)
{
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
