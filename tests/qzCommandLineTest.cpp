// qzCommandLineTest.cpp - the command interpreter: tokenizer, line split and
// lookup, typed accessors, the help handler, and the loop over real script
// files and pipes. Printed messages, console bytes and log lines are captured.
#include <qzenTest/qzCommandLine.h>

#include <qz/qzConsole.h>
#include <qz/qzLog.h>
#include <qz/qzTools.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// These are file-wide because the callbacks that fill them are plain functions with no access to
// the fixture. SetUp empties all three before each test.
std::string sPrinted;             // what went through the print function
std::string sConsole;             // bytes the console wrote (the prompts)
std::vector<std::string> sEvents; // idle calls and handler calls, in order

void CapturePrint(const char* aFormat, ...)
{
    // Output beyond 4095 characters in one call would be cut, so expected texts have to stay below
    // that.
    char theBuffer[4096];
    va_list theArgs;
    va_start(theArgs, aFormat);
    vsnprintf(theBuffer, sizeof theBuffer, aFormat, theArgs);
    va_end(theArgs);
    sPrinted += theBuffer;
}

void OtherPrint(const char* aFormat, ...)
{
    (void)aFormat;
    // Leaves a fixed mark instead of the text, so a test can tell which of the two print functions
    // was called.
    sPrinted += "<other>";
}

void CaptureConsole(const char* aData, size_t aLength, void*)
{
    sConsole.append(aData, aLength);
}

void CountIdle(void* aUserData)
{
    // aUserData must point to an int that stays alive as long as the callback is installed. The
    // count gives the total, the event its place among the handler calls.
    ++*static_cast<int*>(aUserData);
    sEvents.push_back("idle");
}

// Renders the stored arguments as "type:data|type:data".
std::string Render(const qzCommandInfo& anOption)
{
    // The number is the kind of quoting: 0 for plain, 1 for single and 2 for double quotes. The
    // text 'a b' x renders as "1:a b|0:x", and a record without arguments as an empty string.
    std::string theText;
    for (int i = 0; i < anOption.count; ++i)
    {
        if (i != 0)
            theText += "|";
        theText += std::to_string(anOption.option[i].type) + ":" + anOption.option[i].data.c_str();
    }
    return theText;
}

// Handler that records its name and arguments.
void Record(qzCommandLine*, const qzCommandInfo& anOption)
{
    sEvents.push_back("cmd(" + Render(anOption) + ")");
}

void RecordOther(qzCommandLine*, const qzCommandInfo& anOption)
{
    sEvents.push_back("other(" + Render(anOption) + ")");
}

// Handler that asks one more question; at the end of input that question
// reads nothing and ends the loop.
void Ask(qzCommandLine* aCommandLine, const qzCommandInfo&)
{
    qzCString theAnswer = aCommandLine->GetUserInput(qzCString("?"));
    sEvents.push_back(std::string("ask(") + theAnswer.c_str() + ")");
}

// Installed for every test of the fixture so that a reported rule break does not end the run;
// qzGetAssertCount still counts it.
void IgnoreAssert(const char*, const char*, int)
{
}

// Exposes the protected parts the tests look at.
struct TestCommandLine : public qzCommandLine
{
    // The stream form borrows aStream-like input that the caller closes, while the file name form
    // opens a stream of its own and closes it on destruction. Two tests below hold it to this.
    TestCommandLine(qzCommandLineInfo* aTable, FILE* anInput) : qzCommandLine(aTable, anInput) {}
    TestCommandLine(qzCommandLineInfo* aTable, const char* aFilename) : qzCommandLine(aTable, aFilename) {}
    using qzCommandLine::GetOption;
    using qzCommandLine::mInput;
};

// Lookup takes the first row whose name matches, so "dup" gives RecordOther, and the row of NULLs
// ends the table. Tests address rows 0 and 1 by index, so new rows belong after them.
qzCommandLineInfo sTable[] = {
    {"cmd", Record, "cmd [ARGS] - record the arguments"},
    {"dup", RecordOther, NULL},
    {"dup", Record, "dup - the second row of this name"},
    {"ask", Ask, "ask - read one more line"},
    {"exit", qzCommandLine::DoExit, "exit - leave"},
    {"nofunc", NULL, NULL},
    {NULL, NULL, NULL},
};

class CommandLineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        sPrinted.clear();
        sConsole.clear();
        sEvents.clear();
        qzConsole_SetOutputHook(CaptureConsole, NULL);
        // The log level and the assert handler are global to the process; TearDown puts both back
        // so that no test changes the conditions of the next.
        mLogLevel = _qzLog_Level;
        mAssertHandler = qzSetAssertHandler(IgnoreAssert);
    }
    void TearDown() override
    {
        qzConsole_SetOutputHook(NULL, NULL);
        _qzLog_Level = mLogLevel;
        qzSetAssertHandler(mAssertHandler);
        for (const std::string& thePath : mFiles)
            unlink(thePath.c_str());
    }

    // Writes a script file private to this test and returns its path.
    std::string Script(const std::string& aText)
    {
        // The process id keeps parallel test processes apart, and the number of files so far keeps
        // scripts within one test apart. The number starts at 0 again in each test, which works
        // because TearDown deletes the files.
        std::string thePath = testing::TempDir() + "qzCommandLineTest-" + std::to_string(getpid()) + "-"
            + std::to_string(mFiles.size()) + ".txt";
        FILE* theFile = fopen(thePath.c_str(), "wb");
        fwrite(aText.data(), 1, aText.size(), theFile);
        fclose(theFile);
        mFiles.push_back(thePath);
        return thePath;
    }

    uint16 mLogLevel = 0;
    qzAssertHandler mAssertHandler = NULL;
    std::vector<std::string> mFiles;
};

// Ten plain arguments "1" to "10", as typed and as rendered.
const std::string kTen = "1 2 3 4 5 6 7 8 9 10";
const std::string kTenRendered = "0:1|0:2|0:3|0:4|0:5|0:6|0:7|0:8|0:9|0:10";
// Stops at nine so that rows can spell out a quoted tenth argument themselves.
const std::string kNineRendered = "0:1|0:2|0:3|0:4|0:5|0:6|0:7|0:8|0:9";

TEST_F(CommandLineTest, TokenizerFollowsItsCharacterTable)
{
    struct Case { const char* name; std::string text; bool ok; std::string args; };
    // A quote groups only at the start of an argument, and its partner ends the argument at once:
    // 'ab'cd gives two arguments, ab'cd' gives one. Ten arguments fit. The end of the text may
    // close the tenth, but a blank or closing quote there counts as a boundary and fails the line,
    // so '10 left open passes where '10' does not.
    const Case kCases[] = {
        {"empty text", "", true, ""},
        {"runs of blanks", "a  b", true, "0:a|0:b"},
        {"tab separates", "a\tb", true, "0:a|0:b"},
        {"leading and trailing blanks add nothing", " \t a \t ", true, "0:a"},
        {"single quotes group", "'a b'", true, "1:a b"},
        {"double quotes group", "\"a b\"", true, "2:a b"},
        {"empty single quotes", "''", true, "1:"},
        {"empty double quotes", "\"\"", true, "2:"},
        {"apostrophe inside a word", "it's", true, "0:it's"},
        {"apostrophe inside double quotes", "\"it's\"", true, "2:it's"},
        {"double quotes inside single quotes", "'say \"hi\"'", true, "1:say \"hi\""},
        {"tab kept inside quotes", "'a\tb'", true, "1:a\tb"},
        {"closing quote ends the argument", "'ab'cd", true, "1:ab|0:cd"},
        {"quote inside a token is ordinary", "ab'cd'", true, "0:ab'cd'"},
        {"two quoted arguments back to back", "'a''b'", true, "1:a|1:b"},
        {"unclosed quote runs to the end", "'abc", true, "1:abc"},
        {"unclosed quote keeps its blanks", "\"a b ", true, "2:a b "},
        {"CR LF ends the text", "a b\r\nc", true, "0:a|0:b"},
        {"LF inside quotes ends the text", "'a\nb' c", true, "1:a"},
        {"other bytes pass unchanged", "\x01\xff~ %s", true, "0:\x01\xff~|0:%s"},
        {"ten arguments", kTen, true, kTenRendered},
        {"ten arguments then a line end", kTen + "\r", true, kTenRendered},
        {"ten arguments, the tenth quoted and open", "1 2 3 4 5 6 7 8 9 '10", true,
         kNineRendered + "|1:10"},
        // Once ten are stored, any further boundary fails the line; the ten stay.
        {"blank after the tenth", kTen + " ", false, kTenRendered},
        {"closing quote of the tenth", "1 2 3 4 5 6 7 8 9 '10'", false, kNineRendered + "|1:10"},
        {"eleven arguments", kTen + " 11", false, kTenRendered},
    };
    TestCommandLine theCommandLine(sTable, stdin);
    qzCommandInfo theOption; // shared by every row: each parse starts again from 0
    for (const Case& c : kCases)
    {
        EXPECT_EQ(c.ok, theCommandLine.GetOption(qzCString(c.text.c_str()), theOption)) << c.name;
        // Checked for failing rows too, because the ten arguments already stored have to remain.
        EXPECT_EQ(c.args, Render(theOption)) << c.name;
    }
    EXPECT_EQ("", sPrinted) << "the tokenizer itself prints nothing";
}

