// qzTestUnitJUnitOutput.cpp - the JUnit XML report. Each open unit has a
// frame that gathers its failures and messages; a unit's testcase goes to a
// nameless spool file beside the report when it ends, and the report is
// rewritten whole from the spool (beside it, then renamed onto it) at each
// menu's end, about once a second in between, and at the end of the run.
// The last write makes no allocation: it may run in a fatal-signal handler.
#include <qzenTest/qzTestUnitJUnitOutput.h>
#include "qzXmlText.h"

#include <qz/qzClock.h>
#include <qz/qzFile.h>
#include <qz/qzHost.h>
#include <qz/qzTools.h>

#include <new>
#include <string.h>

// Report texts, byte for byte.
static const char kqzJUnitHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
static const char kqzJUnitSuitesOpen[] = "<testsuites name=\"";
static const char kqzJUnitSuitesClose[] = "</testsuites>\n";
static const char kqzJUnitSuiteOpen[] = "  <testsuite name=\"";
static const char kqzJUnitSuiteClose[] = "  </testsuite>\n";
static const char kqzJUnitCaseOpen[] = "    <testcase name=\"";
static const char kqzJUnitCaseClose[] = "    </testcase>\n";
static const char kqzJUnitTests[] = "\" tests=\"";
static const char kqzJUnitFailures[] = "\" failures=\"";
static const char kqzJUnitErrors[] = "\" errors=\"";
static const char kqzJUnitSkipped[] = "\" skipped=\"";
static const char kqzJUnitAssertions[] = "\" assertions=\"";
static const char kqzJUnitTime[] = "\" time=\"";
static const char kqzJUnitTimestamp[] = "\" timestamp=\"";
static const char kqzJUnitHostname[] = "\" hostname=\"";
static const char kqzJUnitClassname[] = "\" classname=\"";
static const char kqzJUnitFile[] = "\" file=\"";
static const char kqzJUnitTagEnd[] = "\">\n";
static const char kqzJUnitEmptyTagEnd[] = "\"/>\n";
static const char kqzJUnitFailureOpen[] = "      <failure message=\"";
static const char kqzJUnitFailureType[] = "\" type=\"failure\">";
static const char kqzJUnitFailureClose[] = "</failure>\n";
static const char kqzJUnitErrorOpen[] = "      <error message=\"";
static const char kqzJUnitErrorType[] = "\" type=\"";
static const char kqzJUnitErrorClose[] = "</error>\n";
static const char kqzJUnitAttributeEnd[] = "\">";
static const char kqzJUnitSkippedOpen[] = "      <skipped message=\"";
static const char kqzJUnitCaseOutOpen[] = "      <system-out>";
static const char kqzJUnitCaseErrOpen[] = "      <system-err>";
static const char kqzJUnitSuiteOutOpen[] = "    <system-out>";
static const char kqzJUnitSuiteErrOpen[] = "    <system-err>";
static const char kqzJUnitOutClose[] = "</system-out>\n";
static const char kqzJUnitErrClose[] = "</system-err>\n";
// The strict form's place for the checks of a suite.
static const char kqzJUnitPropertiesOpen[] = "    <properties>\n      <property name=\"assertions\" value=\"";
static const char kqzJUnitPropertiesClose[] = "\"/>\n    </properties>\n";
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
static const char kqzJUnitNotEndedAt[] = "the run has not ended: this report was written at ";
static const char kqzJUnitNotEndedHolds[] = " UTC and holds the ";
static const char kqzJUnitNotEndedCases[] = " testcases that had ended by then";
static const char kqzJUnitIncompleteType[] = "report incomplete";
static const char kqzJUnitIncompleteHead[] = "the report is incomplete: ";
static const char kqzJUnitIncompleteTail[] = " testcases, failures or names could not be kept for want of "
                                             "memory or disk; the console shows every result";
static const char kqzJUnitZeroSeconds[] = "0.000000";
// What ReportNotWritten names.
static const char kqzJUnitKind[] = "JUnit";
static const char kqzJUnitOutOfMemory[] = "out of memory (the report says it is incomplete)";
static const char kqzJUnitNoFileName[] = "out of memory or no file name";
// The files beside the report: the document being written, then renamed
// onto it; the spool, removed as soon as it is made.
static const char kqzJUnitTempSuffix[] = ".tmp";
static const char kqzJUnitSpoolSuffix[] = ".spool-";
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

// The names a suite's testcases were written with, as 64-bit hashes of
// their escaped text (what a reader compares): open addressing, 0 free.
struct qzJUnitNames
{
    uint64* mKeys;   // owned (free): mSize slots, or null
    uint32* mValues; // owned (free): one value per slot, or null for a set
    uint32 mSize;    // slots, a power of two, or 0
    uint32 mCount;   // keys in use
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
    qzXmlText mLoose;                        // failure elements outside any unit
    uint32 mLooseFailures;                   // failures outside any unit, listed or not
    uint32 mLooseKept;                       // of them, elements in mLoose
    qzXmlText mLooseSkip;                    // the skipped element of the first skip outside any unit
    qzXmlText mOut;                          // information outside any testcase, escaped
    qzXmlText mErr;                          // messages of no failure outside any testcase, escaped
    uint64 mOutDropped;                      // bytes of information left out of mOut
    uint64 mErrDropped;                      // bytes of messages left out of mErr
    qzJUnitNames mSeen;                      // the names its units gave their testcases
    qzJUnitNames mRepeats;                   // of those seen twice, the next suffix to try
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
    uint32 mFailureCount;  // failures recorded, listed or not
    uint32 mKeptFailures;  // of them, elements in mResults
    qzXmlText mResults;    // its failure elements
    qzXmlText mOut;        // its information messages, escaped
    qzXmlText mErr;        // its messages of no failure, escaped
    uint64 mOutDropped;    // bytes of information left out of mOut
    uint64 mErrDropped;    // bytes of messages left out of mErr
};

struct qzJUnitState
{
    qzJUnitForm mForm;                       // which attributes are written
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
    qzFile* mSpool;                          // owned (delete): the ended testcases, nameless; or null
    qzXmlText mMemorySpool;                  // the ended testcases, when no spool file can be had
    qzJUnitSuite* mFirstSuite;               // owned: the suites
    qzJUnitSuite* mCurrentSuite;             // borrowed: the running menu's suite, or null
    uint64 mMenuStart;                       // when the running menu started
    qzJUnitFrame* mFrames;                   // owned (free): one per open unit, bottom first; kept for reuse
    uint32 mFrameCount;                      // frames in use
    uint32 mFrameSize;                       // frames allocated
    bool mfPending;                          // a failure's message may still come
    bool mfPendingLoose;                     // that failure came while no unit was open
    qzXmlText mPending;                      // that failure's text as the console shows it, raw
    qzXmlText mCase;                         // scratch: the opening tag of the testcase being made
    qzXmlText mCrashError;                   // the crash's error element, made in signal context
    uint32 mCases;                           // testcases in the spool
    uint64 mLastRewrite;                     // when the last document was in place, monotonic
    uint64 mRewriteCost;                     // how long it took
    bool mfChanged;                          // something ended since
    bool mfMenuEnded;                        // a menu ended since: rewrite once the cost allows
    uint32 mLost;                            // testcases, elements or names that could not be kept
    bool mfFailed;                           // a write failed, said on standard error
    bool mfWritten;                          // the complete report is in the file
    bool mfHeard;                            // an event came: the output takes part in a run
};

// ---------------------------------------------------------------- names

// FNV-1a over the bytes: the hash of a name is taken piece by piece.
static const uint64 kqzJUnitHashStart = 14695981039346656037ull;

static uint64 HashBytes(uint64 aHash, const char* aData, size_t aLength)
{
    for (size_t i = 0; i < aLength; ++i)
    {
        aHash ^= static_cast<unsigned char>(aData[i]);
        aHash *= 1099511628211ull;
    }
    return aHash;
}

// Returns the key of a finished hash: mixed, so that slots spread, never 0.
static uint64 HashKey(uint64 aHash)
{
    aHash ^= aHash >> 33;
    aHash *= 0xff51afd7ed558ccdull;
    aHash ^= aHash >> 33;
    aHash *= 0xc4ceb9fe1a85ec53ull;
    aHash ^= aHash >> 33;
    return aHash != 0 ? aHash : 1;
}

