// qzCStringTest.cpp - the string class: conversions and the splitters the
// command interpreter relies on.
#include <qz/qzCString.h>

#include <gtest/gtest.h>

#include <ftw.h>
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// The signed and unsigned tests share this row type, so value is long long: it has to hold both
// -2147483648 and 4294967295, a span no 32-bit type covers.
struct IntCase
{
    const char* text;
    bool ok;
    long long value; // expected value; 0 when the conversion fails (wider than 32 bits)
};

TEST(qzCString, ToInt32AcceptsSignedDecimalAndStoresZeroOnFailure)
{
    const IntCase kCases[] = {
        {"0", true, 0},          {"42", true, 42},
        {"-42", true, -42},      {"+7", true, 7},
        {"007", true, 7},        {"2147483647", true, 2147483647L},
        {"-2147483648", true, -2147483647L - 1},
        {"2147483648", false, 0}, {"-2147483649", false, 0},
        {"99999999999", false, 0}, {"", false, 0},
        {"-", false, 0},         {"+", false, 0},
        {" 1", false, 0},        {"1 ", false, 0},
        {"12a", false, 0},       {"1.5", false, 0},
        {"--5", false, 0},       {"0x10", false, 0},
    };
    for (const IntCase& c : kCases)
    {
        // 12345 appears in no row, so a failing row passes only if the conversion itself writes 0;
        // a call that left the output alone would be caught.
        int32 theValue = 12345;
        EXPECT_EQ(c.ok, qzCString(c.text).ToInt32(&theValue, 10)) << "text '" << c.text << "'";
        EXPECT_EQ(c.value, theValue) << "text '" << c.text << "'";
    }
}

TEST(qzCString, ToUInt32AcceptsDigitsOnly)
{
    // Stricter than the signed conversion: "+1" is refused here although ToInt32 takes "+7". A
    // trailing line end fails too, so the text must be stripped before the call.
    const IntCase kCases[] = {
        {"0", true, 0},           {"4294967295", true, 4294967295L},
        {"4294967296", false, 0}, {"+1", false, 0},
        {"-1", false, 0},         {"", false, 0},
        {"1\n", false, 0},        {"abc", false, 0},
    };
    for (const IntCase& c : kCases)
    {
        uint32 theValue = 12345;
        EXPECT_EQ(c.ok, qzCString(c.text).ToUInt32(&theValue, 10)) << "text '" << c.text << "'";
        EXPECT_EQ(static_cast<uint32>(c.value), theValue) << "text '" << c.text << "'";
    }
}

TEST(qzCString, ToInt32HonoursOtherBases)
{
    int32 theValue = 0;
    EXPECT_TRUE(qzCString("ff").ToInt32(&theValue, 16));
    EXPECT_EQ(255, theValue);
    // 2 is no binary digit, so the whole text is refused although it starts with the valid "10".
    EXPECT_FALSE(qzCString("102").ToInt32(&theValue, 2));
    EXPECT_FALSE(qzCString("1").ToInt32(&theValue, 1));
}

struct DoubleCase { const char* text; bool ok; double value; };
// Several refused rows are texts that strtod would take: " 1", "inf" and "nan" in any locale, and
// "3,25" once the decimal mark is a comma. They hold the conversion to one grammar, whatever the
// locale.
const DoubleCase kDoubleCases[] = {
    {"3", true, 3},      {"-3", true, -3},   {"3.25", true, 3.25},
    {".5", true, 0.5},   {"5.", true, 5},    {"-.5", true, -0.5},
    {"1e5", true, 1e5},  {"+1", true, 1},    {"2.5e-3", true, 2.5e-3},
    {"", false, 0},      {"1.2.3", false, 0}, {"abc", false, 0},
    {" 1", false, 0},    {"1 ", false, 0},    {"inf", false, 0},
    {"nan", false, 0},   {"1e999", false, 0}, {"-", false, 0},
    {".", false, 0},     {"3,25", false, 0},  {"1,5e3", false, 0},
};

