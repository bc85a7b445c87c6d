// qzTestUnitTest.cpp - the engine driven through its public macros, observed
// as users observe it: the console bytes (captured in-process) and the
// assertions raised. Whole runs are also compared in golden/engine/.
#include <qzenTest/qzTestUnit.h>

#include <qz/qzConsole.h>
#include <qz/qzTools.h>

#include <gtest/gtest.h>

#include <setjmp.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The hooks are plain functions without access to a fixture, so what they capture goes into
// file-level state. SetUp empties both variables, and a test that wants only part of the output
// calls Console() first to drop what came before.
std::string gConsole;
std::vector<std::string> gAsserts;

// Appends by length, so the captured text holds exactly the bytes passed and does not depend on a
// terminating null.
void CaptureConsole(const char* aData, size_t aLength, void*)
{
    gConsole.append(aData, aLength);
}

// Keeps only the text of the failed expression. The tests compare these strings literally, so
// rewording an assertion in the engine changes what they must expect. The handler returns, which
// lets a test go on and look at the state after a broken rule.
void CaptureAssert(const char* anExpression, const char*, int)
{
    gAsserts.push_back(anExpression);
}

// Each test starts without a manager, with the console and the assertion
// hook captured, and leaves no manager and no fault injection behind.
class qzTestUnitTest : public ::testing::Test
{
protected:
    // The order matters: a manager left over from earlier is deleted before the buffers are
    // cleared and the hooks installed, so whatever its deletion prints or asserts cannot show up
    // in this test's results.
    void SetUp() override
    {
        qzTestUnitManager::DeleteInstance();
        gConsole.clear();
        gAsserts.clear();
        qzConsole_SetOutputHook(CaptureConsole, NULL);
        mPreviousHandler = qzSetAssertHandler(CaptureAssert);
    }
    // Fault injection is switched off first, so that deleting the manager does not run into an
    // allocation set to fail. The manager goes while the hooks are still in place, so a closing
    // summary lands in the captured text and not on the real console. Tests that installed
    // LogConsole are covered as well, because the hook is reset to NULL whichever one was set.
    void TearDown() override
    {
        qzAlloc_FailAt(0);
        qzTestUnitManager::DeleteInstance();
        qzConsole_SetOutputHook(NULL, NULL);
        qzSetAssertHandler(mPreviousHandler);
    }
    // Returns the console bytes printed since the last call.
    static std::string Console()
    {
        // Swapping with an empty string both returns the bytes and leaves gConsole empty. A bare
        // Console() statement therefore discards what was printed so far.
        std::string theText;
        theText.swap(gConsole);
        return theText;
    }
    // Builds the "file(line)" prefix of a failure message. It uses this file's own name, so it
    // fits only failures raised through macros written in this file, not those given an invented
    // name such as "m.src".
    static std::string At(int aLine)
    {
        return std::string(__FILE__) + "(" + std::to_string(aLine) + ")";
    }

    qzAssertHandler mPreviousHandler = NULL;
};

// The closing rule with its blank line, as printed after the grand total of an unattended run.
// Expected summaries append it.
const char kRule[] = "------------------------------------------------------------------\n\n";

TEST_F(qzTestUnitTest, StrcmpexAndStrncmpexTolerateNulls)
{
    // cmp and ncmp are signs, not exact results. A null sorts before any string, even the empty
    // one, and two nulls compare equal in qzTest_strcmpex. With a count they differ: {NULL, NULL,
    // 1} expects 1 from qzTest_strncmpex, while a count of 0 makes every pair equal, so {"x",
    // NULL, 0} expects 0.
    struct Case { const char* a; const char* b; size_t n; int cmp; int ncmp; };
    const Case kCases[] = {
        {NULL, NULL, 0, 0, 0},    {NULL, NULL, 1, 0, 1},   {NULL, "", 1, -1, -1},
        {"", NULL, 1, 1, 1},      {NULL, "x", 0, -1, 0},   {"x", NULL, 0, 1, 0},
        {"", "", 5, 0, 0},        {"abc", "abd", 2, -1, 0}, {"abd", "abc", 3, 1, 1},
    };
    for (const Case& c : kCases)
    {
        // A null is replaced by the word before it reaches std::string, which must not be built
        // from a null pointer.
        const std::string theRow = std::string(c.a ? c.a : "null") + " / " + (c.b ? c.b : "null") +
            " / " + std::to_string(c.n);
        int theCmp = qzTest_strcmpex(c.a, c.b);
        int theNcmp = qzTest_strncmpex(c.a, c.b, c.n);
        // Reduces the result to -1, 0 or 1, since a comparison promises only its sign: a result of
        // 5 gives 1 - 0 = 1, and one of -5 gives 0 - 1 = -1.
        EXPECT_EQ(c.cmp, (theCmp > 0) - (theCmp < 0)) << theRow;
        EXPECT_EQ(c.ncmp, (theNcmp > 0) - (theNcmp < 0)) << theRow;
    }
}

// A macro as operand shows that the failure text quotes the argument as it was written: the row
// below expects "count != THREE", not "count != 3".
#define THREE 3

// Each row runs one macro alone in a unit named m, written on one line so
// that the row's __LINE__ is the line the failure reports.
TEST_F(qzTestUnitTest, EachMacroCountsAndReportsItsFailureText)
{
    // A NULL failure means that the row must pass. An empty string means that it must fail with no
    // expression text, as QZTEST_ERROR does. tests is the count that the unit's end line must
    // show: 0 for QZTEST_ERROR, which reports a failure without counting a check.
    struct Row { std::function<void()> run; int line; const char* failure; int tests; };
    // A named variable and not a literal NULL, because the name appears in the expected texts, as
    // in "theNull == theNull".
    const char* theNull = NULL;
    int count = 2, x = 1;
    const Row kRows[] = {
        {[&] { QZTEST_EXPECT(count == 2, F("m\n")); }, __LINE__, NULL, 1},
        {[&] { QZTEST_EXPECT(count == 3, F("m\n")); }, __LINE__, "count == 3", 1},
        {[&] { QZTEST_EXPECT_EQ(count, 2, F("m\n")); }, __LINE__, NULL, 1},
        {[&] { QZTEST_EXPECT_EQ(count, THREE, F("m\n")); }, __LINE__, "count != THREE", 1},
        {[&] { QZTEST_EXPECT_NEQ(x, 2, F("m\n")); }, __LINE__, NULL, 1},
        {[&] { QZTEST_EXPECT_NEQ(x, 1, F("m\n")); }, __LINE__, "x == 1", 1},
        {[&] { QZTEST_EXPECT_STR_EQ(theNull, theNull, F("m\n")); }, __LINE__, NULL, 1},
        {[&] { QZTEST_EXPECT_STR_EQ(theNull, "", F("m\n")); }, __LINE__, "theNull != \"\"", 1},
        {[&] { QZTEST_EXPECT_STR_EQ("ab", "ab", F("m\n")); }, __LINE__, NULL, 1},
        {[&] { QZTEST_EXPECT_STR_NEQ(theNull, theNull, F("m\n")); }, __LINE__, "theNull == theNull", 1},
        {[&] { QZTEST_EXPECT_STR_NEQ("a", theNull, F("m\n")); }, __LINE__, NULL, 1},
        {[&] { QZTEST_EXPECT_STRCOUNT_EQ(theNull, theNull, 0, F("m\n")); }, __LINE__, NULL, 1},
        {[&] { QZTEST_EXPECT_STRCOUNT_EQ(theNull, theNull, 1, F("m\n")); }, __LINE__,
            "first 1 characters of theNull != theNull", 1},
        {[&] { QZTEST_EXPECT_STRCOUNT_EQ("abcX", "abcY", THREE, F("m\n")); }, __LINE__, NULL, 1},
        {[&] { QZTEST_EXPECT_STRCOUNT_EQ("abX", "abY", 3, F("m\n")); }, __LINE__,
            "first 3 characters of \"abX\" != \"abY\"", 1},
        {[&] { QZTEST_ERROR(F("m\n")); }, __LINE__, "", 0},
        {[&] { QZTEST_DONE(); }, __LINE__, NULL, 1},
    };
    for (const Row& r : kRows)
    {
        {
            // The inner braces end the unit before Console() is read, so its "Terminated" line is
            // part of the comparison. No manager is created here: the first unit makes a default
            // one and the later rows go on in it, with counts that start at zero for each unit.
            QZTEST_UNIT("m");
            r.run();
        }
        // The expected text is put together from the row. For "count == 3" it is the start line,
        // then the file and line with " : error: count == 3 : m", then "Terminated 1 tests" with "
        // : found 1 error". A passing row has neither the middle line nor the error part.
        std::string theExpected = "===> Starting tests for: 'm'\n";
        if (r.failure != NULL)
            theExpected += At(r.line) + " : error: " + r.failure + " : m\n";
        theExpected += "<=== Terminated " + std::to_string(r.tests) + " tests for: 'm'" +
            (r.failure != NULL ? " : found 1 error" : "") + "\n\n";
        EXPECT_EQ(theExpected, Console()) << "row at line " << r.line;
    }
    EXPECT_TRUE(gAsserts.empty());
}

