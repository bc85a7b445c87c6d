// qzTestChecksTest.cpp - the checks that show their values (reals within a
// tolerance, memory) and the fatal ASSERT forms of every check, driven
// through the public macros and observed as the console bytes a user reads.
// Whole runs through the console and the report are in golden/checks/.
#include <qzenTest/qzTestChecks.h>

#include <qzenTest/qzTestUnit.h>
#include <qz/qzConsole.h>
#include <qz/qzTools.h>

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <string>

namespace {

// Collects what the console hook receives. SetUp clears it before each test and ExpectRows before
// each row, so a comparison sees the bytes of one unit only.
std::string gConsole;
// The library's assert count when the test began. TearDown expects it unchanged, so a test that
// raises asserts on purpose has to read it again before it ends.
uint32 gAssertsBefore = 0;

// Appends by length, so the text needs no terminating zero, and output that arrives in several
// calls joins up in order.
void CaptureConsole(const char* aData, size_t aLength, void*)
{
    gConsole.append(aData, aLength);
}

// Takes the place of the assert handler while FailuresCountWhenMemoryRunsOut provokes asserts on
// purpose.
void IgnoreAssert(const char*, const char*, int) {}

// A macro operand, to show that a failure quotes the source as written: the rows expect "count !=
// THREE", not "count != 3". A check macro that let its argument expand before turning it into text
// would break them.
#define THREE 3

// One check alone in a unit named m, written on one line so that the row's
// __LINE__ is the line its failure reports. A row whose test is null passes.
struct Row
{
    // The lambdas capture the test's locals by reference, so a row may only run while the test
    // function that built it is still active.
    std::function<void()> mRun;
    int mLine;
    const char* mTest;   // the failure text, or null for a pass
    // Ends in " : " when not empty, because ExpectRows puts the message "m" straight after it.
    // Checks that show no values leave it empty, never null, since it is appended to a
    // std::string.
    const char* mValues; // what the library adds before the message
};

// One check alone in a unit named m, on one line; mFailure is what follows
// "file(line) : error: " up to the line's end, or null for a pass.
struct LineRow
{
    std::function<void()> mRun;
    int mLine;
    const char* mFailure;
};

class qzTestChecksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qzTestUnitManager::DeleteInstance();
        gConsole.clear();
        gAssertsBefore = qzGetAssertCount();
        qzConsole_SetOutputHook(CaptureConsole, NULL);
    }
    void TearDown() override
    {
        qzTestUnitManager::DeleteInstance();
        qzConsole_SetOutputHook(NULL, NULL);
        EXPECT_EQ(gAssertsBefore, qzGetAssertCount()) << "no internal rule broke";
    }
    // Runs each row in a unit of its own and compares the console bytes.
    static void ExpectRows(const Row* aRows, size_t aCount)
    {
        for (size_t i = 0; i < aCount; ++i)
        {
            const Row& r = aRows[i];
            std::string theFailure = r.mTest != NULL ? std::string(r.mTest) + " : " + r.mValues + "m\n" : "";
            ExpectOne(r.mRun, r.mLine, r.mTest != NULL ? theFailure.c_str() : NULL);
        }
    }
    static void ExpectLines(const LineRow* aRows, size_t aCount)
    {
        for (size_t i = 0; i < aCount; ++i)
            ExpectOne(aRows[i].mRun, aRows[i].mLine, aRows[i].mFailure);
    }
    // Runs aRun in a unit named m and compares the console bytes: aFailure
    // follows "file(aLine) : error: " to the line's end, or null for a pass.
    static void ExpectOne(const std::function<void()>& aRun, int aLine, const char* aFailure)
    {
        gConsole.clear();
        {
            QZTEST_UNIT("m");
            aRun();
        }
        std::string theExpected = "===> Starting tests for: 'm'\n";
        if (aFailure != NULL)
            theExpected += std::string(__FILE__) + "(" + std::to_string(aLine) + ") : error: " + aFailure;
        theExpected += std::string("<=== Terminated 1 tests for: 'm'") + (aFailure != NULL ? " : found 1 error" : "") +
            "\n\n";
        EXPECT_EQ(theExpected, gConsole) << "row at line " << aLine;
    }
};