// Checks every row of kDoubleCases under the locale named aLocale.
void ExpectDoubleCases(const char* aLocale)
{
    // aLocale only labels the failure messages. The caller must have set the locale already, as
    // CommaLocaleTest does in SetUp.
    for (const DoubleCase& c : kDoubleCases)
    {
        double theValue = 99;
        EXPECT_EQ(c.ok, qzCString(c.text).ToDouble(&theValue)) << aLocale << ", text '" << c.text << "'";
        EXPECT_DOUBLE_EQ(c.value, theValue) << aLocale << ", text '" << c.text << "'";
    }
}

TEST(qzCString, ToDoubleTakesTheWholeTextAsARealNumber)
{
    ExpectDoubleCases("C locale");
}

struct FormatCase { double value; const char* text; };
// The digits must be as few as still identify the value: 0.1 needs one, 3.0000000000000004 needs
// 17. A fixed 17 digits would turn 0.1 into 0.10000000000000001. Negative zero keeps its sign,
// while a NaN loses it.
const FormatCase kFormatCases[] = {
    {3.25, "3.25"},
    {0.1, "0.1"},
    {3.02 - 3, "0.020000000000000018"},
    {1.0 / 3, "0.3333333333333333"},
    {3.0000000000000004, "3.0000000000000004"},
    {-2.5e-5, "-2.5e-05"},
    {1e21, "1e+21"},
    {123456789012345.0, "123456789012345"},
    {-0.0, "-0"},
    {1.7976931348623157e308, "1.7976931348623157e+308"},
    {2.2250738585072014e-308, "2.2250738585072014e-308"},
    {HUGE_VAL, "inf"},
    {-HUGE_VAL, "-inf"},
    {NAN, "nan"},
    {-NAN, "nan"},
};

// Checks every row of kFormatCases under the locale named aLocale: the
// text, and that a finite value's text reads back as the value itself.
void ExpectFormatCases(const char* aLocale)
{
    for (const FormatCase& c : kFormatCases)
    {
        // The longest rows, such as 2.2250738585072014e-308, take 23 characters, so with the
        // terminator the constant must be at least 24.
        char theText[kqzCString_DoubleSize];
        EXPECT_EQ(strlen(c.text), qzCString::FormatDouble(c.value, theText, sizeof theText)) << aLocale << ", " << c.text;
        EXPECT_STREQ(c.text, theText) << aLocale;
        double theBack = 0;
        if (isfinite(c.value))
        {
            EXPECT_TRUE(qzCString(theText).ToDouble(&theBack)) << aLocale << ", " << c.text;
            // Bytes are compared because -0.0 == 0.0 is true, so a plain comparison would miss a
            // lost sign.
            EXPECT_EQ(0, memcmp(&theBack, &c.value, sizeof theBack)) << aLocale << ", " << c.text << " reads back";
        }
    }
}

TEST(qzCString, FormatDoubleWritesTheShortestTextThatReadsBack)
{
    ExpectFormatCases("C locale");
    // Cut to fit, the full length still answered; no buffer at all.
    char theShort[3] = {'x', 'x', 'x'};
    // Three bytes hold "3." and the terminator, yet the answer is the 4 of "3.25". A caller can
    // thus detect a cut, or measure first with a NULL buffer and size 0.
    EXPECT_EQ(4u, qzCString::FormatDouble(3.25, theShort, sizeof theShort));
    EXPECT_STREQ("3.", theShort);
    EXPECT_EQ(4u, qzCString::FormatDouble(3.25, NULL, 0));
}

// A comma-decimal locale built with localedef into a private folder named
// by LOCPATH, so no locale needs installing on the system. Without
// localedef and its sources (Debian package locales, which scripts/deps.sh
// installs for root) the test fails as root or in CI, and is skipped, saying
// why, for other users.
int RemoveEntry(const char* aPath, const struct stat*, int, struct FTW*)
{
    // A nonzero result stops the walk and becomes the result of nftw, so a failed removal shows up
    // in TearDown.
    return remove(aPath);
}

