// qzTestRelay.cpp - one record per event: a head of four bytes (kind, count
// of numbers, count of texts, what follows: a unit record, a result
// record), the numbers (32 bits each), the texts (a 32-bit length, or
// 0xFFFFFFFF for null, then the bytes and a NUL), then the records' own
// numbers and texts. Written into a static buffer (a second one for an
// event sent from a signal handler while the first is in use).
#include "qzTestRelay.h"

#include <qz/qzClock.h>
#include <qz/qzTools.h>

#include <string.h>

// The length that stands for a null text.
static const uint32 kqzRelayNullText = 0xFFFFFFFFu;
// What follows the numbers and texts.
static const unsigned char kqzRelayHasUnit = 1;
static const unsigned char kqzRelayHasResult = 2;
static const unsigned char kqzRelayHasTime = 4;
// Room kept in a record for its head, numbers and records' numbers.
static const uint32 kqzRelayFixedRoom = 256;

// ---------------------------------------------------------------- writing

namespace
{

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
    void Unit(const qzTestUnitRecord& aUnit)
    {
        Number(aUnit.mSequence);
        Number(aUnit.mEnclosingSequence);
        Number(aUnit.mDepth);
        Number(aUnit.mOwnTestCount);
        Number(aUnit.mOwnErrorCount);
        Number(aUnit.mTestCount);
        Number(aUnit.mErrorCount);
        Byte(aUnit.mfSkipped ? 1 : 0);
        Text(aUnit.mUnitName);
        Text(aUnit.mDescription);
        Text(aUnit.mFileName);
        Text(aUnit.mSkipReason);
    }
    void Result(const qzTestUnitManager::qzTestResult& aResult)
    {
        Number(aResult.mDepth);
        Number(aResult.mErrorCount);
        Number(aResult.mTestCount);
        Byte(aResult.mfSkipped ? 1 : 0);
        Text(aResult.mErrorLinesStr);
        Text(aResult.mStr);
        Text(aResult.mUnitName);
        Text(aResult.mFileName);
        Text(aResult.mSkipReason);
    }
};

// The buffers records are made in: the second for a record made while the
// first is in use (a signal handler's, on the same thread).
unsigned char sBuffers[2][kqzRing_MaxRecord];
int sBusy[2] = {0, 0};

// Puts one record into aRing: the event's numbers and texts, and its unit
// or result record when given.
void Send(qzRing* aRing, qzRelayKind aKind, uint32 aValueCount, const uint32* aValues, uint32 aTextCount,
    const char* const* aTexts, const qzTestUnitRecord* aUnit, const qzTestUnitManager::qzTestResult* aResult)
{
    if (aRing == NULL)
        return;
    int theBuffer = 0;
    while (theBuffer < 2 && __atomic_exchange_n(&sBusy[theBuffer], 1, __ATOMIC_ACQUIRE) != 0)
        ++theBuffer;
    if (theBuffer == 2)
        return;
    // The events whose time a report keeps: the clock is read for them alone.
    bool thefTimed = aKind == kqzRelay_Start || aKind == kqzRelay_MenuStart || aKind == kqzRelay_MenuEnd ||
        aKind == kqzRelay_UnitOpen || aKind == kqzRelay_UnitClose || aKind == kqzRelay_End;
    uint32 theTexts = aTextCount + (aUnit != NULL ? 4 : 0) + (aResult != NULL ? 5 : 0);
    Writer theWriter = {sBuffers[theBuffer], 0, 0};
    theWriter.mTextRoom = (kqzRing_MaxRecord - kqzRelayFixedRoom) / (theTexts > 0 ? theTexts : 1) - 8;
    theWriter.Byte(static_cast<unsigned char>(aKind));
    theWriter.Byte(static_cast<unsigned char>(aValueCount));
    theWriter.Byte(static_cast<unsigned char>(aTextCount));
    theWriter.Byte(static_cast<unsigned char>((aUnit != NULL ? kqzRelayHasUnit : 0) |
        (aResult != NULL ? kqzRelayHasResult : 0) | (thefTimed ? kqzRelayHasTime : 0)));
    if (thefTimed)
    {
        uint64 theTime = qzClock_MonotonicMicroseconds();
        memcpy(theWriter.mBytes + theWriter.mLength, &theTime, sizeof theTime);
        theWriter.mLength += sizeof theTime;
    }
    for (uint32 i = 0; i < aValueCount; ++i)
        theWriter.Number(aValues[i]);
    for (uint32 i = 0; i < aTextCount; ++i)
        theWriter.Text(aTexts[i]);
    if (aUnit != NULL)
        theWriter.Unit(*aUnit);
    if (aResult != NULL)
        theWriter.Result(*aResult);
    qzRing_Put(aRing, theWriter.mBytes, theWriter.mLength);
    __atomic_store_n(&sBusy[theBuffer], 0, __ATOMIC_RELEASE);
}