TEST_F(qzTestChecksTest, NearShowsActualExpectedDifferenceAndTolerance)
{
    // Named variables, because the failure text quotes the operand's name while the values show
    // "nan" and "inf".
    const double kNaN = NAN, kInf = HUGE_VAL;
    // Prints as 3.02, yet 3.02 - 3.0 prints as 0.020000000000000018: the subtraction exposes the
    // rounding in the stored double, and the library must show it instead of tidying it to 0.02.
    double x = 3.02;
    // Widened to double this is about 1.49e-9 above 0.1, just outside the row's tolerance of 1e-9.
    float theFloat = 0.1f;
    int theCount = 509;
    // The bound is inclusive: 1.5 against 1.0 passes with 0.5. The difference is actual minus
    // expected and keeps its sign, so -1 against 1 shows -2. An unusable tolerance is reported
    // before anything else: equal values fail with -0.5, and when both the actual value and the
    // tolerance are NaN the text blames the tolerance.
    const Row kRows[] = {
        {[&] { QZTEST_EXPECT_NEAR(3.0, 3.0, 0.0, F("m\n")); }, __LINE__, NULL, ""},
        {[&] { QZTEST_EXPECT_NEAR(3.004, 3.0, 0.01, F("m\n")); }, __LINE__, NULL, ""},
        {[&] { QZTEST_EXPECT_NEAR(1.5, 1.0, 0.5, F("m\n")); }, __LINE__, NULL, ""},
        {[&] { QZTEST_EXPECT_NEAR(-0.0, 0.0, 0.0, F("m\n")); }, __LINE__, NULL, ""},
        {[&] { QZTEST_EXPECT_NEAR(x, 3.0, 0.01, F("m\n")); }, __LINE__, "x not within 0.01 of 3.0",
            "actual 3.02, expected 3, difference 0.020000000000000018, tolerance 0.01 : "},
        {[&] { QZTEST_EXPECT_NEAR(-1.0, 1.0, 1.5, F("m\n")); }, __LINE__, "-1.0 not within 1.5 of 1.0",
            "actual -1, expected 1, difference -2, tolerance 1.5 : "},
        {[&] { QZTEST_EXPECT_NEAR(x, THREE, 0.5e-2, F("m\n")); }, __LINE__, "x not within 0.5e-2 of THREE",
            "actual 3.02, expected 3, difference 0.020000000000000018, tolerance 0.005 : "},
        // A float shows the double it stands for; integers are compared as reals.
        {[&] { QZTEST_EXPECT_NEAR(theFloat, 0.1, 1e-9, F("m\n")); }, __LINE__, "theFloat not within 1e-9 of 0.1",
            "actual 0.10000000149011612, expected 0.1, difference 1.4901161138336505e-09, tolerance 1e-09 : "},
        {[&] { QZTEST_EXPECT_NEAR(theCount, 512, 2, F("m\n")); }, __LINE__, "theCount not within 2 of 512",
            "actual 509, expected 512, difference -3, tolerance 2 : "},
        // NaN never passes; a tolerance that is NaN or negative says so.
        {[&] { QZTEST_EXPECT_NEAR(kNaN, kNaN, 1.0, F("m\n")); }, __LINE__, "kNaN not within 1.0 of kNaN",
            "actual nan, expected nan, tolerance 1: NaN is near nothing, not even NaN : "},
        {[&] { QZTEST_EXPECT_NEAR(1.0, kNaN, kInf, F("m\n")); }, __LINE__, "1.0 not within kInf of kNaN",
            "actual 1, expected nan, tolerance inf: NaN is near nothing, not even NaN : "},
        {[&] { QZTEST_EXPECT_NEAR(1.0, 1.0, -0.5, F("m\n")); }, __LINE__, "1.0 not within -0.5 of 1.0",
            "actual 1, expected 1, tolerance -0.5 is negative : "},
        {[&] { QZTEST_EXPECT_NEAR(kNaN, 1.0, kNaN, F("m\n")); }, __LINE__, "kNaN not within kNaN of 1.0",
            "actual nan, expected 1, tolerance nan is not a number : "},
        // Infinities are near themselves only, whatever the tolerance.
        {[&] { QZTEST_EXPECT_NEAR(kInf, kInf, 0.0, F("m\n")); }, __LINE__, NULL, ""},
        {[&] { QZTEST_EXPECT_NEAR(-kInf, -kInf, 0.0, F("m\n")); }, __LINE__, NULL, ""},
        {[&] { QZTEST_EXPECT_NEAR(kInf, -kInf, kInf, F("m\n")); }, __LINE__, "kInf not within kInf of -kInf",
            "actual inf, expected -inf, tolerance inf: an infinity is near itself only : "},
        {[&] { QZTEST_EXPECT_NEAR(kInf, 1e308, kInf, F("m\n")); }, __LINE__, "kInf not within kInf of 1e308",
            "actual inf, expected 1e+308, tolerance inf: an infinity is near itself only : "},
        // Finite values whose difference is beyond what a double holds.
        {[&] { QZTEST_EXPECT_NEAR(1e308, -1e308, kInf, F("m\n")); }, __LINE__, NULL, ""},
        {[&] { QZTEST_EXPECT_NEAR(1e308, -1e308, 1e308, F("m\n")); }, __LINE__, "1e308 not within 1e308 of -1e308",
            "actual 1e+308, expected -1e+308, difference inf, tolerance 1e+308 : "},
    };
    ExpectRows(kRows, sizeof kRows / sizeof kRows[0]);
}