TEST_F(CommandLineTest, GetCommandSplitsOnTheFirstBlankAndFindsTheFirstRow)
{
    struct Case { const char* line; bool ok; const qzCommandLineInfo* row; const char* args; const char* printed; };
    // An empty word, from an empty line or a leading blank, fails silently, while an unknown one
    // prints a message. Only a blank ends the word, so "cmd\tx" is looked up whole. The lookup
    // comes before the arguments are split: bogus with eleven arguments is reported as unknown,
    // and cmd with eleven fails with its row already set.
    const Case kCases[] = {
        {"", false, NULL, "", ""},
        {" cmd x", false, NULL, "", ""},
        {"cmd", true, &sTable[0], "", ""},
        {"cmd  x 'y z'", true, &sTable[0], "0:x|1:y z", ""},
        {"cmd\tx", false, NULL, "", "Unknown command\n"},
        {"CMD", false, NULL, "", "Unknown command\n"},
        {"cm", false, NULL, "", "Unknown command\n"},
        {"cmdx", false, NULL, "", "Unknown command\n"},
        {"bogus 1 2 3 4 5 6 7 8 9 10 11", false, NULL, "", "Unknown command\n"},
        {"dup", true, &sTable[1], "", ""},
        {"cmd 1 2 3 4 5 6 7 8 9 10 11", false, &sTable[0], "", "Parameters too complex\n"},
    };
    TestCommandLine theCommandLine(sTable, stdin);
    theCommandLine.SetPrintFunc(CapturePrint);
    for (const Case& c : kCases)
    {
        sPrinted.clear();
        qzCommandInfo theOption;
        qzCommandLineInfo* theRow = NULL;
        EXPECT_EQ(c.ok, theCommandLine.GetCommand(qzCString(c.line), theOption, &theRow)) << c.line;
        EXPECT_EQ(c.row, theRow) << c.line;
        // After a failure the record may hold leftovers, such as the first ten of eleven
        // arguments, so it is compared only on success.
        if (c.ok)
        {
            EXPECT_EQ(c.args, Render(theOption)) << c.line;
        }
        EXPECT_EQ(c.printed, sPrinted) << c.line;
    }
}

TEST_F(CommandLineTest, TablesAtTheirEdges)
{
    qzCommandLineInfo theEmpty[] = {{NULL, NULL, NULL}};
    qzCommandLineInfo theOne[] = {{"only", Record, NULL}, {NULL, NULL, NULL}};
    qzCommandInfo theOption;
    qzCommandLineInfo* theRow = NULL;

    TestCommandLine theNone(theEmpty, stdin);
    theNone.SetPrintFunc(CapturePrint);
    EXPECT_FALSE(theNone.GetCommand(qzCString("only"), theOption, &theRow));
    EXPECT_EQ("Unknown command\n", sPrinted);
    sPrinted.clear();
    // The record has no arguments, which asks for the whole table. With no rows there is not even
    // the "No help for this topic" message.
    qzCommandLine::DoHelp(&theNone, theOption);
    EXPECT_EQ("", sPrinted) << "an empty table lists nothing";

    TestCommandLine theSingle(theOne, stdin);
    theSingle.SetPrintFunc(CapturePrint);
    sPrinted.clear();
    EXPECT_TRUE(theSingle.GetCommand(qzCString("only"), theOption, &theRow));
    EXPECT_EQ(&theOne[0], theRow);
    EXPECT_EQ("", sPrinted);
}

// A record holding the given plain arguments.
void Fill(qzCommandInfo& anOption, const std::vector<const char*>& aTexts)
{
    // Fills the record directly, past the tokenizer, so an accessor can be tested on any text.
    // aTexts must not be longer than the option array.
    anOption.count = static_cast<int16>(aTexts.size());
    for (size_t i = 0; i < aTexts.size(); ++i)
    {
        anOption.option[i].type = 0;
        anOption.option[i].data = aTexts[i];
    }
}

