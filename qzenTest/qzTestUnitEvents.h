// qzTestUnitEvents.h - what the engine's sources and the outputs share and
// the public headers do not show: the events that reach the outputs and
// how a function is kept in or out of line. Not installed.
#ifndef QZTESTUNITEVENTS_H
#define QZTESTUNITEVENTS_H

#include <qzenTest/qzTestUnitRecords.h>

// The events qzTestUnitManager::Tell hands to the outputs, each with the
// arguments of the output's call of that name.
enum qzTestEvent
{
    kqzTestEvent_Start,        // no argument
    kqzTestEvent_UnitStart,    // the unit's name, its description (aText)
    kqzTestEvent_Error,        // a qzTestErrorEvent, the check's text (aText)
    kqzTestEvent_ErrorMessage, // the text: a piece of the open failure's message, or a message alone
    kqzTestEvent_InfoMessage,  // the text
    kqzTestEvent_UnitSummary,  // a qzTestUnitResult
    kqzTestEvent_RunEnd,       // a qzTestRunRecord
    kqzTestEvent_MenuChanged,  // a qzTestMenuRecord
    kqzTestEvent_UnitOpen,     // a qzTestUnitRecord
    kqzTestEvent_UnitClose,    // a qzTestUnitRecord
    kqzTestEvent_Verdict       // a qzTestVerdictRecord
};

// Where the failure that kqzTestEvent_Error reports was found.
struct qzTestErrorEvent
{
    const char* mFileName; // borrowed for the call: the check's source file
    int mLineNumber;       // the check's line
};

// Inline in a build for speed, where the engine's events cost no call;
// out of line in a build for size, where each sender is one call.
#if defined(__GNUC__) && !defined(__OPTIMIZE_SIZE__)
#define QZ_INLINE_FOR_SPEED inline __attribute__((always_inline))
#else
#define QZ_INLINE_FOR_SPEED
#endif

// Keeps a function out of line that the compiler would copy into each of
// its callers.
#if defined(__GNUC__)
#define QZ_OUT_OF_LINE __attribute__((noinline))
#else
#define QZ_OUT_OF_LINE
#endif

#endif