TEST_F(qzTestChecksTest, MemEqShowsWhereHowManyAndTheBytesAround)
{
    unsigned char a[16], b[16], c[16];
    // Each byte equals its offset, so the expected dumps can be checked by eye.
    for (int i = 0; i < 16; ++i)
        a[i] = b[i] = c[i] = static_cast<unsigned char>(i);
    // Offsets 0 to 4 stay equal, so a and b match over 5 bytes and differ over 16.
    b[5] = 0xff;
    // A second difference close to the first. The dump starts 4 bytes before the first one, at 5 -
    // 4 = 1, and shows 12 bytes, offsets 1 to 12, so offset 9 is bracketed as well.
    b[9] = 0xee;
    // Differs at the very start, where there are no 4 bytes to show before it: the dump begins at
    // offset 0. Comparing from c + 1 skips the difference and passes.
    c[0] = 0x07;
    unsigned char theLong[100] = {0}, theOther[100] = {0};
    // Only the last byte differs, so the dump starts at 99 - 4 = 95 and stops at the end of the
    // memory after 5 bytes.
    theOther[99] = 0x5a;
    const unsigned char* theNull = NULL;
    // With a 4-byte int the members fill all 8 bytes. Padding would make a bytewise comparison
    // unreliable, since copying a struct need not copy its padding.
    struct Frame { int mId; char mData[4]; } theFrame = {7, {'a', 'b', 'c', 'd'}}, theSent = theFrame;
    const Row kRows[] = {
        {[&] { QZTEST_EXPECT_MEM_EQ(a, c + 0, 0, F("m\n")); }, __LINE__, NULL, ""},
        {[&] { QZTEST_EXPECT_MEM_EQ(a + 1, c + 1, 15, F("m\n")); }, __LINE__, NULL, ""},
        {[&] { QZTEST_EXPECT_MEM_EQ(a, b, 5, F("m\n")); }, __LINE__, NULL, ""},
        {[&] { QZTEST_EXPECT_MEM_EQ(&theFrame, &theSent, sizeof theFrame, F("m\n")); }, __LINE__, NULL, ""},
        {[&] { QZTEST_EXPECT_MEM_EQ(a, b, sizeof a, F("m\n")); }, __LINE__, "first sizeof a bytes of a != b",
            "2 of 16 bytes differ, the first at offset 5; from offset 1, "
            "actual 01 02 03 04 [05] 06 07 08 [09] 0a 0b 0c, expected 01 02 03 04 [ff] 06 07 08 [ee] 0a 0b 0c : "},
        {[&] { QZTEST_EXPECT_MEM_EQ(c, a, 3, F("m\n")); }, __LINE__, "first 3 bytes of c != a",
            "1 of 3 bytes differs, the first at offset 0; from offset 0, actual [07] 01 02, expected [00] 01 02 : "},
        {[&] { QZTEST_EXPECT_MEM_EQ(theLong, theOther, 100, F("m\n")); }, __LINE__,
            "first 100 bytes of theLong != theOther",
            "1 of 100 bytes differs, the first at offset 99; from offset 95, "
            "actual 00 00 00 00 [00], expected 00 00 00 00 [5a] : "},
        // A null pointer is named, never read; with a size of 0 nothing is compared.
        {[&] { QZTEST_EXPECT_MEM_EQ(theNull, b, 0, F("m\n")); }, __LINE__, NULL, ""},
        {[&] { QZTEST_EXPECT_MEM_EQ(theNull, theNull, 0, F("m\n")); }, __LINE__, NULL, ""},
        {[&] { QZTEST_EXPECT_MEM_EQ(theNull, b, 4, F("m\n")); }, __LINE__, "first 4 bytes of theNull != b",
            "actual is a null pointer, size 4 : "},
        {[&] { QZTEST_EXPECT_MEM_EQ(a, theNull, 4, F("m\n")); }, __LINE__, "first 4 bytes of a != theNull",
            "expected is a null pointer, size 4 : "},
        {[&] { QZTEST_EXPECT_MEM_EQ(theNull, theNull, 4, F("m\n")); }, __LINE__,
            "first 4 bytes of theNull != theNull", "actual and expected are null pointers, size 4 : "},
    };
    ExpectRows(kRows, sizeof kRows / sizeof kRows[0]);
}

