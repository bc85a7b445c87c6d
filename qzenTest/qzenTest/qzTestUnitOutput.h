// qzTestUnitOutput.h - where everything the engine shows goes: the output
// interface and its events, the console output, and the chain that hands
// each event to the outputs added beside the primary one. The engine is the
// only sender of the events; their records are in qzTestUnitRecords.h.
// Text arguments are borrowed for the call unless a contract says longer.
#ifndef QZTESTUNITOUTPUT_H
#define QZTESTUNITOUTPUT_H

#include <qz/qzExport.h>
#include <qzenTest/qzTestUnitRecords.h>

// The output interface: the nine operations every output implements, then
// six events with a record each, whose default bodies an output overrides
// for what it wants to know. Every operation returns nothing and may be
// called in any order; the engine's order is the one each contract gives.
// For one event the primary output comes first, then the added outputs in
// the order they were added (qzTestUnitManager::AddOutput).
class QZ_API qzTestUnitOutput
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
    // The run's checks and failures, after the last UnitSummary of an
    // unattended run in which a unit ended or something was skipped (sent
    // by RunEnd's default body).
    virtual void Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount) = 0;
    // When the manager of an unattended run is deleted: once per ended
    // unit, in the order the units ended. The record is not kept.
    virtual void UnitSummary(qzTestUnitResult* aTestResult) = 0;
    // Right after Summary: the run is over.
    virtual void End() = 0;
    // When a unit with a name opens, right after its UnitOpen when it is
    // attached: its name and its description (null or empty possibly).
    virtual void UnitStart(const char* aUnitName, const char* aUnitDescription) = 0;
    // When an attached unit ends (sent by UnitClose's default body): its
    // name (null possibly) and its counts with those of the units ended
    // inside it.
    virtual void UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount) = 0;
    // For each failed check, after it is counted: the file, line and text of
    // the check (empty for QZTEST_ERROR). Ends no line: the ErrorMessage
    // that follows at once continues it; but a text that ends in a line end
    // (qzTest_EndsLine) is a check without a message, and its line ends there.
    virtual void Error(const char* aFileName, int aLineNumber, const char* aTest) = 0;
    // A piece of a failure's message, right after its Error (a check that
    // shows its values sends them first); also sent alone by test code.
    virtual void ErrorMessage(const char* aStr) = 0;
    // A formatted information text, whenever test code sends one.
    virtual void InfoMessage(const char* aStr) = 0;

    // The output joins a run: the primary one when its manager is made (or
    // replaces another), an added one in AddOutput. The record holds what
    // was counted before it joined, whose events it did not see; the
    // UnitOpen of each unit open then follows, outermost first. Does
    // nothing; defined in the library, which so holds the class's one
    // vtable and type information.
    virtual void RunStart(const qzTestRunRecord* aRun);
    // Once, when the run ends (its manager is deleted: at the end of the
    // main menu, after a crash, at the process's end), after the last
    // UnitSummary, with the whole run and how it ended. By default, when
    // the summary is due (mfSummary): Summary, then End.
    virtual void RunEnd(const qzTestRunRecord* aRun)
    {
        if (aRun != NULL && aRun->mfSummary)
        {
            Summary(aRun->mTestCount, aRun->mErrorCount);
            End();
        }
    }
    // The main menu runs another menu: before a menu's procedure, its
    // title; after it, a null title. Units that end meanwhile belong to it.
    virtual void MenuChanged(const qzTestMenuRecord* /*aMenu*/) {}
    // When a unit is attached to the manager's stack (it has a file name),
    // before its UnitStart; also after RunStart, once per open unit. The
    // record's texts stay valid until this unit's UnitClose returns.
    virtual void UnitOpen(const qzTestUnitRecord* /*aUnit*/) {}
    // When an attached unit ends, with its final counts and how it ended;
    // units normally close innermost first, but one that ends out of order
    // closes where it stands. The record is not kept. By default: UnitEnd.
    virtual void UnitClose(const qzTestUnitRecord* aUnit)
    {
        if (aUnit != NULL)
            UnitEnd(aUnit->mUnitName, aUnit->mTestCount, aUnit->mErrorCount);
    }
    // A verdict, at once: a failure (after its Error and ErrorMessage, once
    // the whole message is known: before the engine's next event), a skip,
    // a crash, or a process that ends or a scope left inside a unit or
    // outside any. After a crash or an abandonment inside a unit, that unit
    // closes next (mEnd Crashed or Abandoned); after one outside any unit,
    // the run ends.
    virtual void Verdict(const qzTestVerdictRecord* /*aVerdict*/) {}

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
class QZ_API qzTestUnitOutput_Console : public qzTestUnitOutput
{
public:
    qzTestUnitOutput_Console() {}
    virtual ~qzTestUnitOutput_Console() {}

    virtual void Start();
    virtual void Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount);
    virtual void UnitSummary(qzTestUnitResult* aTestResult);
    virtual void End();
    virtual void UnitStart(const char* aUnitName, const char* aUnitDescription);
    virtual void UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount);
    virtual void Error(const char* aFileName, int aLineNumber, const char* aTest);
    virtual void ErrorMessage(const char* aStr);
    virtual void InfoMessage(const char* aStr);
    // A run that skipped something ends its summary line with the skips.
    virtual void RunEnd(const qzTestRunRecord* aRun);
    // A skipped unit ends "Skipped after", any other as UnitEnd shows it.
    virtual void UnitClose(const qzTestUnitRecord* aUnit);
    // A skip is one line at once; an abandonment prints its line. A crash
    // prints nothing: its line is on the console already, written before
    // anything that could block (qzTestUnitManager::DescribeCrash).
    virtual void Verdict(const qzTestVerdictRecord* aVerdict);
};

#endif