TEST_F(CommandLineTest, AccessorsRefuseArgumentNumbersOutOfRangeAndLeaveTheResult)
{
    TestCommandLine theCommandLine(sTable, stdin);
    qzCommandInfo theNone;
    qzCommandInfo theTwo;
    Fill(theTwo, {"1234", "5"});
    struct Case { const qzCommandInfo* option; int16 index; };
    // Arguments are numbered from 1, so 0 is refused even when there are two, and 3 is the first
    // number past them. -32768 is the lowest int16, where index - 1 kept in 16 bits would wrap
    // round to 32767.
    const Case kCases[] = {{&theNone, 0}, {&theNone, 1}, {&theNone, -1},
                           {&theTwo, 0}, {&theTwo, -1}, {&theTwo, 3}, {&theTwo, -32768}};
    for (const Case& c : kCases)
    {
        // Each output starts with a value of its own, so any write by a refusing accessor shows.
        int32 theType = -7;
        int32 theNum = -7;
        size_t theIndex = 77;
        double theDouble = -7.5;
        qzCString theString("untouched");
        EXPECT_FALSE(theCommandLine.GetType(*c.option, c.index, &theType)) << c.index;
        EXPECT_FALSE(theCommandLine.GetNum(*c.option, c.index, &theNum)) << c.index;
        EXPECT_FALSE(theCommandLine.GetIndex(*c.option, c.index, &theIndex)) << c.index;
        EXPECT_FALSE(theCommandLine.GetDouble(*c.option, c.index, &theDouble)) << c.index;
        EXPECT_FALSE(theCommandLine.GetString(*c.option, c.index, theString)) << c.index;
        EXPECT_EQ(-7, theType);
        EXPECT_EQ(-7, theNum);
        EXPECT_EQ(77u, theIndex);
        EXPECT_EQ(-7.5, theDouble);
        EXPECT_STREQ("untouched", theString.c_str());
    }
    // The last valid number is count itself.
    int32 theNum = 0;
    EXPECT_TRUE(theCommandLine.GetNum(theTwo, 2, &theNum));
    EXPECT_EQ(5, theNum);
}

// A double holds every 32-bit integer exactly, signed or unsigned, so one row type serves all four
// numeric accessors.
struct ValueCase { const char* text; bool ok; double value; };
// Both the starting value and the expected one in failing rows: an accessor that refuses leaves
// its output alone, unlike the qzCString conversions, which store 0.
const int32 kUntouched = -99;
// This is 1e400, beyond the largest double of about 1.8e308. It consists of digits only, so a
// check of the characters alone would let it through.
const std::string kTooLargeForADouble = "1" + std::string(400, '0');

TEST_F(CommandLineTest, GetNumAcceptsAMinusAndDigits)
{
    // Narrower than ToInt32, which accepts "+7": here a plus sign is refused.
    const ValueCase kCases[] = {
        {"42", true, 42}, {"-42", true, -42}, {"007", true, 7}, {"0", true, 0},
        {"-2147483648", true, -2147483648.0}, {"2147483647", true, 2147483647.0},
        {"", false, kUntouched}, {"12a", false, kUntouched}, {"1.5", false, kUntouched},
        {"+5", false, kUntouched}, {"5-", false, kUntouched}, {"--5", false, kUntouched},
        {" 5", false, kUntouched},
        // The right characters, but no 32-bit number: refused, not read as 0.
        {"-", false, kUntouched}, {"2147483648", false, kUntouched},
        {"-2147483649", false, kUntouched}, {"99999999999", false, kUntouched},
    };
    TestCommandLine theCommandLine(sTable, stdin);
    for (const ValueCase& c : kCases)
    {
        qzCommandInfo theOption;
        Fill(theOption, {c.text});
        int32 theValue = kUntouched;
        EXPECT_EQ(c.ok, theCommandLine.GetNum(theOption, 1, &theValue)) << "'" << c.text << "'";
        EXPECT_EQ(static_cast<int32>(c.value), theValue) << "'" << c.text << "'";
    }
}

