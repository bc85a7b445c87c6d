// qzTestRelay.cpp - one record per event: a head of four bytes (kind, count
// of numbers, count of texts, what follows: a time, a record of a unit, an
// ended unit, a run, a menu or a verdict), the time (64 bits) of the events
// a report times, the numbers (32 bits each), the texts (a 32-bit length,
// or 0xFFFFFFFF for null, then the bytes and a NUL), then the record's
// numbers and texts. Written into a static buffer (a second one for an
// event sent while the first is in use: a signal handler's, another thread's).
#include "qzTestRelay.h"

#include <qz/qzClock.h>
#include <qz/qzTools.h>

#include <string.h>

// The length that stands for a null text.
static const uint32 kqzRelayNullText = 0xFFFFFFFFu;
// What follows the numbers and texts, one bit each.
static const unsigned char kqzRelayHasTime = 1;
static const unsigned char kqzRelayHasUnit = 2;
static const unsigned char kqzRelayHasResult = 4;
static const unsigned char kqzRelayHasRun = 8;
static const unsigned char kqzRelayHasMenu = 16;
static const unsigned char kqzRelayHasVerdict = 32;
// Room kept in a record for its head, numbers and records' numbers.
static const uint32 kqzRelayFixedRoom = 256;

// ---------------------------------------------------------------- writing

namespace
{

// The record an event carries, or none.
struct Carried
{
    unsigned char mKind; // one of the kqzRelayHas bits but time, or 0
    const void* mRecord; // the record, of that kind
};

const Carried kqzNothing = {0, NULL};

struct Writer
{
    unsigned char* mBytes;
    uint32 mLength;
    uint32 mTextRoom; // bytes one text may take at most

