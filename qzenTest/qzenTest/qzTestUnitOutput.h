// qzTestUnitOutput.h - where everything the engine shows goes: the output
// interface and its events, the read-only record of a unit they carry, the
// console output, and the chain that hands each event to the outputs added
// beside the primary one. The engine is the only sender of the events.
// Text arguments are borrowed for the call unless a contract says longer.
#ifndef QZTESTUNITOUTPUT_H
#define QZTESTUNITOUTPUT_H

#include <qzenTest/qzTestUnit.h>

// What an output learns of one open unit: filled by the engine for each
// UnitOpen and UnitClose, read-only for the output. Fields are only ever
// added at the end; the engine zero-fills the record first. Counts here and
// in every event stop at 4294967295, which stands for that many or more.
struct qzTestUnitRecord
{
    uint32 mSequence;          // the unit's identity: 1 for the run's first attached unit, then 2, 3...; never 0
    uint32 mEnclosingSequence; // mSequence of the enclosing open unit, 0 at the top
    const char* mUnitName;     // borrowed until the unit's UnitClose returns: its name, or null
    const char* mDescription;  // borrowed as mUnitName: its description, or null
    const char* mFileName;     // borrowed as mUnitName: its source file name, or null when memory was short
    uint32 mDepth;             // open units enclosing it, 0 at the top
    uint32 mOwnTestCount;      // checks counted while it was the innermost open unit
    uint32 mOwnErrorCount;     // failures recorded while it was innermost, a crash inside it included
    uint32 mTestCount;         // its own checks plus those of the units that ended inside it, at any depth
    uint32 mErrorCount;        // its own failures plus those of the units that ended inside it, at any depth
    bool mfSkipped;            // QZTEST_SKIP reached it and it has no failure of its own (a failure wins)
    const char* mSkipReason;   // borrowed as mUnitName: the first skip's reason without its line end; null unless mfSkipped
};

// The output interface. Every operation returns nothing and may be called
// in any order; the engine's order is the one each contract gives. For
// one event the primary output comes first, then the added outputs in the
// order they were added (qzTestUnitManager::AddOutput).
class qzTestUnitOutput
{
public:
    qzTestUnitOutput() {}
    // Called once, when the manager that owns the output is deleted (the
    // primary first, then the added ones), or at once by AddOutput when it
    // cannot keep it.
    virtual ~qzTestUnitOutput() {}