// Returns the slot that holds aKey, or the free one where it would go.
static uint32 NameSlot(const qzJUnitNames* aNames, uint64 aKey)
{
    uint32 theMask = aNames->mSize - 1;
    uint32 theSlot = static_cast<uint32>(aKey) & theMask;
    while (aNames->mKeys[theSlot] != 0 && aNames->mKeys[theSlot] != aKey)
        theSlot = (theSlot + 1) & theMask;
    return theSlot;
}

// Returns true when aKey is there, with its value in aValue when asked.
static bool NamesHave(const qzJUnitNames* aNames, uint64 aKey, uint32* aValue)
{
    if (aNames->mSize == 0)
        return false;
    uint32 theSlot = NameSlot(aNames, aKey);
    if (aNames->mKeys[theSlot] == 0)
        return false;
    if (aValue != NULL && aNames->mValues != NULL)
        *aValue = aNames->mValues[theSlot];
    return true;
}

// Returns true when aKey is there with aValue (a set with afValues false);
// false when memory is short.
static bool NamesPut(qzJUnitNames* aNames, uint64 aKey, uint32 aValue, bool afValues)
{
    // Grown at three quarters full.
    if (aNames->mSize == 0 || 4 * (static_cast<uint64>(aNames->mCount) + 1) > 3 * static_cast<uint64>(aNames->mSize))
    {
        uint32 theSize = aNames->mSize == 0 ? 16 : 2 * aNames->mSize;
        if (theSize < aNames->mSize || theSize > static_cast<size_t>(-1) / sizeof(uint64))
            return false; // beyond what the counts or size_t hold
        qzJUnitNames theGrown = {NULL, NULL, theSize, 0};
        theGrown.mKeys = static_cast<uint64*>(qzMallocZeroed(theSize * sizeof(uint64)));
        if (afValues)
            theGrown.mValues = static_cast<uint32*>(qzMallocZeroed(theSize * sizeof(uint32)));
        if (theGrown.mKeys == NULL || (afValues && theGrown.mValues == NULL))
        {
            qzSafeFree(theGrown.mKeys);
            qzSafeFree(theGrown.mValues);
            return false;
        }
        for (uint32 i = 0; i < aNames->mSize; ++i)
        {
            if (aNames->mKeys[i] == 0)
                continue;
            uint32 theSlot = NameSlot(&theGrown, aNames->mKeys[i]);
            theGrown.mKeys[theSlot] = aNames->mKeys[i];
            if (afValues)
                theGrown.mValues[theSlot] = aNames->mValues[i];
            ++theGrown.mCount;
        }
        qzSafeFree(aNames->mKeys);
        qzSafeFree(aNames->mValues);
        *aNames = theGrown;
    }
    uint32 theSlot = NameSlot(aNames, aKey);
    if (aNames->mKeys[theSlot] == 0)
    {
        aNames->mKeys[theSlot] = aKey;
        ++aNames->mCount;
    }
    if (afValues)
        aNames->mValues[theSlot] = aValue;
    return true;
}

static void FreeNames(qzJUnitNames* aNames)
{
    qzSafeFree(aNames->mKeys);
    qzSafeFree(aNames->mValues);
    aNames->mSize = 0;
    aNames->mCount = 0;
}

// Returns true when aName ends in a suffix of a repeated name, " (n)" with
// n from 2 and no leading zero: the length before it and n.
static bool SplitRepeat(const char* aName, size_t aLength, size_t* aBaseLength, uint32* aNumber)
{
    if (aLength < 4 || aName[aLength - 1] != ')')
        return false;
    size_t theDigits = aLength - 1;
    while (theDigits > 0 && aName[theDigits - 1] >= '0' && aName[theDigits - 1] <= '9')
        --theDigits;
    size_t theCount = aLength - 1 - theDigits;
    if (theCount == 0 || theCount > 9 || theDigits < 2 || aName[theDigits] == '0' || aName[theDigits - 1] != '(' ||
        aName[theDigits - 2] != ' ')
        return false;
    uint32 theNumber = 0;
    for (size_t i = theDigits; i < aLength - 1; ++i)
        theNumber = 10 * theNumber + static_cast<uint32>(aName[i] - '0');
    if (theNumber < 2)
        return false;
    *aBaseLength = theDigits - 2;
    *aNumber = theNumber;
    return true;
}

// Writes " (aNumber)" at aBuffer (kqzXmlText_NumberSize + 4 bytes); returns its length.
static size_t RepeatSuffix(char* aBuffer, uint32 aNumber)
{
    size_t theLength = strlen(kqzJUnitRepeatOpen);
    memcpy(aBuffer, kqzJUnitRepeatOpen, theLength);
    theLength += qzXmlText_FormatNumber(aBuffer + theLength, aNumber);
    aBuffer[theLength++] = kqzJUnitRepeatClose[0];
    return theLength;
}

// Makes the name that ends aCase (from aStart) distinct among aSuite's
// testcases: a name seen before, or one a suffix already made, gets the
// next free " (n)". Returns false when memory was short to remember it.
static bool DistinctName(qzJUnitSuite* aSuite, qzXmlText* aCase, size_t aStart)
{
    const char* theName = aCase->mData + aStart;
    size_t theLength = aCase->mLength - aStart;
    uint64 theHash = HashBytes(kqzJUnitHashStart, theName, theLength);
    uint64 theKey = HashKey(theHash);
    bool thefRepeat = NamesHave(&aSuite->mSeen, theKey, NULL);
    if (!thefRepeat)
    {
        if (!NamesPut(&aSuite->mSeen, theKey, 0, false))
            return false;
        // "rail (2)" given while "rail" ran twice already is taken: a suffix made it.
        size_t theBaseLength = 0;
        uint32 theNumber = 0, theNext = 2;
        if (SplitRepeat(theName, theLength, &theBaseLength, &theNumber))
        {
            NamesHave(&aSuite->mRepeats, HashKey(HashBytes(kqzJUnitHashStart, theName, theBaseLength)), &theNext);
            thefRepeat = theNumber < theNext;
        }
    }
    if (!thefRepeat)
        return true;
    uint32 theNext = 2;
    NamesHave(&aSuite->mRepeats, theKey, &theNext);
    char theSuffix[kqzXmlText_NumberSize + 4];
    size_t theSuffixLength = RepeatSuffix(theSuffix, theNext);
    // A suffix that some unit's own name already has is passed over.
    while (NamesHave(&aSuite->mSeen, HashKey(HashBytes(theHash, theSuffix, theSuffixLength)), NULL))
        theSuffixLength = RepeatSuffix(theSuffix, ++theNext);
    qzXmlText_Append(aCase, theSuffix, theSuffixLength);
    return NamesPut(&aSuite->mRepeats, theKey, theNext + 1, true);
}

// ---------------------------------------------------------------- suites

static void FreeSuite(qzJUnitSuite* aSuite)
{
    qzSafeFree(aSuite->mName);
    qzSafeFree(aSuite->mEscapedName);
    qzSafeFree(aSuite->mExtents);
    qzXmlText_Free(&aSuite->mLooseError);
    qzXmlText_Free(&aSuite->mLoose);
    qzXmlText_Free(&aSuite->mLooseSkip);
    qzXmlText_Free(&aSuite->mOut);
    qzXmlText_Free(&aSuite->mErr);
    FreeNames(&aSuite->mSeen);
    FreeNames(&aSuite->mRepeats);
    free(aSuite);
}

// Returns aText escaped as an attribute holds it (released with free), or
// null when memory is short.
static char* EscapedCopy(const char* aText)
{
    qzXmlText theText = {NULL, 0, 0, false};
    qzXmlText_PutEscapedString(&theText, aText, true);
    qzXmlText_Append(&theText, "", 1);
    if (!qzXmlText_Commit(&theText, 0))
    {
        qzXmlText_Free(&theText);
        return NULL;
    }
    return theText.mData;
}

// Returns the suite titled aName, made when the run has none yet; null when
// memory is short.
static qzJUnitSuite* FindSuite(qzJUnitState* aState, const char* aName)
{
    qzJUnitSuite** theLink = &aState->mFirstSuite;
    for (; *theLink != NULL; theLink = &(*theLink)->mNext)
        if (strcmp((*theLink)->mName, aName) == 0)
            return *theLink;
    qzJUnitSuite* theSuite = static_cast<qzJUnitSuite*>(qzMallocZeroed(sizeof(qzJUnitSuite)));
    if (theSuite == NULL)
        return NULL;
    theSuite->mName = qzStrdup(aName);
    theSuite->mEscapedName = EscapedCopy(aName);
    if (theSuite->mName == NULL || theSuite->mEscapedName == NULL)
    {
        FreeSuite(theSuite);
        return NULL;
    }
    qzClock_UTCTimestamp(theSuite->mTimestamp, sizeof theSuite->mTimestamp);
    *theLink = theSuite;
    aState->mfChanged = true;
    return theSuite;
}