    void Byte(unsigned char aByte) { mBytes[mLength++] = aByte; }
    void Number(uint32 aValue)
    {
        memcpy(mBytes + mLength, &aValue, sizeof aValue);
        mLength += sizeof aValue;
    }
    void Text(const char* aText)
    {
        if (aText == NULL)
        {
            Number(kqzRelayNullText);
            return;
        }
        size_t theLength = strlen(aText);
        uint32 theKept = theLength < mTextRoom ? static_cast<uint32>(theLength) : mTextRoom;
        Number(theKept);
        memcpy(mBytes + mLength, aText, theKept);
        mLength += theKept;
        Byte('\0');
    }
    void Record(const Carried& aCarried)
    {
        switch (aCarried.mKind)
        {
        case kqzRelayHasUnit:
        {
            const qzTestUnitRecord& theUnit = *static_cast<const qzTestUnitRecord*>(aCarried.mRecord);
            const uint32 theNumbers[] = {theUnit.mSequence, theUnit.mEnclosingSequence, theUnit.mDepth,
                theUnit.mOwnTestCount, theUnit.mOwnErrorCount, theUnit.mTestCount, theUnit.mErrorCount, theUnit.mEnd};
            for (uint32 theNumber : theNumbers)
                Number(theNumber);
            Text(theUnit.mUnitName);
            Text(theUnit.mDescription);
            Text(theUnit.mFileName);
            Text(theUnit.mEndReason);
            break;
        }
        case kqzRelayHasResult:
        {
            const qzTestUnitResult& theResult = *static_cast<const qzTestUnitResult*>(aCarried.mRecord);
            Number(theResult.mDepth);
            Number(theResult.mErrorCount);
            Number(theResult.mTestCount);
            Byte(theResult.mfSkipped ? 1 : 0);
            Text(theResult.mErrorLinesStr);
            Text(theResult.mStr);
            Text(theResult.mUnitName);
            Text(theResult.mFileName);
            Text(theResult.mSkipReason);
            break;
        }
        case kqzRelayHasRun:
        {
            const qzTestRunRecord& theRun = *static_cast<const qzTestRunRecord*>(aCarried.mRecord);
            const uint32 theNumbers[] = {theRun.mTestCount, theRun.mErrorCount, theRun.mSkippedCount,
                theRun.mLooseTestCount, theRun.mEnd};
            for (uint32 theNumber : theNumbers)
                Number(theNumber);
            Byte(theRun.mfSummary ? 1 : 0);
            Text(theRun.mEndReason);
            break;
        }
        case kqzRelayHasMenu:
        {
            const qzTestMenuRecord& theMenu = *static_cast<const qzTestMenuRecord*>(aCarried.mRecord);
            Number(theMenu.mLooseTestCount);
            Text(theMenu.mTitle);
            break;
        }
        case kqzRelayHasVerdict:
        {
            const qzTestVerdictRecord& theVerdict = *static_cast<const qzTestVerdictRecord*>(aCarried.mRecord);
            Number(theVerdict.mKind);
            Number(theVerdict.mUnitSequence);
            Number(static_cast<uint32>(theVerdict.mLineNumber));
            Text(theVerdict.mUnitName);
            Text(theVerdict.mFileName);
            Text(theVerdict.mTest);
            Text(theVerdict.mMessage);
            Text(theVerdict.mText);
            break;
        }
        default:
            break;
        }
    }
};

// Texts each kind of record holds.
uint32 RecordTexts(unsigned char aKind)
{
    switch (aKind)
    {
    case kqzRelayHasUnit: return 4;
    case kqzRelayHasResult: return 5;
    case kqzRelayHasRun: return 1;
    case kqzRelayHasMenu: return 1;
    case kqzRelayHasVerdict: return 5;
    default: return 0;
    }
}

// The buffers records are made in: the second for a record made while the
// first is in use.
unsigned char sBuffers[2][kqzRing_MaxRecord];
int sBusy[2] = {0, 0};

// Puts one record into aRing: the event's numbers and texts, and the
// record it carries.
void Send(qzRing* aRing, qzRelayKind aKind, uint32 aValueCount, const uint32* aValues, uint32 aTextCount,
    const char* const* aTexts, const Carried& aCarried)
{
    if (aRing == NULL)
        return;
    int theBuffer = 0;
    while (theBuffer < 2 && __atomic_exchange_n(&sBusy[theBuffer], 1, __ATOMIC_ACQUIRE) != 0)
        ++theBuffer;
    if (theBuffer == 2)
        return;
    // The events whose time a report keeps: the clock is read for them alone.
    bool thefTimed = aKind == kqzRelay_Start || aKind == kqzRelay_MenuChanged || aKind == kqzRelay_UnitOpen ||
        aKind == kqzRelay_UnitClose || aKind == kqzRelay_RunStart || aKind == kqzRelay_RunEnd;
    uint32 theTexts = aTextCount + RecordTexts(aCarried.mKind);
    Writer theWriter = {sBuffers[theBuffer], 0, 0};
    theWriter.mTextRoom = (kqzRing_MaxRecord - kqzRelayFixedRoom) / (theTexts > 0 ? theTexts : 1) - 8;
    theWriter.Byte(static_cast<unsigned char>(aKind));
    theWriter.Byte(static_cast<unsigned char>(aValueCount));
    theWriter.Byte(static_cast<unsigned char>(aTextCount));
    theWriter.Byte(static_cast<unsigned char>(aCarried.mKind | (thefTimed ? kqzRelayHasTime : 0)));
    if (thefTimed)
    {
        uint64 theTime = qzClock_MonotonicMicroseconds();
        theWriter.Number(static_cast<uint32>(theTime & 0xFFFFFFFFu));
        theWriter.Number(static_cast<uint32>(theTime >> 32));
    }
    for (uint32 i = 0; i < aValueCount; ++i)
        theWriter.Number(aValues[i]);
    for (uint32 i = 0; i < aTextCount; ++i)
        theWriter.Text(aTexts[i]);
    theWriter.Record(aCarried);
    qzRing_Put(aRing, theWriter.mBytes, theWriter.mLength);
    __atomic_store_n(&sBusy[theBuffer], 0, __ATOMIC_RELEASE);
}

// The short forms of the events.
void SendTexts(qzRing* aRing, qzRelayKind aKind, uint32 aCount, const char* aFirst, const char* aSecond = NULL)
{
    const char* const theTexts[2] = {aFirst, aSecond};
    Send(aRing, aKind, 0, NULL, aCount, theTexts, kqzNothing);
}

void SendNumbers(qzRing* aRing, qzRelayKind aKind, uint32 aCount, uint32 aFirst = 0, uint32 aSecond = 0)
{
    const uint32 theValues[2] = {aFirst, aSecond};
    Send(aRing, aKind, aCount, theValues, 0, NULL, kqzNothing);
}

void SendRecord(qzRing* aRing, qzRelayKind aKind, unsigned char aRecordKind, const void* aRecord)
{
    Carried theCarried = {static_cast<unsigned char>(aRecord != NULL ? aRecordKind : 0), aRecord};
    Send(aRing, aKind, 0, NULL, 0, NULL, theCarried);
}

} // namespace

