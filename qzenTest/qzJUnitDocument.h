// qzJUnitDocument.h - the JUnit output's state and its report on disk:
// the texts of the report, the suites and open-unit frames, the names a
// suite's testcases were given, the spool of ended testcases and the writer
// of whole documents; beside the sources, not installed.
#ifndef QZJUNITDOCUMENT_H
#define QZJUNITDOCUMENT_H

#include "qzXmlText.h"

#include <qz/qzClock.h>

class qzFile;
struct qzJUnitJournal;

// Not exported from the shared library, as qzXmlText's functions.
#if defined(__GNUC__)
#define QZ_JUNITDOCUMENT_API __attribute__((visibility("hidden")))
#else
#define QZ_JUNITDOCUMENT_API
#endif

// Report texts that more than one of the report's sources writes, byte for
// byte (qzJUnitDocument.cpp holds them).
QZ_JUNITDOCUMENT_API extern const char kqzJUnitSuiteClose[];
QZ_JUNITDOCUMENT_API extern const char kqzJUnitSuitesClose[];
QZ_JUNITDOCUMENT_API extern const char kqzJUnitCaseClose[];
QZ_JUNITDOCUMENT_API extern const char kqzJUnitFailureOpen[];
QZ_JUNITDOCUMENT_API extern const char kqzJUnitFailureType[];
QZ_JUNITDOCUMENT_API extern const char kqzJUnitFailureClose[];
QZ_JUNITDOCUMENT_API extern const char kqzJUnitErrorOpen[];
QZ_JUNITDOCUMENT_API extern const char kqzJUnitErrorType[];
QZ_JUNITDOCUMENT_API extern const char kqzJUnitErrorClose[];
QZ_JUNITDOCUMENT_API extern const char kqzJUnitAttributeEnd[];
QZ_JUNITDOCUMENT_API extern const char kqzJUnitOutOfMemory[];

// The other report texts, byte for byte; those a unit's testcase takes are
// known where they are written, so that their lengths cost nothing.
static const char kqzJUnitCaseOpen[] = "    <testcase name=\"";
static const char kqzJUnitEmptyTagEnd[] = "\"/>\n";
static const char kqzJUnitHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
static const char kqzJUnitSuitesOpen[] = "<testsuites name=\"";
static const char kqzJUnitSuiteOpen[] = "  <testsuite name=\"";
// The attributes of testsuites and testsuite from tests on, one after the
// other, each ended by a NUL: tests, failures, errors, skipped, assertions,
// time, timestamp, hostname, and the tag's end; then the strict form's
// place for the checks of a suite.
static const char kqzJUnitCountTexts[] = "\" tests=\"\0\" failures=\"\0\" errors=\"\0\" skipped=\"\0"
                                         "\" assertions=\"\0\" time=\"\0\" timestamp=\"\0\" hostname=\"\0\">\n\0"
                                         "    <properties>\n      <property name=\"assertions\" value=\"\0"
                                         "\"/>\n    </properties>\n";
static const char kqzJUnitClassname[] = "\" classname=\"";
static const char kqzJUnitFile[] = "\" file=\"";
static const char kqzJUnitAssertions[] = "\" assertions=\"";
static const char kqzJUnitTime[] = "\" time=\"";
static const char kqzJUnitTagEnd[] = "\">\n";
static const char kqzJUnitSkippedOpen[] = "      <skipped message=\"";
// The streams of a testcase, information then messages of no failure; a
// suite's are indented two spaces less.
static const char kqzJUnitStreamOpen[2][19] = {"      <system-out>", "      <system-err>"};
static const char kqzJUnitStreamClose[2][15] = {"</system-out>\n", "</system-err>\n"};
// A failure as the console shows it: file(line) : error: test : message
static const char kqzJUnitErrorLineFile[] = "(";
static const char kqzJUnitErrorLineMiddle[] = ") : error: ";
static const char kqzJUnitErrorLineEnd[] = " : ";
// A crash: reason in unit 'name' in file 'file', inside 'Outer / Middle'
static const char kqzJUnitCrashUnit[] = " in unit '";
static const char kqzJUnitCrashFile[] = "' in file '";
static const char kqzJUnitCrashInside[] = "', inside '";
static const char kqzJUnitQuote[] = "'";
// Failures counted before the report was opened: "3 failures before this
// report was opened (the console shows them)".
static const char kqzJUnitBefore[] = " failure";
static const char kqzJUnitBeforeEnd[] = " before this report was opened (the console shows them)\n";
// A repeated testcase name: "rail in range (2)", in the order they ran.
static const char kqzJUnitRepeatOpen[] = " (";
static const char kqzJUnitRepeatClose[] = ")";
// The failures a testcase does not list.
static const char kqzJUnitMoreFailures[] = " more failures of this testcase are not listed here; "
                                           "the console shows every one";
