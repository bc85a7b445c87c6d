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

#include <stddef.h>
#include <string.h>

// The length that stands for a null text.
static const uint32 kqzRelayNullText = 0xFFFFFFFFu;
// What follows the numbers and texts, one bit each: the time, then the
// record of the form kqzRelayForms[i] (bit 2 << i).
static const unsigned char kqzRelayHasTime = 1;
// Room kept in a record for its head, numbers and records' numbers.
static const uint32 kqzRelayFixedRoom = 256;
// The events whose time a report keeps: the clock is read for them alone.
static const uint32 kqzRelayTimed = 1u << kqzRelay_Start | 1u << kqzRelay_MenuChanged | 1u << kqzRelay_UnitOpen |
    1u << kqzRelay_UnitClose | 1u << kqzRelay_RunStart | 1u << kqzRelay_RunEnd;

namespace
{

// A record's fields in the order they travel, as runs of fields of one form
// that follow each other in the record; a run of no fields ends them.
enum FieldForm
{
    kqzField_Numbers, // 32 bits each
    kqzField_Flag,    // a bool, one byte
    kqzField_Texts    // texts, null stays null
};
struct FieldRun
{
    unsigned char mOffset; // of its first field in the record
    unsigned char mForm;   // FieldForm
    unsigned char mCount;  // fields
};
// The run of aRecord's fields aFirst to aLast, each of aSize bytes.
#define QZ_RUN(aRecord, aFirst, aLast, aForm, aSize) \
    {offsetof(aRecord, aFirst), aForm, (offsetof(aRecord, aLast) - offsetof(aRecord, aFirst)) / (aSize) + 1}
#define QZ_NUMBERS(aRecord, aFirst, aLast) QZ_RUN(aRecord, aFirst, aLast, kqzField_Numbers, sizeof(uint32))
#define QZ_TEXTS(aRecord, aFirst, aLast) QZ_RUN(aRecord, aFirst, aLast, kqzField_Texts, sizeof(const char*))
#define QZ_FLAG(aRecord, aField) QZ_RUN(aRecord, aField, aField, kqzField_Flag, 1)

struct RecordForm
{
    uint16 mAt;             // where the record read back goes in qzRelayEvent
    unsigned char mTexts;   // texts among the fields
    FieldRun mRuns[5];      // the runs, ended by one of no fields
};

const RecordForm kqzRelayForms[] = {
    {offsetof(qzRelayEvent, mUnit), 4,
        {QZ_NUMBERS(qzTestUnitRecord, mSequence, mEnclosingSequence), QZ_NUMBERS(qzTestUnitRecord, mDepth, mEnd),
            QZ_TEXTS(qzTestUnitRecord, mUnitName, mFileName), QZ_TEXTS(qzTestUnitRecord, mEndReason, mEndReason)}},
    {offsetof(qzRelayEvent, mResult), 5,
        {QZ_NUMBERS(qzTestUnitResult, mDepth, mTestCount), QZ_FLAG(qzTestUnitResult, mfSkipped),
            QZ_TEXTS(qzTestUnitResult, mErrorLinesStr, mFileName),
            QZ_TEXTS(qzTestUnitResult, mSkipReason, mSkipReason)}},
    {offsetof(qzRelayEvent, mRun), 1,
        {QZ_NUMBERS(qzTestRunRecord, mTestCount, mEnd), QZ_FLAG(qzTestRunRecord, mfSummary),
            QZ_TEXTS(qzTestRunRecord, mEndReason, mEndReason)}},
    {offsetof(qzRelayEvent, mMenu), 1,
        {QZ_NUMBERS(qzTestMenuRecord, mLooseTestCount, mLooseTestCount), QZ_TEXTS(qzTestMenuRecord, mTitle, mTitle)}},
    {offsetof(qzRelayEvent, mVerdict), 5,
        {QZ_NUMBERS(qzTestVerdictRecord, mKind, mUnitSequence),
            QZ_NUMBERS(qzTestVerdictRecord, mLineNumber, mLineNumber),
            QZ_TEXTS(qzTestVerdictRecord, mUnitName, mFileName), QZ_TEXTS(qzTestVerdictRecord, mTest, mText)}},
};
enum { kqzForm_Unit, kqzForm_Result, kqzForm_Run, kqzForm_Menu, kqzForm_Verdict, kqzForm_Count };

// The form whose bit is aBit, or null.
const RecordForm* FormOf(unsigned char aBit)
{
    for (int i = 0; i < kqzForm_Count; ++i)
        if (aBit == 2 << i)
            return &kqzRelayForms[i];
    return NULL;
}

// ---------------------------------------------------------------- writing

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
    // Writes aCount fields of aForm from anAt on.
    void Run(unsigned char aForm, const void* anAt, uint32 aCount)
    {
        const unsigned char* theAt = static_cast<const unsigned char*>(anAt);
        if (aForm == kqzField_Numbers)
            for (uint32 i = 0; i < aCount; ++i, mLength += 4)
                memcpy(mBytes + mLength, theAt + 4 * i, 4);
        else if (aForm == kqzField_Flag)
            Byte(*reinterpret_cast<const bool*>(theAt) ? 1 : 0);
        else
            for (uint32 i = 0; i < aCount; ++i)
            {
                const char* theText;
                memcpy(&theText, theAt + i * sizeof theText, sizeof theText);
                Text(theText);
            }
    }
};