// Returns the suite the units ending now belong to.
static qzJUnitSuite* CurrentSuite(qzJUnitState* aState)
{
    return aState->mCurrentSuite != NULL ? aState->mCurrentSuite : FindSuite(aState, kqzJUnit_NoMenuSuite);
}

// Returns the innermost frame, or null when no unit is open.
static qzJUnitFrame* TopFrame(qzJUnitState* aState)
{
    return aState->mFrameCount > 0 ? &aState->mFrames[aState->mFrameCount - 1] : NULL;
}

// The report cannot be written whole: said once on standard error, and
// the run's exit value is not 0.
static void NoteNotWritten(qzJUnitState* aState, const char* aReason)
{
    if (aState->mfFailed)
        return;
    aState->mfFailed = true;
    qzTestUnitOutput::ReportNotWritten(kqzJUnitKind, aState->mShownPath, aReason);
}

// A testcase, element or name could not be kept: the report will say so.
static void Lose(qzJUnitState* aState, const char* aReason)
{
    ++aState->mLost;
    NoteNotWritten(aState, aReason);
}

// Returns why the spool refused bytes.
static const char* SpoolError(const qzJUnitState* aState)
{
    return aState->mSpool != NULL && aState->mSpool->HasFailed() ? aState->mSpool->ErrorText() : kqzJUnitOutOfMemory;
}

// Appends the escaped aText to aTo unless that holds kqzJUnit_MaxStreamBytes
// then; what is left out is counted in aDropped.
static void PutMessage(qzJUnitState* aState, qzXmlText* aTo, uint64* aDropped, const char* aText)
{
    size_t theLength = strlen(aText);
    size_t theMark = aTo->mLength;
    // Escaping never makes a text shorter.
    if (theLength <= kqzJUnit_MaxStreamBytes && theMark <= kqzJUnit_MaxStreamBytes - theLength)
    {
        qzXmlText_PutEscaped(aTo, aText, theLength, false);
        if (!qzXmlText_Commit(aTo, theMark))
            Lose(aState, kqzJUnitOutOfMemory);
        else if (aTo->mLength <= kqzJUnit_MaxStreamBytes)
            return;
        aTo->mLength = theMark;
    }
    *aDropped += theLength;
}

// Moves the escaped messages of aFrom to the end of aTo, whole or, beyond
// kqzJUnit_MaxStreamBytes, counted in aDropped; aFrom is empty afterwards.
static void MoveMessages(qzJUnitState* aState, qzXmlText* aTo, uint64* aDropped, qzXmlText* aFrom, uint64 aFromDropped)
{
    *aDropped += aFromDropped;
    if (aFrom->mLength > kqzJUnit_MaxStreamBytes || aTo->mLength > kqzJUnit_MaxStreamBytes - aFrom->mLength)
        *aDropped += aFrom->mLength;
    else
    {
        size_t theMark = aTo->mLength;
        qzXmlText_Append(aTo, aFrom->mData, aFrom->mLength);
        if (!qzXmlText_Commit(aTo, theMark))
            Lose(aState, kqzJUnitOutOfMemory);
    }
    aFrom->mLength = 0;
}

// ---------------------------------------------------------------- spool

// Returns where the next byte of the spool goes.
static uint64 SpoolEnd(const qzJUnitState* aState)
{
    return aState->mSpool != NULL ? aState->mSpool->Size() : aState->mMemorySpool.mLength;
}

// Returns true when aSuite has room for one more extent.
static bool ReserveExtent(qzJUnitSuite* aSuite)
{
    if (aSuite->mExtentCount < aSuite->mExtentSize)
        return true;
    uint32 theSize = aSuite->mExtentSize < 4 ? 4 : 2 * aSuite->mExtentSize;
    if (theSize < aSuite->mExtentSize || theSize > static_cast<size_t>(-1) / sizeof(qzJUnitExtent))
        return false;
    qzJUnitExtent* theExtents = static_cast<qzJUnitExtent*>(qzMalloc(theSize * sizeof(qzJUnitExtent)));
    if (theExtents == NULL)
        return false;
    if (aSuite->mExtentCount > 0)
        memcpy(theExtents, aSuite->mExtents, aSuite->mExtentCount * sizeof(qzJUnitExtent));
    qzSafeFree(aSuite->mExtents);
    aSuite->mExtents = theExtents;
    aSuite->mExtentSize = theSize;
    return true;
}

// Appends aLength bytes of aData to the spool; returns false when they were
// not all taken.
static bool SpoolPut(qzJUnitState* aState, const char* aData, size_t aLength)
{
    if (aLength == 0)
        return true;
    if (aState->mSpool != NULL)
        return aState->mSpool->Write(aData, aLength) == aLength;
    qzXmlText_Append(&aState->mMemorySpool, aData, aLength);
    return !aState->mMemorySpool.mfFailed;
}

static bool SpoolPutString(qzJUnitState* aState, const char* aString)
{
    return SpoolPut(aState, aString, strlen(aString));
}

static bool SpoolPutNumber(qzJUnitState* aState, uint64 aNumber)
{
    char theDigits[kqzXmlText_NumberSize];
    return SpoolPut(aState, theDigits, qzXmlText_FormatNumber(theDigits, aNumber));
}

// Returns true when the bytes from aStart to the spool's end are aSuite's
// next testcase; false, with those bytes outside every extent, when the
// spool refused some of them (afWhole false).
static bool SpoolCommit(qzJUnitState* aState, qzJUnitSuite* aSuite, uint64 aStart, bool afWhole)
{
    uint64 theEnd = SpoolEnd(aState);
    if (aState->mSpool == NULL && !qzXmlText_Commit(&aState->mMemorySpool, static_cast<size_t>(aStart)))
        afWhole = false;
    if (!afWhole)
        return false;
    qzJUnitExtent* theLast = aSuite->mExtentCount > 0 ? &aSuite->mExtents[aSuite->mExtentCount - 1] : NULL;
    if (theLast != NULL && theLast->mOffset + theLast->mLength == aStart)
        theLast->mLength += theEnd - aStart;
    else
    {
        qzJUnitExtent* theNew = &aSuite->mExtents[aSuite->mExtentCount++];
        theNew->mOffset = aStart;
        theNew->mLength = theEnd - aStart;
    }
    return true;
}

// ---------------------------------------------------------------- document

// Writes to one file; a failed write is kept by the file (HasFailed).
static void Put(qzFile* aTo, const char* aString)
{
    aTo->Write(aString, strlen(aString));
}

static void PutNumber(qzFile* aTo, uint64 aNumber)
{
    char theDigits[kqzXmlText_NumberSize];
    aTo->Write(theDigits, qzXmlText_FormatNumber(theDigits, aNumber));
}

static void PutSeconds(qzFile* aTo, uint64 aMicroseconds, int aDecimals)
{
    char theSeconds[kqzXmlText_NumberSize];
    aTo->Write(theSeconds, qzXmlText_FormatSeconds(theSeconds, aMicroseconds, aDecimals));
}

// Writes a system-out or system-err element of the escaped aText and the
// count of what it left out, when there is any.
static void PutStream(qzFile* aTo, const qzXmlText* aText, uint64 aDropped, const char* anOpen, const char* aClose)
{
    if (aText->mLength == 0 && aDropped == 0)
        return;
    Put(aTo, anOpen);
    aTo->Write(aText->mData, aText->mLength);
    if (aDropped > 0)
    {
        Put(aTo, kqzJUnitMoreBytesOpen);
        PutNumber(aTo, aDropped);
        Put(aTo, kqzJUnitMoreBytes);
    }
    Put(aTo, aClose);
}

// Writes the element that counts the failures a testcase does not list.
static void PutMoreFailures(qzFile* aTo, uint32 aCount)
{
    Put(aTo, kqzJUnitFailureOpen);
    PutNumber(aTo, aCount);
    Put(aTo, kqzJUnitMoreFailures);
    Put(aTo, kqzJUnitFailureType);
    PutNumber(aTo, aCount);
    Put(aTo, kqzJUnitMoreFailures);
    Put(aTo, kqzJUnitFailureClose);
}