TEST_F(qzTestUnitTest, OperandsOnceMessagesOnlyOnFailureSafeUnderIf)
{
    // The counters trace each evaluation. theLeft is raised by four checks and theRight by three,
    // since QZTEST_EXPECT has no right operand. The messages are formatted for the failing NEQ (2
    // against 2), for the failing EXPECT (4 == 0) and for the information, which makes 1, 2 and 3.
    // Any macro that evaluated an operand twice would upset these sums.
    int theLeft = 0, theRight = 0, theMessages = 0;
    {
        QZTEST_UNIT("once");
        QZTEST_EXPECT_EQ(++theLeft, ++theRight, F("%d\n", ++theMessages));
        QZTEST_EXPECT_NEQ(++theLeft, ++theRight, F("%d\n", ++theMessages));
        QZTEST_EXPECT_STR_EQ((++theLeft, "a"), (++theRight, "a"), F("%d\n", ++theMessages));
        QZTEST_EXPECT(++theLeft == 0, F("%d\n", ++theMessages));
        QZTEST_INFO(F("info %d\n", ++theMessages));
        bool thefNever = false;
        // The macros stand here without braces, so each must act as a single statement: otherwise
        // the else would not compile or would bind to an if inside the macro. The else branch runs
        // and counts the fifth check of the unit.
        if (thefNever)
            QZTEST_EXPECT(false, F("never\n"));
        else
            QZTEST_DONE();
        if (thefNever)
            QZTEST_ERROR(F("never\n"));
    }
    EXPECT_EQ(4, theLeft);
    EXPECT_EQ(3, theRight);
    EXPECT_EQ(3, theMessages) << "one message per failure plus the information";
    const std::string theText = Console();
    // The message number 1 shows that the EQ check before it, which passed, never evaluated its
    // message arguments.
    EXPECT_NE(std::string::npos, theText.find(" : error: ++theLeft == ++theRight : 1\n"));
    EXPECT_NE(std::string::npos, theText.find("info 3\n"));
    EXPECT_NE(std::string::npos, theText.find("<=== Terminated 5 tests for: 'once' : found 2 errors\n\n"));
}

// A failure counts in the total when it is made, whether its unit ever ends
// or not, and only once.
TEST_F(qzTestUnitTest, AFailureCountsInTheTotalWhenItIsMade)
{
    qzTestUnitManager::CreateInstance(false, false);
    // The units are made with new so that the test decides when they end, independent of any
    // scope.
    qzTestUnit* theUnit = new qzTestUnit(__FILE__, "open", "");
    QZTEST_ERROR(F("x\n"));
    // Read while the unit is still open. Its end, just below, must leave the total at 1 and not
    // add the same failure again.
    EXPECT_EQ(1, qzTestUnitManager::GetTotalErrorCount());
    delete theUnit;
    EXPECT_EQ(1, qzTestUnitManager::GetTotalErrorCount());
    qzTestUnit* theNeverEnding = new qzTestUnit(__FILE__, "never ends", "");
    QZTEST_ERROR(F("y\n"));
    EXPECT_EQ(2, qzTestUnitManager::GetTotalErrorCount());
    // The manager goes first, with the unit still open. Deleting the unit object afterwards must
    // cope with a manager that no longer exists.
    qzTestUnitManager::DeleteInstance();
    delete theNeverEnding;
}

TEST_F(qzTestUnitTest, ChecksWithoutAnOpenUnitGoStraightIntoTheTotals)
{
    qzTestUnitManager::CreateInstance(true, false);
    ASSERT_TRUE(qzTestUnitManager::AutomatedTest());
    // The + 1 points at the check on the following line, so the two lines must stay next to each
    // other.
    const int theLine = __LINE__ + 1;
    QZTEST_EXPECT(false, F("lost\n"));
    // A failing check outside any unit raises the assertion twice, once for counting the check and
    // once for reporting the failure. A plain QZTEST_DONE there raises it once, as the tests of
    // unattached units and of units ending out of order show.
    EXPECT_EQ((std::vector<std::string>{"mCurrentUnit->mLast != NULL", "mCurrentUnit->mLast != NULL"}), gAsserts);
    EXPECT_EQ(1, qzTestUnitManager::GetTotalErrorCount());
    EXPECT_EQ(At(theLine) + " : error: false : lost\n", Console());
    {
        QZTEST_UNIT("later");
        QZTEST_DONE();
    }
    // Drops the start and end lines of 'later', so that the comparison below sees only what
    // deleting the manager prints.
    Console();
    qzTestUnitManager::DeleteInstance();
    // The failure made outside any unit appears in no unit's line: 'later' shows 0 errors and 1
    // test, while the grand total has 2 tests and 1 error.
    EXPECT_EQ("     0 errors in unit test 'later' in file '" __FILE__ "' (1 test run)\n\n"
              "\nUnit test summary: 2 tests run for a total of 1 error\n" + std::string(kRule), Console());
}

TEST_F(qzTestUnitTest, UnattachedUnitAnnouncesButCountsIntoTheEnclosingUnit)
{
    qzTestUnitManager::CreateInstance(true, false);
    qzTestUnitManager::AutomatedTest();
    int theLine = 0;
    {
        QZTEST_UNIT("Outer");
        {
            // A unit without a file name is not attached: it prints its start line and nothing at
            // its end, and it never becomes the current unit. The failure below therefore belongs
            // to 'Outer'.
            qzTestUnit theLoose(NULL, "Loose", NULL);
            theLine = __LINE__ + 1;
            QZTEST_EXPECT(false, F("x\n"));
        }
    }
    {
        // No attached unit is open now, so the check raises the assertion and goes straight into
        // the grand total: 1 from 'Outer' and 1 from here make the 2 tests of the summary.
        qzTestUnit theLoose(NULL, "Alone", "d");
        QZTEST_DONE();
    }
    qzTestUnitManager::DeleteInstance();
    EXPECT_EQ("===> Starting tests for: 'Outer'\n"
              "===> Starting tests for: 'Loose'\n" +
              At(theLine) + " : error: false : x\n"
              "<=== Terminated 1 tests for: 'Outer' : found 1 error\n\n"
              "===> Starting tests for: 'Alone'\n"
              "     1 error in unit test 'Outer' in file '" __FILE__ "' at line: " + std::to_string(theLine) +
              " (1 test run)\n\n"
              "\nUnit test summary: 2 tests run for a total of 1 error\n" + kRule, Console());
    EXPECT_EQ(std::vector<std::string>{"mCurrentUnit->mLast != NULL"}, gAsserts);
}


// Thousands of distinct failing lines, out of order and each repeated, keep
// the first-recorded order and no repeats, also when the line index cannot
// grow for a while (then the list is searched in full).
TEST_F(qzTestUnitTest, ManyDistinctLinesKeepFirstRecordedOrder)
{
    qzTestUnitManager::CreateInstance(true, false);
    qzTestUnitManager::AutomatedTest();
    // As 5003 is prime and 7919 is no multiple of it, i * 7919 % 5003 visits each of 1 to 5002
    // exactly once in scrambled order: i = 1 gives 2916 and i = 2 gives 829. The largest product,
    // 5002 * 7919, stays far below 32 bits.
    const uint32 kPrime = 5003;
    std::string theLines = "0";
    uint32 theFailures = 0;
    {
        QZTEST_UNIT("Many");
        qzTestUnit::Error("m.src", 0, "t");
        for (uint32 theRound = 0; theRound < 2; ++theRound)
            for (uint32 i = 1; i < kPrime; ++i)
            {
                uint32 theLine = i * 7919u % kPrime;
                if (theRound == 0 && (i == 8 || i == 1024))
                    qzAlloc_FailAt(1); // the index is made or grows here, and cannot
                qzTestUnit::Error("m.src", static_cast<int>(theLine), "t");
                qzAlloc_FailAt(0);
                if (theRound == 0)
                    theLines += "," + std::to_string(theLine);
                ++theFailures;
            }
        qzTestUnit::Error("m.src", 0, "t");
        qzTestUnit::Error("m.src", -1, "t");
        theLines += ",4294967295";
        theFailures += 3;
    }
    Console();
    qzTestUnitManager::DeleteInstance();
    // The error count is right-aligned in six places, hence one blank before the five digits of
    // 10007. The unit shows 0 tests because qzTestUnit::Error reports a failure without counting a
    // check.
    EXPECT_EQ(" " + std::to_string(theFailures) + " errors in unit test 'Many' in file '" __FILE__ "' at line: " +
              theLines + " (0 tests run)\n\n"
              "\nUnit test summary: 0 tests run for a total of " + std::to_string(theFailures) + " errors\n" + kRule,
              Console());
}
TEST_F(qzTestUnitTest, UnattendedRunWithoutEndedUnitsWritesNoSummary)
{
    // The run is unattended, but no unit ends in it, so deletion has no result to list and leaves
    // out the grand total too.
    qzTestUnitManager::CreateInstance(true, false);
    EXPECT_TRUE(qzTestUnitManager::AutomatedTest());
    QZTEST_INFO(F("only info\n"));
    qzTestUnitManager::DeleteInstance();
    EXPECT_EQ("only info\n", Console());
}