// Each ASSERT form records what its EXPECT form records, then leaves the
// function: the statement after it runs exactly when the check passed.
TEST_F(qzTestChecksTest, AssertFormsRecordAsExpectDoesThenLeave)
{
    // Serves the string and the memory checks. As strings, null equals null but differs from "".
    const char* theNull = NULL;
    const unsigned char kBytes[2] = {1, 2}, kOther[2] = {1, 3};
    int count = 2;
    // Set by the statement after each check, through the lambda's reference capture.
    bool thefReached = false;
    struct AssertRow
    {
        Row mRow;
        bool mfReached;
    };
    // The function an ASSERT leaves is the row's lambda, so ExpectRows still closes the unit and
    // compares the whole console text after a fatal failure.
    const AssertRow kRows[] = {
        {{[&] { QZTEST_ASSERT(count == 2, F("m\n")); thefReached = true; }, __LINE__, NULL, ""}, true},
        {{[&] { QZTEST_ASSERT(count == 3, F("m\n")); thefReached = true; }, __LINE__, "count == 3", ""}, false},
        {{[&] { QZTEST_ASSERT_EQ(count, 2, F("m\n")); thefReached = true; }, __LINE__, NULL, ""}, true},
        {{[&] { QZTEST_ASSERT_EQ(count, THREE, F("m\n")); thefReached = true; }, __LINE__, "count != THREE", ""},
            false},
        {{[&] { QZTEST_ASSERT_NEQ(count, 3, F("m\n")); thefReached = true; }, __LINE__, NULL, ""}, true},
        {{[&] { QZTEST_ASSERT_NEQ(count, 2, F("m\n")); thefReached = true; }, __LINE__, "count == 2", ""}, false},
        {{[&] { QZTEST_ASSERT_STR_EQ(theNull, theNull, F("m\n")); thefReached = true; }, __LINE__, NULL, ""}, true},
        {{[&] { QZTEST_ASSERT_STR_EQ(theNull, "", F("m\n")); thefReached = true; }, __LINE__,
            "theNull != \"\"", ""}, false},
        {{[&] { QZTEST_ASSERT_STR_NEQ("a", "b", F("m\n")); thefReached = true; }, __LINE__, NULL, ""}, true},
        {{[&] { QZTEST_ASSERT_STR_NEQ("a", "a", F("m\n")); thefReached = true; }, __LINE__, "\"a\" == \"a\"", ""},
            false},
        {{[&] { QZTEST_ASSERT_STRCOUNT_EQ("abX", "abY", 2, F("m\n")); thefReached = true; }, __LINE__, NULL, ""},
            true},
        {{[&] { QZTEST_ASSERT_STRCOUNT_EQ("abX", "abY", 3, F("m\n")); thefReached = true; }, __LINE__,
            "first 3 characters of \"abX\" != \"abY\"", ""}, false},
        {{[&] { QZTEST_ASSERT_NEAR(1.0, 1.25, 0.25, F("m\n")); thefReached = true; }, __LINE__, NULL, ""}, true},
        {{[&] { QZTEST_ASSERT_NEAR(1.0, 1.5, 0.25, F("m\n")); thefReached = true; }, __LINE__,
            "1.0 not within 0.25 of 1.5", "actual 1, expected 1.5, difference -0.5, tolerance 0.25 : "}, false},
        {{[&] { QZTEST_ASSERT_MEM_EQ(kBytes, kBytes, 2, F("m\n")); thefReached = true; }, __LINE__, NULL, ""}, true},
        {{[&] { QZTEST_ASSERT_MEM_EQ(kBytes, kOther, 2, F("m\n")); thefReached = true; }, __LINE__,
            "first 2 bytes of kBytes != kOther",
            "1 of 2 bytes differs, the first at offset 1; from offset 0, actual 01 [02], expected 01 [03] : "}, false},
        {{[&] { QZTEST_ASSERT_MEM_EQ(theNull, kOther, 2, F("m\n")); thefReached = true; }, __LINE__,
            "first 2 bytes of theNull != kOther", "actual is a null pointer, size 2 : "}, false},
    };
    for (const AssertRow& r : kRows)
    {
        // Without this reset, true from an earlier passing row would hide an ASSERT that failed to
        // leave.
        thefReached = false;
        // One row at a time, so the flag can be checked before the next row changes it.
        ExpectRows(&r.mRow, 1);
        EXPECT_EQ(r.mfReached, thefReached) << "row at line " << r.mRow.mLine;
    }
}