void qzTestRelay_Send(qzRing* aRing, qzRelayKind aKind, uint32 aFirst, uint32 aSecond)
{
    SendNumbers(aRing, aKind, 2, aFirst, aSecond);
}

qzTestRelayOutput::qzTestRelayOutput(qzRing* aRing, qzTestUnitOutput* anInner, bool afConsoleEvents)
    : mRing(aRing), mInner(anInner), mfConsoleEvents(afConsoleEvents)
{
}

qzTestRelayOutput::~qzTestRelayOutput()
{
    qzSafeDelete(mInner);
}

// Sends the event, then hands it to the inner output.
#define QZ_RELAY(aSending, aCall) \
    do { \
        aSending; \
        if (mInner != NULL) \
            mInner->aCall; \
    } while (0)

void qzTestRelayOutput::Start()
{
    QZ_RELAY(SendNumbers(mRing, kqzRelay_Start, 0), Start());
}

void qzTestRelayOutput::Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount)
{
    QZ_RELAY(SendNumbers(mRing, kqzRelay_Summary, 2, aTotalTestCount, aTotalErrorCount),
        Summary(aTotalTestCount, aTotalErrorCount));
}

void qzTestRelayOutput::UnitSummary(qzTestUnitResult* aTestResult)
{
    QZ_RELAY(if (mfConsoleEvents) SendRecord(mRing, kqzRelay_UnitSummary, kqzRelayHasResult, aTestResult),
        UnitSummary(aTestResult));
}

void qzTestRelayOutput::End()
{
    QZ_RELAY(SendNumbers(mRing, kqzRelay_End, 0), End());
}

void qzTestRelayOutput::UnitStart(const char* aUnitName, const char* aUnitDescription)
{
    QZ_RELAY(if (mfConsoleEvents) SendTexts(mRing, kqzRelay_UnitStart, 2, aUnitName, aUnitDescription),
        UnitStart(aUnitName, aUnitDescription));
}

void qzTestRelayOutput::UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount)
{
    const uint32 theValues[2] = {aUnitTestCount, aUnitErrorCount};
    QZ_RELAY(if (mfConsoleEvents) Send(mRing, kqzRelay_UnitEnd, 2, theValues, 1, &aUnitName, kqzNothing),
        UnitEnd(aUnitName, aUnitTestCount, aUnitErrorCount));
}

void qzTestRelayOutput::Error(const char* aFileName, int aLineNumber, const char* aTest)
{
    const uint32 theLine = static_cast<uint32>(aLineNumber);
    const char* const theTexts[2] = {aFileName, aTest};
    QZ_RELAY(Send(mRing, kqzRelay_Error, 1, &theLine, 2, theTexts, kqzNothing), Error(aFileName, aLineNumber, aTest));
}

void qzTestRelayOutput::ErrorMessage(const char* aStr)
{
    QZ_RELAY(SendTexts(mRing, kqzRelay_ErrorMessage, 1, aStr), ErrorMessage(aStr));
}

void qzTestRelayOutput::InfoMessage(const char* aStr)
{
    QZ_RELAY(SendTexts(mRing, kqzRelay_InfoMessage, 1, aStr), InfoMessage(aStr));
}

void qzTestRelayOutput::RunStart(const qzTestRunRecord* aRun)
{
    QZ_RELAY(SendRecord(mRing, kqzRelay_RunStart, kqzRelayHasRun, aRun), RunStart(aRun));
}

void qzTestRelayOutput::RunEnd(const qzTestRunRecord* aRun)
{
    QZ_RELAY(SendRecord(mRing, kqzRelay_RunEnd, kqzRelayHasRun, aRun), RunEnd(aRun));
}

void qzTestRelayOutput::MenuChanged(const qzTestMenuRecord* aMenu)
{
    QZ_RELAY(SendRecord(mRing, kqzRelay_MenuChanged, kqzRelayHasMenu, aMenu), MenuChanged(aMenu));
}

