// qzTestUnitHelpers.h - what the engine and its outputs keep and make that
// needs nothing of them: a unit's failing lines and their text, the one
// growing text in which a failure's message pieces are joined, the texts
// the console and the report share, the line of a unit or a run that ends
// without its end (made in signal context), and whether a unit's frame is
// gone. Beside the sources, not installed.
#ifndef QZTESTUNITHELPERS_H
#define QZTESTUNITHELPERS_H

#include <qzenTest/qzTestUnit.h>

#include <qzenTest/qzTestChecks.h>

#include <stdlib.h>
#include <string.h>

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

// Releases what aFailure holds (set up zero-filled).
QZ_TESTUNITHELPERS_API void qzTestFailure_Free(qzTestFailureText* aFailure);
// Appends aPiece (released with free) to aFailure's message once it has a
// piece already, joining them; short of memory the message stays as it was.
QZ_TESTUNITHELPERS_API void qzTestFailure_JoinMore(qzTestFailureText* aFailure, char* aPiece);

// Small and on every failure's way, so inline.
// Drops the message; the file and test are no longer borrowed.
static inline void qzTestFailure_Close(qzTestFailureText* aFailure)
{
    if (aFailure->mMessage != NULL)
    {
        free(aFailure->mMessage);
        aFailure->mMessage = NULL;
    }
    aFailure->mJoinedLength = 0;
    aFailure->mFileName = NULL;
    aFailure->mTest = NULL;
}
// Starts a failure of the check aTest at aFileName in aFailure, closed
// before (or never opened): no message yet. Both texts are copied, since a
// caller's may not outlive the call; short of memory they are borrowed.
QZ_TESTUNITHELPERS_API void qzTestFailure_Open(qzTestFailureText* aFailure, const char* aFileName, const char* aTest);
// Takes aPiece (released with free) as the next piece of its message: the
// usual message is one piece, kept as it was formatted, not copied.
static inline void qzTestFailure_Join(qzTestFailureText* aFailure, char* aPiece)
{
    if (aFailure->mMessage == NULL && aFailure->mJoinedLength == 0)
        aFailure->mMessage = aPiece;
    else
        qzTestFailure_JoinMore(aFailure, aPiece);
}
// Points aVerdict's file, test and message at the failure's texts (a null
// one shown as kqzTestUnit_NullText, no message as ""), valid until Close.
static inline void qzTestFailure_Describe(const qzTestFailureText* aFailure, qzTestVerdictRecord* aVerdict)
{
    aVerdict->mFileName = aFailure->mFileName != NULL ? aFailure->mFileName : kqzTestUnit_NullText;
    aVerdict->mTest = aFailure->mTest != NULL ? aFailure->mTest : kqzTestUnit_NullText;
    aVerdict->mMessage = aFailure->mJoinedLength > 0 ? aFailure->mJoined
        : aFailure->mMessage != NULL ? aFailure->mMessage : "";
}
// A text put together without the printf family, which costs a unit more
// than the rest of its lines: texts and unsigned numbers, in a buffer of the
// stack, or of the heap for a longer text. Short of memory, it keeps what
// fitted and says so (IsCut). It has no destructor, so that no function
// that makes one needs unwinding code for it: whoever writes the text out
// releases it (Release).
class qzTestLine
{
public:
    QZ_TESTUNITHELPERS_API qzTestLine();
    QZ_TESTUNITHELPERS_API qzTestLine& Text(const char* aText);
    // Inline while the text fits its buffer: a unit's lines are built of these.
    QZ_TESTUNITHELPERS_API qzTestLine& Put(const char* aText, size_t aLength);
    // Adds aFormat with "%s" replaced by the next text (kqzTestUnit_NullText
    // for null), "%u" by the next uint32 in decimal, and "%p" by the plural
    // "s" unless the last number was 1. Only for the library's own formats,
    // texts of a skip or once a run: a unit's lines are put together in
    // pieces, which is faster.
    QZ_TESTUNITHELPERS_API qzTestLine& Format(const char* aFormat, ...);
    // aValue in decimal, right-aligned in aWidth places.
    QZ_TESTUNITHELPERS_API qzTestLine& Number(uint32 aValue, size_t aWidth = 0);
    QZ_TESTUNITHELPERS_API qzTestLine& Blanks(size_t aCount);
    const char* Data() const { return mText; }
    size_t Length() const { return mLength; }
    bool IsCut() const { return mfCut; }
    // Releases the heap buffer of a longer text; the text is then empty.
    QZ_TESTUNITHELPERS_API void Release();

private:
    QZ_TESTUNITHELPERS_API qzTestLine& Grow(const char* aText, size_t aLength);
    qzTestLine(const qzTestLine&);
    qzTestLine& operator=(const qzTestLine&);

    char mBuffer[512];
    char* mText;      // mBuffer, or owned (free, by Release) when the text outgrew it
    size_t mLength;   // bytes in mText
    size_t mCapacity; // bytes mText holds
    bool mfCut;       // memory was short: a piece is missing or cut
};

// Adds aCount in aWidth places, then aText and its plural "s" unless aCount
// is 1.
QZ_TESTUNITHELPERS_API qzTestLine& qzTestLine_Count(qzTestLine& aLine, uint32 aCount, const char* aText,
    size_t aWidth = 0);