TEST_F(qzTestChecksTest, OperandsOnceMessagesOnlyOnFailureSafeUnderIf)
{
    // Every operand and message argument has a side effect, so a macro that evaluates one twice,
    // or formats a message for a passing check, shows up in the totals below.
    int theActuals = 0, theExpecteds = 0, theTolerances = 0, theMessages = 0;
    const unsigned char kBytes[3] = {1, 2, 3};
    const unsigned char* theCursor = kBytes;
    size_t theSizes = 0;
    {
        QZTEST_UNIT("once");
        // Compares 1 with 1 within 1 and passes, so theMessages stays 0.
        QZTEST_EXPECT_NEAR(++theActuals, ++theExpecteds, ++theTolerances, F("%d\n", ++theMessages));
        // Compares 2 with 0 within 0 and fails: the first message.
        QZTEST_EXPECT_NEAR(++theActuals, 0, 0, F("%d\n", ++theMessages));
        // One byte from kBytes itself: equal, no message.
        QZTEST_EXPECT_MEM_EQ(theCursor++, kBytes, ++theSizes, F("%d\n", ++theMessages));
        // The cursor is now at kBytes + 1 and the size is 2, so {2, 3} meets {1, 2}: the second
        // failure and the second message.
        QZTEST_EXPECT_MEM_EQ(theCursor++, kBytes, ++theSizes, F("%d\n", ++theMessages));
        // Left without braces on purpose: each macro has to act as a single statement, or the else
        // would not compile or would pair with an if inside the macro. theActuals is 2, so the
        // else branch runs, and passes.
        if (theActuals > 100)
            QZTEST_ASSERT_NEAR(1.0, 2.0, 0.0, F("never\n"));
        else
            QZTEST_ASSERT_MEM_EQ(kBytes, kBytes, 3, F("never\n"));
    }
    EXPECT_EQ(2, theActuals);
    EXPECT_EQ(1, theExpecteds);
    EXPECT_EQ(1, theTolerances);
    EXPECT_EQ(2, theMessages);
    EXPECT_EQ(2u, theSizes);
    EXPECT_EQ(kBytes + 2, theCursor);
    EXPECT_EQ(2, qzTestUnitManager::GetTotalErrorCount());
}

