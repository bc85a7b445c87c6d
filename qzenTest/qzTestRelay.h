// qzTestRelay.h - the events of a supervised run on their way from the test
// process to its supervisor: the output that puts each event into the
// shared ring as one record (and hands it on to the output the console
// shows, if any), and the reading of a record back into an event that is
// replayed into outputs. The records' layout is in this pair alone.
// Not installed.
#ifndef QZTESTRELAY_H
#define QZTESTRELAY_H

#include <qzenTest/qzTestUnitOutput.h>

#include <qz/qzChild.h>

// Not exported from the shared library.
#if defined(__GNUC__)
#define QZ_TESTRELAY_API __attribute__((visibility("hidden")))
#else
#define QZ_TESTRELAY_API
#endif

// What a record holds: one output event, or what the run says of itself.
enum qzRelayKind
{
    kqzRelay_None = 0,
    kqzRelay_Start,
    kqzRelay_Summary,
    kqzRelay_UnitSummary,
    kqzRelay_End,
    kqzRelay_UnitStart,
    kqzRelay_UnitEnd,
    kqzRelay_Error,
    kqzRelay_ErrorMessage,
    kqzRelay_InfoMessage,
    kqzRelay_RunStart,
    kqzRelay_RunEnd,
    kqzRelay_MenuChanged,
    kqzRelay_UnitOpen,
    kqzRelay_UnitClose,
    kqzRelay_Verdict,
    // Not events: MainMenu's run has ended (mValues[0]: its result), and a
    // fatal signal is being reported (mValues[0]: the signal, mValues[1]: 1
    // for a timeout).
    kqzRelay_MainMenuReturned,
    kqzRelay_Crashing,
    kqzRelay_KindCount
};

// One record read back; texts and records point into the record's bytes.
struct qzRelayEvent
{
    qzRelayKind mKind;
    uint64 mTime;                  // when it was made (qzClock_MonotonicMicroseconds), 0: not said
    uint32 mValues[3];             // the event's numbers, in the order of its arguments
    const char* mTexts[3];         // its texts, in the order of its arguments (null stays null)
    bool mfHasRecord;              // the event's record is here (a null record stays null)
    qzTestUnitRecord mUnit;        // UnitOpen, UnitClose
    qzTestUnitResult mResult;      // UnitSummary (mNextResult null)
    qzTestRunRecord mRun;          // RunStart, RunEnd
    qzTestMenuRecord mMenu;        // MenuChanged
    qzTestVerdictRecord mVerdict;  // Verdict
};

// Returns true after reading the record of aLength bytes at aBytes into
// anEvent (pointing into aBytes, which must stay); false when it is not one
// that qzTestRelayOutput writes.
QZ_TESTRELAY_API bool qzTestRelay_Read(const void* aBytes, uint32 aLength, qzRelayEvent* anEvent);
// Hands anEvent to anOutput as the event it was, at the time it was made
// (qzClock_Hold); records that are not events are ignored.
QZ_TESTRELAY_API void qzTestRelay_Replay(const qzRelayEvent& anEvent, qzTestUnitOutput* anOutput);
// Puts a record that is not an event (kqzRelay_MainMenuReturned,
// kqzRelay_Crashing) into aRing; signal-safe.
QZ_TESTRELAY_API void qzTestRelay_Send(qzRing* aRing, qzRelayKind aKind, uint32 aFirst, uint32 aSecond);

class QZ_TESTRELAY_API qzTestRelayOutput : public qzTestUnitOutput
{
public:
    // Each event goes into aRing (borrowed: it outlives every relay), then
    // to anInner (owned; null: none). Allocates nothing per event and is
    // signal-safe; texts that do not fit a record are cut. Without
    // afConsoleEvents the console's own events (UnitStart, UnitEnd,
    // UnitSummary), which only an HTML report reads, reach anInner alone.
    qzTestRelayOutput(qzRing* aRing, qzTestUnitOutput* anInner, bool afConsoleEvents = true);
    virtual ~qzTestRelayOutput();

    virtual void Start();
    virtual void Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount);
    virtual void UnitSummary(qzTestUnitResult* aTestResult);
    virtual void End();
    virtual void UnitStart(const char* aUnitName, const char* aUnitDescription);
    virtual void UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount);
    virtual void Error(const char* aFileName, int aLineNumber, const char* aTest);
    virtual void ErrorMessage(const char* aStr);
    virtual void InfoMessage(const char* aStr);
    virtual void RunStart(const qzTestRunRecord* aRun);
    virtual void RunEnd(const qzTestRunRecord* aRun);
    virtual void MenuChanged(const qzTestMenuRecord* aMenu);
    virtual void UnitOpen(const qzTestUnitRecord* aUnit);
    virtual void UnitClose(const qzTestUnitRecord* aUnit);
    virtual void Verdict(const qzTestVerdictRecord* aVerdict);

private:
    qzTestRelayOutput(const qzTestRelayOutput&);
    qzTestRelayOutput& operator=(const qzTestRelayOutput&);

    qzRing* mRing;              // borrowed
    qzTestUnitOutput* mInner;   // owned (delete), or null
    bool mfConsoleEvents;       // UnitStart, UnitEnd and UnitSummary go into the ring too
};

#endif