// The end of a unit's closing line: "' : found 3 errors" (plural unless
// aErrors is 1), or "'" for none.
QZ_TESTUNITHELPERS_API qzTestLine& qzTestLine_Found(qzTestLine& aLine, uint32 aErrors);
// A unit's summary: "     1 error in unit test 'u' in file 'f.cpp' at line:
// 12 (3 tests run)", with ", skipped: why" when it was skipped.
QZ_TESTUNITHELPERS_API void qzTestLine_UnitSummary(qzTestLine& aLine, const qzTestUnitResult* aResult);
// A failed check: "f.cpp(12) : error: test", with " : " unless the test's
// text ends the line (qzTest_EndsLine).
QZ_TESTUNITHELPERS_API void qzTestLine_Error(qzTestLine& aLine, const char* aFileName, int aLineNumber,
    const char* aTest);

// The builder's small members and the lines of every unit and failure:
// inline where speed is asked for, but in a library built for size once, in
// qzTestUnitHelpers.cpp (which defines QZ_TESTLINE_DEFINE).
#if !defined(__OPTIMIZE_SIZE__) || defined(QZ_TESTLINE_DEFINE)
#if defined(__OPTIMIZE_SIZE__)
#define QZ_TESTLINE_INLINE
#else
#define QZ_TESTLINE_INLINE inline
#endif
QZ_TESTLINE_INLINE qzTestLine::qzTestLine() : mText(mBuffer), mLength(0), mCapacity(sizeof mBuffer), mfCut(false)
{
}

QZ_TESTLINE_INLINE qzTestLine& qzTestLine::Text(const char* aText)
{
    return Put(aText, strlen(aText));
}

QZ_TESTLINE_INLINE qzTestLine& qzTestLine::Put(const char* aText, size_t aLength)
{
    if (mLength + aLength > mCapacity)
        return Grow(aText, aLength);
    memcpy(mText + mLength, aText, aLength);
    mLength += aLength;
    return *this;
}

QZ_TESTLINE_INLINE void qzTestLine::Release()
{
    if (mText != mBuffer)
    {
        free(mText);
        mText = mBuffer;
        mCapacity = sizeof mBuffer;
    }
    mLength = 0;
}

QZ_TESTLINE_INLINE qzTestLine& qzTestLine_Count(qzTestLine& aLine, uint32 aCount, const char* aText, size_t aWidth)
{
    aLine.Number(aCount, aWidth).Text(aText);
    return aCount != 1 ? aLine.Put("s", 1) : aLine;
}

QZ_TESTLINE_INLINE void qzTestLine_UnitSummary(qzTestLine& aLine, const qzTestUnitResult* aResult)
{
    qzTestLine_Count(aLine, aResult->mErrorCount, " error", 6).Text(" in unit test '")
        .Text(qzTestUnitOutput::Shown(aResult->mUnitName)).Text("' in file '")
        .Text(qzTestUnitOutput::Shown(aResult->mFileName)).Put("'", 1);
    if (aResult->mErrorLinesStr != NULL)
        aLine.Text(" at line: ").Text(aResult->mErrorLinesStr);
    qzTestLine_Count(aLine.Put(" (", 2), aResult->mTestCount, " test").Text(" run)");
    if (aResult->mfSkipped)
        aLine.Text(", skipped: ").Text(qzTestUnitOutput::Shown(aResult->mSkipReason));
}

QZ_TESTLINE_INLINE void qzTestLine_Error(qzTestLine& aLine, const char* aFileName, int aLineNumber, const char* aTest)
{
    aLine.Text(qzTestUnitOutput::Shown(aFileName)).Put("(", 1);
    uint32 theMagnitude = static_cast<uint32>(aLineNumber);
    if (aLineNumber < 0)
        aLine.Put("-", 1);
    aLine.Number(aLineNumber < 0 ? 0u - theMagnitude : theMagnitude).Text(") : error: ")
        .Text(qzTestUnitOutput::Shown(aTest));
    if (!qzTest_EndsLine(aTest))
        aLine.Text(" : ");
}
#endif

// The texts the console and the report share, added to aLine without a line
// end; those of every unit and failure in pieces, the fastest way (below).
// "Unit test summary: 5 tests run for a total of 1 error", with ", 2
// skipped" when aSkipped is not 0.
QZ_TESTUNITHELPERS_API void qzTestLine_Summary(qzTestLine& aLine, uint32 aTests, uint32 aErrors, uint32 aSkipped);
// A verdict but a failure's. A skip: "*** Skipped unit test 'u': why\n", or
// "*** Skipped outside any unit test: why\n" when aVerdict has no unit. A
// crash or an abandonment: "*** why in unit test 'u' in file 'f.cpp'", or
// "*** why outside any unit test".
QZ_TESTUNITHELPERS_API void qzTestLine_Verdict(qzTestLine& aLine, const qzTestVerdictRecord* aVerdict);

// Appends what fits of aText (kqzTestUnit_NullText when null) behind
// *aLength in aBuffer, up to aLimit bytes; no allocation, signal-safe. One
// copy for the line of a unit that ends without its end and the console's
// line of a report not written.
QZ_TESTUNITHELPERS_API void qzTest_AppendFitting(char* aBuffer, size_t aLimit, size_t* aLength, const char* aText);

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
// Inline: the engine asks at each failure and message.
static inline bool qzTestEnding_IsLost(uintptr_t aScope, size_t aScopeSize, uintptr_t aStackLow,
    uintptr_t aStackHigh, uintptr_t aPosition, uintptr_t aNewUnit)
{
    // Two live objects never share a byte, wherever they are.
    if (aNewUnit != 0 && aNewUnit < aScope + aScopeSize && aScope < aNewUnit + aScopeSize)
        return true;
    return aStackHigh != 0 && aPosition != 0 && aStackLow <= aPosition && aPosition < aStackHigh &&
        aScope < aPosition;
}

#endif