void qzTestRelayOutput::UnitOpen(const qzTestUnitRecord* aUnit)
{
    QZ_RELAY(SendRecord(mRing, kqzRelay_UnitOpen, kqzRelayHasUnit, aUnit), UnitOpen(aUnit));
}

void qzTestRelayOutput::UnitClose(const qzTestUnitRecord* aUnit)
{
    QZ_RELAY(SendRecord(mRing, kqzRelay_UnitClose, kqzRelayHasUnit, aUnit), UnitClose(aUnit));
}

void qzTestRelayOutput::Verdict(const qzTestVerdictRecord* aVerdict)
{
    QZ_RELAY(SendRecord(mRing, kqzRelay_Verdict, kqzRelayHasVerdict, aVerdict), Verdict(aVerdict));
}

// ---------------------------------------------------------------- reading

namespace
{

struct Reader
{
    const unsigned char* mBytes;
    uint32 mLength;
    uint32 mAt;
    bool mfBroken;

    uint32 Number()
    {
        uint32 theValue = 0;
        if (mLength - mAt < sizeof theValue)
        {
            mfBroken = true;
            return 0;
        }
        memcpy(&theValue, mBytes + mAt, sizeof theValue);
        mAt += sizeof theValue;
        return theValue;
    }
    unsigned char Byte()
    {
        if (mAt >= mLength)
        {
            mfBroken = true;
            return 0;
        }
        return mBytes[mAt++];
    }
    const char* Text()
    {
        uint32 theLength = Number();
        if (mfBroken || theLength == kqzRelayNullText)
            return NULL;
        if (mLength - mAt < theLength + 1 || mBytes[mAt + theLength] != '\0')
        {
            mfBroken = true;
            return NULL;
        }
        const char* theText = reinterpret_cast<const char*>(mBytes + mAt);
        mAt += theLength + 1;
        return theText;
    }
    // The replay only reads the texts of an ended unit's record.
    char* OwnedText() { return const_cast<char*>(Text()); }
};

void ReadRecord(Reader& aReader, unsigned char aKind, qzRelayEvent* anEvent)
{
    switch (aKind)
    {
    case kqzRelayHasUnit:
    {
        qzTestUnitRecord& theUnit = anEvent->mUnit;
        theUnit.mSequence = aReader.Number();
        theUnit.mEnclosingSequence = aReader.Number();
        theUnit.mDepth = aReader.Number();
        theUnit.mOwnTestCount = aReader.Number();
        theUnit.mOwnErrorCount = aReader.Number();
        theUnit.mTestCount = aReader.Number();
        theUnit.mErrorCount = aReader.Number();
        theUnit.mEnd = aReader.Number();
        theUnit.mUnitName = aReader.Text();
        theUnit.mDescription = aReader.Text();
        theUnit.mFileName = aReader.Text();
        theUnit.mEndReason = aReader.Text();
        break;
    }
    case kqzRelayHasResult:
    {
        qzTestUnitResult& theResult = anEvent->mResult;
        theResult.mDepth = aReader.Number();
        theResult.mErrorCount = aReader.Number();
        theResult.mTestCount = aReader.Number();
        theResult.mfSkipped = aReader.Byte() != 0;
        theResult.mErrorLinesStr = aReader.OwnedText();
        theResult.mStr = aReader.OwnedText();
        theResult.mUnitName = aReader.Text();
        theResult.mFileName = aReader.Text();
        theResult.mSkipReason = aReader.OwnedText();
        break;
    }
    case kqzRelayHasRun:
    {
        qzTestRunRecord& theRun = anEvent->mRun;
        theRun.mTestCount = aReader.Number();
        theRun.mErrorCount = aReader.Number();
        theRun.mSkippedCount = aReader.Number();
        theRun.mLooseTestCount = aReader.Number();
        theRun.mEnd = aReader.Number();
        theRun.mfSummary = aReader.Byte() != 0;
        theRun.mEndReason = aReader.Text();
        break;
    }
    case kqzRelayHasMenu:
        anEvent->mMenu.mLooseTestCount = aReader.Number();
        anEvent->mMenu.mTitle = aReader.Text();
        break;
    case kqzRelayHasVerdict:
    {
        qzTestVerdictRecord& theVerdict = anEvent->mVerdict;
        theVerdict.mKind = aReader.Number();
        theVerdict.mUnitSequence = aReader.Number();
        theVerdict.mLineNumber = static_cast<int32>(aReader.Number());
        theVerdict.mUnitName = aReader.Text();
        theVerdict.mFileName = aReader.Text();
        theVerdict.mTest = aReader.Text();
        theVerdict.mMessage = aReader.Text();
        theVerdict.mText = aReader.Text();
        break;
    }
    default:
        break;
    }
}

} // namespace