// Writes the attributes that testsuites and testsuite share, from tests on;
// the strict form keeps those its schema knows.
static void PutCounts(const qzJUnitState* aState, qzFile* aTo, uint32 aTests, uint32 aFailures, uint32 anErrors,
    uint32 aSkipped, uint64 anAssertions, uint64 aTime, const char* aTimestamp, bool afSuite)
{
    bool thefStrict = aState->mForm == kqzJUnitForm_Strict;
    Put(aTo, kqzJUnitTests);
    PutNumber(aTo, aTests);
    Put(aTo, kqzJUnitFailures);
    PutNumber(aTo, aFailures);
    Put(aTo, kqzJUnitErrors);
    PutNumber(aTo, anErrors);
    if (!thefStrict || afSuite)
    {
        Put(aTo, kqzJUnitSkipped);
        PutNumber(aTo, aSkipped);
    }
    if (!thefStrict)
    {
        Put(aTo, kqzJUnitAssertions);
        PutNumber(aTo, anAssertions);
    }
    Put(aTo, kqzJUnitTime);
    PutSeconds(aTo, aTime, kqzJUnitSuiteDecimals);
    if (!thefStrict || afSuite)
    {
        Put(aTo, kqzJUnitTimestamp);
        Put(aTo, aTimestamp);
    }
    if (afSuite)
    {
        Put(aTo, kqzJUnitHostname);
        Put(aTo, aState->mEscapedHostName);
    }
    Put(aTo, kqzJUnitTagEnd);
    if (thefStrict && afSuite)
    {
        Put(aTo, kqzJUnitPropertiesOpen);
        PutNumber(aTo, anAssertions);
        Put(aTo, kqzJUnitPropertiesClose);
    }
}

// Writes the opening tag of a testcase that has no unit: no file, anAssertions
// checks; afEmpty: the whole element, which has no child.
static void PutBareCase(const qzJUnitState* aState, qzFile* aTo, const char* aName, const char* aClassname,
    uint64 anAssertions, bool afEmpty)
{
    Put(aTo, kqzJUnitCaseOpen);
    Put(aTo, aName);
    Put(aTo, kqzJUnitClassname);
    Put(aTo, aClassname);
    if (aState->mForm != kqzJUnitForm_Strict)
    {
        Put(aTo, kqzJUnitAssertions);
        PutNumber(aTo, anAssertions);
    }
    Put(aTo, kqzJUnitTime);
    Put(aTo, kqzJUnitZeroSeconds);
    Put(aTo, afEmpty ? kqzJUnitEmptyTagEnd : kqzJUnitTagEnd);
}

// Writes a testcase of the report's note on itself: an error of aType whose
// message is the texts of aBefore (ended by null), aNumber and anAfter.
static void PutNote(const qzJUnitState* aState, qzFile* aTo, const char* aCase, const char* aType,
    const char* const* aBefore, uint64 aNumber, const char* anAfter)
{
    PutBareCase(aState, aTo, aCase, kqzJUnit_RunSuite, 0, false);
    for (int i = 0; i < 2; ++i)
    {
        if (i == 0)
            Put(aTo, kqzJUnitErrorOpen);
        else
        {
            Put(aTo, kqzJUnitErrorType);
            Put(aTo, aType);
            Put(aTo, kqzJUnitAttributeEnd);
        }
        for (const char* const* theText = aBefore; *theText != NULL; ++theText)
            Put(aTo, *theText);
        PutNumber(aTo, aNumber);
        Put(aTo, anAfter);
    }
    Put(aTo, kqzJUnitErrorClose);
    Put(aTo, kqzJUnitCaseClose);
}

// Returns true when the testcase of what came outside any unit (checks,
// failures, a crash, a skip) is skipped: only without a failure or a crash.
static bool LooseSkipped(const qzJUnitSuite* aSuite)
{
    return aSuite->mLooseSkip.mLength > 0 && aSuite->mLooseFailures == 0 && aSuite->mLooseError.mLength == 0;
}

// Returns true when aSuite has a testcase of what came outside any unit.
static bool HasLooseCase(const qzJUnitSuite* aSuite)
{
    return aSuite->mLooseFailures > 0 || aSuite->mLooseError.mLength > 0 || aSuite->mLooseChecks > 0 ||
        aSuite->mLooseSkip.mLength > 0;
}

// The counts of a suite's testsuite element, its (no unit) testcase included.
struct qzJUnitCounts
{
    uint32 mTests;
    uint32 mFailures;
    uint32 mErrors;
    uint32 mSkipped;
    uint64 mAssertions;
};

static qzJUnitCounts SuiteCounts(const qzJUnitSuite* aSuite)
{
    bool thefLoose = HasLooseCase(aSuite);
    bool thefLooseError = aSuite->mLooseError.mLength > 0;
    qzJUnitCounts theCounts;
    theCounts.mTests = aSuite->mTests + (thefLoose ? 1 : 0);
    // A crash outside any unit makes that testcase an error, and not a failure too.
    theCounts.mFailures = aSuite->mFailures + (aSuite->mLooseFailures > 0 && !thefLooseError ? 1 : 0);
    theCounts.mErrors = aSuite->mErrors + (thefLooseError ? 1 : 0);
    theCounts.mSkipped = aSuite->mSkipped + (LooseSkipped(aSuite) ? 1 : 0);
    theCounts.mAssertions = aSuite->mAssertions + aSuite->mLooseChecks;
    return theCounts;
}

// Writes a whole document of what has ended: afFinal the complete report,
// else with the testcase that says the run has not ended. Returns false
// when the spool could not be read. Allocates nothing.
static bool PutDocument(qzJUnitState* aState, qzFile* aTo, bool afFinal)
{
    uint32 theNotes = (afFinal ? 0 : 1) + (aState->mLost > 0 ? 1 : 0);
    qzJUnitCounts theTotal = {theNotes, 0, theNotes, 0, 0};
    uint64 theTime = 0;
    for (const qzJUnitSuite* theSuite = aState->mFirstSuite; theSuite != NULL; theSuite = theSuite->mNext)
    {
        qzJUnitCounts theCounts = SuiteCounts(theSuite);
        theTotal.mTests += theCounts.mTests;
        theTotal.mFailures += theCounts.mFailures;
        theTotal.mErrors += theCounts.mErrors;
        theTotal.mSkipped += theCounts.mSkipped;
        theTotal.mAssertions += theCounts.mAssertions;
        theTime += theSuite->mTime;
    }
    uint64 theRunTime = qzClock_MonotonicMicroseconds() - aState->mStart;

    Put(aTo, kqzJUnitHead);
    Put(aTo, kqzJUnitSuitesOpen);
    Put(aTo, aState->mEscapedRunName);
    PutCounts(aState, aTo, theTotal.mTests, theTotal.mFailures, theTotal.mErrors, theTotal.mSkipped,
        theTotal.mAssertions, theRunTime > theTime ? theRunTime : theTime, aState->mTimestamp, false);

    bool thefRead = true;
    for (const qzJUnitSuite* theSuite = aState->mFirstSuite; theSuite != NULL; theSuite = theSuite->mNext)
    {
        qzJUnitCounts theCounts = SuiteCounts(theSuite);
        Put(aTo, kqzJUnitSuiteOpen);
        Put(aTo, theSuite->mEscapedName);
        PutCounts(aState, aTo, theCounts.mTests, theCounts.mFailures, theCounts.mErrors, theCounts.mSkipped,
            theCounts.mAssertions, theSuite->mTime, theSuite->mTimestamp, true);
        for (uint32 i = 0; i < theSuite->mExtentCount; ++i)
        {
            const qzJUnitExtent* theExtent = &theSuite->mExtents[i];
            if (aState->mSpool != NULL)
                thefRead = aTo->CopyFrom(aState->mSpool, theExtent->mOffset, theExtent->mLength) && thefRead;
            else
                aTo->Write(aState->mMemorySpool.mData + theExtent->mOffset, static_cast<size_t>(theExtent->mLength));
        }
        if (HasLooseCase(theSuite))
        {
            // Its skip, made when it came, goes first; a failure or a crash wins over it.
            bool thefSkipped = LooseSkipped(theSuite);
            bool thefEmpty = !thefSkipped && theSuite->mLooseFailures == 0 && theSuite->mLooseError.mLength == 0;
            PutBareCase(aState, aTo, kqzJUnit_NoUnitCase, theSuite->mEscapedName, theSuite->mLooseChecks, thefEmpty);
            if (thefSkipped)
                aTo->Write(theSuite->mLooseSkip.mData, theSuite->mLooseSkip.mLength);
            aTo->Write(theSuite->mLooseError.mData, theSuite->mLooseError.mLength);
            aTo->Write(theSuite->mLoose.mData, theSuite->mLoose.mLength);
            if (theSuite->mLooseFailures > theSuite->mLooseKept)
                PutMoreFailures(aTo, theSuite->mLooseFailures - theSuite->mLooseKept);
            if (!thefEmpty)
                Put(aTo, kqzJUnitCaseClose);
        }
        PutStream(aTo, &theSuite->mOut, theSuite->mOutDropped, kqzJUnitSuiteOutOpen, kqzJUnitOutClose);
        PutStream(aTo, &theSuite->mErr, theSuite->mErrDropped, kqzJUnitSuiteErrOpen, kqzJUnitErrClose);
        Put(aTo, kqzJUnitSuiteClose);
    }

    if (theNotes > 0)
    {
        Put(aTo, kqzJUnitSuiteOpen);
        Put(aTo, kqzJUnit_RunSuite);
        PutCounts(aState, aTo, theNotes, 0, theNotes, 0, 0, 0, aState->mTimestamp, true);
        if (!afFinal)
        {
            char theNow[kqzClock_TimestampSize];
            qzClock_UTCTimestamp(theNow, sizeof theNow);
            const char* const theBefore[] = {kqzJUnitNotEndedAt, theNow, kqzJUnitNotEndedHolds, NULL};
            PutNote(aState, aTo, kqzJUnit_NotEndedCase, kqzJUnitNotEndedType, theBefore, aState->mCases,
                kqzJUnitNotEndedCases);
        }
        if (aState->mLost > 0)
        {
            const char* const theBefore[] = {kqzJUnitIncompleteHead, NULL};
            PutNote(aState, aTo, kqzJUnit_IncompleteCase, kqzJUnitIncompleteType, theBefore, aState->mLost,
                kqzJUnitIncompleteTail);
        }
        Put(aTo, kqzJUnitSuiteClose);
    }
    Put(aTo, kqzJUnitSuitesClose);
    return thefRead;
}

