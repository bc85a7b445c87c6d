// qzJUnitDocument.cpp - the names a suite's testcases were given, the spool
// of ended testcases, and whole documents written from it beside the report,
// then renamed onto it. The writing allocates nothing: the last write may run
// in a fatal-signal handler.
#include "qzJUnitDocument.h"

#include "qzJUnitJournal.h"

#include <qzenTest/qzTestUnitJUnitOutput.h>

#include <qz/qzFile.h>
#include <qz/qzTools.h>

#include <new>
#include <stdarg.h>
#include <string.h>

// The report texts more than one source writes.
const char kqzJUnitSuiteClose[] = "  </testsuite>\n";
const char kqzJUnitSuitesClose[] = "</testsuites>\n";
const char kqzJUnitCaseClose[] = "    </testcase>\n";
const char kqzJUnitFailureOpen[] = "      <failure message=\"";
const char kqzJUnitFailureType[] = "\" type=\"failure\">";
const char kqzJUnitFailureClose[] = "</failure>\n";
const char kqzJUnitErrorOpen[] = "      <error message=\"";
const char kqzJUnitErrorType[] = "\" type=\"";
const char kqzJUnitErrorClose[] = "</error>\n";
const char kqzJUnitAttributeEnd[] = "\">";
const char kqzJUnitOutOfMemory[] = "out of memory (the report says it is incomplete)";

// ---------------------------------------------------------------- names

// FNV-1a over the bytes: the hash of a name is taken piece by piece.
static const uint64 kqzJUnitHashStart = 14695981039346656037ull;

// Returns the hash of aHash followed by aLength bytes of aData, and in
// aKey the key of that hash: mixed, so that slots spread, never 0.
static uint64 Hash(uint64 aHash, const char* aData, size_t aLength, uint64* aKey)
{
    for (size_t i = 0; i < aLength; ++i)
    {
        aHash ^= static_cast<unsigned char>(aData[i]);
        aHash *= 1099511628211ull;
    }
    uint64 theKey = aHash;
    theKey ^= theKey >> 33;
    theKey *= 0xff51afd7ed558ccdull;
    theKey ^= theKey >> 33;
    theKey *= 0xc4ceb9fe1a85ec53ull;
    theKey ^= theKey >> 33;
    *aKey = theKey != 0 ? theKey : 1;
    return aHash;
}

// Returns the slot that holds aKey, or the free one where it would go.
static qzJUnitName* NameSlot(const qzJUnitNames* aNames, uint64 aKey)
{
    uint32 theMask = aNames->mSize - 1;
    uint32 theSlot = static_cast<uint32>(aKey) & theMask;
    while (aNames->mSlots[theSlot].mKey != 0 && aNames->mSlots[theSlot].mKey != aKey)
        theSlot = (theSlot + 1) & theMask;
    return &aNames->mSlots[theSlot];
}

// Returns the slot of aKey, or null when it is not there.
static qzJUnitName* NamesFind(const qzJUnitNames* aNames, uint64 aKey)
{
    if (aNames->mSize == 0)
        return NULL;
    qzJUnitName* theName = NameSlot(aNames, aKey);
    return theName->mKey != 0 ? theName : NULL;
}

// Returns the next suffix to try for the name of aKey.
static uint32 NextSuffix(const qzJUnitNames* aNames, uint64 aKey)
{
    const qzJUnitName* theName = NamesFind(aNames, aKey);
    return theName != NULL && theName->mValue >= 2 ? theName->mValue : 2;
}

