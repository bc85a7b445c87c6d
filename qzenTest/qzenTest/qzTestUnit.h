// qzTestUnit.h - scoped test units, the unit manager, the QZTEST_ check
// macros and the null-tolerant string comparisons; the result outputs are
// in qzTestUnitOutput.h, which users of the engine see too. One thread at
// a time; nothing here allocates on a passing check. A missing unit name is
// shown as kqzTestUnit_NullText, "(null)", never handed to "%s" as a null.
#ifndef QZTESTUNIT_H
#define QZTESTUNIT_H

#include <qz/qzExport.h>
#include <qz/qzProcess.h>
#include <qz/qzTypes.h>
#include <qzenTest/qzTestChecks.h>
#include <qzenTest/qzTestUnitOutput.h>
#include <qzenTest/qzTestUnitRecords.h>

class qzTestUnitManager;
class qzTestUnitOutputChain;

// Called by the engine whenever the innermost open unit changes (a unit is
// attached or ends); also in signal context, from qzTestUnitManager::Crash.
typedef void (*qzInnermostChangedFunc)();
// Makes the output a new manager owns, for its HTML flag (null: none).
typedef qzTestUnitOutput* (*qzOutputMakerFunc)(bool afOutputHTML);
// Called by the engine, for an opt-in component (leak checks), with the
// innermost open unit's identity (qzTestUnitRecord::mSequence, 0 for none)
// whenever it changes, aScope null; and just before a unit that is
// innermost ends in its own time (its object's end), with aScope that
// object and aFileName its source file: a failure recorded then is its own.
typedef void (*qzUnitBoundaryFunc)(uint32 aSequence, const void* aScope, const char* aFileName);

// One node of a unit's list of distinct failing source lines.
class QZ_API qzTestUnitLine
{
public:
    qzTestUnitLine(uint32 aLine);
    // Deletes the rest of the list behind this node too.
    ~qzTestUnitLine();

    qzTestUnitLine* mNext; // owned: next node, null at the tail
    uint32 mLine;          // source line at which a failure was recorded
};

// One test unit, open from its construction to its destruction. Checks and
// failures count against the innermost open unit of the manager. While a
// unit is attached its state (texts, counts, failing lines, links) lives in
// a node the manager makes for it, itself a qzTestUnit: after its
// constructor the manager never reads the unit object, so one whose scope
// was left without its destructor (longjmp) can still be ended.
class QZ_API qzTestUnit
{
public:
    // Opens a unit; any argument may be null and the texts are copied. A unit
    // with a file name is attached to the manager's stack of open units; a
    // unit with a name is announced to the output.
    qzTestUnit(const char* aFileName, const char* aUnitTestName, const char* aUnitTestDescription);
    // Ends the unit: an attached unit is reported, recorded and popped.
    ~qzTestUnit();