// Returns null after putting a whole document in place: beside the report,
// synced, then renamed onto it (in place at the end for a file that is not
// a regular one); otherwise why not, with the report as it was. Allocates
// nothing.
static const char* PutInPlace(qzJUnitState* aState, bool afFinal)
{
    qzFile* theFile = aState->mReport;
    if (aState->mfInPlace)
    {
        if (!afFinal)
            return NULL;
        bool thefRead = PutDocument(aState, theFile, true);
        if (theFile->Flush() && !theFile->HasFailed())
            return thefRead ? NULL : SpoolError(aState);
        return theFile->ErrorText();
    }
    // A file of that name (a stale one, or one planted there) is never
    // written through: the new one is created afresh.
    qzFile_Remove(aState->mTempPath);
    if (!theFile->Open(aState->mTempPath, qzFileOpenMode_Write | qzFileOpenMode_Create | qzFileOpenMode_Exclusive))
        return theFile->ErrorText();
    bool thefRead = PutDocument(aState, theFile, afFinal);
    bool thefWritten = theFile->Sync();
    thefWritten = theFile->Close() && thefWritten;
    const char* theReason = !thefWritten ? theFile->ErrorText() : !thefRead ? SpoolError(aState) : NULL;
    int theRenamed = theReason == NULL ? qzFile_Rename(aState->mTempPath, aState->mPath) : 0;
    if (theRenamed != 0)
        theReason = qzFile_ErrorText(theRenamed);
    if (theReason != NULL)
        qzFile_Remove(aState->mTempPath);
    return theReason;
}

// Returns true after writing a document (afFinal: the complete report);
// false, said on standard error, when it could not be put in place.
static bool WriteDocument(qzJUnitState* aState, bool afFinal)
{
    const char* theReason = PutInPlace(aState, afFinal);
    if (theReason == NULL)
        return true;
    NoteNotWritten(aState, theReason);
    return false;
}

// Rewrites the report when something ended and the time has come: a menu
// ended, or a second passed since the last rewrite; and never before nine
// times the last rewrite's own time has passed since it.
static void MaybeRewrite(qzJUnitState* aState, uint64 aNow)
{
    if (!aState->mfChanged || aState->mfWritten || aState->mfInPlace)
        return;
    uint64 theSince = aNow - aState->mLastRewrite;
    if (!aState->mfMenuEnded && theSince < kqzJUnit_RewriteMicroseconds)
        return;
    if (theSince < kqzJUnit_RewriteCostFactor * aState->mRewriteCost)
        return;
    aState->mfChanged = false;
    aState->mfMenuEnded = false;
    WriteDocument(aState, false);
    aState->mLastRewrite = qzClock_MonotonicMicroseconds();
    aState->mRewriteCost = aState->mLastRewrite - aNow;
}

// ---------------------------------------------------------------- output

// Returns aPath followed by aSuffix (released with free), or null.
static char* Joined(const char* aPath, const char* aSuffix)
{
    size_t theLength = strlen(aPath), theSuffix = strlen(aSuffix);
    char* theJoined = static_cast<char*>(qzMalloc(theLength + theSuffix + 1));
    if (theJoined != NULL)
    {
        memcpy(theJoined, aPath, theLength);
        memcpy(theJoined + theLength, aSuffix, theSuffix + 1);
    }
    return theJoined;
}

// Decides where the report goes: a regular file, or none yet, is replaced
// by renames (through a symbolic link, the file it names); anything else
// (standard output, a pipe, a device, a link to nothing) is written where
// it is, once. Returns false when memory is short.
static bool PlaceReport(qzJUnitState* aState, const char* aPath)
{
    aState->mShownPath = qzStrdup(aPath);
    if (aState->mShownPath == NULL)
        return false;
    qzFileInfo theInfo;
    if (!qzFile_Describe(aPath, &theInfo))
        theInfo.mfExists = theInfo.mfSymbolicLink = theInfo.mfRegular = theInfo.mfStandardStream = false;
    aState->mfInPlace = (theInfo.mfExists && (!theInfo.mfRegular || theInfo.mfStandardStream)) ||
        (!theInfo.mfExists && theInfo.mfSymbolicLink);
    aState->mPath = !aState->mfInPlace && theInfo.mfSymbolicLink ? qzFile_RealPath(aPath) : NULL;
    if (aState->mPath == NULL)
        aState->mPath = qzStrdup(aPath);
    if (aState->mPath == NULL)
        return false;
    if (aState->mfInPlace)
        return true;
    aState->mTempPath = Joined(aState->mPath, kqzJUnitTempSuffix);
    return aState->mTempPath != NULL;
}

// Opens the spool: beside the report, or in the temporary folder for one
// written in place; in memory when neither can be had.
static void OpenSpool(qzJUnitState* aState)
{
    aState->mSpool = new (std::nothrow) qzFile();
    if (aState->mSpool == NULL)
        return;
    char* thePrefix = aState->mfInPlace ? Joined(qzFile_TemporaryFolder(), kqzJUnitSpoolInTemporary)
                                        : Joined(aState->mPath, kqzJUnitSpoolSuffix);
    bool thefOpen = thePrefix != NULL && aState->mSpool->OpenNameless(thePrefix);
    qzSafeFree(thePrefix);
    if (!thefOpen)
        qzSafeDelete(aState->mSpool);
}

qzTestUnitJUnitOutput::qzTestUnitJUnitOutput(const char* aPath, const char* aRunName, qzJUnitForm aForm)
    : mState(NULL)
{
    qzJUnitState* theState = static_cast<qzJUnitState*>(qzMallocZeroed(sizeof(qzJUnitState)));
    if (theState == NULL)
        return;
    mState = theState;
    theState->mForm = aForm;
    theState->mStart = qzClock_MonotonicMicroseconds();
    qzClock_UTCTimestamp(theState->mTimestamp, sizeof theState->mTimestamp);
    char theHostName[kqzJUnitHostNameSize];
    qzHost_Name(theHostName, sizeof theHostName);
    theState->mEscapedRunName = EscapedCopy(Shown(aRunName));
    theState->mEscapedHostName = EscapedCopy(theHostName);
    theState->mReport = new (std::nothrow) qzFile();
    // Nothing is ever written unless the report is put in place now.
    theState->mfWritten = true;
    theState->mOpenError = kqzJUnitNoFileName;
    if (aPath == NULL || aPath[0] == '\0' || theState->mEscapedRunName == NULL ||
        theState->mEscapedHostName == NULL || theState->mReport == NULL || !PlaceReport(theState, aPath) ||
        !qzXmlText_Reserve(&theState->mCase, kqzJUnitCaseReserve) ||
        !qzXmlText_Reserve(&theState->mCrashError, kqzJUnitCrashReserve))
        return;
    if (theState->mfInPlace)
        theState->mOpenError = theState->mReport->Open(theState->mPath,
            qzFileOpenMode_Write | qzFileOpenMode_Append | qzFileOpenMode_Create) ? NULL : theState->mReport->ErrorText();
    else
    {
        theState->mOpenError = PutInPlace(theState, false);
        // No earlier run's report may stand for this one.
        if (theState->mOpenError != NULL)
            qzFile_Remove(theState->mPath);
    }
    if (theState->mOpenError != NULL)
        return;
    theState->mfWritten = false;
    theState->mLastRewrite = qzClock_MonotonicMicroseconds();
    OpenSpool(theState);
}