// What a failure costs outside the happy path: a message that cannot be
// formatted still leaves the failure counted and the run whole.
TEST_F(qzTestChecksTest, FailuresCountWhenMemoryRunsOut)
{
    const unsigned char kBytes[2] = {1, 2}, kOther[2] = {1, 3};
    // A refused message raises "theStr != NULL": that is what it is for.
    qzAssertHandler thePrevious = qzSetAssertHandler(IgnoreAssert);
    // Refuses a different allocation on each pass, so the failure falls at another point of
    // reporting the two checks.
    for (uint32 theFailAt = 1; theFailAt <= 8; ++theFailAt)
    {
        // A new manager for each pass; otherwise the total would grow by 2 every time.
        qzTestUnitManager::DeleteInstance();
        qzTestUnitManager::CreateInstance(false, false);
        {
            QZTEST_UNIT("oom");
            // Armed only once the manager and the unit exist, so the refusal hits the checks and
            // not their setup.
            qzAlloc_FailAt(theFailAt);
            QZTEST_EXPECT_NEAR(1.0, 2.0, 0.5, F("m\n"));
            QZTEST_EXPECT_MEM_EQ(kBytes, kOther, 2, F("m\n"));
            // Disarmed before the scope ends, so closing the unit is not what fails.
            qzAlloc_FailAt(0);
        }
        EXPECT_EQ(2, qzTestUnitManager::GetTotalErrorCount()) << "allocation " << theFailAt << " refused";
    }
    qzAlloc_FailAt(0);
    qzSetAssertHandler(thePrevious);
    // Takes a new baseline, because the refused messages raised asserts that TearDown would
    // otherwise report as broken rules.
    gAssertsBefore = qzGetAssertCount();
}




enum Colour
{
    kRed = -1,
    kGreen = 2
};
enum class Level : unsigned char
{
    kLow = 1,
    kHigh = 200
};

// Whole numbers by value whatever their width and signedness, reals with
// NaN failing every ordering, pointers and enums; each failure shows both.
TEST_F(qzTestChecksTest, OrderingsCompareValuesAndShowBoth)
{
    const int kMinusOne = -1;
    const unsigned kZero = 0u;
    const signed char kSmall = -128;
    const unsigned long long kHuge = 18446744073709551615ull;
    const long long kLowest = -9223372036854775807ll - 1;
    const double kNaN = NAN;
    const float kTenth = 0.1f;
    const char kText[] = "ab";
    const char* theFirst = kText;
    const char* theSecond = kText + 1;
    const bool kTrue = true;
    const LineRow kRows[] = {
        {[&] { QZTEST_EXPECT_LT(kMinusOne, kZero); }, __LINE__, NULL},
        {[&] { QZTEST_EXPECT_GT(kZero, kMinusOne); }, __LINE__, NULL},
        {[&] { QZTEST_EXPECT_LT(kSmall, kHuge); }, __LINE__, NULL},
        {[&] { QZTEST_EXPECT_LE(kLowest, kSmall); }, __LINE__, NULL},
        {[&] { QZTEST_EXPECT_GE(kHuge, kHuge); }, __LINE__, NULL},
        {[&] { QZTEST_EXPECT_GT(kZero, kMinusOne, F("m\n")); }, __LINE__, NULL},
        {[&] { QZTEST_EXPECT_GE(kMinusOne, kZero); }, __LINE__, "kMinusOne not >= kZero : left -1, right 0\n"},
        {[&] { QZTEST_EXPECT_LT(kHuge, kSmall, F("m\n")); }, __LINE__,
            "kHuge not < kSmall : left 18446744073709551615, right -128 : m\n"},
        {[&] { QZTEST_EXPECT_GT(kLowest, 0); }, __LINE__, "kLowest not > 0 : left -9223372036854775808, right 0\n"},
        {[&] { QZTEST_EXPECT_LE(2, 1, F("%d", 7)); }, __LINE__, "2 not <= 1 : left 2, right 1 : 7\n"},
        {[&] { QZTEST_EXPECT_LT(kTrue, 1); }, __LINE__, "kTrue not < 1 : left 1, right 1\n"},
        // Reals: a NaN is ordered against nothing, not even itself.
        {[&] { QZTEST_EXPECT_LT(kTenth, 0.5); }, __LINE__, NULL},
        {[&] { QZTEST_EXPECT_GE(kTenth, 0.5); }, __LINE__, "kTenth not >= 0.5 : left 0.10000000149011612, right 0.5\n"},
        {[&] { QZTEST_EXPECT_LE(kNaN, kNaN); }, __LINE__, "kNaN not <= kNaN : left nan, right nan\n"},
        {[&] { QZTEST_EXPECT_GT(kNaN, 1); }, __LINE__, "kNaN not > 1 : left nan, right 1\n"},
        {[&] { QZTEST_EXPECT_LT(1.5, kNaN); }, __LINE__, "1.5 not < kNaN : left 1.5, right nan\n"},
        // Enums by their numbers, scoped or not; pointers by address.
        {[&] { QZTEST_EXPECT_LT(kRed, kGreen); }, __LINE__, NULL},
        {[&] { QZTEST_EXPECT_LT(kRed, 0u); }, __LINE__, NULL},
        {[&] { QZTEST_EXPECT_GT(Level::kLow, Level::kHigh); }, __LINE__,
            "Level::kLow not > Level::kHigh : left 1, right 200\n"},
        {[&] { QZTEST_EXPECT_GE(kRed, kGreen); }, __LINE__, "kRed not >= kGreen : left -1, right 2\n"},
        {[&] { QZTEST_EXPECT_LT(theFirst, theSecond); }, __LINE__, NULL},
    };
    ExpectLines(kRows, sizeof kRows / sizeof kRows[0]);

    // A pointer is shown as its address in hex.
    gConsole.clear();
    {
        QZTEST_UNIT("m");
        QZTEST_EXPECT_GT(theFirst, theSecond);
    }
    char theAddresses[64];
    snprintf(theAddresses, sizeof theAddresses, "left %p, right %p\n", static_cast<const void*>(theFirst),
        static_cast<const void*>(theSecond));
    EXPECT_NE(std::string::npos, gConsole.find(std::string("theFirst not > theSecond : ") + theAddresses)) << gConsole;
}