// Google Test calls TearDown even when SetUp fails or skips, so SetUp fills every member TearDown
// reads before its first assertion.
class CommaLocaleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* theSaved = getenv("LOCPATH");
        mfHadLocPath = theSaved != NULL;
        // Copied into a string because the pointer from getenv need not survive the later setenv.
        mSavedLocPath = mfHadLocPath ? theSaved : "";
        mFolder = testing::TempDir() + "qzCStringTest-locale-" + std::to_string(getpid());
        ASSERT_EQ(0, mkdir(mFolder.c_str(), 0700)) << mFolder;
        std::string theCommand = "localedef -i de_DE -f UTF-8 '" + mFolder + "/de_DE.UTF-8' 2>&1";
        if (system(theCommand.c_str()) != 0)
        {
            const char* kWhy = "localedef cannot build de_DE.UTF-8: install the Debian package locales "
                               "(scripts/deps.sh test does so as root)";
            if (geteuid() == 0 || getenv("CI") != NULL)
                FAIL() << kWhy;
            GTEST_SKIP() << kWhy;
        }
        // LOCPATH has to be in place before setlocale, which looks there for the locale files.
        setenv("LOCPATH", mFolder.c_str(), 1);
        ASSERT_NE(nullptr, setlocale(LC_ALL, "de_DE.UTF-8"));
        // With a point as the decimal mark both locale tests would pass without proving anything.
        ASSERT_STREQ(",", localeconv()->decimal_point);
    }
    void TearDown() override
    {
        // The locale belongs to the whole process, and the tests labelled "C locale" never set it
        // themselves.
        setlocale(LC_ALL, "C");
        if (mfHadLocPath)
            setenv("LOCPATH", mSavedLocPath.c_str(), 1);
        else
            unsetenv("LOCPATH");
        // FTW_DEPTH visits the contents before their folder, since remove fails on a folder that
        // is not empty. FTW_PHYS keeps the walk from following symbolic links.
        EXPECT_EQ(0, nftw(mFolder.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS)) << mFolder;
    }

    std::string mFolder;
    std::string mSavedLocPath;
    bool mfHadLocPath = false;
};

TEST_F(CommaLocaleTest, ToDoubleStillTakesThePointAsTheDecimalMark)
{
    ExpectDoubleCases("de_DE.UTF-8");
}

TEST_F(CommaLocaleTest, FormatDoubleStillWritesThePoint)
{
    ExpectFormatCases("de_DE.UTF-8");
}

TEST(qzCString, BeforeFirstAndAfterFirstAtTheirEdges)
{
    struct Case { const char* text; const char* before; const char* after; };
    // An empty AfterFirst does not tell whether a blank was found: "help" and "trail " both give
    // one.
    const Case kCases[] = {
        {"help topic", "help", "topic"},
        {"help", "help", ""},             // no blank: whole word, no arguments
        {" lead", "", "lead"},            // leading blank: empty word
        {"a  b", "a", " b"},              // only the first blank splits
        {"trail ", "trail", ""},
        {"", "", ""},
        {"tab\tx y", "tab\tx", "y"},
    };
    for (const Case& c : kCases)
    {
        qzCString theText(c.text);
        EXPECT_STREQ(c.before, theText.BeforeFirst(' ').c_str()) << "text '" << c.text << "'";
        EXPECT_STREQ(c.after, theText.AfterFirst(' ').c_str()) << "text '" << c.text << "'";
    }
}

TEST(qzCString, BuildsAndReplacesContent)
{
    qzCString theText;
    EXPECT_TRUE(theText.IsEmpty());
    EXPECT_STREQ("", theText.c_str());
    std::string theExpected;
    // Adding 600 characters one by one makes the string grow repeatedly, and the running alphabet
    // shows up any character lost or moved on the way.
    for (int i = 0; i < 600; ++i)
    {
        char theChar = static_cast<char>('a' + i % 26);
        theText += theChar;
        theExpected += theChar;
    }
    EXPECT_EQ(theExpected.size(), theText.length());
    EXPECT_STREQ(theExpected.c_str(), static_cast<const char*>(theText));

    qzCString theCopy(theText);
    // The original is changed after the copy was taken; the copy still has its 600 characters, so
    // the two do not share content that changes.
    theText = "short";
    EXPECT_STREQ("short", theText.c_str());
    EXPECT_EQ(600u, theCopy.length());
    theCopy = theCopy; // self-assignment keeps the content
    EXPECT_EQ(600u, theCopy.length());
    theCopy = static_cast<const char*>(NULL);
    EXPECT_TRUE(theCopy.IsEmpty());
}

} // namespace