// The short forms of the events.
void SendTexts(qzRing* aRing, qzRelayKind aKind, const char* aFirst, const char* aSecond = NULL,
    const char* aThird = NULL, uint32 aCount = 0)
{
    const char* const theTexts[3] = {aFirst, aSecond, aThird};
    Send(aRing, aKind, 0, NULL, aCount, theTexts, NULL, NULL);
}

void SendNumbers(qzRing* aRing, qzRelayKind aKind, uint32 aCount, uint32 aFirst = 0, uint32 aSecond = 0,
    uint32 aThird = 0)
{
    const uint32 theValues[3] = {aFirst, aSecond, aThird};
    Send(aRing, aKind, aCount, theValues, 0, NULL, NULL, NULL);
}

} // namespace

void qzTestRelay_Send(qzRing* aRing, qzRelayKind aKind, uint32 aFirst, uint32 aSecond)
{
    SendNumbers(aRing, aKind, 2, aFirst, aSecond);
}

qzTestRelayOutput::qzTestRelayOutput(qzRing* aRing, qzTestUnitOutput* anInner) : mRing(aRing), mInner(anInner) {}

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

void qzTestRelayOutput::UnitSummary(qzTestUnitManager::qzTestResult* aTestResult)
{
    QZ_RELAY(Send(mRing, kqzRelay_UnitSummary, 0, NULL, 0, NULL, NULL, aTestResult), UnitSummary(aTestResult));
}

void qzTestRelayOutput::End()
{
    QZ_RELAY(SendNumbers(mRing, kqzRelay_End, 0), End());
}

void qzTestRelayOutput::UnitStart(const char* aUnitName, const char* aUnitDescription)
{
    QZ_RELAY(SendTexts(mRing, kqzRelay_UnitStart, aUnitName, aUnitDescription, NULL, 2),
        UnitStart(aUnitName, aUnitDescription));
}

void qzTestRelayOutput::UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount)
{
    const uint32 theValues[2] = {aUnitTestCount, aUnitErrorCount};
    QZ_RELAY(Send(mRing, kqzRelay_UnitEnd, 2, theValues, 1, &aUnitName, NULL, NULL),
        UnitEnd(aUnitName, aUnitTestCount, aUnitErrorCount));
}

void qzTestRelayOutput::Error(const char* aFileName, int aLineNumber, const char* aTest)
{
    const uint32 theLine = static_cast<uint32>(aLineNumber);
    const char* const theTexts[2] = {aFileName, aTest};
    QZ_RELAY(Send(mRing, kqzRelay_Error, 1, &theLine, 2, theTexts, NULL, NULL),
        Error(aFileName, aLineNumber, aTest));
}

void qzTestRelayOutput::ErrorMessage(const char* aStr)
{
    QZ_RELAY(SendTexts(mRing, kqzRelay_ErrorMessage, aStr, NULL, NULL, 1), ErrorMessage(aStr));
}

void qzTestRelayOutput::InfoMessage(const char* aStr)
{
    QZ_RELAY(SendTexts(mRing, kqzRelay_InfoMessage, aStr, NULL, NULL, 1), InfoMessage(aStr));
}