qzTestUnitJUnitOutput::~qzTestUnitJUnitOutput()
{
    if (mState == NULL)
        return;
    // One that never heard of a run (dropped before it) leaves its
    // provisional document, which reads as a failed run.
    if (mState->mfHeard)
        Write();
    while (mState->mFirstSuite != NULL)
    {
        qzJUnitSuite* theNext = mState->mFirstSuite->mNext;
        FreeSuite(mState->mFirstSuite);
        mState->mFirstSuite = theNext;
    }
    for (uint32 i = 0; i < mState->mFrameSize; ++i)
    {
        qzXmlText_Free(&mState->mFrames[i].mResults);
        qzXmlText_Free(&mState->mFrames[i].mOut);
        qzXmlText_Free(&mState->mFrames[i].mErr);
    }
    qzSafeFree(mState->mFrames);
    qzXmlText_Free(&mState->mPending);
    qzXmlText_Free(&mState->mCase);
    qzXmlText_Free(&mState->mCrashError);
    qzXmlText_Free(&mState->mMemorySpool);
    qzSafeDelete(mState->mSpool);
    qzSafeDelete(mState->mReport);
    qzSafeFree(mState->mEscapedRunName);
    qzSafeFree(mState->mEscapedHostName);
    qzSafeFree(mState->mPath);
    qzSafeFree(mState->mShownPath);
    qzSafeFree(mState->mTempPath);
    qzSafeFree(mState);
}

bool qzTestUnitJUnitOutput::IsOpen() const
{
    return mState != NULL && mState->mOpenError == NULL;
}

const char* qzTestUnitJUnitOutput::ErrorText() const
{
    if (mState == NULL)
        return kqzJUnitNoFileName;
    return mState->mOpenError != NULL ? mState->mOpenError : "";
}

// An event came from the engine.
static inline void Heard(qzJUnitState* aState)
{
    if (aState != NULL)
        aState->mfHeard = true;
}

// Ends the running menu's time, if a menu runs.
static void EndMenu(qzJUnitState* aState)
{
    if (aState->mCurrentSuite == NULL)
        return;
    aState->mCurrentSuite->mTime += qzClock_MonotonicMicroseconds() - aState->mMenuStart;
    aState->mCurrentSuite = NULL;
    aState->mfChanged = true;
}

// Turns a failure whose message has been fully received into its element,
// or counts it among those a testcase does not list.
static void FlushPending(qzJUnitState* aState)
{
    if (aState == NULL || !aState->mfPending)
        return;
    aState->mfPending = false;
    qzJUnitFrame* theFrame = aState->mfPendingLoose ? NULL : TopFrame(aState);
    qzJUnitSuite* theSuite = theFrame == NULL ? CurrentSuite(aState) : NULL;
    if (theFrame == NULL && theSuite == NULL)
    {
        Lose(aState, kqzJUnitOutOfMemory);
        return;
    }
    qzXmlText* theTo = theFrame != NULL ? &theFrame->mResults : &theSuite->mLoose;
    uint32* theCount = theFrame != NULL ? &theFrame->mFailureCount : &theSuite->mLooseFailures;
    uint32* theKept = theFrame != NULL ? &theFrame->mKeptFailures : &theSuite->mLooseKept;
    ++*theCount;
    aState->mfChanged = aState->mfChanged || theFrame == NULL;
    if (*theKept > 0 && (*theKept >= kqzJUnit_MaxFailures || theTo->mLength >= kqzJUnit_MaxFailureBytes))
        return; // counted, not listed
    const qzXmlText* thePending = &aState->mPending;
    // The message attribute is the console's line without its line end.
    size_t theMessageLength = thePending->mLength;
    if (theMessageLength > 0 && thePending->mData[theMessageLength - 1] == '\n')
        --theMessageLength;
    size_t theMark = theTo->mLength;
    qzXmlText_Put(theTo, kqzJUnitFailureOpen);
    qzXmlText_PutEscaped(theTo, thePending->mData, theMessageLength, true);
    qzXmlText_Put(theTo, kqzJUnitFailureType);
    qzXmlText_PutEscaped(theTo, thePending->mData, thePending->mLength, false);
    qzXmlText_Put(theTo, kqzJUnitFailureClose);
    if (qzXmlText_Commit(theTo, theMark))
        ++*theKept;
    else
        Lose(aState, kqzJUnitOutOfMemory);
}

void qzTestUnitJUnitOutput::UnitOpen(const qzTestUnitRecord* aUnit)
{
    Heard(mState);
    FlushPending(mState);
    if (mState == NULL || aUnit == NULL)
        return;
    if (mState->mFrameCount == mState->mFrameSize)
    {
        uint32 theSize = mState->mFrameSize < 8 ? 8 : 2 * mState->mFrameSize;
        qzJUnitFrame* theFrames = static_cast<qzJUnitFrame*>(qzMallocZeroed(theSize * sizeof(qzJUnitFrame)));
        if (theFrames == NULL)
        {
            Lose(mState, kqzJUnitOutOfMemory);
            return; // the unit has no testcase; its events go to the enclosing one
        }
        if (mState->mFrameSize > 0)
            memcpy(theFrames, mState->mFrames, mState->mFrameSize * sizeof(qzJUnitFrame));
        qzSafeFree(mState->mFrames);
        mState->mFrames = theFrames;
        mState->mFrameSize = theSize;
    }
    qzJUnitFrame* theFrame = &mState->mFrames[mState->mFrameCount++];
    theFrame->mSequence = aUnit->mSequence;
    theFrame->mName = aUnit->mUnitName;
    theFrame->mStart = qzClock_MonotonicMicroseconds();
    theFrame->mChildTime = 0;
    theFrame->mfHasChildren = false;
    theFrame->mfCrashed = false;
    theFrame->mFailureCount = 0;
    theFrame->mKeptFailures = 0;
    theFrame->mResults.mLength = 0;
    theFrame->mOut.mLength = 0;
    theFrame->mErr.mLength = 0;
    theFrame->mOutDropped = 0;
    theFrame->mErrDropped = 0;
    MaybeRewrite(mState, theFrame->mStart);
}

void qzTestUnitJUnitOutput::MenuStart(const char* aTitle)
{
    Heard(mState);
    if (mState == NULL)
        return;
    FlushPending(mState);
    EndMenu(mState);
    mState->mCurrentSuite = FindSuite(mState, Shown(aTitle));
    if (mState->mCurrentSuite != NULL)
        mState->mCurrentSuite->mfTimed = true;
    else
        Lose(mState, kqzJUnitOutOfMemory);
    mState->mMenuStart = qzClock_MonotonicMicroseconds();
    MaybeRewrite(mState, mState->mMenuStart);
}

void qzTestUnitJUnitOutput::MenuEnd(const char*)
{
    Heard(mState);
    if (mState == NULL)
        return;
    FlushPending(mState);
    EndMenu(mState);
    mState->mfMenuEnded = true;
    MaybeRewrite(mState, qzClock_MonotonicMicroseconds());
}

bool qzTestUnitJUnitOutput::Write()
{
    if (mState == NULL || mState->mfWritten || !IsOpen())
        return false;
    FlushPending(mState);
    EndMenu(mState);
    mState->mfWritten = true;
    bool thefWritten = WriteDocument(mState, true);
    return thefWritten && mState->mLost == 0;
}

void qzTestUnitJUnitOutput::Start()
{
    Heard(mState);
}

void qzTestUnitJUnitOutput::Summary(uint32, uint32)
{
    Heard(mState);
}

void qzTestUnitJUnitOutput::UnitSummary(qzTestUnitManager::qzTestResult*)
{
    Heard(mState);
}