// The messages a testcase or suite does not keep, at the end of its stream.
static const char kqzJUnitMoreBytesOpen[] = "[";
static const char kqzJUnitMoreBytes[] = " more bytes of messages are not kept here; the console shows them]\n";
// The report's notes on itself.
static const char kqzJUnitNotEndedType[] = "run not ended";
static const char kqzJUnitNotEndedAt[] = "the run has not ended: this report was begun at ";
static const char kqzJUnitNotEndedHolds[] = " UTC and holds the testcases that had ended when it was last written";
static const char kqzJUnitIncompleteType[] = "report incomplete";
static const char kqzJUnitIncompleteHead[] = "the report is incomplete: ";
static const char kqzJUnitIncompleteTail[] = " testcases, failures or names could not be kept for want of "
                                             "memory or disk; the console shows every result";
static const char kqzJUnitZeroSeconds[] = "0.000000";
// What ReportNotWritten names.
static const char kqzJUnitKind[] = "JUnit";
static const char kqzJUnitNoFileName[] = "out of memory or no file name";
// The file beside the report: the document being written, then renamed
// onto it.
static const char kqzJUnitTempSuffix[] = ".tmp";
// The spool of a report written in place, in the temporary folder.
static const char kqzJUnitSpoolInTemporary[] = "/qzenTest-junit-spool-";

// Room for the host name.
static const size_t kqzJUnitHostNameSize = 256;
// What the testcase scratch text and the crash's error get up front, so
// that the end of a crashed run rarely needs the allocator.
static const size_t kqzJUnitCaseReserve = 1024;
static const size_t kqzJUnitCrashReserve = 2048;
// Testcase time: microseconds; suites and the whole run: milliseconds.
static const int kqzJUnitCaseDecimals = 6;
static const int kqzJUnitSuiteDecimals = 3;

// ---------------------------------------------------------------- state

// A name a suite's testcases were written with, as a 64-bit hash of its
// escaped text (what a reader compares).
struct qzJUnitName
{
    uint64 mKey;   // the hash, or 0 for a free slot
    uint32 mValue; // seen twice: the next suffix to try; else 0
};

// A suite's names: open addressing.
struct qzJUnitNames
{
    qzJUnitName* mSlots; // owned (free): mSize slots, or null
    uint32 mSize;        // slots, a power of two, or 0
    uint32 mCount;       // keys in use
};

// Messages of a testcase or a suite, escaped, and what was left out.
struct qzJUnitStream
{
    qzXmlText mText; // the messages kept
    uint64 mDropped; // bytes of messages left out of mText
};
// The streams of qzJUnitStream[2]: information, then messages of no failure.
enum
{
    kqzJUnitStream_Out,
    kqzJUnitStream_Err
};

// The failure elements of a testcase.
struct qzJUnitFailures
{
    qzXmlText mText; // the elements listed
    uint32 mCount;   // failures recorded, listed or not
    uint32 mKept;    // of them, elements in mText
};

// Where one run of a suite's testcases stands in the spool.
struct qzJUnitExtent
{
    uint64 mOffset; // first byte
    uint64 mLength; // bytes
};

// One menu's testsuite.
struct qzJUnitSuite
{
    char* mName;                             // owned (free): the menu's title
    char* mEscapedName;                      // owned (free): the title as an attribute holds it
    char mTimestamp[kqzClock_TimestampSize]; // when the menu first started (UTC)
    bool mfTimed;                            // ran between MenuStart and MenuEnd
    uint64 mTime;                            // microseconds: the menu's runs, or its testcases'
    uint32 mTests;                           // testcases in the spool
    uint32 mFailures;                        // of them, testcases with a failure and no crash
    uint32 mErrors;                          // of them, testcases with a crash
    uint32 mSkipped;                         // of them, testcases skipped
    uint64 mAssertions;                      // checks of its testcases
    uint64 mLooseChecks;                     // checks outside any unit, in (no unit)
    qzJUnitExtent* mExtents;                 // owned (free): its testcases in the spool, in order
    uint32 mExtentCount;                     // extents in use
    uint32 mExtentSize;                      // extents allocated
    qzXmlText mLooseError;                   // the crash's error element outside any unit
    qzJUnitFailures mLoose;                  // failures outside any unit
    qzXmlText mLooseSkip;                    // the skipped element of the first skip outside any unit
    qzJUnitStream mStreams[2];               // messages outside any testcase (kqzJUnitStream_...)
    qzJUnitNames mNames;                     // the names its units gave their testcases
    qzJUnitSuite* mNext;                     // owned: the next suite, in the order first run
};