void qzTestRelayOutput::UnitCrash(const char* aUnitName, const char* aFileName, const char* aReason)
{
    QZ_RELAY(SendTexts(mRing, kqzRelay_UnitCrash, aUnitName, aFileName, aReason, 3),
        UnitCrash(aUnitName, aFileName, aReason));
}

void qzTestRelayOutput::MenuStart(const char* aTitle)
{
    QZ_RELAY(SendTexts(mRing, kqzRelay_MenuStart, aTitle, NULL, NULL, 1), MenuStart(aTitle));
}

void qzTestRelayOutput::MenuEnd(const char* aTitle)
{
    QZ_RELAY(SendTexts(mRing, kqzRelay_MenuEnd, aTitle, NULL, NULL, 1), MenuEnd(aTitle));
}

void qzTestRelayOutput::UnitOpen(const qzTestUnitRecord* aUnit)
{
    QZ_RELAY(Send(mRing, kqzRelay_UnitOpen, 0, NULL, 0, NULL, aUnit, NULL), UnitOpen(aUnit));
}

void qzTestRelayOutput::UnitClose(const qzTestUnitRecord* aUnit)
{
    QZ_RELAY(Send(mRing, kqzRelay_UnitClose, 0, NULL, 0, NULL, aUnit, NULL), UnitClose(aUnit));
}

void qzTestRelayOutput::UnitSkip(const qzTestUnitRecord* aUnit, const char* aReason)
{
    QZ_RELAY(Send(mRing, kqzRelay_UnitSkip, 0, NULL, 1, &aReason, aUnit, NULL), UnitSkip(aUnit, aReason));
}

void qzTestRelayOutput::UnitEndSkipped(const qzTestUnitRecord* aUnit)
{
    QZ_RELAY(Send(mRing, kqzRelay_UnitEndSkipped, 0, NULL, 0, NULL, aUnit, NULL), UnitEndSkipped(aUnit));
}

void qzTestRelayOutput::SummaryWithSkips(uint32 aTotalTestCount, uint32 aTotalErrorCount, uint32 aSkippedCount)
{
    QZ_RELAY(SendNumbers(mRing, kqzRelay_SummaryWithSkips, 3, aTotalTestCount, aTotalErrorCount, aSkippedCount),
        SummaryWithSkips(aTotalTestCount, aTotalErrorCount, aSkippedCount));
}

void qzTestRelayOutput::UnitAbandoned(const qzTestUnitRecord* aUnit, const char* aReason, const char* aLine)
{
    const char* const theTexts[2] = {aReason, aLine};
    QZ_RELAY(Send(mRing, kqzRelay_UnitAbandoned, 0, NULL, 2, theTexts, aUnit, NULL),
        UnitAbandoned(aUnit, aReason, aLine));
}

void qzTestRelayOutput::CheckOutsideUnit()
{
    QZ_RELAY(SendNumbers(mRing, kqzRelay_CheckOutsideUnit, 0), CheckOutsideUnit());
}