// The buffers records are made in: the second for a record made while the
// first is in use.
unsigned char sBuffers[2][kqzRing_MaxRecord];
int sBusy[2] = {0, 0};

// Puts one record into aRing: the event's numbers and texts, and aRecord of
// the form kqzRelayForms[aForm] (none: a null aRecord or kqzForm_Count).
void Send(qzRing* aRing, qzRelayKind aKind, uint32 aValueCount, const uint32* aValues, uint32 aTextCount,
    const char* const* aTexts, int aForm = kqzForm_Count, const void* aRecord = NULL)
{
    if (aRing == NULL)
        return;
    int theBuffer = 0;
    while (theBuffer < 2 && __atomic_exchange_n(&sBusy[theBuffer], 1, __ATOMIC_ACQUIRE) != 0)
        ++theBuffer;
    if (theBuffer == 2)
        return;
    bool thefTimed = (kqzRelayTimed >> aKind & 1) != 0;
    if (aRecord == NULL)
        aForm = kqzForm_Count;
    const RecordForm* theForm = aForm < kqzForm_Count ? &kqzRelayForms[aForm] : NULL;
    uint32 theTexts = aTextCount + (theForm != NULL ? theForm->mTexts : 0);
    Writer theWriter = {sBuffers[theBuffer], 0, 0};
    theWriter.mTextRoom = (kqzRing_MaxRecord - kqzRelayFixedRoom) / (theTexts > 0 ? theTexts : 1) - 8;
    const unsigned char theHead[4] = {static_cast<unsigned char>(aKind), static_cast<unsigned char>(aValueCount),
        static_cast<unsigned char>(aTextCount),
        static_cast<unsigned char>((theForm != NULL ? 2 << aForm : 0) | (thefTimed ? kqzRelayHasTime : 0))};
    memcpy(theWriter.mBytes, theHead, sizeof theHead);
    theWriter.mLength = sizeof theHead;
    if (thefTimed)
    {
        uint64 theTime = qzClock_MonotonicMicroseconds();
        const uint32 theHalves[2] = {static_cast<uint32>(theTime & 0xFFFFFFFFu), static_cast<uint32>(theTime >> 32)};
        theWriter.Run(kqzField_Numbers, theHalves, 2);
    }
    theWriter.Run(kqzField_Numbers, aValues, aValueCount);
    theWriter.Run(kqzField_Texts, aTexts, aTextCount);
    for (const FieldRun* theRun = theForm != NULL ? theForm->mRuns : NULL; theRun != NULL && theRun->mCount != 0;
         ++theRun)
        theWriter.Run(theRun->mForm, static_cast<const unsigned char*>(aRecord) + theRun->mOffset, theRun->mCount);
    qzRing_Put(aRing, theWriter.mBytes, theWriter.mLength);
    __atomic_store_n(&sBusy[theBuffer], 0, __ATOMIC_RELEASE);
}

// The short forms of the events.
void SendTexts(qzRing* aRing, qzRelayKind aKind, uint32 aCount, const char* aFirst, const char* aSecond = NULL)
{
    const char* const theTexts[2] = {aFirst, aSecond};
    Send(aRing, aKind, 0, NULL, aCount, theTexts);
}

void SendNumbers(qzRing* aRing, qzRelayKind aKind, uint32 aCount, uint32 aFirst = 0, uint32 aSecond = 0)
{
    const uint32 theValues[2] = {aFirst, aSecond};
    Send(aRing, aKind, aCount, theValues, 0, NULL);
}