void qzTestUnitJUnitOutput::End()
{
    Heard(mState);
    Write();
}

void qzTestUnitJUnitOutput::UnitStart(const char*, const char*)
{
    Heard(mState);
    FlushPending(mState);
}

void qzTestUnitJUnitOutput::UnitEnd(const char*, uint32, uint32)
{
    Heard(mState);
    FlushPending(mState);
}

// Appends the skipped element of aReason (null: none given).
static void PutSkipped(qzXmlText* aText, const char* aReason)
{
    qzXmlText_Put(aText, kqzJUnitSkippedOpen);
    qzXmlText_PutEscapedString(aText, aReason != NULL ? aReason : "", true);
    qzXmlText_Put(aText, kqzJUnitEmptyTagEnd);
}

// Appends the names of the units of frames 0 to aCount - 1, joined.
static void PutUnitPath(qzXmlText* aText, const qzJUnitState* aState, uint32 aCount, bool afAttribute)
{
    for (uint32 i = 0; i < aCount; ++i)
    {
        if (i > 0)
            qzXmlText_Put(aText, kqzJUnit_NameSeparator);
        qzXmlText_PutEscapedString(aText, qzTestUnitOutput::Shown(aState->mFrames[i].mName), afAttribute);
    }
}

// Puts the testcase of the unit of aFrame (index anIndex) into the spool
// under aSuite: its opening tag made in the scratch text, its elements
// taken from the frame. Returns true when the whole testcase is kept.
static bool SpoolCase(qzJUnitState* aState, qzJUnitSuite* aSuite, const qzJUnitFrame* aFrame, uint32 anIndex,
    const qzTestUnitRecord* aUnit, uint64 anOwnTime, bool afSkipped)
{
    bool thefStrict = aState->mForm == kqzJUnitForm_Strict;
    qzXmlText* theCase = &aState->mCase;
    theCase->mLength = 0;
    qzXmlText_Put(theCase, kqzJUnitCaseOpen);
    size_t theNameStart = theCase->mLength;
    PutUnitPath(theCase, aState, anIndex + 1, true);
    if (!theCase->mfFailed && !DistinctName(aSuite, theCase, theNameStart))
        Lose(aState, kqzJUnitOutOfMemory); // kept, but a later one may share its name
    qzXmlText_Put(theCase, kqzJUnitClassname);
    qzXmlText_Put(theCase, aSuite->mEscapedName);
    if (!thefStrict)
    {
        qzXmlText_Put(theCase, kqzJUnitFile);
        qzXmlText_PutEscapedString(theCase, qzTestUnitOutput::Shown(aUnit->mFileName), true);
        qzXmlText_Put(theCase, kqzJUnitAssertions);
        qzXmlText_PutNumber(theCase, aUnit->mOwnTestCount);
    }
    qzXmlText_Put(theCase, kqzJUnitTime);
    qzXmlText_PutSeconds(theCase, anOwnTime, kqzJUnitCaseDecimals);
    bool thefMore = aFrame->mFailureCount > aFrame->mKeptFailures;
    bool thefEmpty = !afSkipped && !aFrame->mfCrashed && aFrame->mResults.mLength == 0 && !thefMore &&
        aFrame->mOut.mLength == 0 && aFrame->mErr.mLength == 0 && aFrame->mOutDropped == 0 && aFrame->mErrDropped == 0;
    qzXmlText_Put(theCase, thefEmpty ? kqzJUnitEmptyTagEnd : kqzJUnitTagEnd);
    // The skip is the first child, before any other.
    if (afSkipped)
        PutSkipped(theCase, aUnit->mSkipReason);
    if (!qzXmlText_Commit(theCase, 0) || !ReserveExtent(aSuite))
        return false;

    uint64 theStart = SpoolEnd(aState);
    bool thefWhole = SpoolPut(aState, theCase->mData, theCase->mLength);
    if (!thefEmpty)
    {
        // The crash first, then the failures, as readers expect them.
        if (aFrame->mfCrashed)
            thefWhole = SpoolPut(aState, aState->mCrashError.mData, aState->mCrashError.mLength) && thefWhole;
        thefWhole = SpoolPut(aState, aFrame->mResults.mData, aFrame->mResults.mLength) && thefWhole;
        if (thefMore)
        {
            uint32 theMore = aFrame->mFailureCount - aFrame->mKeptFailures;
            thefWhole = SpoolPutString(aState, kqzJUnitFailureOpen) && SpoolPutNumber(aState, theMore) &&
                SpoolPutString(aState, kqzJUnitMoreFailures) && SpoolPutString(aState, kqzJUnitFailureType) &&
                SpoolPutNumber(aState, theMore) && SpoolPutString(aState, kqzJUnitMoreFailures) &&
                SpoolPutString(aState, kqzJUnitFailureClose) && thefWhole;
        }
        const qzXmlText* theStreams[2] = {&aFrame->mOut, &aFrame->mErr};
        const uint64 theDropped[2] = {aFrame->mOutDropped, aFrame->mErrDropped};
        const char* theOpen[2] = {kqzJUnitCaseOutOpen, kqzJUnitCaseErrOpen};
        const char* theClose[2] = {kqzJUnitOutClose, kqzJUnitErrClose};
        for (int i = 0; i < 2; ++i)
        {
            if (theStreams[i]->mLength == 0 && theDropped[i] == 0)
                continue;
            thefWhole = SpoolPutString(aState, theOpen[i]) &&
                SpoolPut(aState, theStreams[i]->mData, theStreams[i]->mLength) && thefWhole;
            if (theDropped[i] > 0)
                thefWhole = SpoolPutString(aState, kqzJUnitMoreBytesOpen) && SpoolPutNumber(aState, theDropped[i]) &&
                    SpoolPutString(aState, kqzJUnitMoreBytes) && thefWhole;
            thefWhole = SpoolPutString(aState, theClose[i]) && thefWhole;
        }
        thefWhole = SpoolPutString(aState, kqzJUnitCaseClose) && thefWhole;
    }
    return SpoolCommit(aState, aSuite, theStart, thefWhole);
}

void qzTestUnitJUnitOutput::UnitClose(const qzTestUnitRecord* aUnit)
{
    Heard(mState);
    FlushPending(mState);
    if (mState == NULL || aUnit == NULL)
        return;
    // Units close innermost first; one that ends out of order is found by
    // its identity, and one this output never saw open is left alone.
    uint32 theIndex = mState->mFrameCount;
    while (theIndex > 0 && mState->mFrames[theIndex - 1].mSequence != aUnit->mSequence)
        --theIndex;
    if (theIndex == 0)
        return;
    --theIndex;
    qzJUnitFrame* theFrame = &mState->mFrames[theIndex];
    uint64 theNow = qzClock_MonotonicMicroseconds();
    uint64 theRunTime = theNow - theFrame->mStart;
    uint64 theOwnTime = theRunTime > theFrame->mChildTime ? theRunTime - theFrame->mChildTime : 0;
    if (theIndex > 0)
    {
        mState->mFrames[theIndex - 1].mChildTime += theRunTime;
        mState->mFrames[theIndex - 1].mfHasChildren = true;
    }

    qzJUnitSuite* theSuite = CurrentSuite(mState);
    // Skipped only without a failure or a crash of its own: a failure wins.
    bool thefSkipped = aUnit->mfSkipped && theFrame->mFailureCount == 0 && !theFrame->mfCrashed;
    bool thefCase = aUnit->mOwnTestCount > 0 || aUnit->mOwnErrorCount > 0 || theFrame->mFailureCount > 0 ||
        theFrame->mfCrashed || !theFrame->mfHasChildren || thefSkipped;
    if (theSuite == NULL)
        Lose(mState, kqzJUnitOutOfMemory);
    else if (!thefCase)
    {
        // A unit that only holds others names them; its messages stay in the suite.
        MoveMessages(mState, &theSuite->mOut, &theSuite->mOutDropped, &theFrame->mOut, theFrame->mOutDropped);
        MoveMessages(mState, &theSuite->mErr, &theSuite->mErrDropped, &theFrame->mErr, theFrame->mErrDropped);
        mState->mfChanged = true;
    }
    else if (SpoolCase(mState, theSuite, theFrame, theIndex, aUnit, theOwnTime, thefSkipped))
    {
        ++mState->mCases;
        ++theSuite->mTests;
        // A crashed testcase is an error, and not a failure too.
        theSuite->mFailures += theFrame->mFailureCount > 0 && !theFrame->mfCrashed ? 1 : 0;
        theSuite->mErrors += theFrame->mfCrashed ? 1 : 0;
        theSuite->mSkipped += thefSkipped ? 1 : 0;
        theSuite->mAssertions += aUnit->mOwnTestCount;
        if (!theSuite->mfTimed)
            theSuite->mTime += theOwnTime;
        mState->mfChanged = true;
    }
    else
        Lose(mState, SpoolError(mState));

    // The frame goes to the end of the array, its texts kept for reuse.
    qzJUnitFrame theEnded = *theFrame;
    memmove(theFrame, theFrame + 1, (mState->mFrameCount - 1 - theIndex) * sizeof(qzJUnitFrame));
    mState->mFrames[mState->mFrameCount - 1] = theEnded;
    --mState->mFrameCount;
    MaybeRewrite(mState, theNow);
}