TEST_F(CommandLineTest, GetDoubleAcceptsAMinusDigitsAndOnePoint)
{
    const ValueCase kCases[] = {
        {"3", true, 3}, {"-3", true, -3}, {"3.25", true, 3.25}, {".5", true, 0.5},
        {"5.", true, 5}, {"-.5", true, -0.5},
        {"", false, kUntouched}, {"1.2.3", false, kUntouched}, {"1e5", false, kUntouched},
        {"+1", false, kUntouched}, {"1-2", false, kUntouched}, {"abc", false, kUntouched},
        // The right characters, but no real number: refused, not read as 0.
        {".", false, kUntouched}, {"-", false, kUntouched}, {"-.", false, kUntouched},
        {kTooLargeForADouble.c_str(), false, kUntouched},
    };
    TestCommandLine theCommandLine(sTable, stdin);
    for (const ValueCase& c : kCases)
    {
        qzCommandInfo theOption;
        Fill(theOption, {c.text});
        double theValue = kUntouched;
        EXPECT_EQ(c.ok, theCommandLine.GetDouble(theOption, 1, &theValue)) << "'" << c.text << "'";
        EXPECT_DOUBLE_EQ(c.value, theValue) << "'" << c.text << "'";
    }
}

TEST_F(CommandLineTest, GetTypeAcceptsAnyTextOfFourBytes)
{
    // Only the length decides success. "abcd" has four bytes and succeeds with 0, so a true result
    // does not mean that a number was read, while "123" is refused although it is one.
    const ValueCase kCases[] = {
        {"1234", true, 1234}, {"0042", true, 42}, {"-123", true, -123},
        {"abcd", true, 0}, {"12 4", true, 0}, // four bytes, but no number
        {"123", false, kUntouched}, {"12345", false, kUntouched}, {"", false, kUntouched},
    };
    TestCommandLine theCommandLine(sTable, stdin);
    for (const ValueCase& c : kCases)
    {
        qzCommandInfo theOption;
        Fill(theOption, {c.text});
        int32 theValue = kUntouched;
        EXPECT_EQ(c.ok, theCommandLine.GetType(theOption, 1, &theValue)) << "'" << c.text << "'";
        EXPECT_EQ(static_cast<int32>(c.value), theValue) << "'" << c.text << "'";
    }
}

TEST_F(CommandLineTest, GetIndexNeedsAnUnsignedDecimalNumber)
{
    // The limit is that of 32 bits, even where size_t is wider: 4294967295 passes and 4294967296
    // is refused.
    const ValueCase kCases[] = {
        {"0", true, 0}, {"42", true, 42}, {"4294967295", true, 4294967295.0},
        {"", false, kUntouched}, {"-", false, kUntouched}, {"-1", false, kUntouched},
        {"+1", false, kUntouched}, {"abc", false, kUntouched}, {"4294967296", false, kUntouched},
        {"99999999999", false, kUntouched},
    };
    TestCommandLine theCommandLine(sTable, stdin);
    for (const ValueCase& c : kCases)
    {
        qzCommandInfo theOption;
        Fill(theOption, {c.text});
        size_t theValue = static_cast<size_t>(kUntouched);
        EXPECT_EQ(c.ok, theCommandLine.GetIndex(theOption, 1, &theValue)) << "'" << c.text << "'";
        // The failing case converts the integer kUntouched, which wraps to a large size_t in a
        // defined way. Converting the double -99.0 to an unsigned type would be undefined
        // behaviour.
        size_t theExpected = c.ok ? static_cast<size_t>(c.value) : static_cast<size_t>(kUntouched);
        EXPECT_EQ(theExpected, theValue) << "'" << c.text << "'";
    }
}

TEST_F(CommandLineTest, GetStringCopiesAnyArgumentAndItsEmptyQuotedForm)
{
    TestCommandLine theCommandLine(sTable, stdin);
    qzCommandInfo theOption;
    ASSERT_TRUE(theCommandLine.GetOption(qzCString("'' \"a b\" plain"), theOption));
    const char* const kExpected[] = {"", "a b", "plain"};
    for (int16 i = 1; i <= 3; ++i)
    {
        // Starting from "stale" shows that the empty quoted argument really overwrites the result
        // with an empty text, rather than returning true and leaving it.
        qzCString theText("stale");
        EXPECT_TRUE(theCommandLine.GetString(theOption, i, theText)) << i;
        EXPECT_STREQ(kExpected[i - 1], theText.c_str()) << i;
    }
}

// Rows without help text matter here: in the full list each one prints as a separator line, so
// settle, the first dup and "*" give the three separators.
qzCommandLineInfo sHelpTable[] = {
    {"help", qzCommandLine::DoHelp, "help [TOPIC|PREFIX*] - show help"},
    {"set", Record, "set NAME VALUE"},
    {"settle", Record, NULL},
    {"show", Record, "show NAME"},
    {"dup", Record, NULL},
    {"dup", Record, "dup - second row"},
    {"dup", Record, "dup - third row"},
    {"pct", Record, "pct - 100% done, %s %d %n"},
    {"*", Record, NULL},
    {NULL, NULL, NULL},
};

