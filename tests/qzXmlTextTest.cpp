// qzXmlTextTest.cpp - the XML text of the reports: the escape table in text
// and in attributes, numbers and seconds, and a text that runs out of memory
// taking back a whole piece. Built with its own copy of qzXmlText.cpp, which
// the library does not export.
#include <qzXmlText.h>

#include <qz/qzTools.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Bytes(const qzXmlText& aText)
{
    return aText.mLength > 0 ? std::string(aText.mData, aText.mLength) : std::string();
}

#define R "\xEF\xBF\xBD" // U+FFFD

// One row: the bytes given, then what they become in text and in an attribute.
struct EscapeRow
{
    const char* mName;
    std::string mInput;
    const char* mText;
    const char* mAttribute;
};

TEST(qzXmlTextTest, EscapeTable)
{
    const EscapeRow kRows[] = {
        {"nothing", "", "", ""},
        {"plain bytes pass", "az AZ 09 '!~\x7f", "az AZ 09 '!~\x7f", "az AZ 09 '!~\x7f"},
        {"markup", "a<b>&\"c", "a&lt;b&gt;&amp;&quot;c", "a&lt;b&gt;&amp;&quot;c"},
        {"CDATA end", "]]>", "]]&gt;", "]]&gt;"},
        {"tab, line end and CR", "a\tb\nc\rd", "a\tb\nc&#13;d", "a&#9;b&#10;c&#13;d"},
        {"control bytes and NUL", std::string("\x01\x08\x0b\x0c\x1f", 5) + std::string(1, '\0'),
         R R R R R R, R R R R R R},
        {"UTF-8 of 2, 3 and 4 bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"the edges that are characters: U+D7FF, U+E000, U+FFFD, U+10000, U+10FFFF",
         "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"a stray continuation byte", "a\x80z", "a" R "z", "a" R "z"},
        {"overlong forms", "\xC0\xAF\xE0\x80\xAF", R R R R R, R R R R R},
        {"a surrogate", "\xED\xA0\x80", R R R, R R R},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", R R R R, R R R R},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", R R R R R R, R R R R R R},
        {"a sequence cut by the end", "z\xE2\x82", "z" R R, "z" R R},
        {"a lead byte before a plain byte", "\xC3z", R "z", R "z"},
        {"bytes 0xF5 and above", "\xF5\xFF", R R, R R},
    };
    for (const EscapeRow& theRow : kRows)
    {
        for (bool thefAttribute : {false, true})
        {
            qzXmlText theText = {NULL, 0, 0, false};
            qzXmlText_PutEscaped(&theText, theRow.mInput.data(), theRow.mInput.size(), thefAttribute);
            EXPECT_EQ(thefAttribute ? theRow.mAttribute : theRow.mText, Bytes(theText))
                << theRow.mName << (thefAttribute ? " (attribute)" : " (text)");
            qzXmlText_Free(&theText);
        }
    }
}

TEST(qzXmlTextTest, NumbersAndSeconds)
{
    // Seconds of a testcase with 6 decimals, of a suite with 3 (cut, not rounded).
    struct Row { uint64 mValue; const char* mNumber; const char* mSeconds; const char* mMilliseconds; };
    const Row kRows[] = {
        {0, "0", "0.000000", "0.000"},
        {1, "1", "0.000001", "0.000"},
        {999999, "999999", "0.999999", "0.999"},
        {1234567, "1234567", "1.234567", "1.234"},
        {18446744073709551615ull, "18446744073709551615", "18446744073709.551615", "18446744073709.551"},
    };
    for (const Row& theRow : kRows)
    {
        qzXmlText theNumber = {NULL, 0, 0, false}, theSeconds = {NULL, 0, 0, false}, theShort = {NULL, 0, 0, false};
        qzXmlText_PutNumber(&theNumber, theRow.mValue);
        qzXmlText_PutSeconds(&theSeconds, theRow.mValue, 6);
        qzXmlText_PutSeconds(&theShort, theRow.mValue, 3);
        EXPECT_EQ(theRow.mNumber, Bytes(theNumber));
        EXPECT_EQ(theRow.mSeconds, Bytes(theSeconds));
        EXPECT_EQ(theRow.mMilliseconds, Bytes(theShort));
        qzXmlText_Free(&theNumber);
        qzXmlText_Free(&theSeconds);
        qzXmlText_Free(&theShort);
    }
}

// The digit writer multiplies by a tenth a little too large: it must stay
// exact at every power of ten and next to it, up to the largest uint32.
TEST(qzXmlTextTest, DigitsAreExactAtEveryPowerOfTen)
{
    std::vector<uint32> theValues = {0u, 4294967294u, 4294967295u};
    for (uint64 thePower = 10; thePower <= 4294967295u; thePower *= 10)
        for (uint64 theValue = thePower - 1; theValue <= thePower + 1; ++theValue)
            theValues.push_back(static_cast<uint32>(theValue));
    for (uint32 theValue : theValues)
    {
        char theDigits[kqzXmlText_DigitsSize];
        char* theEnd = theDigits + sizeof theDigits;
        const char* theStart = qzXmlText_PutDigits(theEnd, theValue);
        EXPECT_EQ(std::to_string(theValue), std::string(theStart, static_cast<size_t>(theEnd - theStart))) << theValue;
    }
}

// A growth that finds no memory spoils the piece being made: what follows is
// not appended, Commit takes the text back to the piece's start and says so,
// and the text works again afterwards.
TEST(qzXmlTextTest, APieceWithoutMemoryIsTakenBackWhole)
{
    qzXmlText theText = {NULL, 0, 0, false};
    qzXmlText_Put(&theText, "kept");
    EXPECT_TRUE(qzXmlText_Commit(&theText, 0));
    const std::string theLong(300, 'x'); // beyond the first 256 bytes
    size_t theMark = theText.mLength;
    qzXmlText_Put(&theText, "<a>");
    qzAlloc_FailAt(1);
    qzXmlText_Put(&theText, theLong.c_str());
    qzAlloc_FailAt(0);
    qzXmlText_Put(&theText, "</a>");
    EXPECT_TRUE(theText.mfFailed);
    EXPECT_FALSE(qzXmlText_Commit(&theText, theMark));
    EXPECT_EQ("kept", Bytes(theText));
    qzXmlText_Put(&theText, theLong.c_str());
    EXPECT_TRUE(qzXmlText_Commit(&theText, theMark));
    EXPECT_EQ("kept" + theLong, Bytes(theText));

    // Move: whole or not at all, and the source is empty afterwards.
    qzXmlText theTo = {NULL, 0, 0, false};
    qzXmlText_Put(&theTo, "to:");
    qzAlloc_FailAt(1);
    qzXmlText_Move(&theTo, &theText);
    qzAlloc_FailAt(0);
    EXPECT_EQ("to:", Bytes(theTo));
    EXPECT_EQ(0u, theText.mLength);
    qzXmlText_Put(&theText, "more");
    qzXmlText_Move(&theTo, &theText);
    EXPECT_EQ("to:more", Bytes(theTo));
    EXPECT_EQ(0u, theText.mLength);
    qzXmlText_Free(&theText);
    qzXmlText_Free(&theTo);
    EXPECT_EQ(NULL, theTo.mData);
}

} // namespace