// A unit's own lines are put together without printf, in a buffer of the
// stack that a long name outgrows: each line stays whole at any length.
TEST_F(qzTestUnitTest, AUnitsLinesAreWholeWhateverTheLengthOfItsName)
{
    for (size_t theLength : {size_t(4), size_t(600), size_t(5000)})
    {
        const std::string theName(theLength, 'n');
        int theFailingLine = 0;
        qzTestUnitManager::CreateInstance(true, false);
        {
            QZTEST_UNIT(theName.c_str());
            QZTEST_EXPECT(true, F("never shown"));
            theFailingLine = __LINE__ + 1;
            QZTEST_EXPECT(false, F("shown\n"));
        }
        qzTestUnitManager::DeleteInstance();
        const std::string theConsole = Console();
        for (const std::string& theLine : {
                 "===> Starting tests for: '" + theName + "'\n",
                 "<=== Terminated 2 tests for: '" + theName + "' : found 1 error\n\n",
                 "     1 error in unit test '" + theName + "' in file '" __FILE__ "' at line: " +
                     std::to_string(theFailingLine) + " (2 tests run)\n\n"})
            EXPECT_NE(std::string::npos, theConsole.find(theLine)) << theLength << ": " << theLine.substr(0, 80);
    }
}

TEST_F(qzTestUnitTest, WithoutAManagerNothingIsCreatedOrCounted)
{
    // SetUp has already deleted the manager, so this is a deletion with none present, which must
    // do nothing.
    qzTestUnitManager::DeleteInstance();
    EXPECT_EQ(0, qzTestUnitManager::GetTotalErrorCount());
    EXPECT_FALSE(qzTestUnitManager::AutomatedTest());
    // AutomatedTest made no manager: CreateInstance finds none.
    qzTestUnitManager::CreateInstance(false, false);
    // Had a manager existed, CreateInstance would have raised "mInstance == NULL", as the takeover
    // test below shows.
    EXPECT_TRUE(gAsserts.empty());
    EXPECT_FALSE(qzTestUnitManager::AutomatedTest());
    EXPECT_EQ("", Console());
}

// Checks made before the main menu (a default manager) are part of the run
// that CreateInstance starts: their failures, their records and the units
// still open go on in the new manager.
TEST_F(qzTestUnitTest, CreateInstanceTakesOverTheDefaultManager)
{
    // The + 3 names the line of the QZTEST_ERROR below, so no line may be added or removed in
    // between.
    const int theLine = __LINE__ + 3;
    {
        QZTEST_UNIT("early");
        QZTEST_ERROR(F("before main\n"));
    }
    EXPECT_EQ(1, qzTestUnitManager::GetTotalErrorCount()) << "the first unit made a default manager";
    // This unit spans the change of managers: it opens and counts one check under the default
    // manager and ends under the new one, which must find both the unit and its count.
    qzTestUnit* theOpen = new qzTestUnit(__FILE__, "open", "");
    QZTEST_DONE();
    Console();

    qzTestUnitManager::CreateInstance(true, false);
    // The assertion reports that a manager was already there, yet the call still carries through
    // and the new manager takes over its state.
    EXPECT_EQ(std::vector<std::string>{"mInstance == NULL"}, gAsserts);
    EXPECT_EQ("", Console()) << "the replaced manager is not summarised";
    EXPECT_TRUE(qzTestUnitManager::AutomatedTest()) << "the new flags hold";
    EXPECT_EQ(1, qzTestUnitManager::GetTotalErrorCount()) << "its failures carry over";
    {
        // Opened while 'open' is still on the stack, so it is recorded as nested in it: its
        // summary line is indented by four more places and comes before that of 'open'.
        QZTEST_UNIT("after");
    }
    delete theOpen;
    EXPECT_EQ(std::vector<std::string>{"mInstance == NULL"}, gAsserts) << "the open unit ends in order";
    qzTestUnitManager::DeleteInstance();
    // The single test of the total is the QZTEST_DONE made in 'open' before the change. The single
    // error is that of 'early', whose record, with its line number, was carried over.
    EXPECT_EQ("===> Starting tests for: 'after'\n<=== Terminated 0 tests for: 'after'\n\n"
              "<=== Terminated 1 tests for: 'open'\n\n"
              "     1 error in unit test 'early' in file '" __FILE__ "' at line: " + std::to_string(theLine) +
              " (0 tests run)\n\n"
              "         0 errors in unit test 'after' in file '" __FILE__ "' (0 tests run)\n"
              "     0 errors in unit test 'open' in file '" __FILE__ "' (1 test run)\n\n"
              "\nUnit test summary: 1 tests run for a total of 1 error\n" + std::string(kRule), Console());
}

TEST_F(qzTestUnitTest, UnitEndingOutOfOrderIsReportedAndUnlinked)
{
    qzTestUnitManager::CreateInstance(true, false);
    qzTestUnitManager::AutomatedTest();
    qzTestUnit* theOuter = new qzTestUnit("o.src", "A", "");
    QZTEST_DONE();
    qzTestUnit* theInner = new qzTestUnit("o.src", "B", "");
    QZTEST_DONE();
    // Ends the outer unit while the inner one is still open. Both assertions describe that state:
    // the unit has another one after it on the stack and is not the last. It is unlinked all the
    // same, which leaves 'B' as the only open unit.
    delete theOuter;
    EXPECT_EQ((std::vector<std::string>{"aUnit->mNextSibling == NULL", "aUnit->mParentUnit->mLast == aUnit"}),
              gAsserts);
    QZTEST_DONE(); // still counts against B, now the only open unit
    qzTestUnit* theThird = new qzTestUnit("o.src", "C", "");
    delete theThird;
    delete theInner;
    EXPECT_EQ(2u, gAsserts.size()) << "the stack is sound again";
    // With no unit open, this check raises one more assertion, which proves that the stack is
    // empty. It still counts into the grand total.
    QZTEST_DONE();
    EXPECT_EQ(3u, gAsserts.size()) << "and empty";
    qzTestUnitManager::DeleteInstance();
    // 'A' shows 1 test, without the check of 'B', because a nested unit's counts reach the
    // enclosing one only when the nested unit ends. 'B' has its own 2 checks, and the one made
    // after all units had ended brings the total to 4.
    EXPECT_EQ("===> Starting tests for: 'A'\n===> Starting tests for: 'B'\n"
              "<=== Terminated 1 tests for: 'A'\n\n"
              "===> Starting tests for: 'C'\n<=== Terminated 0 tests for: 'C'\n\n"
              "<=== Terminated 2 tests for: 'B'\n\n"
              "     0 errors in unit test 'A' in file 'o.src' (1 test run)\n\n"
              "         0 errors in unit test 'C' in file 'o.src' (0 tests run)\n"
              "     0 errors in unit test 'B' in file 'o.src' (2 tests run)\n\n"
              "\nUnit test summary: 4 tests run for a total of 0 errors\n" + std::string(kRule), Console());
}

TEST_F(qzTestUnitTest, UnitsOpenAtDeletionEndQuietlyAndALaterUnitMakesAFreshManager)
{
    qzTestUnitManager::CreateInstance(true, false);
    qzTestUnitManager::AutomatedTest();
    qzTestUnit* theOuter = new qzTestUnit("d.src", "outer", "");
    qzTestUnit* theInner = new qzTestUnit("d.src", "inner", "");
    // Closes the run with two units open. Their objects outlive the manager, and deleting them
    // below must neither print nor assert.
    qzTestUnitManager::DeleteInstance();
    Console();
    delete theInner;
    delete theOuter;
    EXPECT_EQ("", Console());
    EXPECT_TRUE(gAsserts.empty());
    {
        // With no manager left, opening this unit makes a default one. Its error total starts
        // afresh and it is not unattended.
        QZTEST_UNIT("fresh");
        QZTEST_ERROR(F("e\n"));
    }
    EXPECT_EQ(1, qzTestUnitManager::GetTotalErrorCount());
    EXPECT_FALSE(qzTestUnitManager::AutomatedTest()) << "a default manager is not unattended";
    qzTestUnitManager::DeleteInstance();
    EXPECT_NE(std::string::npos, Console().find("<=== Terminated 0 tests for: 'fresh' : found 1 error\n\n"));
}

// File-level because the jump is set in JumpThenCall and taken in OpenAndJump.
jmp_buf gJump;

// Keeps a function's unit objects on the thread's stack: AddressSanitizer's
// detect_stack_use_after_return moves them into fake frames off it, where a
// unit left by longjmp is not found.
#if defined(__SANITIZE_ADDRESS__)
#define QZ_TEST_REAL_STACK __attribute__((no_sanitize_address))
#else
#define QZ_TEST_REAL_STACK
#endif

// Opens a unit in a frame of its own, counts a check in it and leaves it by
// longjmp, as C code under test does.
__attribute__((noinline)) QZ_TEST_REAL_STACK void OpenAndJump()
{
    // The longjmp below leaves this frame without the unit's normal end, so the engine still holds
    // 'left' as its innermost open unit. noinline gives the function a real frame of its own that
    // is gone after the jump.
    QZTEST_UNIT("left");
    QZTEST_DONE();
    longjmp(gJump, 1);
}

