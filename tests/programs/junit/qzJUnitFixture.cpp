// qzJUnitFixture.cpp - a test program whose menus show every case of the
// JUnit report and of -list/-run: nested units, a unit that only holds
// others, an empty unit, a slow unit, a failure outside any unit, hostile
// texts, and titles with blanks, wildcards and shell characters.
// Exit value of a full run: 4 failures.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <qz/qzClock.h>

// Each menu has one entry, so a person's pick runs it at once.
static qzTestMenuEntry sOneEntry[] = {
    {1, "all"},
    {0, ""},
};

// Runs for about aMicroseconds on the monotonic clock.
static void Spin(uint64 aMicroseconds)
{
    uint64 theEnd = qzClock_MonotonicMicroseconds() + aMicroseconds;
    while (qzClock_MonotonicMicroseconds() < theEnd)
    {
    }
}

#line 100 "fixture.cpp"
static void AlphaTests(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest && aChoice != 1)
        return;
    {
        QZTEST_UNIT("outer");
        QZTEST_EXPECT_EQ(2 + 2, 4, F("sum\n"));
        QZTEST_EXPECT_EQ(2 + 2, 5, F("got %d\n", 2 + 2));
        QZTEST_INFO(F("outer says hi\n"));
        {
            QZTEST_UNIT("inner");
            QZTEST_DONE();
            QZTEST_DONE();
            QZTEST_EXPECT(1 > 2, F("inner failed\n"));
        }
        {
            QZTEST_UNIT("slow");
            Spin(60000);
            QZTEST_DONE();
        }
    }
    {
        QZTEST_UNIT("group");
        QZTEST_INFO(F("group note\n"));
        {
            QZTEST_UNIT("leaf a");
            QZTEST_DONE();
        }
        {
            QZTEST_UNIT("leaf b");
            QZTEST_DONE();
        }
    }
    {
        QZTEST_UNIT("empty");
    }
}

static void AlphaStarTests(int16 aChoice)
{
    if (aChoice == kqzTest_UnitTest || aChoice == 1)
    {
        QZTEST_UNIT("star");
        QZTEST_DONE();
    }
}

static void BetaTests(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest && aChoice != 1)
        return;
    {
        QZTEST_UNIT("beta");
        QZTEST_DONE();
    }
    // Outside any unit: counted in the total, filed under "(no unit)".
    QZTEST_ERROR(F("loose\n"));
}

// Markup, control bytes, invalid UTF-8 (a stray byte, a cut sequence, a
// surrogate, U+FFFE), valid UTF-8, a CDATA end, CR and tab.
#define HOSTILE "<b>&amp;\"'\x01\x07\x1b[31m \xff \xc3( \xed\xa0\x80 \xef\xbf\xbe \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 ]]> \r\t|"

static void HostileTests(int16 aChoice)
{
    if (aChoice == kqzTest_UnitTest || aChoice == 1)
    {
        QZTEST_UNIT("<b>&\"'" HOSTILE);
        QZTEST_INFO(F("info " HOSTILE "\n"));
        QZTEST_EXPECT(HOSTILE[0] == 'x', F("message " HOSTILE "\n"));
    }
}

static void SpecialsTests(int16 aChoice)
{
    if (aChoice == kqzTest_UnitTest || aChoice == 1)
    {
        QZTEST_UNIT("special");
        QZTEST_DONE();
    }
}

static qzTestMenuDisplay sAlpha(sOneEntry, "Alpha", AlphaTests, true);
static qzTestMenuDisplay sAlphaStar(sOneEntry, "alpha*", AlphaStarTests, true);
static qzTestMenuDisplay sBeta(sOneEntry, "Beta", BetaTests, true);
static qzTestMenuDisplay sHostile(sOneEntry, "Hostile <&>", HostileTests, true);
static qzTestMenuDisplay sSpecials(sOneEntry, "Spaces and *?[]; $HOME \"quotes\" \\back", SpecialsTests, true);

int main(int anArgc, char** anArgv)
{
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
