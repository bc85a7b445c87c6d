// qzTestUnitJUnitOutput.h - the result output that writes a JUnit XML report
// for CI servers, beside the console or the HTML report (qzTestUnitManager::
// AddOutput). One testsuite per menu, one testcase per unit with checks of
// its own. The file on disk is always one whole document, which reads as a
// failed run until the run has ended; what has ended waits in a spool file,
// not in memory. It learns the run from the output events alone.
#ifndef QZTESTUNITJUNITOUTPUT_H
#define QZTESTUNITJUNITOUTPUT_H

#include <qzenTest/qzTestUnitOutput.h>

struct qzJUnitState;

// Separates the names of enclosing units in a testcase's name.
#define kqzJUnit_NameSeparator " / "
// The testsuite of units that run while no menu is running.
#define kqzJUnit_NoMenuSuite "(no menu)"
// The testcase of checks and failures recorded while no unit is open.
#define kqzJUnit_NoUnitCase "(no unit)"
// The testsuite of what the report says of itself: the run has not ended,
// or the report is incomplete (each an <error> of a testcase of its own).
#define kqzJUnit_RunSuite "(run)"
#define kqzJUnit_NotEndedCase "(run not ended)"
#define kqzJUnit_IncompleteCase "(report incomplete)"

// Failure elements one testcase holds; a last one then says how many more
// there were (the console shows every one).
static const uint32 kqzJUnit_MaxFailures = 100;
// Bytes of failure elements one testcase holds, at most (the first failure
// is kept whatever its size).
static const uint32 kqzJUnit_MaxFailureBytes = 65536;
// Bytes of messages one testcase, or one testsuite, holds in system-out and
// in system-err each; the rest is counted and the console shows it.
static const uint32 kqzJUnit_MaxStreamBytes = 65536;
// Shortest time between two rewrites of the report while a menu runs.
static const uint32 kqzJUnit_RewriteMicroseconds = 1000000;
// A rewrite waits at least this many times as long as the last one took,
// so that rewriting takes at most a tenth of the run.
static const uint32 kqzJUnit_RewriteCostFactor = 9;

// The two forms of the report.
enum qzJUnitForm
{
    kqzJUnitForm_Default = 0, // attributes GoogleTest and ctest write (file, assertions, ...)
    kqzJUnitForm_Strict = 1   // only what the strictest schema of a CI plugin takes (junit-10.xsd)
};

class qzTestUnitJUnitOutput : public qzTestUnitOutput
{
public:
    // Puts a provisional report at aPath now (written beside it, then
    // renamed onto it) that names the run aRunName (may be null) and says
    // that it has not ended; a path that is not a regular file (a pipe, a
    // device, standard output) is written in place at the end instead.
    // Check IsOpen: when the file cannot be had, nothing is ever written
    // (and an earlier report at aPath is removed).
    qzTestUnitJUnitOutput(const char* aPath, const char* aRunName, qzJUnitForm aForm = kqzJUnitForm_Default);
    // Writes the complete report unless End or Write has, once an event has
    // come (one dropped before any, by an AddOutput short of memory, leaves
    // its provisional document); then closes everything.
    virtual ~qzTestUnitJUnitOutput();

    // Returns true when the report could be put in place.
    bool IsOpen() const;
    // Returns why the report could not be put in place, or "".
    const char* ErrorText() const;

    // Returns true after writing the complete report: everything that
    // ended, and an <error> when something could not be kept. Events after
    // it are not in the file. False when it was written before, or could
    // not be written (said on standard error: ReportNotWritten).
    bool Write();

    virtual void Start();
    virtual void Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount);
    virtual void UnitSummary(qzTestUnitManager::qzTestResult* aTestResult);
    // Writes the complete report: the run is over.
    virtual void End();
    virtual void UnitStart(const char* aUnitName, const char* aUnitDescription);
    virtual void UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount);
    virtual void Error(const char* aFileName, int aLineNumber, const char* aTest);
    virtual void ErrorMessage(const char* aStr);
    virtual void InfoMessage(const char* aStr);
    virtual void UnitCrash(const char* aUnitName, const char* aFileName, const char* aReason);
    // Checks outside any unit, and what was counted before the report was
    // opened, go to the (no unit) testcase of the running menu, or of
    // (no menu); failures made before it are one failure there saying how many.
    virtual void CheckOutsideUnit();
    virtual void CountedBefore(uint32 aTestCount, uint32 anErrorCount);
    // The menu titled aTitle (copied) runs until MenuEnd, and the units that
    // end meanwhile are its testsuite's testcases. A menu run again adds to
    // the same testsuite. The report is rewritten at each menu's end.
    virtual void MenuStart(const char* aTitle);
    virtual void MenuEnd(const char* aTitle);
    // Each open unit has a frame that gathers its failures and messages; its
    // testcase goes to the spool when it closes, and the report is rewritten
    // when a second has passed since the last time.
    virtual void UnitOpen(const qzTestUnitRecord* aUnit);
    virtual void UnitClose(const qzTestUnitRecord* aUnit);
    // A skipped unit's testcase holds <skipped message="reason"/>, unless
    // it has a failure or a crash of its own; a skip outside any unit makes
    // the testcase "(no unit)" skipped, unless failures are there too.
    virtual void UnitSkip(const qzTestUnitRecord* aUnit, const char* aReason);

protected:
    qzJUnitState* mState; // owned (free): files, suites, open-unit frames and the pending failure

private:
    qzTestUnitJUnitOutput(const qzTestUnitJUnitOutput&);
    qzTestUnitJUnitOutput& operator=(const qzTestUnitJUnitOutput&);
};

#endif