// One open unit, from its UnitOpen to its UnitClose.
struct qzJUnitFrame
{
    uint32 mSequence;      // the unit's identity (qzTestUnitRecord::mSequence)
    const char* mName;     // borrowed until the unit closes: its name, or null
    uint64 mStart;         // when it opened, monotonic microseconds
    uint64 mChildTime;     // microseconds spent in the units that ended inside it
    bool mfHasChildren;    // a unit ended inside it
    bool mfCrashed;        // the run ended inside it (its error element is the state's mCrashError)
    qzJUnitFailures mFailures; // its failures
    qzJUnitStream mStreams[2]; // its messages (kqzJUnitStream_...)
};

struct qzJUnitState
{
    bool mfStrict;                           // only the strict form's attributes (kqzJUnitForm_Strict)
    char* mPath;                             // owned (free): the report, symbolic links followed
    char* mShownPath;                        // owned (free): the report as the caller named it
    char* mTempPath;                         // owned (free): the document being written, or null in place
    bool mfInPlace;                          // not a regular file: written once, at the end, where it is
    const char* mOpenError;                  // borrowed (static): why the report could not be put in place, or null
    char* mEscapedRunName;                   // owned (free): the testsuites name, as an attribute
    char mTimestamp[kqzClock_TimestampSize]; // when the run started (UTC)
    char* mEscapedHostName;                  // owned (free): the machine's name, as an attribute
    uint64 mStart;                           // when the run started, monotonic
    qzFile* mReport;                         // owned (delete): where each document is written
    qzFile* mSpool;                          // owned (delete): the ended testcases of a report written in place
                                             // at the end, nameless; or null
    qzXmlText mMemorySpool;                  // the ended testcases not yet in the report, or all of them when
                                             // no spool file can be had
    uint64 mSpoolBase;                       // the spool's offset of mMemorySpool's first byte
    qzJUnitJournal* mJournal;                // owned (qzJUnit_DeleteJournal): the report kept where it lies, or null
    qzJUnitSuite* mFirstSuite;               // owned: the suites
    qzJUnitSuite* mCurrentSuite;             // borrowed: the running menu's suite, or null
    uint64 mMenuStart;                       // when the running menu started
    qzJUnitFrame* mFrames;                   // owned (free): one per open unit, bottom first; kept for reuse
    uint32 mFrameCount;                      // frames in use
    uint32 mFrameSize;                       // frames allocated
    bool mfInFailure;                        // between a failure's Error and its Verdict, which holds its message
    uint32 mLooseSeen;                       // the run's checks outside any unit given to a suite so far
    qzXmlText mCase;                         // scratch: the opening tag of the testcase being made
    qzXmlText mCrashError;                   // the crash's error element, made in signal context
    uint64 mLastRewrite;                     // when the last document was in place, monotonic
    uint64 mRewriteCost;                     // how long it took
    bool mfChanged;                          // something ended since
    bool mfMenuEnded;                        // a menu ended since: show it once the cost allows
    uint32 mLost;                            // testcases, elements or names that could not be kept
    bool mfFailed;                           // a write failed, said on standard error
    bool mfWritten;                          // the complete report is in the file
    bool mfHeard;                            // an event came: the output takes part in a run
};

// ---------------------------------------------------------------- functions

// Makes the name that ends aCase (from aStart) distinct among aSuite's
// testcases: a name seen before, or one a suffix already made, gets the
// next free " (n)". Returns false when memory was short to remember it.
QZ_JUNITDOCUMENT_API bool qzJUnit_DistinctName(qzJUnitSuite* aSuite, qzXmlText* aCase, size_t aStart);