// Every check takes its message or none; without one the line ends after
// the check's text (and after the values of a check that shows them), and a
// message without a line end gets one.
TEST_F(qzTestChecksTest, TheMessageMayBeLeftOut)
{
    int theCount = 2;
    const char* theName = "ab";
    const unsigned char kBytes[2] = {1, 2}, kOther[2] = {1, 3};
    const LineRow kRows[] = {
        {[&] { QZTEST_EXPECT(theCount == 3); }, __LINE__, "theCount == 3\n"},
        {[&] { QZTEST_EXPECT_EQ(theCount, 3); }, __LINE__, "theCount != 3\n"},
        {[&] { QZTEST_EXPECT_NEQ(theCount, 2); }, __LINE__, "theCount == 2\n"},
        {[&] { QZTEST_EXPECT_STR_EQ(theName, "ac"); }, __LINE__, "theName != \"ac\"\n"},
        {[&] { QZTEST_EXPECT_STR_NEQ(theName, "ab"); }, __LINE__, "theName == \"ab\"\n"},
        {[&] { QZTEST_EXPECT_STRCOUNT_EQ(theName, "ac", 2); }, __LINE__, "first 2 characters of theName != \"ac\"\n"},
        {[&] { QZTEST_EXPECT_NEAR(1.0, 2.0, 0.5); }, __LINE__,
            "1.0 not within 0.5 of 2.0 : actual 1, expected 2, difference -1, tolerance 0.5\n"},
        {[&] { QZTEST_EXPECT_MEM_EQ(kBytes, kOther, 2); }, __LINE__,
            "first 2 bytes of kBytes != kOther : 1 of 2 bytes differs, the first at offset 1; from offset 0, actual 01 "
            "[02], expected 01 [03]\n"},
        {[&] { QZTEST_EXPECT(theCount == 2); }, __LINE__, NULL},
        {[&] { QZTEST_EXPECT_EQ(theCount, 3, F("count %d", theCount)); }, __LINE__, "theCount != 3 : count 2\n"},
        {[&] { QZTEST_EXPECT(theCount == 3, F("as before\n")); }, __LINE__, "theCount == 3 : as before\n"},
    };
    ExpectLines(kRows, sizeof kRows / sizeof kRows[0]);

    // The ASSERT forms leave without a message too.
    int theAfter = 0;
    auto theHelper = [&] {
        QZTEST_ASSERT_EQ(theCount, 3);
        ++theAfter;
    };
    auto theOrdered = [&] {
        QZTEST_ASSERT_LT(theCount, 1);
        ++theAfter;
    };
    {
        QZTEST_UNIT("m");
        theHelper();
        theOrdered();
        QZTEST_ERROR();
    }
    EXPECT_EQ(0, theAfter);
    EXPECT_NE(std::string::npos, gConsole.find(") : error: theCount not < 1 : left 2, right 1\n")) << gConsole;
    EXPECT_NE(std::string::npos, gConsole.find(") : error: \n")) << gConsole;
}

