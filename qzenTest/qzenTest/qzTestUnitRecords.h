// qzTestUnitRecords.h - the read-only records the engine hands to the
// outputs with its events: a run, a menu, a unit, a verdict, and an ended
// unit's summary. Flat: fixed-width counts and borrowed texts, so that a
// record can be copied or sent as it is. Depends on the basic types only.
// Counts stop at 4294967295, which stands for that many or more.
#ifndef QZTESTUNITRECORDS_H
#define QZTESTUNITRECORDS_H

#include <qz/qzExport.h>
#include <qz/qzTypes.h>

// Shown in place of a missing unit name, file name or description.
#define kqzTestUnit_NullText "(null)"

// How a run, or a unit, ended.
enum qzTestEnd
{
    kqzTestEnd_Open = 0,      // not ended yet (RunStart, UnitOpen)
    kqzTestEnd_Passed = 1,    // ended by itself without a failure
    kqzTestEnd_Failed = 2,    // ended by itself with a failure, its own or of a unit inside it
    kqzTestEnd_Skipped = 3,   // QZTEST_SKIP reached it and it has no failure of its own (a unit only)
    kqzTestEnd_Crashed = 4,   // a fatal signal or the timeout ended it; the reason says which
    kqzTestEnd_Abandoned = 5  // exit or quick_exit ended it, or its scope was left without its end
};

// What a verdict says.
enum qzTestVerdictKind
{
    kqzTestVerdict_Failed = 1,    // a check failed, or QZTEST_ERROR: file, line, test and message
    kqzTestVerdict_Skipped = 2,   // QZTEST_SKIP: the message is the reason
    kqzTestVerdict_Crashed = 3,   // a fatal signal or the timeout: the message is the reason
    kqzTestVerdict_Abandoned = 4  // exit, quick_exit or a lost scope: the message is the reason
};

// A run as an output learns it: at RunStart what was counted before the
// output joined, at RunEnd the whole run.
struct QZ_API qzTestRunRecord
{
    uint32 mTestCount;      // checks of ended units and checks outside any unit
    uint32 mErrorCount;     // every failure, those of units still open included
    uint32 mSkippedCount;   // skipped units that ended, and skips outside any unit
    uint32 mLooseTestCount; // of mTestCount, the checks made outside any unit
    uint32 mEnd;            // qzTestEnd: Open at RunStart; Passed, Failed, Crashed or Abandoned at RunEnd
    const char* mEndReason; // borrowed for the call: why it crashed or was abandoned, else null
    bool mfSummary;         // RunEnd only: the summary is due (Summary and End): an unattended run in which something ended
};

// The menu the main menu runs now.
struct QZ_API qzTestMenuRecord
{
    const char* mTitle;     // borrowed for the call: its shown title; null when none runs now
    uint32 mLooseTestCount; // the run's checks outside any unit so far (qzTestRunRecord::mLooseTestCount)
};

// One attached unit. Fields are only ever added at the end; the engine
// zero-fills the record first.
struct QZ_API qzTestUnitRecord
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
    uint32 mEnd;               // qzTestEnd: Open at UnitOpen; how it ended at UnitClose
    const char* mEndReason;    // borrowed as mUnitName: the first skip's reason (without its line end), or
                               // the crash's or abandonment's; null otherwise
};

// A verdict the engine reaches at once: a failure, whatever its cause, or
// a skip. A failure is counted before its verdict is sent.
struct QZ_API qzTestVerdictRecord
{
    uint32 mKind;          // qzTestVerdictKind
    uint32 mUnitSequence;  // the innermost open unit's qzTestUnitRecord::mSequence, 0 outside any unit
    const char* mUnitName; // borrowed for the call: that unit's name, or null
    const char* mFileName; // borrowed for the call: the check's source file (Failed), else the unit's, or null
    int32 mLineNumber;     // the check's line (Failed), else 0
    const char* mTest;     // borrowed for the call: the check's text, "" for QZTEST_ERROR (Failed), else null
    const char* mMessage;  // borrowed for the call: Failed: its whole message, every piece joined (the
                           // values a check shows, then the test writer's); else the reason; never null
    const char* mText;     // borrowed for the call: Abandoned: the console's line for it, with its line end; else null
};

// The result record of one ended unit, read by UnitSummary; allocated
// zero-filled, released with free together with its texts. Also known as
// qzTestUnitManager::qzTestResult.
struct QZ_API qzTestUnitResult
{
    uint32 mDepth;                 // nesting level when the unit ended, 0 at the top
    uint32 mErrorCount;            // own failures plus those of the units ended inside, at any depth
    uint32 mTestCount;             // own checks plus those of the units ended inside, at any depth
    char* mErrorLinesStr;          // owned (free): distinct failing lines as "30,12,45", or null
    char* mStr;                    // owned (free): never set by the engine, stays null
    const char* mUnitName;         // owned (free): copy of the unit's name, or null
    const char* mFileName;         // owned (free): copy of the unit's source file name
    qzTestUnitResult* mNextResult; // borrowed: next record, in the order units ended
    bool mfSkipped;                // it ended skipped (kqzTestEnd_Skipped)
    char* mSkipReason;             // owned (free): the first skip's reason when mfSkipped, else null
};

#endif
