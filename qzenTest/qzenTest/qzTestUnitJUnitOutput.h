// qzTestUnitJUnitOutput.h - the result output that writes a JUnit XML report
// for CI servers, beside the console or the HTML report (qzTestUnitManager::
// AddOutput). One testsuite per menu, one testcase per unit with checks of
// its own; the file is written whole when the run ends. It learns the run
// from the output events alone.
#ifndef QZTESTUNITJUNITOUTPUT_H
#define QZTESTUNITJUNITOUTPUT_H

#include <qzenTest/qzTestUnitOutput.h>

class qzFile;
struct qzJUnitState;
struct qzXmlText;

// Separates the names of enclosing units in a testcase's name.
#define kqzJUnit_NameSeparator " / "
// The testsuite of units that run while no menu is running.
#define kqzJUnit_NoMenuSuite "(no menu)"
// The testcase of checks and failures recorded while no unit is open.
#define kqzJUnit_NoUnitCase "(no unit)"

class qzTestUnitJUnitOutput : public qzTestUnitOutput
{
public:
    // Creates or empties the report aPath now; aRunName (may be null) names
    // the whole run. Check IsOpen: when the file cannot be had, nothing is
    // ever written.
    qzTestUnitJUnitOutput(const char* aPath, const char* aRunName);
    // Writes the report unless End has, then closes it.
    virtual ~qzTestUnitJUnitOutput();

    // Returns true when the report file is open for writing.
    bool IsOpen() const;
    // Returns why the report could not be opened, or "".
    const char* ErrorText() const;

    // Returns true after writing the whole report; events after it are not
    // in the file. False when it was written before or cannot be written.
    bool Write();

    virtual void Start();
    virtual void Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount);
    virtual void UnitSummary(qzTestUnitManager::qzTestResult* aTestResult);
    // Writes the report: the run is over.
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
    // the same testsuite.
    virtual void MenuStart(const char* aTitle);
    virtual void MenuEnd(const char* aTitle);
    // Each open unit has a frame that gathers its failures and messages; its
    // testcase is made when it closes.
    virtual void UnitOpen(const qzTestUnitRecord* aUnit);
    virtual void UnitClose(const qzTestUnitRecord* aUnit);
    // A skipped unit's testcase holds <skipped message="reason"/>, unless
    // it has a failure or a crash of its own; a skip outside any unit makes
    // the testcase "(no unit)" skipped, unless failures are there too.
    virtual void UnitSkip(const qzTestUnitRecord* aUnit, const char* aReason);

protected:
    // Ends the running menu's time, if a menu runs.
    void EndMenu();
    // Turns a failure whose message has been fully received into its element.
    void FlushPending();
    // Returns true after writing aPiece, which is emptied; false, writing
    // nothing, when memory ran out while it was put together.
    bool WritePiece(qzXmlText* aPiece);

    qzFile* mFile;         // owned (delete): the report, null when it could not be had
    qzJUnitState* mState;  // owned (free): suites, open-unit frames and the pending failure

private:
    qzTestUnitJUnitOutput(const qzTestUnitJUnitOutput&);
    qzTestUnitJUnitOutput& operator=(const qzTestUnitJUnitOutput&);
};

#endif