struct Point
{
    int mX;
    bool operator!=(const Point& anOther) const { return mX != anOther.mX; }
    bool operator==(const Point& anOther) const { return mX == anOther.mX; }
};

// -values: EQ and NEQ show both values for the types the orderings print,
// nothing extra for others; without it, the bytes of before.
TEST_F(qzTestChecksTest, ValuesShowsBothSidesOfEqualities)
{
    int theCount = 2;
    unsigned char theByte = 200;
    const Point kA = {1}, kB = {2};
    int* theNull = NULL;
    const LineRow kShown[] = {
        {[&] { QZTEST_EXPECT_EQ(theCount, 3); }, __LINE__, "theCount != 3 : left 2, right 3\n"},
        {[&] { QZTEST_EXPECT_EQ(theCount, 3, F("m\n")); }, __LINE__, "theCount != 3 : left 2, right 3 : m\n"},
        {[&] { QZTEST_ASSERT_NEQ(theByte, 200); }, __LINE__, "theByte == 200 : left 200, right 200\n"},
        {[&] { QZTEST_EXPECT_EQ(0.5, 0.25); }, __LINE__, "0.5 != 0.25 : left 0.5, right 0.25\n"},
        {[&] { QZTEST_EXPECT_EQ(kRed, kGreen); }, __LINE__, "kRed != kGreen : left -1, right 2\n"},
        {[&] { QZTEST_EXPECT_EQ(kA, kB, F("m\n")); }, __LINE__, "kA != kB : m\n"},
        {[&] { QZTEST_EXPECT_EQ(theNull, NULL); }, __LINE__, NULL},
        {[&] { QZTEST_EXPECT_NEQ(theNull, NULL); }, __LINE__, "theNull == NULL : left 0x0, right 0\n"},
    };
    qzTestChecks::cfShowValues = true;
    ExpectLines(kShown, sizeof kShown / sizeof kShown[0]);
    qzTestChecks::cfShowValues = false;
    const LineRow kPlain[] = {
        {[&] { QZTEST_EXPECT_EQ(theCount, 3, F("m\n")); }, __LINE__, "theCount != 3 : m\n"},
        {[&] { QZTEST_EXPECT_NEQ(theByte, 200); }, __LINE__, "theByte == 200\n"},
    };
    ExpectLines(kPlain, sizeof kPlain / sizeof kPlain[0]);
}

// Each operand of an ordering or an equality is evaluated once, pass or fail.
TEST_F(qzTestChecksTest, OrderingOperandsOnce)
{
    int theLeft = 0, theRight = 0;
    {
        QZTEST_UNIT("once");
        QZTEST_EXPECT_LT(++theLeft, ++theRight);
        QZTEST_EXPECT_GE(++theLeft, ++theRight + 5);
        QZTEST_EXPECT_EQ(++theLeft, ++theRight);
        if (theLeft > 100)
            QZTEST_ASSERT_LE(1, 2);
        else
            QZTEST_EXPECT_GT(2, 1);
    }
    EXPECT_EQ(3, theLeft);
    EXPECT_EQ(3, theRight);
    EXPECT_EQ(2, qzTestUnitManager::GetTotalErrorCount());
}

} // namespace
