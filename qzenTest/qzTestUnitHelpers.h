// qzTestUnitHelpers.h - what the engine keeps and makes that needs nothing
// of it: a unit's failing lines and their text, the one growing text in
// which a failure's file, test and message are joined, the line of a unit
// or a run that ends without its end (made in signal context), and whether
// a unit's frame is gone. Beside the sources, not installed.
#ifndef QZTESTUNITHELPERS_H
#define QZTESTUNITHELPERS_H

#include <qzenTest/qzTestUnit.h>

// Not exported from the shared library.
#if defined(__GNUC__)
#define QZ_TESTUNITHELPERS_API __attribute__((visibility("hidden")))
#else
#define QZ_TESTUNITHELPERS_API
#endif

// Returns the lines of the list from aFirst in decimal, joined by "," in
// list order ("30,12,45"), released with free; null when the list is empty
// or memory is short (a partial list would mislead).
QZ_TESTUNITHELPERS_API char* qzTestLines_Text(const qzTestUnitLine* aFirst);

// Where a failure's text has no piece.
static const size_t kqzTestText_None = static_cast<size_t>(-1);
// Sets aFailure up empty, with room for a failure's texts up front, so that
// a failure rarely needs the allocator; Free releases what it holds.
QZ_TESTUNITHELPERS_API void qzTestFailure_Init(qzTestFailureText* aFailure);
QZ_TESTUNITHELPERS_API void qzTestFailure_Free(qzTestFailureText* aFailure);
// Starts a failure of the check aTest at aFileName (null ones shown as
// kqzTestUnit_NullText), with no message yet; short of memory, what is
// missing reads as "".
QZ_TESTUNITHELPERS_API void qzTestFailure_Open(qzTestFailureText* aFailure, const char* aFileName, const char* aTest);
// Takes aPiece (released with free) as the next piece of its message.
QZ_TESTUNITHELPERS_API void qzTestFailure_Join(qzTestFailureText* aFailure, char* aPiece);
// Points aVerdict's file, test and message at the failure's texts, valid
// until the next call on aFailure; Close then drops the message.
QZ_TESTUNITHELPERS_API void qzTestFailure_Describe(const qzTestFailureText* aFailure, qzTestVerdictRecord* aVerdict);
QZ_TESTUNITHELPERS_API void qzTestFailure_Close(qzTestFailureText* aFailure);
// Room for the line of a unit that ends without its end.
static const size_t kqzTestEnding_LineSize = 1024;
// Enclosing units named in that line at most; a stack broken by a crash
// cannot make the walk run on.
static const uint32 kqzTestEnding_MaxNesting = 64;
// How a unit ends without its end, in its line and its report's error.
static const char kqzTestEnding_LostReason[] = "scope left without the unit's end";
static const char kqzTestEnding_ExitReason[] = "exit called";
static const char kqzTestEnding_QuickExitReason[] = "quick_exit called";
static const char kqzTestEnding_ImmediateExitReason[] = "_exit called";

// Where the run ends: the innermost open unit and the names of the units
// around it, innermost first; a null place is outside any unit.
struct qzTestEndingPlace
{
    const char* mUnitName;         // borrowed: the innermost open unit's name, or null
    const char* mFileName;         // borrowed: its source file, or null
    const char* const* mEnclosing; // borrowed: the names of the enclosing units, innermost first
    uint32 mEnclosingCount;        // names in mEnclosing, at most kqzTestEnding_MaxNesting
};

// Writes "*** " aReason " in unit test 'Inner' in file 'f.cpp', nested in
// 'Middle' in 'Outer'" and a line end (or " outside any unit test" for a
// null aPlace) into aBuffer, NUL-terminated and cut to fit aSize, and
// returns its length; 0 for a buffer under 2 bytes. No lock, no allocation.
QZ_TESTUNITHELPERS_API size_t qzTestEnding_Line(char* aBuffer, size_t aSize, const char* aReason,
    const qzTestEndingPlace* aPlace);

// Returns true when the unit object at aScope (aScopeSize bytes) is gone:
// aNewUnit (0: none), a unit object being made, overlaps it, or it lay on
// the stack from aStackLow to aStackHigh (0 and 0: not on a known stack)
// below aPosition (0: unknown), the stack position of an engine call.
QZ_TESTUNITHELPERS_API bool qzTestEnding_IsLost(uintptr_t aScope, size_t aScopeSize, uintptr_t aStackLow,
    uintptr_t aStackHigh, uintptr_t aPosition, uintptr_t aNewUnit);

#endif