// Returns true when aKey is there with aValue; false when memory is short.
static bool NamesPut(qzJUnitNames* aNames, uint64 aKey, uint32 aValue)
{
    // Grown at three quarters full.
    if (aNames->mSize == 0 || 4 * (static_cast<uint64>(aNames->mCount) + 1) > 3 * static_cast<uint64>(aNames->mSize))
    {
        uint32 theSize = aNames->mSize == 0 ? 16 : 2 * aNames->mSize;
        if (theSize < aNames->mSize || theSize > static_cast<size_t>(-1) / sizeof(qzJUnitName))
            return false; // beyond what the counts or size_t hold
        qzJUnitNames theGrown = {static_cast<qzJUnitName*>(qzMallocZeroed(theSize * sizeof(qzJUnitName))), theSize,
            aNames->mCount};
        if (theGrown.mSlots == NULL)
            return false;
        for (uint32 i = 0; i < aNames->mSize; ++i)
            if (aNames->mSlots[i].mKey != 0)
                *NameSlot(&theGrown, aNames->mSlots[i].mKey) = aNames->mSlots[i];
        qzSafeFree(aNames->mSlots);
        *aNames = theGrown;
    }
    qzJUnitName* theName = NameSlot(aNames, aKey);
    if (theName->mKey == 0)
    {
        theName->mKey = aKey;
        ++aNames->mCount;
    }
    theName->mValue = aValue;
    return true;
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

bool qzJUnit_DistinctName(qzJUnitSuite* aSuite, qzXmlText* aCase, size_t aStart)
{
    qzJUnitNames* theNames = &aSuite->mNames;
    const char* theName = aCase->mData + aStart;
    size_t theLength = aCase->mLength - aStart;
    uint64 theKey, theOtherKey;
    uint64 theHash = Hash(kqzJUnitHashStart, theName, theLength, &theKey);
    bool thefRepeat = NamesFind(theNames, theKey) != NULL;
    if (!thefRepeat)
    {
        if (!NamesPut(theNames, theKey, 0))
            return false;
        // "rail (2)" given while "rail" ran twice already is taken: a suffix made it.
        size_t theBaseLength = 0;
        uint32 theNumber = 0;
        if (SplitRepeat(theName, theLength, &theBaseLength, &theNumber))
        {
            Hash(kqzJUnitHashStart, theName, theBaseLength, &theOtherKey);
            thefRepeat = theNumber < NextSuffix(theNames, theOtherKey);
        }
    }
    if (!thefRepeat)
        return true;
    // A suffix that some unit's own name already has is passed over.
    uint32 theNext = NextSuffix(theNames, theKey) - 1;
    char theSuffix[kqzXmlText_NumberSize + 4];
    size_t theSuffixLength;
    do
    {
        theSuffixLength = RepeatSuffix(theSuffix, ++theNext);
        Hash(theHash, theSuffix, theSuffixLength, &theOtherKey);
    } while (NamesFind(theNames, theOtherKey) != NULL);
    qzXmlText_Append(aCase, theSuffix, theSuffixLength);
    return NamesPut(theNames, theKey, theNext + 1);
}

// ---------------------------------------------------------------- errors

void qzJUnit_NoteNotWritten(qzJUnitState* aState, const char* aReason)
{
    if (aState->mfFailed)
        return;
    aState->mfFailed = true;
    qzTestUnitOutput::ReportNotWritten(kqzJUnitKind, aState->mShownPath, aReason);
}

const char* qzJUnit_SpoolError(const qzJUnitState* aState)
{
    if (aState->mSpool != NULL && aState->mSpool->HasFailed())
        return aState->mSpool->ErrorText();
    if (aState->mJournal != NULL && aState->mJournal->mFile->HasFailed())
        return aState->mJournal->mFile->ErrorText();
    return kqzJUnitOutOfMemory;
}

// ---------------------------------------------------------------- spool

uint64 qzJUnit_SpoolEnd(const qzJUnitState* aState)
{
    return aState->mSpool != NULL ? aState->mSpool->Size() : aState->mSpoolBase + aState->mMemorySpool.mLength;
}

qzFile* qzJUnit_NewFile()
{
    return new (std::nothrow) qzFile();
}

bool qzJUnit_Reserve(void** anArray, uint32* aSize, uint32 aCount, size_t anElement)
{
    if (aCount < *aSize)
        return true;
    uint32 theSize = *aSize < 8 ? 8 : 2 * *aSize;
    if (theSize < *aSize || theSize > static_cast<size_t>(-1) / anElement)
        return false;
    void* theGrown = qzMallocZeroed(theSize * anElement);
    if (theGrown == NULL)
        return false;
    if (aCount > 0)
        memcpy(theGrown, *anArray, aCount * anElement);
    qzSafeFree(*anArray);
    *anArray = theGrown;
    *aSize = theSize;
    return true;
}

bool qzJUnit_SpoolCommit(qzJUnitState* aState, qzJUnitSuite* aSuite, uint64 aStart, bool afWhole)
{
    uint64 theEnd = qzJUnit_SpoolEnd(aState);
    if (aState->mSpool == NULL &&
        !qzXmlText_Commit(&aState->mMemorySpool, static_cast<size_t>(aStart - aState->mSpoolBase)))
        afWhole = false;
    if (!afWhole)
        return false;
    qzJUnitJournal* theJournal = aState->mJournal;
    if (theJournal != NULL && !theJournal->mfFailed &&
        !qzJUnit_NoteFresh(theJournal, aSuite, aStart, static_cast<size_t>(theEnd - aStart)))
    {
        // It stays in memory for the last document; the file is left as it is.
        theJournal->mfFailed = true;
        qzJUnit_NoteNotWritten(aState, kqzJUnitOutOfMemory);
    }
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

void qzJUnit_SinkPut(qzJUnitSink* aSink, const char* aData, size_t aLength)
{
    qzJUnitState* theState = aSink->mState;
    if (aSink->mFile != NULL)
        aSink->mFile->Write(aData, aLength);
    else if (aSink->mText != NULL)
        qzXmlText_Append(aSink->mText, aData, aLength);
    else if (aLength == 0)
        return;
    else if (theState->mSpool != NULL)
    {
        if (theState->mSpool->Write(aData, aLength) != aLength)
            aSink->mfWhole = false;
    }
    else
    {
        qzXmlText_Append(&theState->mMemorySpool, aData, aLength);
        if (theState->mMemorySpool.mfFailed)
            aSink->mfWhole = false;
    }
}

void qzJUnit_SinkPutString(qzJUnitSink* aSink, const char* aString)
{
    qzJUnit_SinkPut(aSink, aString, strlen(aString));
}

void qzJUnit_SinkPutStrings(qzJUnitSink* aSink, const char* aString, ...)
{
    va_list theStrings;
    va_start(theStrings, aString);
    for (; aString != NULL; aString = va_arg(theStrings, const char*))
        qzJUnit_SinkPutString(aSink, aString);
    va_end(theStrings);
}

static void SinkPutNumber(qzJUnitSink* aSink, uint64 aNumber)
{
    char theDigits[kqzXmlText_NumberSize];
    qzJUnit_SinkPut(aSink, theDigits, qzXmlText_FormatNumber(theDigits, aNumber));
}

void qzJUnit_PutStreams(qzJUnitSink* aSink, const qzJUnitStream* aStreams, bool afCase)
{
    for (int i = 0; i < 2; ++i)
    {
        const qzJUnitStream* theStream = &aStreams[i];
        if (theStream->mText.mLength == 0 && theStream->mDropped == 0)
            continue;
        qzJUnit_SinkPutString(aSink, kqzJUnitStreamOpen[i] + (afCase ? 0 : 2));
        qzJUnit_SinkPut(aSink, theStream->mText.mData, theStream->mText.mLength);
        if (theStream->mDropped > 0)
        {
            qzJUnit_SinkPutString(aSink, kqzJUnitMoreBytesOpen);
            SinkPutNumber(aSink, theStream->mDropped);
            qzJUnit_SinkPutString(aSink, kqzJUnitMoreBytes);
        }
        qzJUnit_SinkPutString(aSink, kqzJUnitStreamClose[i]);
    }
}

void qzJUnit_PutCaseBody(qzJUnitSink* aSink, const qzXmlText* anError, const qzJUnitFailures* aFailures,
    const qzJUnitStream* aStreams)
{
    if (anError != NULL)
        qzJUnit_SinkPut(aSink, anError->mData, anError->mLength);
    qzJUnit_SinkPut(aSink, aFailures->mText.mData, aFailures->mText.mLength);
    if (aFailures->mCount > aFailures->mKept)
    {
        // One element counts the failures not listed.
        uint32 theMore = aFailures->mCount - aFailures->mKept;
        qzJUnit_SinkPutString(aSink, kqzJUnitFailureOpen);
        SinkPutNumber(aSink, theMore);
        qzJUnit_SinkPutStrings(aSink, kqzJUnitMoreFailures, kqzJUnitFailureType, NULL);
        SinkPutNumber(aSink, theMore);
        qzJUnit_SinkPutStrings(aSink, kqzJUnitMoreFailures, kqzJUnitFailureClose, NULL);
    }
    if (aStreams != NULL)
        qzJUnit_PutStreams(aSink, aStreams, true);
    qzJUnit_SinkPutString(aSink, kqzJUnitCaseClose);
}

// The counts of a testsuites or testsuite element: tests, failures, errors,
// skipped, assertions; then its time and timestamp.
struct qzJUnitCounts
{
    uint64 mValues[5];
    uint64 mTime;
    const char* mTimestamp;
};

// The attributes of kqzJUnitCountTexts: the low bits name the value (a
// count of mValues, or one of these), the high bits the forms that have it
// (kForm_..., shifted by 4).
enum
{
    kCountTime = 5,
    kCountTimestamp,
    kCountHostname,
    kCountNone,
    kForm_Run = 1 << 4,
    kForm_Suite = 2 << 4,
    kForm_StrictRun = 4 << 4,
    kForm_StrictSuite = 8 << 4,
    kForm_All = 15 << 4
};
static const unsigned char kqzJUnitCountRows[] = {
    0 | kForm_All, 1 | kForm_All, 2 | kForm_All, 3 | kForm_Run | kForm_Suite | kForm_StrictSuite,
    4 | kForm_Run | kForm_Suite, kCountTime | kForm_All, kCountTimestamp | kForm_Run | kForm_Suite | kForm_StrictSuite,
    kCountHostname | kForm_Suite | kForm_StrictSuite, kCountNone | kForm_All, 4 | kForm_StrictSuite,
    kCountNone | kForm_StrictSuite};

// Writes the attributes that testsuites and testsuite share, from tests on;
// the strict form keeps those its schema knows.
static void PutCounts(qzJUnitSink* aTo, const qzJUnitState* aState, const qzJUnitCounts* aCounts, bool afSuite)
{
    unsigned theForm = kForm_Run << ((aState->mfStrict ? 2 : 0) + (afSuite ? 1 : 0));
    const char* theText = kqzJUnitCountTexts;
    for (size_t i = 0; i < sizeof kqzJUnitCountRows; ++i, theText += strlen(theText) + 1)
    {
        unsigned theRow = kqzJUnitCountRows[i];
        if ((theRow & theForm) == 0)
            continue;
        qzJUnit_SinkPutString(aTo, theText);
        unsigned theValue = theRow & 15;
        char theSeconds[kqzXmlText_NumberSize];
        if (theValue < kCountTime)
            SinkPutNumber(aTo, aCounts->mValues[theValue]);
        else if (theValue == kCountTime)
            qzJUnit_SinkPut(aTo, theSeconds, qzXmlText_FormatSeconds(theSeconds, aCounts->mTime, kqzJUnitSuiteDecimals));
        else if (theValue != kCountNone)
            qzJUnit_SinkPutString(aTo, theValue == kCountTimestamp ? aCounts->mTimestamp : aState->mEscapedHostName);
    }
}

// Writes the opening tag of a testcase that has no unit: no file, anAssertions
// checks; afEmpty: the whole element, which has no child.
static void PutBareCase(const qzJUnitState* aState, qzJUnitSink* aTo, const char* aName, const char* aClassname,
    uint64 anAssertions, bool afEmpty)
{
    qzJUnit_SinkPutStrings(aTo, kqzJUnitCaseOpen, aName, kqzJUnitClassname, aClassname, NULL);
    if (!aState->mfStrict)
    {
        qzJUnit_SinkPutString(aTo, kqzJUnitAssertions);
        SinkPutNumber(aTo, anAssertions);
    }
    qzJUnit_SinkPutStrings(aTo, kqzJUnitTime, kqzJUnitZeroSeconds, afEmpty ? kqzJUnitEmptyTagEnd : kqzJUnitTagEnd,
        NULL);
}

// Returns true when the testcase of what came outside any unit (checks,
// failures, a crash, a skip) is skipped: only without a failure or a crash.
static bool LooseSkipped(const qzJUnitSuite* aSuite)
{
    return aSuite->mLooseSkip.mLength > 0 && aSuite->mLoose.mCount == 0 && aSuite->mLooseError.mLength == 0;
}

// Returns true when aSuite has a testcase of what came outside any unit.
static bool HasLooseCase(const qzJUnitSuite* aSuite)
{
    return aSuite->mLoose.mCount > 0 || aSuite->mLooseError.mLength > 0 || aSuite->mLooseChecks > 0 ||
        aSuite->mLooseSkip.mLength > 0;
}

// Returns the counts of aSuite's testsuite element, its (no unit) testcase included.
static qzJUnitCounts SuiteCounts(const qzJUnitSuite* aSuite)
{
    bool thefLoose = HasLooseCase(aSuite);
    bool thefLooseError = aSuite->mLooseError.mLength > 0;
    // A crash outside any unit makes that testcase an error, and not a failure too.
    qzJUnitCounts theCounts = {{aSuite->mTests + (thefLoose ? 1u : 0u),
                                   aSuite->mFailures + (aSuite->mLoose.mCount > 0 && !thefLooseError ? 1u : 0u),
                                   aSuite->mErrors + (thefLooseError ? 1u : 0u),
                                   aSuite->mSkipped + (LooseSkipped(aSuite) ? 1u : 0u),
                                   aSuite->mAssertions + aSuite->mLooseChecks},
        aSuite->mTime, aSuite->mTimestamp};
    return theCounts;
}

void qzJUnit_PutSuiteOpen(qzJUnitSink* aTo, const qzJUnitState* aState, const qzJUnitSuite* aSuite)
{
    qzJUnitCounts theCounts = SuiteCounts(aSuite);
    qzJUnit_SinkPutStrings(aTo, kqzJUnitSuiteOpen, aSuite->mEscapedName, NULL);
    PutCounts(aTo, aState, &theCounts, true);
}

// Writes aSuite's testcase of what came outside any unit, when it has one.
static void PutLooseCase(qzJUnitSink* aTo, const qzJUnitState* aState, const qzJUnitSuite* aSuite)
{
    if (!HasLooseCase(aSuite))
        return;
    // Its skip, made when it came, goes first; a failure or a crash wins over it.
    bool thefSkipped = LooseSkipped(aSuite);
    bool thefEmpty = !thefSkipped && aSuite->mLoose.mCount == 0 && aSuite->mLooseError.mLength == 0;
    PutBareCase(aState, aTo, kqzJUnit_NoUnitCase, aSuite->mEscapedName, aSuite->mLooseChecks, thefEmpty);
    if (thefEmpty)
        return;
    if (thefSkipped)
        qzJUnit_SinkPut(aTo, aSuite->mLooseSkip.mData, aSuite->mLooseSkip.mLength);
    qzJUnit_PutCaseBody(aTo, &aSuite->mLooseError, &aSuite->mLoose, NULL);
}

// Writes the suite of the report's note on itself, when it has one: an
// error testcase that says the run has not ended (afNotEnded: the note the
// first document begins with), or else that the report is incomplete.
static void PutNote(qzJUnitSink* aTo, const qzJUnitState* aState, bool afNotEnded)
{
    if (!afNotEnded && aState->mLost == 0)
        return;
    qzJUnit_SinkPutStrings(aTo, kqzJUnitSuiteOpen, kqzJUnit_RunSuite, NULL);
    qzJUnitCounts theCounts = {{1, 0, 1, 0, 0}, 0, aState->mTimestamp};
    PutCounts(aTo, aState, &theCounts, true);
    char theNumber[kqzXmlText_NumberSize + 1];
    theNumber[qzXmlText_FormatNumber(theNumber, aState->mLost)] = '\0';
    const char* theHead = afNotEnded ? kqzJUnitNotEndedAt : kqzJUnitIncompleteHead;
    const char* theMiddle = afNotEnded ? aState->mTimestamp : theNumber;
    const char* theTail = afNotEnded ? kqzJUnitNotEndedHolds : kqzJUnitIncompleteTail;
    PutBareCase(aState, aTo, afNotEnded ? kqzJUnit_NotEndedCase : kqzJUnit_IncompleteCase, kqzJUnit_RunSuite, 0, false);
    qzJUnit_SinkPutStrings(aTo, kqzJUnitErrorOpen, theHead, theMiddle, theTail, kqzJUnitErrorType,
        afNotEnded ? kqzJUnitNotEndedType : kqzJUnitIncompleteType, kqzJUnitAttributeEnd, theHead, theMiddle, theTail,
        kqzJUnitErrorClose, kqzJUnitCaseClose, kqzJUnitSuiteClose, NULL);
}

// Copies spool bytes to the report; returns false when they could not be read.
static bool CopySpool(qzJUnitState* aState, qzFile* aTo, uint64 anOffset, uint64 aLength)
{
    if (aState->mSpool != NULL)
        return aTo->CopyFrom(aState->mSpool, anOffset, aLength);
    return qzJUnit_JournalCopy(aState, aTo, anOffset, aLength);
}

// Writes the suites, the note of an incomplete report and the end of the
// document: whole (afWhole: with their testcases from the spool, which go to
// the sink's file, and their streams), or only those with a testcase of what
// came outside any unit, and that testcase alone. Returns false when the
// spool could not be read.
static bool PutSuites(qzJUnitSink* aTo, qzJUnitState* aState, bool afWhole)
{
    bool thefRead = true;
    for (const qzJUnitSuite* theSuite = aState->mFirstSuite; theSuite != NULL; theSuite = theSuite->mNext)
    {
        if (!afWhole && !HasLooseCase(theSuite))
            continue;
        qzJUnit_PutSuiteOpen(aTo, aState, theSuite);
        for (uint32 i = 0; afWhole && i < theSuite->mExtentCount; ++i)
            thefRead = CopySpool(aState, aTo->mFile, theSuite->mExtents[i].mOffset, theSuite->mExtents[i].mLength) &&
                thefRead;
        PutLooseCase(aTo, aState, theSuite);
        if (afWhole)
            qzJUnit_PutStreams(aTo, theSuite->mStreams, false);
        qzJUnit_SinkPutString(aTo, kqzJUnitSuiteClose);
    }
    PutNote(aTo, aState, false);
    qzJUnit_SinkPutString(aTo, kqzJUnitSuitesClose);
    return thefRead;
}

void qzJUnit_PutTail(qzJUnitSink* aTo, qzJUnitState* aState, bool afOpenSuite)
{
    qzJUnit_SinkPutStrings(aTo, kqzJUnitHider, afOpenSuite ? kqzJUnitSuiteClose : "", NULL);
    PutSuites(aTo, aState, false);
}

// Writes the document's head and the opening tag of testsuites.
static void PutRunOpen(qzJUnitSink* aTo, const qzJUnitState* aState, const qzJUnitCounts* aCounts)
{
    qzJUnit_SinkPutStrings(aTo, kqzJUnitHead, kqzJUnitSuitesOpen, aState->mEscapedRunName, NULL);
    PutCounts(aTo, aState, aCounts, false);
}


// Writes the complete report. Returns false when the spool could not be
// read. Allocates nothing.
static bool PutDocument(qzJUnitState* aState, qzFile* aFile)
{
    qzJUnitSink theSink = {aState, aFile, true, NULL};
    qzJUnitSink* theTo = &theSink;
    uint32 theNotes = aState->mLost > 0 ? 1 : 0;
    qzJUnitCounts theTotal = {{theNotes, 0, theNotes, 0, 0}, 0, aState->mTimestamp};
    for (const qzJUnitSuite* theSuite = aState->mFirstSuite; theSuite != NULL; theSuite = theSuite->mNext)
    {
        qzJUnitCounts theCounts = SuiteCounts(theSuite);
        for (size_t i = 0; i < 5; ++i)
            theTotal.mValues[i] += theCounts.mValues[i];
        theTotal.mTime += theSuite->mTime;
    }
    uint64 theRunTime = qzClock_MonotonicMicroseconds() - aState->mStart;
    if (theRunTime > theTotal.mTime)
        theTotal.mTime = theRunTime;
    PutRunOpen(theTo, aState, &theTotal);

    return PutSuites(theTo, aState, true);
}

// Writes the first document of a report kept where it lies: the note that
// the run has not ended first, then the hider and the trailer, and makes
// the journal know where they are.
static void PutProvisional(qzJUnitState* aState, qzFile* aFile)
{
    qzJUnitSink theSink = {aState, aFile, true, NULL};
    qzJUnitSink* theTo = &theSink;
    qzJUnitCounts theCounts = {{1, 0, 1, 0, 0}, 0, aState->mTimestamp};
    PutRunOpen(theTo, aState, &theCounts);
    PutNote(theTo, aState, true);
    qzJUnitJournal* theJournal = aState->mJournal;
    theJournal->mHider = aFile->Size() + kqzJUnitHiderByte;
    qzJUnit_SinkPutStrings(theTo, kqzJUnitHider, kqzJUnitSuitesClose, NULL);
    theJournal->mTerminator = aFile->Size() + sizeof kqzJUnitTrailer - 3;
    qzJUnit_SinkPutString(theTo, kqzJUnitTrailer);
    theJournal->mEnd = aFile->Size();
}

const char* qzJUnit_PutInPlace(qzJUnitState* aState, bool afFinal)
{
    qzFile* theFile = aState->mReport;
    bool thefRead = true;
    bool thefWritten;
    if (aState->mfInPlace)
    {
        if (!afFinal)
            return NULL;
        thefRead = PutDocument(aState, theFile);
        thefWritten = theFile->Flush() && !theFile->HasFailed();
    }
    else
    {
        // The first document is written through the journal's file, which then
        // stays open on the report; the last one through the report's own.
        if (!afFinal && aState->mJournal != NULL)
            theFile = aState->mJournal->mFile;
        // A file of that name (a stale one, or one planted there) is never
        // written through: the new one is created afresh.
        qzFile_Remove(aState->mTempPath);
        // The journal reads its file back for the last document.
        qzFileOpenMode theMode = afFinal ? qzFileOpenMode_Write : qzFileOpenMode_ReadWrite;
        if (!theFile->Open(aState->mTempPath, theMode | qzFileOpenMode_Create | qzFileOpenMode_Exclusive))
            return theFile->ErrorText();
        if (afFinal)
            thefRead = PutDocument(aState, theFile);
        else
            PutProvisional(aState, theFile);
        thefWritten = theFile->Sync();
        if (afFinal || !thefWritten)
            thefWritten = theFile->Close() && thefWritten;
    }
    const char* theReason = !thefWritten ? theFile->ErrorText() : !thefRead ? qzJUnit_SpoolError(aState) : NULL;
    if (aState->mfInPlace)
        return theReason;
    int theRenamed = theReason == NULL ? qzFile_Rename(aState->mTempPath, aState->mPath) : 0;
    if (theRenamed != 0)
        theReason = qzFile_ErrorText(theRenamed);
    if (theReason != NULL)
    {
        theFile->Close();
        qzFile_Remove(aState->mTempPath);
    }
    return theReason;
}

void qzJUnit_MaybeRewrite(qzJUnitState* aState, uint64 aNow)
{
    // A report written in place at the end has no journal.
    if (aState->mfWritten || aState->mJournal == NULL || aState->mJournal->mfFailed)
        return;
    uint64 theSince = aNow - aState->mLastRewrite;
    bool thefDue = aState->mfChanged && (aState->mfMenuEnded || theSince >= kqzJUnit_RewriteMicroseconds) &&
        theSince >= kqzJUnit_RewriteCostFactor * aState->mRewriteCost;
    if (!thefDue)
    {
        // Ended testcases wait in memory up to a point, then go hidden.
        if (aState->mMemorySpool.mLength >= kqzJUnitDrainBytes)
            qzJUnit_JournalUpdate(aState, false);
        return;
    }
    aState->mfChanged = false;
    aState->mfMenuEnded = false;
    qzJUnit_JournalUpdate(aState, true);
    aState->mLastRewrite = qzClock_MonotonicMicroseconds();
    aState->mRewriteCost = aState->mLastRewrite - aNow;
}