TEST_F(CommandLineTest, DoHelpListsOneTopicPrefixesOrTheWholeTable)
{
    const char* const kSeparator = "------------------------\n";
    const char* const kNoHelp = "No help for this topic\n";
    struct Case { const char* line; std::string printed; };
    // A trailing asterisk makes the topic a prefix: "se*" reaches set and settle, but only set has
    // help. "*" alone is the empty prefix and matches every row; unlike plain "help" it skips rows
    // without help instead of printing separators for them.
    const Case kCases[] = {
        {"help", std::string("help [TOPIC|PREFIX*] - show help\nset NAME VALUE\n") + kSeparator
             + "show NAME\n" + kSeparator + "dup - second row\ndup - third row\npct - 100% done, %s %d %n\n" + kSeparator},
        {"help set", "set NAME VALUE\n"},
        {"help settle", kNoHelp},                      // the row has no help
        {"help nosuch", kNoHelp},
        {"help SET", kNoHelp},                         // case-sensitive
        {"help se", kNoHelp},                          // whole words only
        {"help dup", "dup - second row\n"},            // the first of the rows with help
        {"help pct", "pct - 100% done, %s %d %n\n"},   // printed as a value, never as a format
        {"help se*", "set NAME VALUE\n"},              // settle has no help
        {"help s*", "set NAME VALUE\nshow NAME\n"},
        {"help *", "help [TOPIC|PREFIX*] - show help\nset NAME VALUE\nshow NAME\ndup - second row\n"
                   "dup - third row\n"
                   "pct - 100% done, %s %d %n\n"},
        {"help x*", kNoHelp},
        {"help s*t", kNoHelp},                         // an inner asterisk is an ordinary byte
        {"help ''", kNoHelp},
        {"help set show", ""},                         // too many arguments: nothing
    };
    TestCommandLine theCommandLine(sHelpTable, stdin);
    theCommandLine.SetPrintFunc(CapturePrint);
    for (const Case& c : kCases)
    {
        qzCommandInfo theOption;
        qzCommandLineInfo* theRow = NULL;
        // Has to be a fatal check, because the handler is called through theRow a few lines on.
        ASSERT_TRUE(theCommandLine.GetCommand(qzCString(c.line), theOption, &theRow)) << c.line;
        sPrinted.clear();
        // Called through the table row, with the record GetCommand filled, so the split, the
        // lookup and the help output are tested together.
        theRow->func(&theCommandLine, theOption);
        EXPECT_EQ(c.printed, sPrinted) << c.line;
    }
}

TEST_F(CommandLineTest, RunCallsIdleAroundEachLineAndPromptsAtEachRead)
{
    std::string thePath = Script("cmd 1\n\nbogus x\n cmd\ncmd 'a b'\n");
    TestCommandLine theCommandLine(sTable, thePath.c_str());
    theCommandLine.SetPrintFunc(CapturePrint);
    int theIdleCount = 0;
    theCommandLine.SetIdleFunc(CountIdle, &theIdleCount);
    theCommandLine.Run();
    // Each read is preceded by an idle call, and a line that finds its handler gets a second one
    // just before the handler runs.
    const std::vector<std::string> kExpected = {
        "idle", "idle", "cmd(0:1)", // dispatched: twice
        "idle",                     // empty line
        "idle",                     // unknown word
        "idle",                     // leading blank
        "idle", "idle", "cmd(1:a b)",
        "idle",                     // the read that meets the end
    };
    EXPECT_EQ(kExpected, sEvents);
    // Five lines and the read that meets the end make six idle calls, and the two dispatched lines
    // add one each. The six reads also account for the six prompts.
    EXPECT_EQ(8, theIdleCount);
    EXPECT_EQ("Unknown command\n", sPrinted);
    EXPECT_EQ(">>>>>>", sConsole);

    // Switched off, the idle callback is not called any more.
    theCommandLine.SetIdleFunc(NULL, &theIdleCount);
    // The input is already at its end, so this Run makes a single pass, which would have raised
    // the count to 9 with the callback still on.
    theCommandLine.Run();
    EXPECT_EQ(8, theIdleCount);
}