// Opens a unit, jumps into it out of OpenAndJump's, then calls the engine
// as row aRow says, from the frame that the jump came back to.
QZ_TEST_REAL_STACK void JumpThenCall(int aRow)
{
    QZTEST_UNIT("outer");
    // setjmp returns 0 when called directly and 1 when the jump comes back, so OpenAndJump runs
    // exactly once and the code below runs after it.
    if (setjmp(gJump) == 0)
        OpenAndJump();
    // Rows 0 to 3 each make a different call into the engine. Row 4 matches no branch, so the end
    // of 'outer' on leaving this function is the next call that finds the abandoned unit.
    if (aRow == 0)
    {
        QZTEST_UNIT("next");
    }
    else if (aRow == 1)
    {
        qzTestUnit::Error("n.src", 1, "t");
        qzTestUnit::ErrorMessageF("m\n");
    }
    else if (aRow == 2)
        QZTEST_INFO(F("info\n"));
    else if (aRow == 3)
        qzTestUnitManager::MenuEnd("M");
}

// A unit whose frame is gone is found by the next call into the engine from
// a frame above it, whichever call that is, and ends at once with a failure
// that says so; the run goes on around it.
TEST_F(qzTestUnitTest, AUnitLeftByLongjmpEndsWithAFailureAtTheNextCall)
{
    // The one test is the QZTEST_DONE made before the jump. The one error is the failure for
    // having been left, as 'left' reports no failure of its own.
    const std::string theLeft = "*** scope left without the unit's end in unit test 'left' in file '" __FILE__
        "', nested in 'outer'\n<=== Terminated 1 tests for: 'left' : found 1 error\n\n";
    // between is what the row's own call prints after 'left' has been ended, and outerEnd is the
    // end line of 'outer', which includes the counts of 'left'. Only the failing check adds an
    // error of its own, so that row alone expects 2.
    struct Row { const char* next; const char* between; const char* outerEnd; int errors; };
    const Row kRows[] = {
        {"a unit opens", "===> Starting tests for: 'next'\n<=== Terminated 0 tests for: 'next'\n\n",
            "<=== Terminated 1 tests for: 'outer' : found 1 error\n\n", 1},
        {"a check fails", "n.src(1) : error: t : m\n", "<=== Terminated 1 tests for: 'outer' : found 2 errors\n\n", 2},
        {"a message is sent", "info\n", "<=== Terminated 1 tests for: 'outer' : found 1 error\n\n", 1},
        {"the menu ends", "", "<=== Terminated 1 tests for: 'outer' : found 1 error\n\n", 1},
        {"the enclosing unit ends", "", "<=== Terminated 1 tests for: 'outer' : found 1 error\n\n", 1},
    };
    for (int theRow = 0; theRow < 5; ++theRow)
    {
        // A new manager for each row starts the error total at zero. It is not unattended, so
        // deleting it prints nothing that could spill into the next row.
        qzTestUnitManager::CreateInstance(false, false);
        JumpThenCall(theRow);
        const Row& r = kRows[theRow];
        EXPECT_EQ("===> Starting tests for: 'outer'\n===> Starting tests for: 'left'\n" + theLeft + r.between + r.outerEnd,
            Console()) << r.next;
        EXPECT_EQ(r.errors, qzTestUnitManager::GetTotalErrorCount()) << r.next;
        qzTestUnitManager::DeleteInstance();
    }
    EXPECT_TRUE(gAsserts.empty());
}

// Counts go on past 32 bits inside; every record and event gives them
// stopped at the largest 32-bit number, never wrapped.
TEST_F(qzTestUnitTest, CountsStopAtTheLargest32BitNumber)
{
    // Each row is a count and the value expected for it. 4294967296 is 2 to the power 32: cut to
    // 32 bits it would become 0, the count of a clean run, while stopping at the limit gives
    // 4294967295.
    const uint64 kRows[][2] = {
        {0, 0}, {1, 1}, {4294967295u, 4294967295u}, {4294967296ull, 4294967295u}, {~0ull, 4294967295u},
    };
    for (const uint64* r : kRows)
        EXPECT_EQ(r[1], qzTestUnitOutput::Saturated(r[0])) << r[0];
}

// The crash line names the innermost open unit, its file and the units
// around it, innermost first; it always ends with a line end.
TEST_F(qzTestUnitTest, CrashLineNamesTheOpenUnitsAndFitsItsBuffer)
{
    char theLine[256];
    qzTestUnitManager::DescribeCrash(theLine, sizeof theLine, "SIGSEGV");
    EXPECT_STREQ("*** SIGSEGV outside any unit test\n", theLine) << "no manager";
    qzTestUnitManager::CreateInstance(true, false);
    qzTestUnit theOuter("o.src", "Outer", "");
    // The return value is the length of the text without its terminating null.
    EXPECT_EQ(strlen("*** SIGABRT in unit test 'Outer' in file 'o.src'\n"),
        qzTestUnitManager::DescribeCrash(theLine, sizeof theLine, "SIGABRT"));
    EXPECT_STREQ("*** SIGABRT in unit test 'Outer' in file 'o.src'\n", theLine);
    {
        // It has a file name, so unlike the loose units elsewhere it is attached and takes its
        // place in the nesting, shown as '(null)'.
        qzTestUnit theNameless("m.src", NULL, NULL);
        qzTestUnit theInner("i.src", "Inner", "");
        qzTestUnitManager::DescribeCrash(theLine, sizeof theLine, "timed out after 3 s");
        EXPECT_STREQ("*** timed out after 3 s in unit test 'Inner' in file 'i.src', nested in '(null)' in 'Outer'\n",
            theLine);
        // 16 bytes hold 15 characters and the null: the 14 of "*** SIGSEGV in" and the line end,
        // which is kept at the expense of the text. With 2 bytes only the line end fits, and with
        // 1 only the null, so the length is 0.
        EXPECT_EQ(15u, qzTestUnitManager::DescribeCrash(theLine, 16, "SIGSEGV"));
        EXPECT_STREQ("*** SIGSEGV in\n", theLine) << "cut to fit, the line end kept";
        EXPECT_EQ(1u, qzTestUnitManager::DescribeCrash(theLine, 2, "SIGSEGV"));
        EXPECT_STREQ("\n", theLine);
        EXPECT_EQ(0u, qzTestUnitManager::DescribeCrash(theLine, 1, "SIGSEGV"));
    }
}

// After a crash the open units end innermost first, the crash counting as
// a failure of the innermost, then the summaries and the grand total; the
// unit objects that end later change nothing.
TEST_F(qzTestUnitTest, CrashEndsTheOpenUnitsThenTheRun)
{
    qzTestUnitManager::CreateInstance(true, false);
    qzTestUnitManager::AutomatedTest();
    {
        // This unit ends before the crash, so it shows that results already recorded are still
        // summarised.
        qzTestUnit theDone("c.src", "Done", "");
        QZTEST_DONE();
    }
    qzTestUnit* theOuter = new qzTestUnit("c.src", "Outer", "");
    QZTEST_DONE();
    qzTestUnit* theInner = new qzTestUnit("c.src", "Inner", "");
    QZTEST_DONE();
    QZTEST_DONE();
    Console();
    qzTestUnitManager::Crash("SIGSEGV");
    // The crash is an error but not a test: 'Inner' has 2 tests and 1 error. 'Outer' takes these
    // over and adds its own check, giving 3 tests. Together with 'Done' the total is 4 tests and
    // still 1 error.
    EXPECT_EQ("<=== Terminated 2 tests for: 'Inner' : found 1 error\n\n"
              "<=== Terminated 3 tests for: 'Outer' : found 1 error\n\n"
              "     0 errors in unit test 'Done' in file 'c.src' (1 test run)\n\n"
              "         1 error in unit test 'Inner' in file 'c.src' (2 tests run)\n"
              "     1 error in unit test 'Outer' in file 'c.src' (3 tests run)\n\n"
              "\nUnit test summary: 4 tests run for a total of 1 error\n" + std::string(kRule), Console());
    // Crash has already ended the units and removed the manager, so the objects have nothing left
    // to report.
    delete theInner;
    delete theOuter;
    EXPECT_EQ("", Console());
    EXPECT_TRUE(gAsserts.empty());
    EXPECT_EQ(0, qzTestUnitManager::GetTotalErrorCount()) << "the manager is gone";
}

// Not unattended, the open units still end; no summary follows. Outside
// any unit the crash counts into the grand total.
TEST_F(qzTestUnitTest, CrashWithoutSummariesOrOutsideAnyUnit)
{
    qzTestUnitManager::CreateInstance(false, false);
    qzTestUnit* theUnit = new qzTestUnit("a.src", "Attended", "");
    Console();
    qzTestUnitManager::Crash("SIGBUS");
    EXPECT_EQ("<=== Terminated 0 tests for: 'Attended' : found 1 error\n\n", Console());
    delete theUnit;

    // The crash above also removed its manager. Otherwise this call would raise "mInstance ==
    // NULL", and the check of gAsserts at the end would fail.
    qzTestUnitManager::CreateInstance(true, false);
    {
        qzTestUnit theEnded("a.src", "Ended", "");
    }
    Console();
    qzTestUnitManager::Crash("SIGILL");
    // The total shows an error that no unit's line does, since 'Ended' had ended before the crash.
    EXPECT_EQ("     0 errors in unit test 'Ended' in file 'a.src' (0 tests run)\n\n"
              "\nUnit test summary: 0 tests run for a total of 1 error\n" + std::string(kRule), Console());
    qzTestUnitManager::Crash("SIGILL"); // no manager: nothing
    EXPECT_EQ("", Console());
    EXPECT_TRUE(gAsserts.empty());
}