// The report cannot be written whole: said once on standard error, and
// the run's exit value is not 0.
QZ_JUNITDOCUMENT_API void qzJUnit_NoteNotWritten(qzJUnitState* aState, const char* aReason);

// Returns why the spool refused bytes.
QZ_JUNITDOCUMENT_API const char* qzJUnit_SpoolError(const qzJUnitState* aState);

// Returns where the next byte of the spool goes.
QZ_JUNITDOCUMENT_API uint64 qzJUnit_SpoolEnd(const qzJUnitState* aState);

// Returns a new file (released with delete), or null without memory.
QZ_JUNITDOCUMENT_API qzFile* qzJUnit_NewFile();

// Returns true when *anArray (a pointer to *aSize elements of anElement
// bytes, aCount in use) has room for one more, doubled as needed; the
// elements it gains are zero-filled.
QZ_JUNITDOCUMENT_API bool qzJUnit_Reserve(void** anArray, uint32* aSize, uint32 aCount, size_t anElement);

// Where an element is written: the report's file, a text, or, with both
// null, the spool of mState. Writing to a file or the spool file allocates
// nothing.
struct qzJUnitSink
{
    qzJUnitState* mState; // borrowed: whose spool, when mFile and mText are null
    qzFile* mFile;        // borrowed: the report (a failed write is kept by the file), or null
    bool mfWhole;         // false once the spool refused a write
    qzXmlText* mText;     // borrowed: appended to (a failed append is kept by the text), or null
};

QZ_JUNITDOCUMENT_API void qzJUnit_SinkPut(qzJUnitSink* aSink, const char* aData, size_t aLength);
QZ_JUNITDOCUMENT_API void qzJUnit_SinkPutString(qzJUnitSink* aSink, const char* aString);
// Writes each of the strings from aString up to a null one.
QZ_JUNITDOCUMENT_API void qzJUnit_SinkPutStrings(qzJUnitSink* aSink, const char* aString, ...);

// Writes the opening tag of aSuite's testsuite element, with its counts now.
QZ_JUNITDOCUMENT_API void qzJUnit_PutSuiteOpen(qzJUnitSink* aTo, const qzJUnitState* aState, const qzJUnitSuite* aSuite);

// Writes what follows the ended testcases in a report not complete yet: the
// hider, the end of the open suite's element (afOpenSuite), each suite's
// testcase of what came outside any unit, the note of an incomplete report
// and the end of the document.
QZ_JUNITDOCUMENT_API void qzJUnit_PutTail(qzJUnitSink* aTo, qzJUnitState* aState, bool afOpenSuite);

// Writes the system-out and system-err elements of aStreams (of a testcase
// with afCase, else of a suite) that hold or left out anything.
QZ_JUNITDOCUMENT_API void qzJUnit_PutStreams(qzJUnitSink* aSink, const qzJUnitStream* aStreams, bool afCase);
// Writes the children of a testcase after its opening tag, and its end:
// anError (the crash's error element; null: none), the elements of
// aFailures and the count of those not listed, aStreams (null: none).
QZ_JUNITDOCUMENT_API void qzJUnit_PutCaseBody(qzJUnitSink* aSink, const qzXmlText* anError,
    const qzJUnitFailures* aFailures, const qzJUnitStream* aStreams);

// Returns true when the bytes from aStart to the spool's end are aSuite's
// next testcase; false, with those bytes outside every extent, when the
// spool refused some of them (afWhole false).
QZ_JUNITDOCUMENT_API bool qzJUnit_SpoolCommit(qzJUnitState* aState, qzJUnitSuite* aSuite, uint64 aStart, bool afWhole);

// Returns null after putting a whole document in place: beside the report,
// synced, then renamed onto it (in place at the end for a file that is not
// a regular one); otherwise why not, with the report as it was. The first
// document (afFinal false) begins the journal, which then keeps the report
// up to date where it lies. Allocates nothing.
QZ_JUNITDOCUMENT_API const char* qzJUnit_PutInPlace(qzJUnitState* aState, bool afFinal);

// Shows what ended in the report when the time has come: a menu ended, or
// a second passed since it was last shown; and never before nine times the
// last update's own time has passed since it. Meanwhile ended testcases go
// to the file hidden once enough of them wait in memory.
QZ_JUNITDOCUMENT_API void qzJUnit_MaybeRewrite(qzJUnitState* aState, uint64 aNow);

#endif