TEST_F(CommandLineTest, RunLogsEachLineAndTheArgumentsOfKnownWordsOnly)
{
    _qzLog_Level = QZLOGLEVEL_DEBUG;
    std::string thePath = Script("bogus x\ncmd 'q r' s\n\n");
    TestCommandLine theCommandLine(sTable, thePath.c_str());
    theCommandLine.SetPrintFunc(CapturePrint);
    // Capturing has to start before Run, since the log goes to standard error as the lines are
    // read.
    testing::internal::CaptureStderr();
    theCommandLine.Run();
    std::string theLog = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, theLog.find("qzenTest INFO qzCommandLine.cpp(")) << "the interpreter's own line: " << theLog;
    EXPECT_NE(std::string::npos, theLog.find("): COMMAND = 'bogus x'\n")) << theLog;
    EXPECT_EQ(std::string::npos, theLog.find("DATA = 'x'")) << theLog;
    EXPECT_NE(std::string::npos, theLog.find("): COMMAND = 'cmd 'q r' s'\n")) << theLog;
    // DATA is the raw text after the first blank, logged with its quotes. The log adds a pair of
    // its own, hence the doubled quote at the front.
    EXPECT_NE(std::string::npos, theLog.find("): DATA = ''q r' s'\n")) << theLog;
    EXPECT_NE(std::string::npos, theLog.find("): COMMAND = ''\n")) << theLog;
    EXPECT_EQ(std::vector<std::string>{"cmd(1:q r|0:s)"}, sEvents);
}

TEST_F(CommandLineTest, RunOverAPipeDispatchesAnUnterminatedLastLineAndLeavesTheStreamOpen)
{
    int theFds[2];
    ASSERT_EQ(0, pipe(theFds));
    const char kText[] = "cmd x\ncmd last";
    // The size less one leaves out the terminating zero byte. The text is short enough for the
    // pipe to hold before anyone reads it.
    ASSERT_EQ(static_cast<ssize_t>(sizeof kText - 1), write(theFds[1], kText, sizeof kText - 1));
    // The write end must be closed before Run; otherwise the read after "cmd last" would wait for
    // more input instead of meeting the end.
    close(theFds[1]);
    FILE* theStream = fdopen(theFds[0], "r");
    ASSERT_NE(nullptr, theStream);
    {
        // The inner scope destroys the interpreter before the descriptor is checked, so a
        // destructor that closed the stream would be noticed.
        TestCommandLine theCommandLine(sTable, theStream);
        theCommandLine.Run();
    }
    EXPECT_EQ((std::vector<std::string>{"cmd(0:x)", "cmd(0:last)"}), sEvents);
    EXPECT_NE(-1, fcntl(theFds[0], F_GETFD)) << "a stream handed in is never closed";
    EXPECT_EQ(0, fclose(theStream));
}

TEST_F(CommandLineTest, AHandlerThatMeetsTheEndOfInputFinishesItsPass)
{
    std::string thePath = Script("cmd 1\nask\n");
    TestCommandLine theCommandLine(sTable, thePath.c_str());
    int theIdleCount = 0;
    theCommandLine.SetIdleFunc(CountIdle, &theIdleCount);
    theCommandLine.Run();
    // The handler's own read reports the end: Run returns after that pass
    // without reading at its prompt again.
    const std::vector<std::string> kExpected = {"idle", "idle", "cmd(0:1)", "idle", "idle", "ask()"};
    EXPECT_EQ(kExpected, sEvents);
    // One prompt each for "cmd 1" and "ask", then the handler's own "?". A third ">" would mean
    // that Run had gone on to read again. The handler's read makes no idle call either.
    EXPECT_EQ(">>?", sConsole);
}

TEST_F(CommandLineTest, DoExitEndsRunAndASecondRunReadsOn)
{
    // Each Run goes on from where the last one left the stream: the first stops at "exit", the
    // second at "exit now", whose argument changes nothing, and the third at the end of the file.
    std::string thePath = Script("cmd 1\nexit\ncmd 2\nexit now\ncmd 3\n");
    TestCommandLine theCommandLine(sTable, thePath.c_str());
    theCommandLine.Run();
    EXPECT_EQ(std::vector<std::string>{"cmd(0:1)"}, sEvents);
    theCommandLine.Run();
    EXPECT_EQ((std::vector<std::string>{"cmd(0:1)", "cmd(0:2)"}), sEvents);
    theCommandLine.Run();
    EXPECT_EQ((std::vector<std::string>{"cmd(0:1)", "cmd(0:2)", "cmd(0:3)"}), sEvents);
    // At the end of input every further Run makes one pass.
    sConsole.clear();
    theCommandLine.Run();
    EXPECT_EQ(">", sConsole);
    EXPECT_EQ(3u, sEvents.size());
}