// The console and the recording outputs all write into this one string, so the order between them
// can be compared. SetUp does not clear it, hence the clear() at the start of the tests that
// compare it.
std::string gEvents;

// Gives each write to the console its own prefix and end mark, so the log also shows where one
// text is sent in several writes, as with a failure's position and its message.
void LogConsole(const char* aData, size_t aLength, void*)
{
    gEvents += "console:";
    gEvents.append(aData, aLength);
    gEvents += "|";
}

// Makes a null visible in the log; a std::string must not be built from a null pointer.
std::string Text(const char* aText)
{
    return aText != NULL ? aText : "null";
}

// Returns aText with this source file's name, as __FILE__ gives it, shortened to "a".
std::string WithoutThisFile(std::string aText)
{
    const std::string theName = __FILE__;
    // The name is replaced by a single character, so going on from i + 1 continues right behind
    // the replacement. The shortening keeps the expected text independent of the path that the
    // file was built with.
    for (size_t i = aText.find(theName); i != std::string::npos; i = aText.find(theName, i + 1))
        aText.replace(i, theName.size(), "a");
    return aText;
}

// Writes each event it receives into gEvents, after its tag, and keeps the
// unit records it is handed. The added events then go to their default
// bodies, so the log shows what an output of the nine operations receives.
class RecordingOutput : public qzTestUnitOutput
{
public:
    explicit RecordingOutput(const char* aTag) : mTag(std::string(aTag) + ":") {}
    // Logs its own deletion, which lets a test see that the manager deletes the outputs handed to
    // it, and at what point.
    virtual ~RecordingOutput() { Log("deleted"); }

    virtual void Start() { Log("Start"); }
    virtual void Summary(uint32 aTests, uint32 anErrors)
    {
        Log("Summary " + std::to_string(aTests) + " " + std::to_string(anErrors));
    }
    virtual void UnitSummary(qzTestUnitManager::qzTestResult* aResult) { Log("UnitSummary " + Text(aResult->mUnitName)); }
    virtual void End() { Log("End"); }
    virtual void UnitStart(const char* aName, const char*) { Log("UnitStart " + Text(aName)); }
    virtual void UnitEnd(const char* aName, uint32 aTests, uint32 anErrors)
    {
        Log("UnitEnd " + Text(aName) + " " + std::to_string(aTests) + " " + std::to_string(anErrors));
    }
    virtual void Error(const char*, int aLine, const char*) { Log("Error " + std::to_string(aLine)); }
    virtual void ErrorMessage(const char* aText) { Log("ErrorMessage " + Text(aText)); }
    virtual void InfoMessage(const char* aText) { Log("InfoMessage " + Text(aText)); }
    virtual void RunStart(const qzTestRunRecord* aRun) { Log("RunStart " + Describe(aRun)); }
    virtual void RunEnd(const qzTestRunRecord* aRun)
    {
        Log("RunEnd " + Describe(aRun) + (aRun->mfSummary ? " summary" : ""));
        qzTestUnitOutput::RunEnd(aRun);
    }
    virtual void MenuChanged(const qzTestMenuRecord* aMenu)
    {
        Log("Menu " + Text(aMenu->mTitle) + " loose " + std::to_string(aMenu->mLooseTestCount));
    }
    virtual void UnitOpen(const qzTestUnitRecord* aUnit) { Log("UnitOpen " + Describe(aUnit)); mOpened.push_back(*aUnit); }
    virtual void UnitClose(const qzTestUnitRecord* aUnit)
    {
        Log("UnitClose " + Describe(aUnit));
        mClosed.push_back(*aUnit);
        qzTestUnitOutput::UnitClose(aUnit);
    }
    virtual void Verdict(const qzTestVerdictRecord* aVerdict)
    {
        static const char* const kKinds[] = {"?", "failed", "skipped", "crashed", "abandoned"};
        Log("Verdict " + std::string(kKinds[aVerdict->mKind < 5 ? aVerdict->mKind : 0]) + " " +
            Text(aVerdict->mUnitName) + " " + Text(aVerdict->mFileName) + "(" + std::to_string(aVerdict->mLineNumber) +
            ") " + Text(aVerdict->mTest) + " '" + Text(aVerdict->mMessage) + "'");
    }

    // Copies of the records of UnitOpen and UnitClose; their texts are the
    // engine's and gone once the unit has closed.
    std::vector<qzTestUnitRecord> mOpened;
    std::vector<qzTestUnitRecord> mClosed;

protected:
    void Log(const std::string& aText) { gEvents += mTag + aText + "|"; }

private:
    static std::string Describe(const qzTestUnitRecord* aUnit)
    {
        static const char* const kEnds[] = {"open", "passed", "failed", "skipped", "crashed", "abandoned"};
        return Text(aUnit->mUnitName) + " " + Text(aUnit->mFileName) + " d" + std::to_string(aUnit->mDepth) +
            " own " + std::to_string(aUnit->mOwnTestCount) + "/" + std::to_string(aUnit->mOwnErrorCount) +
            " all " + std::to_string(aUnit->mTestCount) + "/" + std::to_string(aUnit->mErrorCount) +
            (aUnit->mEnd != kqzTestEnd_Open ? std::string(" ") + kEnds[aUnit->mEnd < 6 ? aUnit->mEnd : 0] : "") +
            (aUnit->mEndReason != NULL ? " '" + Text(aUnit->mEndReason) + "'" : "");
    }
    static std::string Describe(const qzTestRunRecord* aRun)
    {
        static const char* const kEnds[] = {"open", "passed", "failed", "skipped", "crashed", "abandoned"};
        return std::to_string(aRun->mTestCount) + "/" + std::to_string(aRun->mErrorCount) + " skipped " +
            std::to_string(aRun->mSkippedCount) + " loose " + std::to_string(aRun->mLooseTestCount) + " " +
            kEnds[aRun->mEnd < 6 ? aRun->mEnd : 0] +
            (aRun->mEndReason != NULL ? " '" + Text(aRun->mEndReason) + "'" : "");
    }

    std::string mTag;
};

// The order the header promises, for every event: the primary output (the
// console) first, then the added outputs in the order they were added.
TEST_F(qzTestUnitTest, AddedOutputsGetEveryEventAfterThePrimaryInTheOrderAdded)
{
    gEvents.clear();
    qzConsole_SetOutputHook(LogConsole, NULL);
    qzTestUnitManager::CreateInstance(true, false);
    qzTestUnitManager::AddOutput(new RecordingOutput("A"));
    qzTestUnitManager::AddOutput(new RecordingOutput("B"));
    qzTestUnitManager::AutomatedTest();
    qzTestUnitManager::MenuStart("M");
    qzTestUnit* theOuter = new qzTestUnit("a.cpp", "outer", "d");
    qzTestUnit::TestDone();
    {
        qzTestUnit theLoose(NULL, "loose", NULL);
        qzTestUnit theInner("b.cpp", "inner", "");
        qzTestUnit::TestDone();
        qzTestUnit::Error("b.cpp", 7, "x");
        qzTestUnit::ErrorMessageF("m\n");
        qzTestUnit::InfoF("i\n");
    }
    qzTestUnitManager::MenuEnd("M");
    qzTestUnit::TestDone();
    qzTestUnitManager::Crash("SIGSEGV");
    delete theOuter;
    EXPECT_EQ("A:RunStart 0/0 skipped 0 loose 0 open|B:RunStart 0/0 skipped 0 loose 0 open|A:Start|B:Start|"
              "A:Menu M loose 0|B:Menu M loose 0|"
              "A:UnitOpen outer a.cpp d0 own 0/0 all 0/0|B:UnitOpen outer a.cpp d0 own 0/0 all 0/0|"
              "console:===> Starting tests for: 'outer'\n|A:UnitStart outer|B:UnitStart outer|"
              "console:===> Starting tests for: 'loose'\n|A:UnitStart loose|B:UnitStart loose|"
              "A:UnitOpen inner b.cpp d1 own 0/0 all 0/0|B:UnitOpen inner b.cpp d1 own 0/0 all 0/0|"
              "console:===> Starting tests for: 'inner'\n|A:UnitStart inner|B:UnitStart inner|"
              "console:b.cpp(7) : error: x : |A:Error 7|B:Error 7|"
              "console:m\n|A:ErrorMessage m\n|B:ErrorMessage m\n|"
              "A:Verdict failed inner b.cpp(7) x 'm\n'|B:Verdict failed inner b.cpp(7) x 'm\n'|"
              "console:i\n|A:InfoMessage i\n|B:InfoMessage i\n|"
              "console:<=== Terminated 1 tests for: 'inner' : found 1 error\n\n|"
              "A:UnitClose inner b.cpp d1 own 1/1 all 1/1 failed|A:UnitEnd inner 1 1|"
              "B:UnitClose inner b.cpp d1 own 1/1 all 1/1 failed|B:UnitEnd inner 1 1|"
              "A:Menu null loose 0|B:Menu null loose 0|"
              "A:Verdict crashed outer a.cpp(0) null 'SIGSEGV'|B:Verdict crashed outer a.cpp(0) null 'SIGSEGV'|"
              "console:<=== Terminated 3 tests for: 'outer' : found 2 errors\n\n|"
              "A:UnitClose outer a.cpp d0 own 2/1 all 3/2 crashed 'SIGSEGV'|A:UnitEnd outer 3 2|"
              "B:UnitClose outer a.cpp d0 own 2/1 all 3/2 crashed 'SIGSEGV'|B:UnitEnd outer 3 2|"
              "console:         1 error in unit test 'inner' in file 'b.cpp' at line: 7 (1 test run)\n|"
              "A:UnitSummary inner|B:UnitSummary inner|"
              "console:     2 errors in unit test 'outer' in file 'a.cpp' (3 tests run)\n\n|"
              "A:UnitSummary outer|B:UnitSummary outer|"
              "console:\nUnit test summary: 3 tests run for a total of 2 errors\n|"
              "console:------------------------------------------------------------------\n\n|"
              "A:RunEnd 3/2 skipped 0 loose 0 crashed 'SIGSEGV' summary|A:Summary 3 2|A:End|"
              "B:RunEnd 3/2 skipped 0 loose 0 crashed 'SIGSEGV' summary|B:Summary 3 2|B:End|"
              "A:deleted|B:deleted|",
              gEvents);
}

