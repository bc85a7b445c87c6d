// qzToolsTest.cpp - allocation, formatting, the 16-bit conversion, the
// assertion hook and the fault injection the robustness tests use.
#include <qz/qzTools.h>

#include <qz/qzConfig.h>
#include <qz/qzConsole.h>
#include <qzenTest/qzCommandLine.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// These tests check each helper by its result and by what it leaves behind. The allocation fault,
// the assertion handler and the assertion count outlive a single test, so the tests that touch
// them put the old state back or compare against a count taken at their start.
TEST(qzTools, Strtouint16AcceptsOnlyDecimalDigitsUpTo65535)
{
    struct Case { const char* text; int ok; uint16 value; };
    const Case kCases[] = {
        {"0", 1, 0},        {"7", 1, 7},         {"65535", 1, 65535},
        {"00042", 1, 42},   {"40000", 1, 40000},
        {"65536", 0, 0},    {"99999999999", 0, 0}, {"", 0, 0},
        {"-1", 0, 0},       {"+1", 0, 0},        {" 1", 0, 0},
        {"1 ", 0, 0},       {"1a", 0, 0},        {"abc", 0, 0},
    };
    for (const Case& c : kCases)
    {
        // 4321 occurs in no row, so a write on a rejected text shows up: "65536" must give a
        // negative result and leave 4321 in place.
        uint16 theValue = 4321;
        int theResult = qzConvert_strtouint16(c.text, &theValue);
        EXPECT_EQ(c.ok == 1, theResult >= 0) << "text '" << c.text << "'";
        EXPECT_EQ(c.ok ? c.value : 4321, theValue) << "text '" << c.text << "' leaves the value alone on failure";
    }
    uint16 theValue = 9;
    EXPECT_LT(qzConvert_strtouint16(NULL, &theValue), 0);
}

TEST(qzTools, Strtouint32AcceptsOnlyDecimalDigitsUpTo4294967295)
{
    struct Case { const char* text; int ok; uint32 value; };
    // "0004294967295" has 13 characters and still fits, so length alone cannot decide overflow.
    // "4294967296" is one past the largest value and would wrap to 0 in 32 bits.
    const Case kCases[] = {
        {"0", 1, 0},          {"4294967295", 1, 4294967295u}, {"0004294967295", 1, 4294967295u},
        {"65536", 1, 65536},  {"4294967296", 0, 0},           {"99999999999999999999999", 0, 0},
        {"", 0, 0},           {"-1", 0, 0},                   {"+1", 0, 0},
        {"1 ", 0, 0},         {"1.5", 0, 0},
    };
    for (const Case& c : kCases)
    {
        uint32 theValue = 4321;
        int theResult = qzConvert_strtouint32(c.text, &theValue);
        EXPECT_EQ(c.ok == 1, theResult >= 0) << "text '" << c.text << "'";
        EXPECT_EQ(c.ok ? c.value : 4321u, theValue) << "text '" << c.text << "' leaves the value alone on failure";
    }
    uint32 theValue = 9;
    EXPECT_LT(qzConvert_strtouint32(NULL, &theValue), 0);
}