bool qzTestRelay_Read(const void* aBytes, uint32 aLength, qzRelayEvent* anEvent)
{
    memset(anEvent, 0, sizeof *anEvent);
    Reader theReader = {static_cast<const unsigned char*>(aBytes), aLength, 0, false};
    unsigned char theKind = theReader.Byte();
    unsigned char theValueCount = theReader.Byte();
    unsigned char theTextCount = theReader.Byte();
    unsigned char theFollowing = theReader.Byte();
    if (theReader.mfBroken || theKind == kqzRelay_None || theKind >= kqzRelay_KindCount || theValueCount > 3 ||
        theTextCount > 3)
        return false;
    anEvent->mKind = static_cast<qzRelayKind>(theKind);
    if ((theFollowing & kqzRelayHasTime) != 0)
    {
        uint64 theLow = theReader.Number();
        uint64 theHigh = theReader.Number();
        anEvent->mTime = theLow | (theHigh << 32);
    }
    for (uint32 i = 0; i < theValueCount; ++i)
        anEvent->mValues[i] = theReader.Number();
    for (uint32 i = 0; i < theTextCount; ++i)
        anEvent->mTexts[i] = theReader.Text();
    unsigned char theRecord = static_cast<unsigned char>(theFollowing & ~kqzRelayHasTime);
    // One record at most, of a kind the writer knows, and nothing after it.
    if (theRecord != 0 && RecordTexts(theRecord) == 0)
        return false;
    anEvent->mfHasRecord = theRecord != 0;
    ReadRecord(theReader, theRecord, anEvent);
    return !theReader.mfBroken && theReader.mAt == aLength;
}

void qzTestRelay_Replay(const qzRelayEvent& anEvent, qzTestUnitOutput* anOutput)
{
    if (anOutput == NULL)
        return;
    // The outputs read the time the event was made.
    qzClock_Hold(anEvent.mTime);
    const uint32* theValues = anEvent.mValues;
    const char* const* theTexts = anEvent.mTexts;
    bool thefRecord = anEvent.mfHasRecord;
    switch (anEvent.mKind)
    {
    case kqzRelay_Start: anOutput->Start(); break;
    case kqzRelay_Summary: anOutput->Summary(theValues[0], theValues[1]); break;
    case kqzRelay_UnitSummary:
    {
        qzTestUnitResult theResult = anEvent.mResult;
        anOutput->UnitSummary(thefRecord ? &theResult : NULL);
        break;
    }
    case kqzRelay_End: anOutput->End(); break;
    case kqzRelay_UnitStart: anOutput->UnitStart(theTexts[0], theTexts[1]); break;
    case kqzRelay_UnitEnd: anOutput->UnitEnd(theTexts[0], theValues[0], theValues[1]); break;
    case kqzRelay_Error: anOutput->Error(theTexts[0], static_cast<int>(theValues[0]), theTexts[1]); break;
    case kqzRelay_ErrorMessage: anOutput->ErrorMessage(theTexts[0]); break;
    case kqzRelay_InfoMessage: anOutput->InfoMessage(theTexts[0]); break;
    case kqzRelay_RunStart: anOutput->RunStart(thefRecord ? &anEvent.mRun : NULL); break;
    case kqzRelay_RunEnd: anOutput->RunEnd(thefRecord ? &anEvent.mRun : NULL); break;
    case kqzRelay_MenuChanged: anOutput->MenuChanged(thefRecord ? &anEvent.mMenu : NULL); break;
    case kqzRelay_UnitOpen: anOutput->UnitOpen(thefRecord ? &anEvent.mUnit : NULL); break;
    case kqzRelay_UnitClose: anOutput->UnitClose(thefRecord ? &anEvent.mUnit : NULL); break;
    case kqzRelay_Verdict: anOutput->Verdict(thefRecord ? &anEvent.mVerdict : NULL); break;
    default: break;
    }
    qzClock_Hold(0);
}