    // At the start of an unattended run, before any unit opens: each call of
    // qzTestUnitManager::AutomatedTest() that answers true.
    virtual void Start() = 0;
    // At the end of an unattended run in which at least one unit ended,
    // after the last UnitSummary: the run's checks and failures (in a run
    // that skipped something, SummaryWithSkips comes in its place).
    virtual void Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount) = 0;
    // When the manager of an unattended run is deleted: once per ended
    // unit, in the order the units ended. The record is not kept.
    virtual void UnitSummary(qzTestUnitManager::qzTestResult* aTestResult) = 0;
    // Right after Summary: the run is over.
    virtual void End() = 0;
    // When a unit with a name opens, right after its UnitOpen when it is
    // attached: its name and its description (null or empty possibly).
    virtual void UnitStart(const char* aUnitName, const char* aUnitDescription) = 0;
    // When an attached unit ends, before its UnitClose: its name (null
    // possibly) and its counts with those of the units ended inside it
    // (for a skipped unit, UnitEndSkipped comes in its place).
    virtual void UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount) = 0;
    // For each failed check, after it is counted: the file, line and text of
    // the check (empty for QZTEST_ERROR). Ends no line: the ErrorMessage
    // that follows at once continues it; but a text that ends in a line end
    // (qzTest_EndsLine) is a check without a message, and its line ends there.
    virtual void Error(const char* aFileName, int aLineNumber, const char* aTest) = 0;
    // The formatted message of a failure, right after its Error; also sent
    // alone by test code.
    virtual void ErrorMessage(const char* aStr) = 0;
    // A formatted information text, whenever test code sends one.
    virtual void InfoMessage(const char* aStr) = 0;
    // A fatal signal or a timeout ends the run inside the innermost open unit
    // (its name and file, null when none is open); the reason is the
    // signal's name ("SIGSEGV") or "timed out after N s". The crash counts
    // as a failure of that unit; then the open units end, innermost first,
    // and the summaries follow as usual.
    virtual void UnitCrash(const char* /*aUnitName*/, const char* /*aFileName*/, const char* /*aReason*/) {}

    // When the main menu runs a menu, before its procedure: the title shown
    // for it. Units that end until MenuEnd belong to that menu.
    virtual void MenuStart(const char* /*aTitle*/) {}
    // When that menu's procedure has returned: the same title.
    virtual void MenuEnd(const char* /*aTitle*/) {}
    // When a unit is attached to the manager's stack (it has a file name),
    // before its UnitStart; also, for an output that joins a manager while
    // units are open, once per open unit, outermost first, as it joins. The record's
    // texts stay valid until this unit's UnitClose returns.
    virtual void UnitOpen(const qzTestUnitRecord* /*aUnit*/) {}
    // When an attached unit ends, right after its UnitEnd, with its final
    // counts; units normally close innermost first, but one that ends out of
    // order closes where it stands. The record is not kept.
    virtual void UnitClose(const qzTestUnitRecord* /*aUnit*/) {}
    // When QZTEST_SKIP leaves the innermost open unit, at once: its record
    // (mfSkipped false when it has failed already) and this skip's reason,
    // without its line end (null when it could not be formatted). A null
    // aUnit: no unit was open, and the run counts the skip as its own.
    virtual void UnitSkip(const qzTestUnitRecord* /*aUnit*/, const char* /*aReason*/) {}
    // In place of UnitEnd, for a unit that ends skipped (mfSkipped): its
    // record. By default it is shown as UnitEnd shows any unit.
    virtual void UnitEndSkipped(const qzTestUnitRecord* aUnit)
    {
        if (aUnit != NULL)
            UnitEnd(aUnit->mUnitName, aUnit->mTestCount, aUnit->mErrorCount);
    }
    // In place of Summary, in an unattended run that skipped something,
    // even one in which no unit ended: the skipped units and the skips
    // outside any unit, after the same two counts. By default the skips
    // are left out.
    virtual void SummaryWithSkips(uint32 aTotalTestCount, uint32 aTotalErrorCount, uint32 /*aSkippedCount*/)
    {
        Summary(aTotalTestCount, aTotalErrorCount);
    }

    // A unit ends without its end, or the run does outside any unit (aUnit
    // null): aReason is "scope left without the unit's end" (its frame is
    // gone, as after a longjmp out of it: found when the engine is next
    // called from a frame above it, and the unit then ends at once), "exit
    // called", "quick_exit called" (the process ends inside it; the run then
    // ends as after a crash). It counts as a failure of that unit. aLine is
    // the console's line for it, as DescribeCrash makes it, with its line
    // end. By default the same as UnitCrash(name, file, aReason).
    virtual void UnitAbandoned(const qzTestUnitRecord* aUnit, const char* aReason, const char* /*aLine*/)
    {
        UnitCrash(aUnit != NULL ? aUnit->mUnitName : NULL, aUnit != NULL ? aUnit->mFileName : NULL, aReason);
    }
    // A check counted while no unit is open, right after it is counted (a
    // failed one's Error follows).
    virtual void CheckOutsideUnit() {}
    // Once, when this output joins a manager that has counted checks or
    // failures already (AddOutput, or a manager that replaces another): how
    // many checks (of ended units and outside any unit) and failures (all,
    // those of the units open now included). Their events went to the
    // outputs of that time.
    virtual void CountedBefore(uint32 /*aTestCount*/, uint32 /*anErrorCount*/) {}

    // Returns "" when aCount is exactly 1, "s" otherwise, 0 included.
    static const char* Suffix(uint32 aCount) { return aCount == 1 ? "" : "s"; }
    // Returns aText, or kqzTestUnit_NullText when it is missing.
    static const char* Shown(const char* aText) { return aText != NULL ? aText : kqzTestUnit_NullText; }
    // Returns aCount, or 4294967295 when it does not fit in 32 bits.
    static uint32 Saturated(uint64 aCount) { return aCount > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32>(aCount); }

    // For a report file that cannot be written whole: prints one line on
    // standard error, "<program>: cannot write the <aKind> report
    // '<aPath>': <aReason>", and counts it, so that the run's exit value is
    // not 0. Allocates nothing and takes no lock (a fatal-signal handler may
    // call it); the line is cut at 1 KiB.
    static void ReportNotWritten(const char* aKind, const char* aPath, const char* aReason);
    // Returns how many times ReportNotWritten was called in this process.
    static uint32 ReportsNotWritten();
    // Names the program in ReportNotWritten's line (borrowed: it must
    // outlive the outputs); null leaves the name out.
    static void SetProgramName(const char* aName);
};