void qzTestRelayOutput::CountedBefore(uint32 aTestCount, uint32 anErrorCount)
{
    QZ_RELAY(SendNumbers(mRing, kqzRelay_CountedBefore, 2, aTestCount, anErrorCount),
        CountedBefore(aTestCount, anErrorCount));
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
};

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
        uint32 theLow = theReader.Number();
        uint32 theHigh = theReader.Number();
        uint64 theTime = 0;
        unsigned char theBytes[8];
        memcpy(theBytes, &theLow, 4);
        memcpy(theBytes + 4, &theHigh, 4);
        memcpy(&theTime, theBytes, 8);
        anEvent->mTime = theTime;
    }
    for (uint32 i = 0; i < theValueCount; ++i)
        anEvent->mValues[i] = theReader.Number();
    for (uint32 i = 0; i < theTextCount; ++i)
        anEvent->mTexts[i] = theReader.Text();
    if ((theFollowing & kqzRelayHasUnit) != 0)
    {
        qzTestUnitRecord& theUnit = anEvent->mUnit;
        anEvent->mfHasUnit = true;
        theUnit.mSequence = theReader.Number();
        theUnit.mEnclosingSequence = theReader.Number();
        theUnit.mDepth = theReader.Number();
        theUnit.mOwnTestCount = theReader.Number();
        theUnit.mOwnErrorCount = theReader.Number();
        theUnit.mTestCount = theReader.Number();
        theUnit.mErrorCount = theReader.Number();
        theUnit.mfSkipped = theReader.Byte() != 0;
        theUnit.mUnitName = theReader.Text();
        theUnit.mDescription = theReader.Text();
        theUnit.mFileName = theReader.Text();
        theUnit.mSkipReason = theReader.Text();
    }
    if ((theFollowing & kqzRelayHasResult) != 0)
    {
        qzTestUnitManager::qzTestResult& theResult = anEvent->mResult;
        theResult.mDepth = theReader.Number();
        theResult.mErrorCount = theReader.Number();
        theResult.mTestCount = theReader.Number();
        theResult.mfSkipped = theReader.Byte() != 0;
        // The replay only reads them.
        theResult.mErrorLinesStr = const_cast<char*>(theReader.Text());
        theResult.mStr = const_cast<char*>(theReader.Text());
        theResult.mUnitName = theReader.Text();
        theResult.mFileName = theReader.Text();
        theResult.mSkipReason = const_cast<char*>(theReader.Text());
    }
    return !theReader.mfBroken;
}

void qzTestRelay_Replay(const qzRelayEvent& anEvent, qzTestUnitOutput* anOutput)
{
    if (anOutput == NULL)
        return;
    // The outputs read the time the event was made.
    qzClock_Hold(anEvent.mTime);
    const uint32* theValues = anEvent.mValues;
    const char* const* theTexts = anEvent.mTexts;
    const qzTestUnitRecord* theUnit = anEvent.mfHasUnit ? &anEvent.mUnit : NULL;
    switch (anEvent.mKind)
    {
    case kqzRelay_Start: anOutput->Start(); break;
    case kqzRelay_Summary: anOutput->Summary(theValues[0], theValues[1]); break;
    case kqzRelay_UnitSummary:
    {
        qzTestUnitManager::qzTestResult theResult = anEvent.mResult;
        anOutput->UnitSummary(&theResult);
        break;
    }
    case kqzRelay_End: anOutput->End(); break;
    case kqzRelay_UnitStart: anOutput->UnitStart(theTexts[0], theTexts[1]); break;
    case kqzRelay_UnitEnd: anOutput->UnitEnd(theTexts[0], theValues[0], theValues[1]); break;
    case kqzRelay_Error: anOutput->Error(theTexts[0], static_cast<int>(theValues[0]), theTexts[1]); break;
    case kqzRelay_ErrorMessage: anOutput->ErrorMessage(theTexts[0]); break;
    case kqzRelay_InfoMessage: anOutput->InfoMessage(theTexts[0]); break;
    case kqzRelay_UnitCrash: anOutput->UnitCrash(theTexts[0], theTexts[1], theTexts[2]); break;
    case kqzRelay_MenuStart: anOutput->MenuStart(theTexts[0]); break;
    case kqzRelay_MenuEnd: anOutput->MenuEnd(theTexts[0]); break;
    case kqzRelay_UnitOpen: anOutput->UnitOpen(theUnit); break;
    case kqzRelay_UnitClose: anOutput->UnitClose(theUnit); break;
    case kqzRelay_UnitSkip: anOutput->UnitSkip(theUnit, theTexts[0]); break;
    case kqzRelay_UnitEndSkipped: anOutput->UnitEndSkipped(theUnit); break;
    case kqzRelay_SummaryWithSkips: anOutput->SummaryWithSkips(theValues[0], theValues[1], theValues[2]); break;
    case kqzRelay_UnitAbandoned: anOutput->UnitAbandoned(theUnit, theTexts[0], theTexts[1]); break;
    case kqzRelay_CheckOutsideUnit: anOutput->CheckOutsideUnit(); break;
    case kqzRelay_CountedBefore: anOutput->CountedBefore(theValues[0], theValues[1]); break;
    default: break;
    }
    qzClock_Hold(0);
}