void qzTestUnitJUnitOutput::UnitSkip(const qzTestUnitRecord* aUnit, const char* aReason)
{
    Heard(mState);
    FlushPending(mState);
    // A unit's skip reaches its testcase through its record at UnitClose.
    qzJUnitSuite* theSuite = mState != NULL && aUnit == NULL ? CurrentSuite(mState) : NULL;
    if (theSuite == NULL || theSuite->mLooseSkip.mLength > 0)
        return;
    // Made now, so that the last write only copies it.
    PutSkipped(&theSuite->mLooseSkip, aReason);
    if (!qzXmlText_Commit(&theSuite->mLooseSkip, 0))
        Lose(mState, kqzJUnitOutOfMemory);
    mState->mfChanged = true;
}

void qzTestUnitJUnitOutput::CheckOutsideUnit()
{
    Heard(mState);
    qzJUnitSuite* theSuite = mState != NULL ? CurrentSuite(mState) : NULL;
    if (theSuite == NULL)
        return;
    ++theSuite->mLooseChecks;
    mState->mfChanged = true;
}

void qzTestUnitJUnitOutput::CountedBefore(uint32 aTestCount, uint32 anErrorCount)
{
    Heard(mState);
    FlushPending(mState);
    qzJUnitSuite* theSuite = mState != NULL ? CurrentSuite(mState) : NULL;
    if (theSuite == NULL)
        return;
    theSuite->mLooseChecks += aTestCount;
    mState->mfChanged = true;
    if (anErrorCount == 0)
        return;
    // One failure that says how many there were, outside any unit.
    qzXmlText* thePending = &mState->mPending;
    thePending->mLength = 0;
    qzXmlText_PutNumber(thePending, anErrorCount);
    qzXmlText_Put(thePending, kqzJUnitBefore);
    qzXmlText_Put(thePending, Suffix(anErrorCount));
    qzXmlText_Put(thePending, kqzJUnitBeforeEnd);
    if (!qzXmlText_Commit(thePending, 0))
        Lose(mState, kqzJUnitOutOfMemory);
    mState->mfPending = true;
    mState->mfPendingLoose = true;
    FlushPending(mState);
}

void qzTestUnitJUnitOutput::Error(const char* aFileName, int aLineNumber, const char* aTest)
{
    Heard(mState);
    FlushPending(mState);
    if (mState == NULL)
        return;
    qzXmlText* thePending = &mState->mPending;
    thePending->mLength = 0;
    qzXmlText_Put(thePending, Shown(aFileName));
    qzXmlText_Put(thePending, kqzJUnitErrorLineFile);
    if (aLineNumber < 0)
        qzXmlText_Put(thePending, "-");
    long long theLine = aLineNumber;
    qzXmlText_PutNumber(thePending, static_cast<uint64>(theLine < 0 ? -theLine : theLine));
    qzXmlText_Put(thePending, kqzJUnitErrorLineMiddle);
    qzXmlText_Put(thePending, Shown(aTest));
    qzXmlText_Put(thePending, kqzJUnitErrorLineEnd);
    // Without memory for its text the failure is still counted, as "".
    if (!qzXmlText_Commit(thePending, 0))
        Lose(mState, kqzJUnitOutOfMemory);
    mState->mfPending = true;
    mState->mfPendingLoose = mState->mFrameCount == 0;
}

void qzTestUnitJUnitOutput::ErrorMessage(const char* aStr)
{
    Heard(mState);
    if (mState == NULL)
        return;
    if (mState->mfPending)
    {
        size_t theMark = mState->mPending.mLength;
        qzXmlText_Put(&mState->mPending, Shown(aStr));
        if (!qzXmlText_Commit(&mState->mPending, theMark))
            Lose(mState, kqzJUnitOutOfMemory);
        return;
    }
    qzJUnitFrame* theFrame = TopFrame(mState);
    qzJUnitSuite* theSuite = theFrame == NULL ? CurrentSuite(mState) : NULL;
    if (theFrame != NULL)
        PutMessage(mState, &theFrame->mErr, &theFrame->mErrDropped, Shown(aStr));
    else if (theSuite != NULL)
    {
        PutMessage(mState, &theSuite->mErr, &theSuite->mErrDropped, Shown(aStr));
        mState->mfChanged = true;
    }
}

void qzTestUnitJUnitOutput::InfoMessage(const char* aStr)
{
    Heard(mState);
    FlushPending(mState);
    if (mState == NULL)
        return;
    qzJUnitFrame* theFrame = TopFrame(mState);
    qzJUnitSuite* theSuite = theFrame == NULL ? CurrentSuite(mState) : NULL;
    if (theFrame != NULL)
        PutMessage(mState, &theFrame->mOut, &theFrame->mOutDropped, Shown(aStr));
    else if (theSuite != NULL)
    {
        PutMessage(mState, &theSuite->mOut, &theSuite->mOutDropped, Shown(aStr));
        mState->mfChanged = true;
    }
}

// Appends the crash's message, escaped for an attribute or for text:
// reason in unit 'name' in file 'file', inside 'Outer / Middle'.
static void PutCrashMessage(qzXmlText* aTo, const qzJUnitState* aState, bool afInUnit, const char* aUnitName,
    const char* aFileName, const char* aReason, bool afAttribute)
{
    qzXmlText_PutEscapedString(aTo, qzTestUnitOutput::Shown(aReason), afAttribute);
    qzXmlText_Put(aTo, kqzJUnitCrashUnit);
    qzXmlText_PutEscapedString(aTo, qzTestUnitOutput::Shown(aUnitName), afAttribute);
    qzXmlText_Put(aTo, kqzJUnitCrashFile);
    qzXmlText_PutEscapedString(aTo, qzTestUnitOutput::Shown(aFileName), afAttribute);
    if (afInUnit && aState->mFrameCount > 1)
    {
        qzXmlText_Put(aTo, kqzJUnitCrashInside);
        PutUnitPath(aTo, aState, aState->mFrameCount - 1, afAttribute);
    }
    qzXmlText_Put(aTo, kqzJUnitQuote);
}

void qzTestUnitJUnitOutput::UnitCrash(const char* aUnitName, const char* aFileName, const char* aReason)
{
    Heard(mState);
    FlushPending(mState);
    if (mState == NULL)
        return;
    qzJUnitFrame* theFrame = TopFrame(mState);
    qzJUnitSuite* theSuite = theFrame == NULL ? CurrentSuite(mState) : NULL;
    // Made in room set aside up front: this runs in a fatal-signal handler.
    qzXmlText* theTo = theFrame != NULL ? &mState->mCrashError : theSuite != NULL ? &theSuite->mLooseError : NULL;
    if (theTo == NULL)
    {
        Lose(mState, kqzJUnitOutOfMemory);
        return;
    }
    theTo->mLength = 0;
    qzXmlText_Put(theTo, kqzJUnitErrorOpen);
    PutCrashMessage(theTo, mState, theFrame != NULL, aUnitName, aFileName, aReason, true);
    qzXmlText_Put(theTo, kqzJUnitErrorType);
    qzXmlText_PutEscapedString(theTo, Shown(aReason), true);
    qzXmlText_Put(theTo, kqzJUnitAttributeEnd);
    PutCrashMessage(theTo, mState, theFrame != NULL, aUnitName, aFileName, aReason, false);
    qzXmlText_Put(theTo, kqzJUnitErrorClose);
    if (!qzXmlText_Commit(theTo, 0))
    {
        Lose(mState, kqzJUnitOutOfMemory);
        return;
    }
    if (theFrame != NULL)
        theFrame->mfCrashed = true;
    mState->mfChanged = true;
}