    // Counts one check against the innermost open unit (inline: a passing
    // check costs two loads and one increment).
    static inline void TestDone();
    // Records one failure of the innermost open unit at aLineNumber and
    // passes it to the output; aTest is the text of the failed test. Both
    // texts are copied: they need not outlive the call.
    static void Error(const char* aFileName, int aLineNumber, const char* aTest);
    // Formats a message that explains a failure and passes it to the output.
    static void ErrorMessageF(const char* aFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;
    // Formats an information message and passes it to the output.
    static void InfoF(const char* aFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;
    // Marks the innermost open unit skipped, with the formatted reason (the
    // first reason stays), and tells the outputs; its checks so far still
    // count. Outside any unit the run counts the skip as its own. The caller
    // leaves its function: QZTEST_SKIP does both.
    static void SkipF(const char* aFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;

protected:
    // A node: made by the manager for an attached unit, all empty.
    QZ_LOCAL qzTestUnit();

    qzTestUnit* mParentUnit;          // borrowed: on a node, the manager's root while attached; else null
    qzTestUnit* mFirst;               // borrowed: bottom of the open-unit stack (root only)
    qzTestUnit* mLast;                // borrowed: top of the stack, innermost open unit (root only)
    qzTestUnit* mNextSibling;         // borrowed: the node of the unit opened inside this one, or null
    qzTestUnit* mPrevSibling;         // borrowed: the node of the enclosing unit, null at the bottom
    const char* mUnitTestName;        // owned (free): the unit's name, or null; moved to its node when attached
    const char* mUnitTestDescription; // owned (free): the description, or null; moved as the name
    const char* mFileName;            // owned (free): the source file name, or null; moved as the name
    bool mfMasterUnit;                // set once a unit was opened inside this one
    qzTestUnitLine* mFirstLine;       // owned (delete): distinct failing lines, first recorded first
    qzTestUnitLine* mLastLine;        // borrowed: tail of that list
    uint64 mErrorCount;               // failures recorded while this unit was innermost
    uint64 mTestCount;                // checks counted while this unit was innermost
    uint64 mCumulativeErrorCount;     // failures of the units that ended inside, at any depth
    uint64 mCumulativeTestCount;      // checks of the units that ended inside, at any depth
    qzTestUnitLine** mLineSet;        // owned (free): hash index of the line list, or null
    uint32 mLineSetSize;              // slots in mLineSet, a power of two; 0 without one
    uint32 mLineCount;                // nodes in the line list
    uint32 mSequence;                 // its identity once attached (qzTestUnitRecord), in the unit and its node; else 0
    const qzTestUnit* mScope;         // borrowed, compared, never read: on a node, the unit object it stands for; else null
    uintptr_t mStackLow;              // on a node whose unit object is on a thread's stack: that stack's
    uintptr_t mStackHigh;             // lowest address and the address past its highest; else 0 and 0
    bool mfSkipped;                   // QZTEST_SKIP reached it while it was innermost
    const char* mSkipReason;          // owned (free): the first skip's reason, or null
    uint32 mEnd;                      // on a node: kqzTestEnd_Crashed or _Abandoned once the run ends in it; else 0
    const char* mEndReason;           // borrowed (static, or the crash module's): why, with mEnd

    // Appends aLine to the line list unless it is there already; O(1)
    // amortised through the index, a walk of the list when it cannot be had.
    QZ_LOCAL void RecordLine(uint32 aLine);
    // Returns true when mLineSet indexes the whole list with room for one
    // more line; false, with no index, when memory is short.
    QZ_LOCAL bool IndexLines();

    friend class qzTestUnitManager;

private:
    QZ_LOCAL qzTestUnit(const qzTestUnit&);
    QZ_LOCAL qzTestUnit& operator=(const qzTestUnit&);
};

// The failure whose message is being joined: its file and test as the
// check passed them, the message's one piece as it was formatted, and the
// pieces joined once a second comes (qzTestUnitHelpers.h).
struct QZ_API qzTestFailureText
{
    const char* mFileName; // the check's file: in mTexts, or borrowed from the caller when no room could be had
    const char* mTest;     // the check's text, kept as mFileName
    char* mTexts;          // owned (free): copies of the file and the check's text when mShortTexts is too small; kept for reuse
    size_t mTextsSize;     // bytes allocated for mTexts
    char mShortTexts[256]; // copies of the file and the check's text when they fit
    char* mMessage;        // owned (free): the message's one piece so far, or null
    char* mJoined;         // owned (free): the pieces joined, NUL-ended, once a second came; kept for reuse
    size_t mJoinedSize;    // bytes allocated for mJoined
    size_t mJoinedLength;  // bytes in use, its NUL included; 0 while not joined
};

// The single manager: the stack of open units, the result records, the
// grand totals and the one output object.
class QZ_API qzTestUnitManager
{
public:
    // The result record of one ended unit (qzTestUnitRecords.h).
    typedef qzTestUnitResult qzTestResult;

    // Creates the manager with the two flags. An existing one (the default
    // manager of checks made before, say) is reported ("mInstance == NULL")
    // and replaced by the new one, which takes over what it holds: its open
    // units, its ended units' records, its counts and its added outputs.
    static void CreateInstance(bool afAutomatedTest, bool afOutputHTML);
    // Deletes the manager, if any; in unattended mode its output receives the
    // unit summaries, the grand total and the end mark first. Units still
    // open end quietly.
    static void DeleteInstance();
    // Returns every failure counted so far: those of ended units, of units
    // still open and of checks made outside any unit, up to the largest int;
    // 0 when there is no manager.
    static int GetTotalErrorCount();
    // Returns aFailures as a process's exit value: at most 255, since an
    // exit status keeps only 8 bits and 256 failures would read as success.
    static int ExitValueOf(uint64 aFailures);
    // Returns the skipped units that have ended plus the skips made outside
    // any unit; 0 when there is no manager.
    static int GetTotalSkippedCount();
    // Returns true when the run skipped something and nothing else: no
    // failure, no ended unit that was not skipped (a unit that only held
    // others aside) and no check outside any unit.
    static bool AllSkipped();
    // Returns true, after starting the output, in unattended mode; false
    // when there is no manager or it is not unattended.
    static bool AutomatedTest();
    // Returns true after adding anOutput, which then receives every event
    // right after the primary output, outputs added earlier first. The
    // manager owns it and deletes it after the primary output; false, having
    // deleted it at once, when memory is short (or anOutput is null).
    // Creates the default manager when there is none. The output receives
    // RunStart with what was counted before it, then a UnitOpen for each
    // unit open, outermost first.
    static bool AddOutput(qzTestUnitOutput* anOutput);
    // The main menu runs the menu titled aTitle (its shown title) from now
    // until MenuEnd: every output receives MenuChanged with it, and with a
    // null title at MenuEnd. Without a manager nothing happens (none is
    // created).
    static void MenuStart(const char* aTitle);
    static void MenuEnd(const char* aTitle);
    // Ends every unit still open, innermost first, as its own end would;
    // its object ends quietly later. The main menu does so as a run ends,
    // for a unit opened in main around it or one never ended.
    static void EndOpenUnits();
    // Installs aHook (null removes it), called whenever the innermost open
    // unit changes, whichever manager is current; the crash module's
    // timeout restarts through it.
    static void SetInnermostChangedHook(qzInnermostChangedFunc aHook);
    // Installs aHook (null removes it), called before every event is handed
    // to the outputs; the crash module holds a thread there while another
    // one reports a crash.
    static void SetCheckpointHook(qzInnermostChangedFunc aHook);
    // Installs aMaker (null removes it), which makes the output of every
    // manager created from now on in place of the console or HTML output;
    // a supervised run's test process relays the events through it.
    static void SetOutputMaker(qzOutputMakerFunc aMaker) { cOutputMaker = aMaker; }
    // Installs aHook (null removes it), the unit boundary hook.
    static void SetUnitBoundaryHook(qzUnitBoundaryFunc aHook);

    // The crash line: writes "*** " aReason " in unit test 'Inner' in file
    // 'f.cpp', nested in 'Middle' in 'Outer'" and a line end into aBuffer
    // (NUL-terminated, cut to fit aSize) and returns its length. Safe in
    // signal context: no lock, no allocation, the open units only read.
    static size_t DescribeCrash(char* aBuffer, size_t aSize, const char* aReason);
    // Ends the run after a fatal signal or a timeout: counts it as a failure
    // of the innermost open unit, sends its Verdict to the outputs, ends
    // every open unit innermost first (that unit as crashed), then deletes
    // the manager as DeleteInstance does (summaries, grand total and end
    // mark in unattended mode).
    static void Crash(const char* aReason);

protected:
    QZ_LOCAL qzTestUnitManager(bool afAutomatedTest, bool afOutputHTML);
    QZ_LOCAL ~qzTestUnitManager();

    // Returns the node made for aUnit, attached on top of the stack, after
    // ending the units found lost; null when memory is short (aUnit is then
    // not attached). aPosition: the stack position of aUnit's constructor's caller.
    QZ_LOCAL qzTestUnit* AttachUnit(qzTestUnit* aUnit, uintptr_t aPosition);
    // Reports, records and pops the attached aNode, which the caller deletes.
    QZ_LOCAL void DetachUnit(qzTestUnit* aNode);
    // Ends the unit whose object aUnit is ending, if it is still attached,
    // after the units opened after it on its stack, which were inside its
    // scope and so were left without their end.
    QZ_LOCAL void EndUnit(const qzTestUnit* aUnit);
    // Returns the node of the attached aUnit, innermost first, or null.
    QZ_LOCAL qzTestUnit* FindNode(const qzTestUnit* aUnit) const;
    // Ends, each with a failure, the innermost units whose frame is gone: on
    // the stack of aPosition (the caller's stack position of an engine
    // call from test code, 0 when unknown) and below it, or in the place of
    // aNewUnit (null possibly), a unit object being made.
    QZ_LOCAL void EndLostUnits(uintptr_t aPosition, const qzTestUnit* aNewUnit);
    // Returns true after ending the innermost aTop with the failure of a
    // lost unit; false when the stack would not give it up.
    QZ_LOCAL bool EndLostUnit(qzTestUnit* aTop);
    // Counts a failure of aNode (null: of the run, outside any unit) that
    // ends it with anEnd (kqzTestEnd_Crashed or _Abandoned) for aReason
    // (borrowed until the run ends), and sends its Verdict; the unit stays
    // open until it is ended.
    QZ_LOCAL void Abandon(qzTestUnit* aNode, uint32 anEnd, const char* aReason);
    // Ends every open unit, innermost first.
    QZ_LOCAL void EndEveryOpenUnit();
    // The innermost open unit has changed: mInnermostTestCount follows it,
    // and the hook is called.
    QZ_LOCAL void InnermostChanged();
    QZ_LOCAL void AddError(uint32 aLineNumber, uintptr_t aPosition);
    // A failure's Error has come: its verdict waits for its message, whose
    // pieces JoinMessage takes (released with free); SendFailure sends it,
    // before any other event.
    QZ_LOCAL void OpenFailure(const char* aFileName, int aLineNumber, const char* aTest);
    QZ_LOCAL void JoinMessage(char* aPiece);
    QZ_LOCAL void SendFailure();
    // Fills aRun with the run's counts, which ended with anEnd.
    QZ_LOCAL void DescribeRun(qzTestRunRecord* aRun, uint32 anEnd) const;
    void AddTest();
    // Skips the innermost open unit, or the run when none is open; takes
    // aReason (released with free, may be null).
    QZ_LOCAL void AddSkip(char* aReason);
    // Tells anOutput, new to this manager, what it counted before
    // (RunStart) and which units are open (UnitOpen).
    QZ_LOCAL void Introduce(qzTestUnitOutput* anOutput);
    // Takes over what anOld holds, then deletes it without output.
    QZ_LOCAL void Adopt(qzTestUnitManager* anOld);
    // Returns the manager, creating a default one (console, not unattended)
    // when none exists; null only when memory cannot be had.
    static qzTestUnitManager* GetInstance();
    // Returns the current manager's output, or null.
    QZ_LOCAL static qzTestUnitOutput* GetOutput();
    QZ_LOCAL void ReportErrorCount(qzTestUnit* aUnit);
    // Fills aRecord with what the outputs learn of the attached aUnit,
    // open or, with afEnded, ending.
    QZ_LOCAL static void DescribeUnit(const qzTestUnit* aUnit, qzTestUnitRecord* aRecord, bool afEnded);
    // As DescribeCrash, for the node aUnit (null: outside any unit).
    QZ_LOCAL static size_t DescribeUnitLine(char* aBuffer, size_t aSize, const char* aReason, const qzTestUnit* aUnit);
    // Makes the manager current: it takes over what the one before holds,
    // and its primary output joins the run.
    QZ_LOCAL static void Install(qzTestUnitManager* aManager);
    // The process's ending hook (qzProcessEndingHook). When this process's
    // manager exists, ends the run as Crash does, with a failure when a unit
    // is open or the run is unattended, and returns the failures, capped at
    // 255, as the status when the one asked for is 0 or not known; -1
    // otherwise. For _exit, only with a status of 0, and then it only writes
    // the line and flushes the reports: all it can do safely there.
    QZ_LOCAL static int ProcessEnding(qzProcessEnding anEnding, int aStatus);

    qzTestUnit* mCurrentUnit;   // owned: the root unit; its mFirst/mLast hold the stack of nodes
    uint64* mInnermostTestCount; // borrowed: mTestCount of the innermost open unit's node, or null
    qzTestResult* mFirstResult; // owned: head of the result list
    qzTestResult* mLastResult;  // borrowed: tail of the result list
    uint64 mTotalErrorCount;    // every failure counted so far, open units' included
    bool mfAutomatedTest;       // unattended mode
    uint32 mCurrentDepth;       // open units whose mfMasterUnit is set
    uint64 mTotalTestCount;     // own checks of all ended units, and checks outside any unit
    qzTestUnitOutput* mOutput;  // owned: the output object
    qzTestUnitOutputChain* mExtraOutput; // owned: forwards to the outputs of AddOutput, or null
    uint32 mTotalSkippedCount;  // skipped units that ended, and skips outside any unit
    uint32 mRanCount;           // ended units that were not skipped (units that only held others aside), and checks outside any unit
    int mOwnerProcess;          // the process that made it: only there does the process's end end its run
    uint64 mLooseTestCount;     // checks counted outside any unit (part of mTotalTestCount)
    uint32 mRunEnd;             // kqzTestEnd_Crashed or _Abandoned once the run is ended so; else 0
    const char* mRunEndReason;  // borrowed (static, or the crash module's): why, with mRunEnd
    bool mfSilent;              // deleted without events: another manager took over what it held
    // The failure whose message is being joined (OpenFailure).
    bool mfFailureOpen;         // one is open: its verdict goes before any other event
    qzTestFailureText mFailure; // its texts
    int32 mFailureLine;         // the check's line
    uint32 mFailureUnit;        // mSequence of the unit it was counted in, 0 outside any
    const char* mFailureUnitName; // borrowed: that unit's name (its node lives until its close, after the verdict); null once sent

    static qzTestUnitManager* mInstance; // the single instance, or null
    QZ_LOCAL static qzInnermostChangedFunc cInnermostChanged; // the hook, or null
    QZ_LOCAL static qzInnermostChangedFunc cCheckpoint;       // the checkpoint hook, or null
    static qzOutputMakerFunc cOutputMaker;           // makes a new manager's output, or null
    QZ_LOCAL static qzUnitBoundaryFunc cUnitBoundary;         // the unit boundary hook, or null
    QZ_LOCAL static uint32 cLastSequence;         // the last qzTestUnitRecord::mSequence given, in any manager

    friend class qzTestUnit;

private:
    QZ_LOCAL qzTestUnitManager(const qzTestUnitManager&);
    QZ_LOCAL qzTestUnitManager& operator=(const qzTestUnitManager&);
};

// A passing check stays inline: two loads and one increment. Anything
// unusual (no manager yet, no open unit) takes the out-of-line path.
inline void qzTestUnit::TestDone()
{
    qzTestUnitManager* theManager = qzTestUnitManager::mInstance;
    if (theManager != NULL && theManager->mInnermostTestCount != NULL)
    {
        ++*theManager->mInnermostTestCount;
        return;
    }
    theManager = qzTestUnitManager::GetInstance();
    if (theManager != NULL)
        theManager->AddTest();
}

// Returns 0 for two nulls, -1 when only aStr1 is null, 1 when only aStr2 is
// null, else strcmp's result.
QZ_API int qzTest_strcmpex(const char* aStr1, const char* aStr2);
// Returns 0 when aCount is 0; otherwise 1 for two nulls, -1 when only aStr1
// is null, 1 when only aStr2 is null, else strncmp's result.
QZ_API int qzTest_strncmpex(const char* aStr1, const char* aStr2, size_t aCount);

// The message argument f of the macros is F("format", values...), or left
// out: the macro pastes a name onto it, so its values are evaluated only
// when the message is sent, and a check without one passes a text that
// ends in a line end, which ends the failure's line there.
//
// Each check comes in two forms. QZTEST_EXPECT_... records a failure and
// goes on; QZTEST_ASSERT_... records it exactly so, then leaves the function
// with a plain return: a function that returns a value cannot use it (it
// does not compile), and calls a void helper that does instead.
#define QZTEST_MESSAGE_F qzTestChecks::MessageF
#define QZTEST_MESSAGE_ (void)0
#define QZTEST_HAS_MESSAGE_F(...) true
#define QZTEST_HAS_MESSAGE_ false
// The check's text aTest, with a line end when f is left out.
#define QZTEST_TEXT_(aTest, f) (QZTEST_HAS_MESSAGE_##f ? aTest : aTest "\n")

// One check: counts it; when aFailed holds, records the failure with its
// text aTest and the message, then does aLeave (nothing, or return).
#define QZTEST_CHECK_(aFailed, aTest, f, aLeave) \
    do { \
        qzTestUnit::TestDone(); \
        if (aFailed) { \
            qzTestUnit::Error(__FILE__, __LINE__, QZTEST_TEXT_(aTest, f)); \
            QZTEST_MESSAGE_##f; \
            aLeave; \
        } \
    } while (0)

// NULL taken as an operand's value is the null pointer it is compared with
// (qzTestChecks::Differ), not a mistake to warn about.
#if defined(__GNUC__) && !defined(__clang__)
#define QZTEST_NULL_AS_VALUE_BEGIN_ \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wconversion-null\"")
#define QZTEST_NULL_AS_VALUE_END_ _Pragma("GCC diagnostic pop")
#elif defined(__clang__)
#define QZTEST_NULL_AS_VALUE_BEGIN_ \
    _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wnull-conversion\"")
#define QZTEST_NULL_AS_VALUE_END_ _Pragma("clang diagnostic pop")
#else
#define QZTEST_NULL_AS_VALUE_BEGIN_
#define QZTEST_NULL_AS_VALUE_END_
#endif

// A check of two values, each evaluated once: aFailed names them _theLeft
// and _theRight. The failure shows both (always, or with -values only).
#define QZTEST_VALUES_(x, y, aFailed, aTest, afAlways, f, aLeave) \
    do { \
        qzTestUnit::TestDone(); \
        QZTEST_NULL_AS_VALUE_BEGIN_ \
        const auto& _theLeft = (x); \
        const auto& _theRight = (y); \
        QZTEST_NULL_AS_VALUE_END_ \
        if (aFailed) { \
            qzTestChecks::ValuesFailOf<qzTestCheck_::Bare<decltype(_theLeft)>::type, \
                qzTestCheck_::Bare<decltype(_theRight)>::type, afAlways>(__FILE__, __LINE__, QZTEST_TEXT_(aTest, f), \
                _theLeft, _theRight); \
            QZTEST_MESSAGE_##f; \
            aLeave; \
        } \
    } while (0)
#define QZTEST_EQ_(x, y, aTest, f, aLeave) \
    QZTEST_VALUES_(x, y, qzTestChecks::Differ(_theLeft, _theRight), aTest, false, f, aLeave)
#define QZTEST_NEQ_(x, y, aTest, f, aLeave) \
    QZTEST_VALUES_(x, y, !qzTestChecks::Differ(_theLeft, _theRight), aTest, false, f, aLeave)
#define QZTEST_LT_(x, y, aTest, f, aLeave) \
    QZTEST_VALUES_(x, y, !qzTestChecks::Less(_theLeft, _theRight), aTest, true, f, aLeave)
#define QZTEST_LE_(x, y, aTest, f, aLeave) \
    QZTEST_VALUES_(x, y, !qzTestChecks::LessOrEqual(_theLeft, _theRight), aTest, true, f, aLeave)
#define QZTEST_GT_(x, y, aTest, f, aLeave) \
    QZTEST_VALUES_(x, y, !qzTestChecks::Less(_theRight, _theLeft), aTest, true, f, aLeave)
#define QZTEST_GE_(x, y, aTest, f, aLeave) \
    QZTEST_VALUES_(x, y, !qzTestChecks::LessOrEqual(_theRight, _theLeft), aTest, true, f, aLeave)

// Reals within a tolerance and bytes of memory; each operand is evaluated
// once (the reals as doubles), and the failure's message begins with the
// values (qzTestChecks). The passing test is inline, but in a program built
// for size, where the whole check is one call.
#if defined(__OPTIMIZE_SIZE__)
// aFails counts the check and answers whether it failed, then recorded.
#define QZTEST_CALLED_CHECK_(aFails, f, aLeave) \
    do { \
        if (aFails) { \
            QZTEST_MESSAGE_##f; \
            aLeave; \
        } \
    } while (0)
#define QZTEST_NEAR_(a, e, t, aTest, f, aLeave) \
    QZTEST_CALLED_CHECK_(qzTestChecks::NearCheckFails(__FILE__, __LINE__, QZTEST_TEXT_(aTest, f), \
        static_cast<double>(a), static_cast<double>(e), static_cast<double>(t)), f, aLeave)
#define QZTEST_MEM_EQ_(a, e, n, aTest, f, aLeave) \
    QZTEST_CALLED_CHECK_(qzTestChecks::MemEqCheckFails(__FILE__, __LINE__, QZTEST_TEXT_(aTest, f), (a), (e), (n)), \
        f, aLeave)
#else
#define QZTEST_NEAR_(a, e, t, aTest, f, aLeave) \
    do { \
        qzTestUnit::TestDone(); \
        const double _theActual = static_cast<double>(a); \
        const double _theExpected = static_cast<double>(e); \
        const double _theTolerance = static_cast<double>(t); \
        if (!qzTestChecks::SurelyNear(_theActual, _theExpected, _theTolerance) && \
            qzTestChecks::NearFails(__FILE__, __LINE__, QZTEST_TEXT_(aTest, f), _theActual, _theExpected, \
                _theTolerance)) { \
            QZTEST_MESSAGE_##f; \
            aLeave; \
        } \
    } while (0)
#define QZTEST_MEM_EQ_(a, e, n, aTest, f, aLeave) \
    do { \
        qzTestUnit::TestDone(); \
        const void* _theActual = (a); \
        const void* _theExpected = (e); \
        const size_t _theSize = (n); \
        if (!qzTestChecks::MemEqual(_theActual, _theExpected, _theSize)) { \
            qzTestChecks::MemFails(__FILE__, __LINE__, QZTEST_TEXT_(aTest, f), _theActual, _theExpected, _theSize); \
            QZTEST_MESSAGE_##f; \
            aLeave; \
        } \
    } while (0)
#endif

// The failure texts are the operands as written, not macro-expanded. The
// message f may be left out of every check.
#define QZTEST_EXPECT(test, ...) QZTEST_CHECK_(!(test), #test, __VA_ARGS__, (void)0)
#define QZTEST_EXPECT_EQ(x, y, ...) QZTEST_EQ_(x, y, #x " != " #y, __VA_ARGS__, (void)0)
#define QZTEST_EXPECT_NEQ(x, y, ...) QZTEST_NEQ_(x, y, #x " == " #y, __VA_ARGS__, (void)0)
#define QZTEST_EXPECT_STR_EQ(x, y, ...) QZTEST_CHECK_(qzTest_strcmpex(x, y) != 0, #x " != " #y, __VA_ARGS__, (void)0)
#define QZTEST_EXPECT_STR_NEQ(x, y, ...) QZTEST_CHECK_(qzTest_strcmpex(x, y) == 0, #x " == " #y, __VA_ARGS__, (void)0)
#define QZTEST_EXPECT_STRCOUNT_EQ(x, y, n, ...) \
    QZTEST_CHECK_(qzTest_strncmpex(x, y, n) != 0, "first " #n " characters of " #x " != " #y, __VA_ARGS__, (void)0)
// actual within tolerance of expected: |actual - expected| <= tolerance.
#define QZTEST_EXPECT_NEAR(actual, expected, tolerance, ...) \
    QZTEST_NEAR_(actual, expected, tolerance, #actual " not within " #tolerance " of " #expected, __VA_ARGS__, (void)0)
// The size bytes at actual and at expected are the same.
#define QZTEST_EXPECT_MEM_EQ(actual, expected, size, ...) \
    QZTEST_MEM_EQ_(actual, expected, size, "first " #size " bytes of " #actual " != " #expected, __VA_ARGS__, (void)0)
// Orderings: whole numbers of any width and signedness compared by value
// (-1 < 0u holds), reals (a NaN fails each), pointers, enums; the failure
// shows both values.
#define QZTEST_EXPECT_LT(x, y, ...) QZTEST_LT_(x, y, #x " not < " #y, __VA_ARGS__, (void)0)
#define QZTEST_EXPECT_LE(x, y, ...) QZTEST_LE_(x, y, #x " not <= " #y, __VA_ARGS__, (void)0)
#define QZTEST_EXPECT_GT(x, y, ...) QZTEST_GT_(x, y, #x " not > " #y, __VA_ARGS__, (void)0)
#define QZTEST_EXPECT_GE(x, y, ...) QZTEST_GE_(x, y, #x " not >= " #y, __VA_ARGS__, (void)0)

#define QZTEST_ASSERT(test, ...) QZTEST_CHECK_(!(test), #test, __VA_ARGS__, return)
#define QZTEST_ASSERT_EQ(x, y, ...) QZTEST_EQ_(x, y, #x " != " #y, __VA_ARGS__, return)
#define QZTEST_ASSERT_NEQ(x, y, ...) QZTEST_NEQ_(x, y, #x " == " #y, __VA_ARGS__, return)
#define QZTEST_ASSERT_STR_EQ(x, y, ...) QZTEST_CHECK_(qzTest_strcmpex(x, y) != 0, #x " != " #y, __VA_ARGS__, return)
#define QZTEST_ASSERT_STR_NEQ(x, y, ...) QZTEST_CHECK_(qzTest_strcmpex(x, y) == 0, #x " == " #y, __VA_ARGS__, return)
#define QZTEST_ASSERT_STRCOUNT_EQ(x, y, n, ...) \
    QZTEST_CHECK_(qzTest_strncmpex(x, y, n) != 0, "first " #n " characters of " #x " != " #y, __VA_ARGS__, return)
#define QZTEST_ASSERT_NEAR(actual, expected, tolerance, ...) \
    QZTEST_NEAR_(actual, expected, tolerance, #actual " not within " #tolerance " of " #expected, __VA_ARGS__, return)
#define QZTEST_ASSERT_MEM_EQ(actual, expected, size, ...) \
    QZTEST_MEM_EQ_(actual, expected, size, "first " #size " bytes of " #actual " != " #expected, __VA_ARGS__, return)
#define QZTEST_ASSERT_LT(x, y, ...) QZTEST_LT_(x, y, #x " not < " #y, __VA_ARGS__, return)
#define QZTEST_ASSERT_LE(x, y, ...) QZTEST_LE_(x, y, #x " not <= " #y, __VA_ARGS__, return)
#define QZTEST_ASSERT_GT(x, y, ...) QZTEST_GT_(x, y, #x " not > " #y, __VA_ARGS__, return)
#define QZTEST_ASSERT_GE(x, y, ...) QZTEST_GE_(x, y, #x " not >= " #y, __VA_ARGS__, return)

// Records a failure without counting a check; its message is sent as
// formatted, and without one the line ends.
#define QZTEST_ERROR(...) QZTEST_ERROR_(__VA_ARGS__)
#define QZTEST_ERROR_(f) \
    do { \
        qzTestUnit::Error(__FILE__, __LINE__, QZTEST_TEXT_("", f)); \
        QZTEST_ERROR_MESSAGE_##f; \
    } while (0)
#define QZTEST_ERROR_MESSAGE_F qzTestUnit::ErrorMessageF
#define QZTEST_ERROR_MESSAGE_ (void)0

// Counts a check that has no condition.
#define QZTEST_DONE() qzTestUnit::TestDone()

// Sends an information message; the caller's semicolon ends the call.
#define QZTEST_INFO(f) qzTestUnit::Info##f

// Skips the rest of the innermost open unit: marks it skipped with the
// reason and returns from the calling function, which must return void
// (in one that returns a value this does not compile).
#define QZTEST_SKIP(f) \
    do { \
        qzTestUnit::Skip##f; \
        return; \
    } while (0)

// Opens a unit for the rest of the block (one per block).
#define QZTEST_UNIT(name) qzTestUnit _theTestUnit(__FILE__, name, "")
#define QZTEST_UNIT_X(name, desc) qzTestUnit _theTestUnit(__FILE__, name, desc)

#endif