void SendRecord(qzRing* aRing, qzRelayKind aKind, int aForm, const void* aRecord)
{
    Send(aRing, aKind, 0, NULL, 0, NULL, aForm, aRecord);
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
    QZ_RELAY(if (mfConsoleEvents) SendRecord(mRing, kqzRelay_UnitSummary, kqzForm_Result, aTestResult),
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
    QZ_RELAY(if (mfConsoleEvents) Send(mRing, kqzRelay_UnitEnd, 2, theValues, 1, &aUnitName),
        UnitEnd(aUnitName, aUnitTestCount, aUnitErrorCount));
}

void qzTestRelayOutput::Error(const char* aFileName, int aLineNumber, const char* aTest)
{
    const uint32 theLine = static_cast<uint32>(aLineNumber);
    const char* const theTexts[2] = {aFileName, aTest};
    QZ_RELAY(Send(mRing, kqzRelay_Error, 1, &theLine, 2, theTexts), Error(aFileName, aLineNumber, aTest));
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
    QZ_RELAY(SendRecord(mRing, kqzRelay_RunStart, kqzForm_Run, aRun), RunStart(aRun));
}

void qzTestRelayOutput::RunEnd(const qzTestRunRecord* aRun)
{
    QZ_RELAY(SendRecord(mRing, kqzRelay_RunEnd, kqzForm_Run, aRun), RunEnd(aRun));
}

void qzTestRelayOutput::MenuChanged(const qzTestMenuRecord* aMenu)
{
    QZ_RELAY(SendRecord(mRing, kqzRelay_MenuChanged, kqzForm_Menu, aMenu), MenuChanged(aMenu));
}

void qzTestRelayOutput::UnitOpen(const qzTestUnitRecord* aUnit)
{
    QZ_RELAY(SendRecord(mRing, kqzRelay_UnitOpen, kqzForm_Unit, aUnit), UnitOpen(aUnit));
}

void qzTestRelayOutput::UnitClose(const qzTestUnitRecord* aUnit)
{
    QZ_RELAY(SendRecord(mRing, kqzRelay_UnitClose, kqzForm_Unit, aUnit), UnitClose(aUnit));
}

void qzTestRelayOutput::Verdict(const qzTestVerdictRecord* aVerdict)
{
    QZ_RELAY(SendRecord(mRing, kqzRelay_Verdict, kqzForm_Verdict, aVerdict), Verdict(aVerdict));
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
    // Reads aCount fields of aForm to anAt on.
    void Run(unsigned char aForm, void* anAt, uint32 aCount)
    {
        unsigned char* theAt = static_cast<unsigned char*>(anAt);
        if (aForm == kqzField_Numbers)
        {
            if (mLength - mAt < 4u * aCount)
            {
                mfBroken = true;
                return;
            }
            for (uint32 i = 0; i < aCount; ++i, mAt += 4)
                memcpy(theAt + 4 * i, mBytes + mAt, 4);
        }
        else if (aForm == kqzField_Flag)
            *reinterpret_cast<bool*>(theAt) = Byte() != 0;
        else
            for (uint32 i = 0; i < aCount; ++i)
            {
                const char* theText = Text();
                memcpy(theAt + i * sizeof theText, &theText, sizeof theText);
            }
    }
};

} // namespace

bool qzTestRelay_Read(const void* aBytes, uint32 aLength, qzRelayEvent* anEvent)
{
    memset(anEvent, 0, sizeof *anEvent);
    Reader theReader = {static_cast<const unsigned char*>(aBytes), aLength, 0, false};
    if (aLength < 4)
        return false;
    const unsigned char* theHead = theReader.mBytes;
    unsigned char theKind = theHead[0];
    unsigned char theValueCount = theHead[1];
    unsigned char theTextCount = theHead[2];
    unsigned char theFollowing = theHead[3];
    theReader.mAt = 4;
    if (theKind == kqzRelay_None || theKind >= kqzRelay_KindCount || theValueCount > 3 ||
        theTextCount > 3)
        return false;
    anEvent->mKind = static_cast<qzRelayKind>(theKind);
    if ((theFollowing & kqzRelayHasTime) != 0)
    {
        uint32 theHalves[2] = {0, 0};
        theReader.Run(kqzField_Numbers, theHalves, 2);
        anEvent->mTime = theHalves[0] | static_cast<uint64>(theHalves[1]) << 32;
    }
    theReader.Run(kqzField_Numbers, anEvent->mValues, theValueCount);
    theReader.Run(kqzField_Texts, anEvent->mTexts, theTextCount);
    unsigned char theRecord = static_cast<unsigned char>(theFollowing & ~kqzRelayHasTime);
    // One record at most, of a form the writer knows, and nothing after it.
    const RecordForm* theForm = FormOf(theRecord);
    if (theRecord != 0 && theForm == NULL)
        return false;
    anEvent->mfHasRecord = theForm != NULL;
    unsigned char* theTo = reinterpret_cast<unsigned char*>(anEvent) + (theForm != NULL ? theForm->mAt : 0);
    for (const FieldRun* theRun = theForm != NULL ? theForm->mRuns : NULL; theRun != NULL && theRun->mCount != 0;
         ++theRun)
        theReader.Run(theRun->mForm, theTo + theRun->mOffset, theRun->mCount);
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