// The outputs' "% 6lu" carries a space flag that GCC warns about for
// unsigned conversions, though it is valid and adds nothing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
TEST(qzTools, FormatsTheConversionsTheOutputsUse)
{
    struct Case { std::string made; const char* expected; };
    // Takes ownership of the returned text: copies it, then frees it. A NULL result becomes
    // "<null>", so a failed allocation appears as a mismatch instead of a crash.
    auto made = [](char* aText) { std::string s = aText != NULL ? aText : "<null>"; free(aText); return s; };
    // The 6 is a minimum width: 1 gets five leading spaces, while the seven digits of 1234567 are
    // not cut.
    const Case kCases[] = {
        {made(qz_mnprintf("%s|%d|%lu", "x", -3, 7ul)), "x|-3|7"},
        {made(qz_mnprintf("% 6lu", 1ul)), "     1"},
        {made(qz_mnprintf("% 6lu", 1234567ul)), "1234567"},
        {made(qz_mnprintf("%s", "")), ""},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(c.expected, c.made);

    // With its two brackets the result has 5002 characters, so a formatter that cuts at a smaller
    // fixed buffer fails here.
    std::string theLong(5000, 'z');
    char* theText = qz_mnprintf("<%s>", theLong.c_str());
    ASSERT_NE(nullptr, theText);
    EXPECT_EQ("<" + theLong + ">", theText);
    free(theText);
}
#pragma GCC diagnostic pop

TEST(qzTools, AllocatesCopiesAndZeroedBlocks)
{
    EXPECT_EQ(nullptr, qzStrdup(NULL));
    char* theCopy = qzStrdup("abc");
    ASSERT_NE(nullptr, theCopy);
    EXPECT_STREQ("abc", theCopy);
    // Frees the block and also clears the caller's variable, which the next line checks.
    qzSafeFree(theCopy);
    EXPECT_EQ(nullptr, theCopy);

    unsigned char* theBlock = static_cast<unsigned char*>(qzMallocZeroed(64));
    ASSERT_NE(nullptr, theBlock);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(0, theBlock[i]);
    qzSafeFree(theBlock);
    qzSafeFree(theBlock); // a cleared pointer is left alone
}

TEST(qzTools, FailAtRefusesExactlyTheNthAllocatingCall)
{
    uint32 theStart = qzAlloc_CallCount();
    // Counting starts at this call, whatever was allocated before: qzMalloc is 1, qzStrdup 2,
    // qz_mnprintf 3 and is refused. The fourth call succeeds, so the refusal happens once and does
    // not persist. Adding or reordering allocating calls here shifts which one fails.
    qzAlloc_FailAt(3);
    void* theFirst = qzMalloc(8);
    char* theSecond = qzStrdup("x");
    char* theThird = qz_mnprintf("%d", 3);
    void* theFourth = qzMallocZeroed(8);
    // Zero switches the fault off before the checks run.
    qzAlloc_FailAt(0);
    EXPECT_NE(nullptr, theFirst);
    EXPECT_NE(nullptr, theSecond);
    EXPECT_EQ(nullptr, theThird);
    EXPECT_NE(nullptr, theFourth);
    // The refused call is counted too: three successes and one refusal make 4.
    EXPECT_EQ(theStart + 4, qzAlloc_CallCount());
    free(theFirst);
    free(theSecond);
    free(theFourth);
}

std::string sLastAssert;
// Joins the parts as expression@file:line, the form the tests below take apart or compare. It
// returns normally, so the code after a failed check goes on running.
void RecordAssert(const char* anExpression, const char* aFile, int aLine)
{
    sLastAssert = std::string(anExpression) + "@" + aFile + ":" + std::to_string(aLine);
}

// The library's own checks name their source from the top of the source
// tree, never the build machine's folders; a program's checks keep the
// __FILE__ it was compiled with (here before any #line of this file).
TEST(qzTools, LibraryAssertionsNameTheirSourceFromTheTreeAndCallersKeepTheirs)
{
    struct Case { const char* name; void (*raise)(); std::string file; };
    const Case kCases[] = {
        {"platform layer", [] { qzConsole_GetInput(NULL, NULL, 0, NULL); }, "platform/qzConsole.cpp"},
#if QZ_WITH_COMMANDLINE
        {"library", [] {
             qzCommandLineInfo theTable[] = {{NULL, NULL, NULL}};
             qzCommandLine theCommandLine(theTable, stdin);
             theCommandLine.SetPrintFunc(NULL);
         }, "qzenTest/qzCommandLine.cpp"},
#endif
        {"caller", [] { int theZero = 0; qzAssertCondition(theZero == 1); },
         std::string(QZ_TEST_SOURCE_DIR) + "/qzToolsTest.cpp"},
    };
    qzAssertHandler thePrevious = qzSetAssertHandler(RecordAssert);
    for (const Case& c : kCases)
    {
        sLastAssert.clear();
        c.raise();
        size_t theAt = sLastAssert.find('@');
        size_t theColon = sLastAssert.rfind(':');
        ASSERT_TRUE(theAt != std::string::npos && theColon > theAt) << c.name << ": " << sLastAssert;
        EXPECT_EQ(c.file, sLastAssert.substr(theAt + 1, theColon - theAt - 1)) << c.name;
    }
    qzSetAssertHandler(thePrevious);
}

TEST(qzTools, AssertionsReachTheHandlerAndAreCounted)
{
    qzAssertHandler thePrevious = qzSetAssertHandler(RecordAssert);
    // Earlier tests may have raised assertions already, so only the difference from this count is
    // checked.
    uint32 theCount = qzGetAssertCount();
    int theValue = 1;
    qzAssertCondition(theValue == 1); // holds: nothing reported
    // The #line below gives the number 500 to the line right after it, so the failing check must
    // stay directly under it; one line put between them would report 501 and break the expected
    // text.
    EXPECT_EQ(theCount, qzGetAssertCount());
#line 500 "caller.cpp"
    qzAssertCondition(theValue == 2);
#line 141 "qzToolsTest.cpp"
    EXPECT_EQ(theCount + 1, qzGetAssertCount());
    EXPECT_EQ("theValue == 2@caller.cpp:500", sLastAssert);
    // The output check below needs the default handler, so this relies on no other handler having
    // been installed before the test.
    qzSetAssertHandler(thePrevious);

    // The default handler writes one line to standard error and returns.
    testing::internal::CaptureStderr();
    _qzAssert("mInstance == NULL", "engine.cpp", 12);
    EXPECT_EQ("qzenTest: assertion failed: mInstance == NULL, file engine.cpp, line 12\n",
              testing::internal::GetCapturedStderr());
}

} // namespace