// A failure is one verdict with its whole message, the pieces joined: a
// check that shows its values sends them first. It comes once the message
// is complete, before the engine's next event, whichever that is.
TEST_F(qzTestUnitTest, AFailureIsOneVerdictWithItsWholeMessage)
{
    struct Row { const char* name; std::function<void()> run; const char* expected; };
    const Row kRows[] = {
        {"a check's message, then the unit's close",
            [] { QZTEST_UNIT("u"); QZTEST_EXPECT_EQ(1, 2, F("got %d\n", 1)); },
            "Verdict failed u a(L) 1 != 2 'got 1\n'|UnitClose"},
        {"a check's values and its message, then the next message",
            [] { QZTEST_UNIT("u"); QZTEST_EXPECT_NEAR(1.5, 1.0, 0.25, F("far\n")); QZTEST_INFO(F("next\n")); },
            "Verdict failed u a(L) 1.5 not within 0.25 of 1.0 "
            "'actual 1.5, expected 1, difference 0.5, tolerance 0.25 : far\n'|InfoMessage"},
        {"two failures, each its own", [] { QZTEST_UNIT("u"); QZTEST_ERROR(F("a")); QZTEST_ERROR(F("b\n")); },
            "Verdict failed u a(L)  'a'|Error|Verdict failed u a(L)  'b\n'|UnitClose"},
        {"outside any unit, before the run's end", [] { QZTEST_ERROR(F("loose\n")); },
            "Verdict failed null a(L)  'loose\n'|RunEnd"},
    };
    for (const Row& r : kRows)
    {
        qzTestUnitManager::CreateInstance(true, false);
        qzTestUnitManager::AddOutput(new RecordingOutput("R"));
        gEvents.clear();
        r.run();
        qzTestUnitManager::DeleteInstance();
        // Each verdict and the event that follows it, the line numbers as L.
        std::string theSeen, theEvents = WithoutThisFile(gEvents);
        for (size_t i = theEvents.find("R:Verdict"); i != std::string::npos; i = theEvents.find("R:Verdict", i + 1))
        {
            size_t theEnd = theEvents.find('|', i);
            std::string theVerdict = theEvents.substr(i + 2, theEnd - i - 2);
            size_t theOpen = theVerdict.find("a(");
            theVerdict.replace(theOpen + 2, theVerdict.find(')', theOpen) - theOpen - 2, "L");
            size_t theNext = theEvents.find(':', theEnd + 1);
            std::string theFollowing = theEvents.substr(theNext + 1, theEvents.find_first_of(" |", theNext) - theNext - 1);
            theSeen += (theSeen.empty() ? "" : "|") + theVerdict + "|" + theFollowing;
        }
        EXPECT_EQ(r.expected, theSeen) << r.name;
    }
}

// A unit's record carries an identity of its own: two units of one name,
// one after the other or one inside the other, are told apart, and the
// enclosing unit is named by its identity.
TEST_F(qzTestUnitTest, UnitRecordsTellUnitsOfOneNameApart)
{
    qzTestUnitManager::CreateInstance(false, false);
    // The pointer stays usable only as long as the manager that owns the output. The checks below
    // therefore run before TearDown deletes it.
    RecordingOutput* theOutput = new RecordingOutput("R");
    qzTestUnitManager::AddOutput(theOutput);
    {
        QZTEST_UNIT("same");
    }
    {
        QZTEST_UNIT("same");
        {
            QZTEST_UNIT("same");
        }
    }
    // ASSERT and not EXPECT, because the lines below index three elements of each vector.
    ASSERT_EQ(3u, theOutput->mOpened.size());
    ASSERT_EQ(3u, theOutput->mClosed.size());
    const qzTestUnitRecord* theOpened = theOutput->mOpened.data();
    const qzTestUnitRecord* theClosed = theOutput->mClosed.data();
    // A sequence is never 0 here, which lets an mEnclosingSequence of 0 mean that there is no
    // enclosing unit.
    EXPECT_NE(0u, theOpened[0].mSequence);
    EXPECT_LT(theOpened[0].mSequence, theOpened[1].mSequence);
    EXPECT_LT(theOpened[1].mSequence, theOpened[2].mSequence);
    EXPECT_EQ(0u, theOpened[0].mEnclosingSequence);
    EXPECT_EQ(0u, theOpened[1].mEnclosingSequence);
    EXPECT_EQ(theOpened[1].mSequence, theOpened[2].mEnclosingSequence);
    EXPECT_EQ(1u, theOpened[2].mDepth);
    // Closed innermost first: the first, then the inner, then the outer.
    EXPECT_EQ(theOpened[0].mSequence, theClosed[0].mSequence);
    // The nested unit was opened third but closes second, so the closing order is 0, 2, 1 in terms
    // of the opening order.
    EXPECT_EQ(theOpened[2].mSequence, theClosed[1].mSequence);
    EXPECT_EQ(theOpened[1].mSequence, theClosed[2].mSequence);
    EXPECT_EQ(theOpened[1].mSequence, theClosed[1].mEnclosingSequence);
}

// An output added while units are open learns of them first, outermost
// first, and then sees them close like any other output.
TEST_F(qzTestUnitTest, AnOutputAddedInsideOpenUnitsLearnsOfThemFirst)
{
    gEvents.clear();
    qzTestUnitManager::CreateInstance(false, false);
    qzTestUnit* theOuter = new qzTestUnit("o.src", "outer", "");
    qzTestUnit* theInner = new qzTestUnit("i.src", "inner", "");
    QZTEST_DONE();
    qzTestUnitManager::AddOutput(new RecordingOutput("late"));
    delete theInner;
    delete theOuter;
    EXPECT_EQ("late:RunStart 0/0 skipped 0 loose 0 open|"
              "late:UnitOpen outer o.src d0 own 0/0 all 0/0|late:UnitOpen inner i.src d1 own 1/0 all 1/0|"
              "late:UnitClose inner i.src d1 own 1/0 all 1/0 passed|late:UnitEnd inner 1 0|"
              "late:UnitClose outer o.src d0 own 0/0 all 1/0 passed|late:UnitEnd outer 1 0|",
              gEvents);
    qzTestUnitManager::DeleteInstance();
}

// The skip returns from this function, so the error below it must never be counted. The reason is
// formatted, and its line end is dropped: the outputs receive "no bus".
void SkipInner()
{
    QZTEST_UNIT("inner");
    QZTEST_DONE();
    QZTEST_SKIP(F("no %s\n", "bus"));
    QZTEST_ERROR(F("never reached\n"));
}

// The reason has no line end of its own, yet the console line must still end with one.
void SkipOutside()
{
    QZTEST_SKIP(F("nothing here"));
}