// Plain text on the platform console; holds no state. Flushes at each unit's
// start and end, after each message that ends a line, after each skip and
// at End, so that a crash loses nothing printed before it.
class qzTestUnitOutput_Console : public qzTestUnitOutput
{
public:
    qzTestUnitOutput_Console() {}
    virtual ~qzTestUnitOutput_Console() {}

    virtual void Start();
    virtual void Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount);
    virtual void UnitSummary(qzTestUnitManager::qzTestResult* aTestResult);
    virtual void End();
    virtual void UnitStart(const char* aUnitName, const char* aUnitDescription);
    virtual void UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount);
    virtual void Error(const char* aFileName, int aLineNumber, const char* aTest);
    virtual void ErrorMessage(const char* aStr);
    virtual void InfoMessage(const char* aStr);
    virtual void UnitSkip(const qzTestUnitRecord* aUnit, const char* aReason);
    virtual void UnitEndSkipped(const qzTestUnitRecord* aUnit);
    virtual void SummaryWithSkips(uint32 aTotalTestCount, uint32 aTotalErrorCount, uint32 aSkippedCount);
    // UnitCrash prints nothing: the crash line is on the console already,
    // written before anything that could block (qzTestUnitManager::DescribeCrash).
    // UnitAbandoned prints aLine.
    virtual void UnitAbandoned(const qzTestUnitRecord* aUnit, const char* aReason, const char* aLine);
};

// The outputs added beside the primary one, as one output that hands each
// event to all of them in the order they were added; owns them.
class qzTestUnitOutputChain : public qzTestUnitOutput
{
public:
    qzTestUnitOutputChain();
    // Deletes the outputs, first added first.
    virtual ~qzTestUnitOutputChain();

    // Returns true when anOutput was added (and is now owned); false when
    // memory is short, and then the caller keeps it.
    bool Add(qzTestUnitOutput* anOutput);

    virtual void Start();
    virtual void Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount);
    virtual void UnitSummary(qzTestUnitManager::qzTestResult* aTestResult);
    virtual void End();
    virtual void UnitStart(const char* aUnitName, const char* aUnitDescription);
    virtual void UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount);
    virtual void Error(const char* aFileName, int aLineNumber, const char* aTest);
    virtual void ErrorMessage(const char* aStr);
    virtual void InfoMessage(const char* aStr);
    virtual void UnitCrash(const char* aUnitName, const char* aFileName, const char* aReason);
    virtual void UnitAbandoned(const qzTestUnitRecord* aUnit, const char* aReason, const char* aLine);
    virtual void CheckOutsideUnit();
    virtual void CountedBefore(uint32 aTestCount, uint32 anErrorCount);
    virtual void MenuStart(const char* aTitle);
    virtual void MenuEnd(const char* aTitle);
    virtual void UnitOpen(const qzTestUnitRecord* aUnit);
    virtual void UnitClose(const qzTestUnitRecord* aUnit);
    virtual void UnitSkip(const qzTestUnitRecord* aUnit, const char* aReason);
    virtual void UnitEndSkipped(const qzTestUnitRecord* aUnit);
    virtual void SummaryWithSkips(uint32 aTotalTestCount, uint32 aTotalErrorCount, uint32 aSkippedCount);

private:
    qzTestUnitOutputChain(const qzTestUnitOutputChain&);
    qzTestUnitOutputChain& operator=(const qzTestUnitOutputChain&);

    qzTestUnitOutput** mOutputs; // owned (free), each output owned (delete)
    uint32 mCount;               // outputs in mOutputs
};

#endif
