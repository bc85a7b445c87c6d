// qzTestUnitJUnitOutput.h - the result output that writes a JUnit XML report
// for CI servers, beside the console or the HTML report (qzTestUnitManager::
// AddOutput). One testsuite per menu, one testcase per unit with checks of
// its own. The file on disk is always one whole document, which reads as a
// failed run until the run has ended; it grows where it lies, and what has
// ended waits in it, not in memory. It learns the run from the output events
// alone.
#ifndef QZTESTUNITJUNITOUTPUT_H
#define QZTESTUNITJUNITOUTPUT_H

#include <qz/qzExport.h>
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
// Shortest time between two updates of the report while a menu runs.
static const uint32 kqzJUnit_RewriteMicroseconds = 1000000;
// An update waits at least this many times as long as the last one took,
// so that updating takes at most a tenth of the run.
static const uint32 kqzJUnit_RewriteCostFactor = 9;

// The two forms of the report.
enum qzJUnitForm
{
    kqzJUnitForm_Default = 0, // attributes GoogleTest and ctest write (file, assertions, ...)
    kqzJUnitForm_Strict = 1   // only what the strictest schema of a CI plugin takes (junit-10.xsd)
};

class QZ_API qzTestUnitJUnitOutput : public qzTestUnitOutput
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
    virtual void UnitSummary(qzTestUnitResult* aTestResult);
    // Writes the complete report: the run is over.
    virtual void End();
    virtual void UnitStart(const char* aUnitName, const char* aUnitDescription);
    virtual void UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount);
    // A failure's pieces make no element: its Verdict does, whole.
    virtual void Error(const char* aFileName, int aLineNumber, const char* aTest);
    // A message alone (of no failure) goes to system-err.
    virtual void ErrorMessage(const char* aStr);
    virtual void InfoMessage(const char* aStr);
    // What was counted before the report was opened goes to the (no unit)
    // testcase of (no menu): its checks, and its failures as one failure
    // saying how many.
    virtual void RunStart(const qzTestRunRecord* aRun);
    // Writes the complete report; the checks outside any unit go to the
    // (no unit) testcase of the suite that ran them.
    virtual void RunEnd(const qzTestRunRecord* aRun);
    // The menu titled mTitle (copied) runs until the next MenuChanged, and
    // the units that end meanwhile are its testsuite's testcases. A menu
    // run again adds to the same testsuite. What ended is shown in the
    // report at each menu's end.
    virtual void MenuChanged(const qzTestMenuRecord* aMenu);
    // Each open unit has a frame that gathers its failures and messages; its
    // testcase goes to the spool when it closes, and is shown in the report
    // when a second has passed since the last time. A skipped unit's
    // testcase holds <skipped message="reason"/>, unless it has a failure
    // or a crash of its own.
    virtual void UnitOpen(const qzTestUnitRecord* aUnit);
    virtual void UnitClose(const qzTestUnitRecord* aUnit);
    // A failure is an element of its unit's testcase, a crash an error
    // element; outside any unit they, and a skip, go to the (no unit)
    // testcase of the running menu's testsuite, or of (no menu).
    virtual void Verdict(const qzTestVerdictRecord* aVerdict);

protected:
    qzJUnitState* mState; // owned (free): files, suites and open-unit frames

private:
    QZ_LOCAL qzTestUnitJUnitOutput(const qzTestUnitJUnitOutput&);
    QZ_LOCAL qzTestUnitJUnitOutput& operator=(const qzTestUnitJUnitOutput&);
};

#endif