// A skip marks the innermost unit only and leaves the function it is in;
// the checks before it count. Its verdict comes at once, the unit closes
// skipped, and an output of the nine operations gets a UnitEnd and a
// Summary as for any unit and run.
TEST_F(qzTestUnitTest, SkipMarksTheInnermostUnitAndLeavesTheFunction)
{
    gEvents.clear();
    qzConsole_SetOutputHook(LogConsole, NULL);
    qzTestUnitManager::CreateInstance(true, false);
    qzTestUnitManager::AddOutput(new RecordingOutput("S"));
    qzTestUnitManager::AddOutput(new RecordingOutput("P"));
    {
        QZTEST_UNIT("outer");
        SkipInner();
        QZTEST_DONE();
    }
    SkipOutside();
    EXPECT_EQ(2, qzTestUnitManager::GetTotalSkippedCount());
    EXPECT_EQ(0, qzTestUnitManager::GetTotalErrorCount());
    EXPECT_FALSE(qzTestUnitManager::AllSkipped()) << "outer ran a check of its own";
    qzTestUnitManager::DeleteInstance();
    EXPECT_EQ("S:RunStart 0/0 skipped 0 loose 0 open|P:RunStart 0/0 skipped 0 loose 0 open|"
              "S:UnitOpen outer a d0 own 0/0 all 0/0|P:UnitOpen outer a d0 own 0/0 all 0/0|"
              "console:===> Starting tests for: 'outer'\n|S:UnitStart outer|P:UnitStart outer|"
              "S:UnitOpen inner a d1 own 0/0 all 0/0|P:UnitOpen inner a d1 own 0/0 all 0/0|"
              "console:===> Starting tests for: 'inner'\n|S:UnitStart inner|P:UnitStart inner|"
              "console:*** Skipped unit test 'inner': no bus\n|"
              "S:Verdict skipped inner a(0) null 'no bus'|P:Verdict skipped inner a(0) null 'no bus'|"
              "console:<=== Skipped after 1 tests for: 'inner'\n\n|"
              "S:UnitClose inner a d1 own 1/0 all 1/0 skipped 'no bus'|S:UnitEnd inner 1 0|"
              "P:UnitClose inner a d1 own 1/0 all 1/0 skipped 'no bus'|P:UnitEnd inner 1 0|"
              "console:<=== Terminated 2 tests for: 'outer'\n\n|"
              "S:UnitClose outer a d0 own 1/0 all 2/0 passed|S:UnitEnd outer 2 0|"
              "P:UnitClose outer a d0 own 1/0 all 2/0 passed|P:UnitEnd outer 2 0|"
              "console:*** Skipped outside any unit test: nothing here\n|"
              "S:Verdict skipped null null(0) null 'nothing here'|P:Verdict skipped null null(0) null 'nothing here'|"
              "console:         0 errors in unit test 'inner' in file 'a' (1 test run), skipped: no bus\n|"
              "S:UnitSummary inner|P:UnitSummary inner|"
              "console:     0 errors in unit test 'outer' in file 'a' (2 tests run)\n\n|"
              "S:UnitSummary outer|P:UnitSummary outer|"
              "console:\nUnit test summary: 2 tests run for a total of 0 errors, 2 skipped\n|console:" +
                  std::string(kRule) +
              "|S:RunEnd 2/0 skipped 2 loose 0 passed summary|S:Summary 2 0|S:End|"
              "P:RunEnd 2/0 skipped 2 loose 0 passed summary|P:Summary 2 0|P:End|S:deleted|P:deleted|",
              WithoutThisFile(gEvents));
    EXPECT_TRUE(gAsserts.empty()) << "a skip outside any unit is no broken rule";
}

// The skip leaves only this helper. The caller goes on inside a unit already marked as skipped,
// which is how the tests below add a failure or a second skip after it.
void SkipViaHelper()
{
    QZTEST_SKIP(F("first\n"));
}

// What the run counts of skips, and whether it skipped everything: a unit
// that only holds others stands for them; a failure, a unit that ran or a
// check outside any unit means something was tested.
TEST_F(qzTestUnitTest, TheRunCountsSkipsAndTellsWhetherItSkippedEverything)
{
    struct Row { const char* name; std::function<void()> run; int skipped; int errors; bool all; };
    // A failure in the same unit outweighs a skip in either order, so those rows count 0 skipped.
    // A failure in a nested unit leaves the outer skip counted but still makes "all" false. Checks
    // made before a skip do not count as having tested something, while an empty unit that simply
    // ended does.
    const Row kRows[] = {
        {"nothing ran", [] {}, 0, 0, false},
        {"one unit skips", [] { QZTEST_UNIT("a"); QZTEST_DONE(); QZTEST_SKIP(F("r\n")); }, 1, 0, true},
        {"a skip outside any unit", [] { QZTEST_SKIP(F("r\n")); }, 1, 0, true},
        {"a unit that holds a skipped one",
            [] { QZTEST_UNIT("a"); { QZTEST_UNIT("b"); QZTEST_SKIP(F("r\n")); } }, 1, 0, true},
        {"a skipped unit beside one that passed",
            [] { { QZTEST_UNIT("a"); QZTEST_DONE(); } { QZTEST_UNIT("b"); QZTEST_SKIP(F("r\n")); } }, 1, 0, false},
        {"a skipped unit beside an empty one",
            [] { { QZTEST_UNIT("a"); } { QZTEST_UNIT("b"); QZTEST_SKIP(F("r\n")); } }, 1, 0, false},
        {"a skip, then a failure in the unit",
            [] { QZTEST_UNIT("a"); SkipViaHelper(); QZTEST_ERROR(F("e\n")); }, 0, 1, false},
        {"a failure, then a skip", [] { QZTEST_UNIT("a"); QZTEST_ERROR(F("e\n")); QZTEST_SKIP(F("r\n")); }, 0, 1, false},
        {"a skipped unit over a failed one",
            [] { QZTEST_UNIT("a"); { QZTEST_UNIT("b"); QZTEST_ERROR(F("e\n")); } QZTEST_SKIP(F("r\n")); }, 1, 1, false},
        {"a skip beside a check outside any unit", [] { QZTEST_DONE(); SkipViaHelper(); }, 1, 0, false},
    };
    for (const Row& r : kRows)
    {
        qzTestUnitManager::CreateInstance(true, false);
        r.run();
        // The three values are read before the manager is deleted, because without one they are 0
        // and false, as the lines after the loop check.
        int theSkipped = qzTestUnitManager::GetTotalSkippedCount();
        int theErrors = qzTestUnitManager::GetTotalErrorCount();
        bool thefAll = qzTestUnitManager::AllSkipped();
        qzTestUnitManager::DeleteInstance();
        EXPECT_EQ(r.skipped, theSkipped) << r.name;
        EXPECT_EQ(r.errors, theErrors) << r.name;
        EXPECT_EQ(r.all, thefAll) << r.name;
    }
    EXPECT_EQ(0, qzTestUnitManager::GetTotalSkippedCount()) << "no manager";
    EXPECT_FALSE(qzTestUnitManager::AllSkipped()) << "no manager";
}

// A skip whose reason cannot be formatted still skips: the caller leaves
// its unit all the same, and a pass must not be shown for what never ran.
TEST_F(qzTestUnitTest, SkipWithoutItsReasonStillSkips)
{
    {
        QZTEST_UNIT("u");
        Console();
        // Makes the next allocation fail, which is the one for the text of the reason. The unit is
        // marked as skipped anyway and the reason prints as (null).
        qzAlloc_FailAt(1);
        SkipViaHelper();
        EXPECT_EQ((std::vector<std::string>{"theStr != NULL"}), gAsserts);
        EXPECT_EQ("*** Skipped unit test 'u': (null)\n", Console());
        SkipViaHelper();
        EXPECT_EQ("*** Skipped unit test 'u': first\n", Console()) << "each skip says its own reason";
    }
    EXPECT_EQ("<=== Skipped after 0 tests for: 'u'\n\n", Console());
    // Two skips were made in the same unit, but it counts as one skipped unit.
    EXPECT_EQ(1, qzTestUnitManager::GetTotalSkippedCount());
}

// An output added before the main menu's manager goes on in it; one added
// later learns what was counted before it, checks outside any unit among
// them, and none of the failure whose verdict was due before it came.
TEST_F(qzTestUnitTest, OutputsLearnWhatWasCountedBeforeThem)
{
    gEvents.clear();
    qzTestUnitManager::AddOutput(new RecordingOutput("early"));
    {
        qzTestUnit theUnit("e.src", "early", "");
        QZTEST_EXPECT(false, F("x\n"));
    }
    QZTEST_DONE();
    qzTestUnit* theOpen = new qzTestUnit("o.src", "open", "");
    const std::string theOpenLine = std::to_string(__LINE__ + 1);
    QZTEST_ERROR(F("y\n"));
    gEvents.clear();
    qzTestUnitManager::CreateInstance(true, false);
    qzTestUnitManager::AddOutput(new RecordingOutput("late"));
    delete theOpen;
    const std::string theLine = std::to_string(__LINE__ + 1);
    QZTEST_EXPECT(false, F("z\n"));
    EXPECT_EQ("early:Verdict failed open a(" + theOpenLine + ")  'y\n'|"
              "late:RunStart 2/2 skipped 0 loose 1 open|late:UnitOpen open o.src d0 own 0/1 all 0/1|"
              "early:UnitClose open o.src d0 own 0/1 all 0/1 failed|early:UnitEnd open 0 1|"
              "late:UnitClose open o.src d0 own 0/1 all 0/1 failed|late:UnitEnd open 0 1|"
              "early:Error " + theLine + "|late:Error " + theLine + "|early:ErrorMessage z\n|late:ErrorMessage z\n|",
              WithoutThisFile(gEvents));
    EXPECT_EQ(3, qzTestUnitManager::GetTotalErrorCount());
}

// The innermost-unit hook runs for each unit that is attached and each that
// ends, whichever manager is current, and no more once it is removed.
int gInnermostChanges = 0;
// The hook receives no arguments, so the count has to be a global, reset by the test that uses it.
void CountInnermostChange()
{
    ++gInnermostChanges;
}

TEST_F(qzTestUnitTest, TheInnermostChangedHookSeesAttachedUnitsOnly)
{
    gInnermostChanges = 0;
    // Set before any unit has made a manager, so it has to take effect without one.
    qzTestUnitManager::SetInnermostChangedHook(CountInnermostChange);
    {
        QZTEST_UNIT("outer");
        EXPECT_EQ(1, gInnermostChanges);
        qzTestUnit theLoose(NULL, "loose", NULL);
        EXPECT_EQ(1, gInnermostChanges) << "a unit without a file is not on the stack";
        {
            QZTEST_UNIT("inner");
        }
        // One change for attaching 'inner' and one for its end take the count from 1 to 3. The end
        // of 'outer' makes it 4, and the end of the loose unit adds nothing.
        EXPECT_EQ(3, gInnermostChanges);
    }
    EXPECT_EQ(4, gInnermostChanges);
    // TearDown does not reset this hook, so the test has to remove it or later tests would go on
    // calling it.
    qzTestUnitManager::SetInnermostChangedHook(NULL);
    {
        QZTEST_UNIT("unhooked");
    }
    EXPECT_EQ(4, gInnermostChanges);
}