TEST_F(CommandLineTest, AMissingScriptIsLoggedAndRunMakesOnePass)
{
    std::string thePath = testing::TempDir() + "qzCommandLineTest-no-such-script.txt";
    testing::internal::CaptureStderr();
    // Constructed while standard error is captured, because it is the constructor that tries the
    // file and logs the failure.
    TestCommandLine theCommandLine(sTable, thePath.c_str());
    std::string theLog = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, theLog.find("ERROR "));
    EXPECT_NE(std::string::npos, theLog.find("): qzCommandLine: Could not open input file '" + thePath + "'\n"))
        << theLog;
    EXPECT_EQ(nullptr, theCommandLine.mInput);
    int theIdleCount = 0;
    theCommandLine.SetIdleFunc(CountIdle, &theIdleCount);
    theCommandLine.Run();
    // Without an input stream each Run still makes its one pass and returns, so two calls give two
    // idle calls and no handler call.
    theCommandLine.Run();
    EXPECT_EQ(2, theIdleCount);
    EXPECT_EQ((std::vector<std::string>{"idle", "idle"}), sEvents);
}

// Returns how many descriptors this process has open.
int OpenDescriptors()
{
    int theCount = 0;
    DIR* theDir = opendir("/proc/self/fd");
    if (theDir == NULL)
        return -1;
    // The entries include ".", ".." and the descriptor of this listing. They add the same amount
    // to each call, so only the difference between two results is meaningful.
    while (readdir(theDir) != NULL)
        ++theCount;
    closedir(theDir);
    return theCount;
}

TEST_F(CommandLineTest, TheFileNameInterpreterClosesItsStream)
{
    std::string thePath = Script("cmd 1\n");
    // Taken after Script has closed its file, so the interpreter's own stream is the only change
    // until the scope below ends.
    int theBefore = OpenDescriptors();
    {
        TestCommandLine theCommandLine(sTable, thePath.c_str());
        ASSERT_NE(nullptr, theCommandLine.mInput);
        EXPECT_EQ(theBefore + 1, OpenDescriptors());
        theCommandLine.Run();
    }
    EXPECT_EQ(theBefore, OpenDescriptors());
}

TEST_F(CommandLineTest, LongLinesKeepTheirFirst511Bytes)
{
    // The line is 604 bytes long and 511 are kept: 4 for "cmd " and 507 of the x. The other 93 are
    // dropped up to the line end rather than read as a line of their own, so exactly two commands
    // run.
    std::string theLong = "cmd " + std::string(600, 'x');
    std::string thePath = Script(theLong + "\ncmd next\n");
    TestCommandLine theCommandLine(sTable, thePath.c_str());
    theCommandLine.Run();
    ASSERT_EQ(2u, sEvents.size());
    EXPECT_EQ("cmd(0:" + std::string(511 - 4, 'x') + ")", sEvents[0]);
    EXPECT_EQ("cmd(0:next)", sEvents[1]);
}

TEST_F(CommandLineTest, BrokenRulesAreReportedAndTheLoopCarriesOn)
{
    std::string thePath = Script("nofunc\nbogus\ncmd 1\n");
    TestCommandLine theCommandLine(sTable, thePath.c_str());
    theCommandLine.SetPrintFunc(CapturePrint);
    // The counter runs for the whole process, so the checks compare with this starting value
    // rather than with fixed numbers.
    uint32 theAsserts = qzGetAssertCount();
    theCommandLine.SetPrintFunc(NULL); // refused: the print function stays
    EXPECT_EQ(theAsserts + 1, qzGetAssertCount());
    theCommandLine.Run();               // the row without a handler is not called
    EXPECT_EQ(theAsserts + 2, qzGetAssertCount());
    // This text arrives through CapturePrint, which shows that the refused NULL did not displace
    // it.
    EXPECT_EQ("Unknown command\n", sPrinted);
    EXPECT_EQ(std::vector<std::string>{"cmd(0:1)"}, sEvents);

    // The print function may be changed at any time.
    theCommandLine.SetPrintFunc(OtherPrint);
    qzCommandInfo theOption;
    qzCommandLineInfo* theRow = NULL;
    EXPECT_FALSE(theCommandLine.GetCommand(qzCString("bogus"), theOption, &theRow));
    // sPrinted still holds the message from Run; only the mark at its end comes from OtherPrint.
    EXPECT_EQ("Unknown command\n<other>", sPrinted);
}

} // namespace
