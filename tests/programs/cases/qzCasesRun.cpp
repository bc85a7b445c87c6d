// qzCasesRun.cpp - a test program of QZTEST_CASE cases beside a hand-written
// menu: passing, failing, skipped and fatal cases, a table of rows, two
// cases of one name, one that cannot be registered, and names with '/',
// blanks, quotes, glob characters and non-ASCII bytes.
// Exit value of a full run: 4 failures.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <qz/qzConsole.h>

static int Clamp(int aValue, int aLow, int aHigh)
{
    return aValue < aLow ? aLow : aValue > aHigh ? aHigh : aValue;
}

#line 100 "cases.src"
QZTEST_CASE("Math", "clamp")
{
    QZTEST_EXPECT_EQ(Clamp(5, 0, 10), 5);
    QZTEST_EXPECT_EQ(Clamp(12, 0, 10), 11);
    QZTEST_EXPECT_LE(Clamp(-3, 0, 10), -1, F("below"));
}

QZTEST_CASE("Math", "table")
{
    static const struct
    {
        const char* mName;
        int mValue, mWant;
    } kRows[] = {{"inside", 5, 5}, {"below", -3, 0}, {"above", 12, 9}};
    for (const auto& theRow : kRows)
    {
        QZTEST_UNIT(theRow.mName);
        QZTEST_EXPECT_EQ(Clamp(theRow.mValue, 0, 10), theRow.mWant, F("row %s", theRow.mName));
    }
}

QZTEST_CASE("Math", "sd card")
{
    QZTEST_SKIP(F("no SD card\n"));
}

QZTEST_CASE("Math", "guard")
{
    const int* thePointer = NULL;
    QZTEST_ASSERT(thePointer != NULL);
    QZTEST_INFO(F("never reached\n"));
}

QZTEST_CASE("Math", "clamp")
{
    QZTEST_EXPECT_GT(Clamp(3, 0, 10), 0);
}

QZTEST_CASE("Math", "")
{
}

#line 200 "cases.src"
QZTEST_CASE("Odd/names", "a/b c")
{
    QZTEST_EXPECT(true);
}

QZTEST_CASE("Odd/names", "it's \"quoted\" *?[]")
{
    QZTEST_DONE();
}

QZTEST_CASE("Odd/names", "gr\xc3\xbc\xc3\x9f" "e")
{
    QZTEST_DONE();
}

#line 300 "cases.src"
static qzTestMenuEntry sEntries[] = {
    {1, "one"},
    {0, ""},
};

static void HandWritten(int16 aChoice)
{
    if (aChoice == 1 || aChoice == kqzTest_UnitTest)
    {
        QZTEST_UNIT("by hand");
        QZTEST_EXPECT_STR_EQ("a", "a");
    }
}

static qzTestMenuDisplay sHandWritten(sEntries, "Hand", HandWritten, true);

int main(int anArgc, char** anArgv)
{
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