// Error's texts may end with the call: a check built from a string of its
// own shows what it was given, short or long, whatever the string holds by
// the time the message comes.
TEST_F(qzTestUnitTest, ErrorTextsNeedNotOutliveTheCall)
{
    for (size_t theLength : {size_t(5), size_t(400)})
    {
        std::string theFile(theLength, 'f'), theTest(theLength, 't');
        {
            QZTEST_UNIT("u");
            Console();
            qzTestUnit::Error(theFile.c_str(), 7, theTest.c_str());
            theFile.assign(theLength, 'x');
            theTest.assign(theLength, 'y');
            qzTestUnit::ErrorMessageF("message\n");
        }
        EXPECT_EQ(std::string(theLength, 'f') + "(7) : error: " + std::string(theLength, 't') + " : message\n"
                  "<=== Terminated 0 tests for: 'u' : found 1 error\n\n", Console()) << theLength;
    }
}

TEST_F(qzTestUnitTest, MessageThatCannotBeFormattedReachesNoOutput)
{
    int theLine = 0;
    {
        QZTEST_UNIT("u");
        Console();
        qzAlloc_FailAt(1);
        QZTEST_INFO(F("dropped %d\n", 1));
        // Armed again because the failure set before was used up by the information message.
        qzAlloc_FailAt(1);
        theLine = __LINE__ + 1;
        QZTEST_ERROR(F("dropped\n"));
        EXPECT_EQ((std::vector<std::string>{"theStr != NULL", "theStr != NULL"}), gAsserts);
    }
    // The failure's position is already printed when its message cannot be formatted, so the
    // unit's end line follows directly on the same line. The failure still counts.
    EXPECT_EQ(At(theLine) + " : error:  : <=== Terminated 0 tests for: 'u' : found 1 error\n\n", Console());
}

// Every allocation of a nested unattended run with a skip fails in turn: the
// run still completes, writes through no null and counts every failure.
TEST_F(qzTestUnitTest, RunSurvivesEachAllocationFailing)
{
    // A complete run as a callable, so that exactly the same sequence of allocations can be
    // repeated. Its 3 errors are the unequal 1 and 2, "two" and "three"; the error in SkipInner is
    // never reached.
    auto theRun = [] {
        qzTestUnitManager::CreateInstance(true, false);
        qzTestUnitManager::AutomatedTest();
        {
            QZTEST_UNIT_X("outer", "d");
            QZTEST_EXPECT_EQ(1, 2, F("%s\n", "one"));
            {
                QZTEST_UNIT("inner");
                QZTEST_ERROR(F("two\n"));
                QZTEST_ERROR(F("three\n"));
                QZTEST_INFO(F("info\n"));
            }
            SkipInner();
        }
        int theErrors = qzTestUnitManager::GetTotalErrorCount();
        qzTestUnitManager::DeleteInstance();
        return theErrors;
    };
    // A first run without failures measures how many allocations the sequence makes. The
    // difference is taken because the counter does not start at zero for this test.
    uint32 theStart = qzAlloc_CallCount();
    ASSERT_EQ(3, theRun());
    Console();
    uint32 theCalls = qzAlloc_CallCount() - theStart;
    // Guards against a loop that would prove little, should the count be zero or tiny.
    ASSERT_GT(theCalls, 10u);
    for (uint32 theFailing = 1; theFailing <= theCalls; ++theFailing)
    {
        qzAlloc_FailAt(theFailing);
        EXPECT_EQ(3, theRun()) << "allocation " << theFailing << " failing";
        // Switched off after each run, so that a failure not yet used cannot strike outside the
        // run that it was meant for.
        qzAlloc_FailAt(0);
        Console();
    }
}

TEST_F(qzTestUnitTest, ConsoleOutputPrintsEachOperationExactly)
{
    qzTestUnitOutput_Console theOutput;
    qzTestUnitManager::qzTestResult theSub = {2, 0, 1, NULL, NULL, "Sub", "a.src", NULL, false, NULL};
    char theLines[] = "3,1";
    qzTestUnitManager::qzTestResult theWide = {1, 1234567, 2, theLines, NULL, "W%d", "w.src", NULL, false, NULL};
    qzTestUnitManager::qzTestResult theNameless = {0, 1, 1, NULL, NULL, NULL, "n.src", NULL, false, NULL};
    qzTestUnitManager::qzTestResult theSkipped = {1, 0, 0, NULL, NULL, "S", "s.src", NULL, true, NULL};
    qzTestUnitRecord theUnit = qzTestUnitRecord();
    theUnit.mTestCount = 1;
    theUnit.mEnd = kqzTestEnd_Skipped;
    qzTestVerdictRecord theSkip = qzTestVerdictRecord();
    theSkip.mKind = kqzTestVerdict_Skipped;
    theSkip.mUnitSequence = 1;
    qzTestVerdictRecord theCrash = {kqzTestVerdict_Crashed, 1, "x", "f.src", 0, NULL, "SIGSEGV", NULL};
    qzTestVerdictRecord theExit = {kqzTestVerdict_Abandoned, 0, NULL, NULL, 0, NULL, "exit called",
        "*** exit called outside any unit test\n"};
    struct Row { const char* name; std::function<void()> run; const char* expected; };
    const Row kRows[] = {
        {"Start prints nothing", [&] { theOutput.Start(); }, ""},
        {"End only flushes", [&] { theOutput.End(); }, ""},
        {"UnitStart without a name", [&] { theOutput.UnitStart(NULL, "d"); }, ""},
        {"UnitStart ignores the description",
            [&] { theOutput.UnitStart("u", NULL); theOutput.UnitStart("u", "d"); },
            "===> Starting tests for: 'u'\n===> Starting tests for: 'u'\n"},
        {"UnitEnd without failures", [&] { theOutput.UnitEnd("x", 1, 0); }, "<=== Terminated 1 tests for: 'x'\n\n"},
        {"UnitEnd with one failure", [&] { theOutput.UnitEnd("x", 3, 1); },
            "<=== Terminated 3 tests for: 'x' : found 1 error\n\n"},
        {"UnitEnd with two failures", [&] { theOutput.UnitEnd("x", 0, 2); },
            "<=== Terminated 0 tests for: 'x' : found 2 errors\n\n"},
        {"UnitEnd without a name", [&] { theOutput.UnitEnd(NULL, 0, 0); },
            "<=== Terminated 0 tests for: '(null)'\n\n"},
        {"UnitSummary nested two deep", [&] { theOutput.UnitSummary(&theSub); },
            "             0 errors in unit test 'Sub' in file 'a.src' (1 test run)\n"},
        {"UnitSummary of a wide count", [&] { theOutput.UnitSummary(&theWide); },
            "    1234567 errors in unit test 'W%d' in file 'w.src' at line: 3,1 (2 tests run)\n"},
        {"UnitSummary without a name", [&] { theOutput.UnitSummary(&theNameless); },
            "     1 error in unit test '(null)' in file 'n.src' (1 test run)\n\n"},
        {"Summary of no failure", [&] { theOutput.Summary(1, 0); },
            "\nUnit test summary: 1 tests run for a total of 0 errors\n"
            "------------------------------------------------------------------\n\n"},
        {"Summary of one failure", [&] { theOutput.Summary(5, 1); },
            "\nUnit test summary: 5 tests run for a total of 1 error\n"
            "------------------------------------------------------------------\n\n"},
        {"a skip of a unit without a name or a reason", [&] { theOutput.Verdict(&theSkip); },
            "*** Skipped unit test '(null)': (null)\n"},
        {"a skipped unit's close without a name", [&] { theOutput.UnitClose(&theUnit); },
            "<=== Skipped after 1 tests for: '(null)'\n\n"},
        {"UnitClose of no record", [&] { theOutput.UnitClose(NULL); }, ""},
        {"an exit outside any unit prints its line", [&] { theOutput.Verdict(&theExit); },
            "*** exit called outside any unit test\n"},
        {"UnitSummary of a skipped unit without a reason", [&] { theOutput.UnitSummary(&theSkipped); },
            "         0 errors in unit test 'S' in file 's.src' (0 tests run), skipped: (null)\n"},
        {"Error with an empty text", [&] { theOutput.Error("a.src", 7, ""); }, "a.src(7) : error:  : "},
        {"a crash prints nothing: the crash line is written raw before",
            [&] { theOutput.Verdict(&theCrash); }, ""},
        {"percent signs print as themselves",
            [&] { theOutput.Error("f%s.src", 1, "%d"); theOutput.ErrorMessage("100%\n"); theOutput.InfoMessage("%n"); },
            "f%s.src(1) : error: %d : 100%\n%n"},
    };
    for (const Row& r : kRows)
    {
        r.run();
        EXPECT_EQ(r.expected, Console()) << r.name;
    }
}

} // namespace
