// qzTestUnitJUnitOutput.cpp - the JUnit XML report. Each open unit has a
// frame that gathers its failures and messages; a unit's testcase is made
// when it ends, and the file is written whole at the end of the run. A
// passing check sends no event, so it costs nothing here.
#include <qzenTest/qzTestUnitJUnitOutput.h>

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
// The opening tag when there is no memory for its counts.
static const char kqzJUnitBareSuites[] = "<testsuites>\n";
static const char kqzJUnitSuiteOpen[] = "  <testsuite name=\"";
static const char kqzJUnitSuiteClose[] = "  </testsuite>\n";
static const char kqzJUnitCaseOpen[] = "    <testcase name=\"";
static const char kqzJUnitCaseClose[] = "    </testcase>\n";
static const char kqzJUnitTests[] = "\" tests=\"";
static const char kqzJUnitFailures[] = "\" failures=\"";
static const char kqzJUnitErrors[] = "\" errors=\"";
static const char kqzJUnitSkipped[] = "\" skipped=\"0";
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
static const char kqzJUnitCaseOutOpen[] = "      <system-out>";
static const char kqzJUnitCaseErrOpen[] = "      <system-err>";
static const char kqzJUnitSuiteOutOpen[] = "    <system-out>";
static const char kqzJUnitSuiteErrOpen[] = "    <system-err>";
static const char kqzJUnitOutClose[] = "</system-out>\n";
static const char kqzJUnitErrClose[] = "</system-err>\n";
// A failure as the console shows it: file(line) : error: test : message
static const char kqzJUnitErrorLineFile[] = "(";
static const char kqzJUnitErrorLineMiddle[] = ") : error: ";
static const char kqzJUnitErrorLineEnd[] = " : ";
// A crash: reason in unit 'name' in file 'file', inside 'Outer / Middle'
static const char kqzJUnitCrashUnit[] = " in unit '";
static const char kqzJUnitCrashFile[] = "' in file '";
static const char kqzJUnitCrashInside[] = "', inside '";
static const char kqzJUnitQuote[] = "'";
// What stands in for a byte that XML 1.0 cannot hold: U+FFFD.
static const char kqzJUnitReplacement[] = "\xEF\xBF\xBD";

// Room for the host name.
static const size_t kqzJUnitHostNameSize = 256;

// ---------------------------------------------------------------- texts

// A growing text. A failed growth marks it, so that a whole element can be
// taken back (TextCommit) rather than left half written.
struct qzJUnitText
{
    char* mData;    // owned (free), not NUL-terminated; null while empty
    size_t mLength; // bytes in use
    size_t mSize;   // bytes allocated
    bool mfFailed;  // an append since the last commit found no memory
};

static void TextAppend(qzJUnitText* aText, const char* aData, size_t aLength)
{
    if (aLength == 0 || aText->mfFailed)
        return;
    if (aText->mLength + aLength > aText->mSize)
    {
        size_t theNeeded = aText->mLength + aLength;
        size_t theSize = aText->mSize < 256 ? 256 : aText->mSize;
        while (theSize < theNeeded && theSize <= static_cast<size_t>(-1) / 2)
            theSize *= 2;
        if (theNeeded < aLength || theSize < theNeeded)
        {
            aText->mfFailed = true; // beyond what size_t counts
            return;
        }
        char* theData = static_cast<char*>(qzMalloc(theSize));
        if (theData == NULL)
        {
            aText->mfFailed = true;
            return;
        }
        if (aText->mLength > 0)
            memcpy(theData, aText->mData, aText->mLength);
        qzSafeFree(aText->mData);
        aText->mData = theData;
        aText->mSize = theSize;
    }
    memcpy(aText->mData + aText->mLength, aData, aLength);
    aText->mLength += aLength;
}

static void TextPut(qzJUnitText* aText, const char* aString)
{
    TextAppend(aText, aString, strlen(aString));
}

static void TextPutNumber(qzJUnitText* aText, uint64 aNumber)
{
    char theDigits[24];
    size_t theStart = sizeof theDigits;
    do
    {
        theDigits[--theStart] = static_cast<char>('0' + aNumber % 10);
        aNumber /= 10;
    } while (aNumber != 0);
    TextAppend(aText, theDigits + theStart, sizeof theDigits - theStart);
}

// Seconds with six decimals, the form CI servers read.
static void TextPutSeconds(qzJUnitText* aText, uint64 aMicroseconds)
{
    TextPutNumber(aText, aMicroseconds / 1000000u);
    char theFraction[8] = {'.', '0', '0', '0', '0', '0', '0', '\0'};
    uint64 theRest = aMicroseconds % 1000000u;
    for (int i = 6; i >= 1; --i)
    {
        theFraction[i] = static_cast<char>('0' + theRest % 10);
        theRest /= 10;
    }
    TextAppend(aText, theFraction, 7);
}

// Returns the length of the well-formed UTF-8 sequence of an XML character
// at aData, or 0 when its bytes are not one (invalid, overlong, a
// surrogate, beyond U+10FFFF, cut off, or U+FFFE and U+FFFF).
static size_t CharacterLength(const unsigned char* aData, size_t anAvailable)
{
    unsigned char theLead = aData[0];
    size_t theLength;
    unsigned char theLow = 0x80, theHigh = 0xBF; // range of the second byte
    if (theLead >= 0xC2 && theLead <= 0xDF)
        theLength = 2;
    else if (theLead >= 0xE0 && theLead <= 0xEF)
    {
        theLength = 3;
        if (theLead == 0xE0)
            theLow = 0xA0;
        else if (theLead == 0xED)
            theHigh = 0x9F;
    }
    else if (theLead >= 0xF0 && theLead <= 0xF4)
    {
        theLength = 4;
        if (theLead == 0xF0)
            theLow = 0x90;
        else if (theLead == 0xF4)
            theHigh = 0x8F;
    }
    else
        return 0;
    if (anAvailable < theLength || aData[1] < theLow || aData[1] > theHigh)
        return 0;
    for (size_t i = 2; i < theLength; ++i)
        if ((aData[i] & 0xC0) != 0x80)
            return 0;
    if (theLead == 0xEF && aData[1] == 0xBF && (aData[2] == 0xBE || aData[2] == 0xBF))
        return 0;
    return theLength;
}

// Returns true for a byte written as it is.
static inline bool IsPlainByte(unsigned char aByte)
{
    return aByte >= 0x20 && aByte < 0x80 && aByte != '&' && aByte != '<' && aByte != '>' && aByte != '"';
}

// Appends aLength bytes of aData as XML text: markup characters escaped
// (">" too, so "]]>" cannot occur), control bytes and bytes that are not
// UTF-8 replaced by U+FFFD. In an attribute, tab and line ends become
// character references, which a parser keeps; CR does so everywhere.
static void TextPutEscaped(qzJUnitText* aText, const char* aData, size_t aLength, bool afAttribute)
{
    const unsigned char* theBytes = reinterpret_cast<const unsigned char*>(aData);
    size_t i = 0;
    while (i < aLength)
    {
        size_t theRun = i;
        while (theRun < aLength && IsPlainByte(theBytes[theRun]))
            ++theRun;
        if (theRun > i)
        {
            TextAppend(aText, aData + i, theRun - i);
            i = theRun;
            continue;
        }
        unsigned char theByte = theBytes[i];
        if (theByte >= 0x80)
        {
            size_t theLength = CharacterLength(theBytes + i, aLength - i);
            if (theLength > 0)
                TextAppend(aText, aData + i, theLength);
            else
                TextPut(aText, kqzJUnitReplacement);
            i += theLength > 0 ? theLength : 1;
            continue;
        }
        switch (theByte)
        {
        case '&': TextPut(aText, "&amp;"); break;
        case '<': TextPut(aText, "&lt;"); break;
        case '>': TextPut(aText, "&gt;"); break;
        case '"': TextPut(aText, "&quot;"); break;
        case '\r': TextPut(aText, "&#13;"); break;
        case '\t': TextPut(aText, afAttribute ? "&#9;" : "\t"); break;
        case '\n': TextPut(aText, afAttribute ? "&#10;" : "\n"); break;
        default: TextPut(aText, kqzJUnitReplacement); break;
        }
        ++i;
    }
}

static void TextPutEscapedString(qzJUnitText* aText, const char* aString, bool afAttribute)
{
    TextPutEscaped(aText, aString, strlen(aString), afAttribute);
}

// Returns true when everything appended since aMark is kept; false, after
// taking it back, when memory ran out on the way.
static bool TextCommit(qzJUnitText* aText, size_t aMark)
{
    if (!aText->mfFailed)
        return true;
    aText->mfFailed = false;
    aText->mLength = aMark;
    return false;
}

// Moves the bytes of aFrom to the end of aTo; aFrom is empty afterwards.
static void TextMove(qzJUnitText* aTo, qzJUnitText* aFrom)
{
    size_t theMark = aTo->mLength;
    TextAppend(aTo, aFrom->mData, aFrom->mLength);
    TextCommit(aTo, theMark);
    aFrom->mLength = 0;
}

static void TextFree(qzJUnitText* aText)
{
    qzSafeFree(aText->mData);
    aText->mLength = 0;
    aText->mSize = 0;
}

// ---------------------------------------------------------------- state

// One menu's testsuite.
struct qzJUnitSuite
{
    char* mName;                             // owned (free): the menu's title
    char mTimestamp[kqzClock_TimestampSize]; // when the menu first started (UTC)
    bool mfTimed;                            // ran between MenuStart and MenuEnd
    uint64 mTime;                            // microseconds: the menu's runs, or its testcases'
    uint32 mTests;                           // testcases
    uint32 mFailures;                        // testcases with a failure
    uint32 mErrors;                          // testcases with a crash
    uint32 mAssertions;                      // checks of its testcases
    qzJUnitText mCases;                      // the testcase elements
    qzJUnitText mLoose;                      // failure and error elements outside any unit
    uint32 mLooseFailures;                   // failures in mLoose
    uint32 mLooseErrors;                     // errors in mLoose
    qzJUnitText mOut;                        // information outside any testcase, raw
    qzJUnitText mErr;                        // messages of no failure outside any testcase, raw
    qzJUnitSuite* mNext;                     // owned: the next suite, in the order first run
};

// One open unit, from its UnitOpen to its UnitClose.
struct qzJUnitFrame
{
    uint32 mSequence;        // the unit's identity (qzTestUnitRecord::mSequence)
    const char* mName;       // borrowed until the unit closes: its name, or null
    uint64 mStart;           // when it opened, monotonic microseconds
    uint64 mChildTime;       // microseconds spent in the units that ended inside it
    bool mfHasChildren;      // a unit ended inside it
    bool mfCrashed;          // the run ended inside it
    uint32 mFailureCount;    // failure elements in mResults
    qzJUnitText mResults;    // its error and failure elements
    qzJUnitText mOut;        // its information messages, raw
    qzJUnitText mErr;        // its messages of no failure, raw
};

struct qzJUnitState
{
    char* mRunName;                          // owned (free): the testsuites name
    char mTimestamp[kqzClock_TimestampSize]; // when the run started (UTC)
    char mHostName[kqzJUnitHostNameSize];    // the machine's name, or ""
    uint64 mStart;                           // when the run started, monotonic
    qzJUnitSuite* mFirstSuite;               // owned: the suites
    qzJUnitSuite* mCurrentSuite;             // borrowed: the running menu's suite, or null
    uint64 mMenuStart;                       // when the running menu started
    qzJUnitFrame* mFrames;                   // owned (free): one per open unit, bottom first; kept for reuse
    uint32 mFrameCount;                      // frames in use
    uint32 mFrameSize;                       // frames allocated
    bool mfPending;                          // a failure's message may still come
    bool mfPendingLoose;                     // that failure came while no unit was open
    qzJUnitText mPending;                    // that failure's text as the console shows it, raw
    bool mfWritten;                          // the report is in the file
};

static void FreeSuite(qzJUnitSuite* aSuite)
{
    qzSafeFree(aSuite->mName);
    TextFree(&aSuite->mCases);
    TextFree(&aSuite->mLoose);
    TextFree(&aSuite->mOut);
    TextFree(&aSuite->mErr);
    free(aSuite);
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
    if (theSuite->mName == NULL)
    {
        free(theSuite);
        return NULL;
    }
    qzClock_UTCTimestamp(theSuite->mTimestamp, sizeof theSuite->mTimestamp);
    *theLink = theSuite;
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

// Appends the names of the units of frames 0 to aCount - 1, joined.
static void PutUnitPath(qzJUnitText* aText, const qzJUnitState* aState, uint32 aCount, bool afAttribute)
{
    for (uint32 i = 0; i < aCount; ++i)
    {
        if (i > 0)
            TextPut(aText, kqzJUnit_NameSeparator);
        TextPutEscapedString(aText, qzTestUnitOutput::Shown(aState->mFrames[i].mName), afAttribute);
    }
}

// Appends a system-out or system-err element of aRaw, when it holds text.
static void PutStream(qzJUnitText* aText, const qzJUnitText* aRaw, const char* anOpen, const char* aClose)
{
    if (aRaw->mLength == 0)
        return;
    TextPut(aText, anOpen);
    TextPutEscaped(aText, aRaw->mData, aRaw->mLength, false);
    TextPut(aText, aClose);
}

// Appends the attributes that testsuites and testsuite share, from tests
// to timestamp.
static void PutCounts(qzJUnitText* aText, uint32 aTests, uint32 aFailures, uint32 anErrors, uint32 anAssertions,
    uint64 aTime, const char* aTimestamp)
{
    TextPut(aText, kqzJUnitTests);
    TextPutNumber(aText, aTests);
    TextPut(aText, kqzJUnitFailures);
    TextPutNumber(aText, aFailures);
    TextPut(aText, kqzJUnitErrors);
    TextPutNumber(aText, anErrors);
    TextPut(aText, kqzJUnitSkipped);
    TextPut(aText, kqzJUnitAssertions);
    TextPutNumber(aText, anAssertions);
    TextPut(aText, kqzJUnitTime);
    TextPutSeconds(aText, aTime);
    TextPut(aText, kqzJUnitTimestamp);
    TextPut(aText, aTimestamp);
}

// Appends aString to aTo whole, or, when memory runs out, not at all.
static void PutWhole(qzJUnitText* aTo, const char* aString)
{
    size_t theMark = aTo->mLength;
    TextPut(aTo, aString);
    TextCommit(aTo, theMark);
}

// ---------------------------------------------------------------- output

qzTestUnitJUnitOutput::qzTestUnitJUnitOutput(const char* aPath, const char* aRunName)
    : mFile(NULL), mState(NULL)
{
    mState = static_cast<qzJUnitState*>(qzMallocZeroed(sizeof(qzJUnitState)));
    if (mState == NULL)
        return;
    mState->mRunName = qzStrdup(Shown(aRunName));
    mState->mStart = qzClock_MonotonicMicroseconds();
    qzClock_UTCTimestamp(mState->mTimestamp, sizeof mState->mTimestamp);
    qzHost_Name(mState->mHostName, sizeof mState->mHostName);
    if (aPath != NULL && aPath[0] != '\0')
        mFile = new (std::nothrow) qzFile(aPath, qzFileOpenMode_Write | qzFileOpenMode_Create | qzFileOpenMode_Truncate);
}

qzTestUnitJUnitOutput::~qzTestUnitJUnitOutput()
{
    Write();
    if (mState != NULL)
    {
        while (mState->mFirstSuite != NULL)
        {
            qzJUnitSuite* theNext = mState->mFirstSuite->mNext;
            FreeSuite(mState->mFirstSuite);
            mState->mFirstSuite = theNext;
        }
        for (uint32 i = 0; i < mState->mFrameSize; ++i)
        {
            TextFree(&mState->mFrames[i].mResults);
            TextFree(&mState->mFrames[i].mOut);
            TextFree(&mState->mFrames[i].mErr);
        }
        qzSafeFree(mState->mFrames);
        TextFree(&mState->mPending);
        qzSafeFree(mState->mRunName);
        qzSafeFree(mState);
    }
    qzSafeDelete(mFile);
}

bool qzTestUnitJUnitOutput::IsOpen() const
{
    return mState != NULL && mState->mRunName != NULL && mFile != NULL && mFile->IsOpen();
}

const char* qzTestUnitJUnitOutput::ErrorText() const
{
    if (mFile != NULL && !mFile->IsOpen())
        return mFile->ErrorText();
    return IsOpen() ? "" : "out of memory or no file name";
}

void qzTestUnitJUnitOutput::UnitOpen(const qzTestUnitRecord* aUnit)
{
    FlushPending();
    if (mState == NULL || aUnit == NULL)
        return;
    if (mState->mFrameCount == mState->mFrameSize)
    {
        uint32 theSize = mState->mFrameSize < 8 ? 8 : 2 * mState->mFrameSize;
        qzJUnitFrame* theFrames = static_cast<qzJUnitFrame*>(qzMallocZeroed(theSize * sizeof(qzJUnitFrame)));
        if (theFrames == NULL)
            return; // the unit has no testcase; its events go to the enclosing one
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
    theFrame->mResults.mLength = 0;
    theFrame->mOut.mLength = 0;
    theFrame->mErr.mLength = 0;
}

void qzTestUnitJUnitOutput::FlushPending()
{
    if (mState == NULL || !mState->mfPending)
        return;
    mState->mfPending = false;
    qzJUnitFrame* theFrame = mState->mfPendingLoose ? NULL : TopFrame(mState);
    qzJUnitSuite* theSuite = theFrame == NULL ? CurrentSuite(mState) : NULL;
    if (theFrame == NULL && theSuite == NULL)
        return;
    qzJUnitText* theTo = theFrame != NULL ? &theFrame->mResults : &theSuite->mLoose;
    const qzJUnitText* thePending = &mState->mPending;
    // The message attribute is the console's line without its line end.
    size_t theMessageLength = thePending->mLength;
    if (theMessageLength > 0 && thePending->mData[theMessageLength - 1] == '\n')
        --theMessageLength;
    size_t theMark = theTo->mLength;
    TextPut(theTo, kqzJUnitFailureOpen);
    TextPutEscaped(theTo, thePending->mData, theMessageLength, true);
    TextPut(theTo, kqzJUnitFailureType);
    TextPutEscaped(theTo, thePending->mData, thePending->mLength, false);
    TextPut(theTo, kqzJUnitFailureClose);
    if (!TextCommit(theTo, theMark))
        return;
    if (theFrame != NULL)
        ++theFrame->mFailureCount;
    else
        ++theSuite->mLooseFailures;
}

void qzTestUnitJUnitOutput::MenuStart(const char* aTitle)
{
    if (mState == NULL)
        return;
    FlushPending();
    EndMenu();
    mState->mCurrentSuite = FindSuite(mState, Shown(aTitle));
    if (mState->mCurrentSuite != NULL)
        mState->mCurrentSuite->mfTimed = true;
    mState->mMenuStart = qzClock_MonotonicMicroseconds();
}

void qzTestUnitJUnitOutput::MenuEnd(const char*)
{
    EndMenu();
}

void qzTestUnitJUnitOutput::EndMenu()
{
    if (mState == NULL || mState->mCurrentSuite == NULL)
        return;
    FlushPending();
    mState->mCurrentSuite->mTime += qzClock_MonotonicMicroseconds() - mState->mMenuStart;
    mState->mCurrentSuite = NULL;
}

bool qzTestUnitJUnitOutput::WritePiece(qzJUnitText* aPiece)
{
    bool thefKept = TextCommit(aPiece, 0);
    if (thefKept)
        mFile->Write(aPiece->mData, aPiece->mLength);
    aPiece->mLength = 0;
    return thefKept;
}

bool qzTestUnitJUnitOutput::Write()
{
    if (mState == NULL || mState->mfWritten || !IsOpen())
        return false;
    FlushPending();
    EndMenu();
    mState->mfWritten = true;

    uint32 theTests = 0, theFailures = 0, theErrors = 0, theAssertions = 0;
    uint64 theTime = 0;
    for (qzJUnitSuite* theSuite = mState->mFirstSuite; theSuite != NULL; theSuite = theSuite->mNext)
    {
        // Failures outside any unit make one more testcase.
        if (theSuite->mLoose.mLength > 0)
        {
            ++theSuite->mTests;
            theSuite->mFailures += theSuite->mLooseFailures > 0 ? 1 : 0;
            theSuite->mErrors += theSuite->mLooseErrors > 0 ? 1 : 0;
        }
        theTests += theSuite->mTests;
        theFailures += theSuite->mFailures;
        theErrors += theSuite->mErrors;
        theAssertions += theSuite->mAssertions;
        theTime += theSuite->mTime;
    }
    uint64 theRunTime = qzClock_MonotonicMicroseconds() - mState->mStart;

    // Each piece is one whole element (or its opening tag, whose closing tag
    // is written exactly when it was); a piece without memory is left out,
    // so the file is one well-formed document whatever is missing.
    bool thefWhole = true;
    qzJUnitText thePiece = {NULL, 0, 0, false};
    TextPut(&thePiece, kqzJUnitHead);
    TextPut(&thePiece, kqzJUnitSuitesOpen);
    TextPutEscapedString(&thePiece, mState->mRunName, true);
    PutCounts(&thePiece, theTests, theFailures, theErrors, theAssertions,
        theRunTime > theTime ? theRunTime : theTime, mState->mTimestamp);
    TextPut(&thePiece, kqzJUnitTagEnd);
    if (!WritePiece(&thePiece))
    {
        thefWhole = false;
        mFile->Write(kqzJUnitHead, strlen(kqzJUnitHead));
        mFile->Write(kqzJUnitBareSuites, strlen(kqzJUnitBareSuites));
    }

    for (qzJUnitSuite* theSuite = mState->mFirstSuite; theSuite != NULL; theSuite = theSuite->mNext)
    {
        TextPut(&thePiece, kqzJUnitSuiteOpen);
        TextPutEscapedString(&thePiece, theSuite->mName, true);
        PutCounts(&thePiece, theSuite->mTests, theSuite->mFailures, theSuite->mErrors, theSuite->mAssertions,
            theSuite->mTime, theSuite->mTimestamp);
        TextPut(&thePiece, kqzJUnitHostname);
        TextPutEscapedString(&thePiece, mState->mHostName, true);
        TextPut(&thePiece, kqzJUnitTagEnd);
        if (!WritePiece(&thePiece))
        {
            thefWhole = false;
            continue;
        }
        mFile->Write(theSuite->mCases.mData, theSuite->mCases.mLength);
        if (theSuite->mLoose.mLength > 0)
        {
            TextPut(&thePiece, kqzJUnitCaseOpen);
            TextPutEscapedString(&thePiece, kqzJUnit_NoUnitCase, true);
            TextPut(&thePiece, kqzJUnitClassname);
            TextPutEscapedString(&thePiece, theSuite->mName, true);
            TextPut(&thePiece, kqzJUnitAssertions);
            TextPutNumber(&thePiece, 0);
            TextPut(&thePiece, kqzJUnitTime);
            TextPutSeconds(&thePiece, 0);
            TextPut(&thePiece, kqzJUnitTagEnd);
            TextAppend(&thePiece, theSuite->mLoose.mData, theSuite->mLoose.mLength);
            TextPut(&thePiece, kqzJUnitCaseClose);
            thefWhole = WritePiece(&thePiece) && thefWhole;
        }
        PutStream(&thePiece, &theSuite->mOut, kqzJUnitSuiteOutOpen, kqzJUnitOutClose);
        thefWhole = WritePiece(&thePiece) && thefWhole;
        PutStream(&thePiece, &theSuite->mErr, kqzJUnitSuiteErrOpen, kqzJUnitErrClose);
        thefWhole = WritePiece(&thePiece) && thefWhole;
        mFile->Write(kqzJUnitSuiteClose, strlen(kqzJUnitSuiteClose));
    }
    mFile->Write(kqzJUnitSuitesClose, strlen(kqzJUnitSuitesClose));
    TextFree(&thePiece);
    return thefWhole;
}

void qzTestUnitJUnitOutput::Start()
{
}

void qzTestUnitJUnitOutput::Summary(uint32, uint32)
{
}

void qzTestUnitJUnitOutput::UnitSummary(qzTestUnitManager::qzTestResult*)
{
}

void qzTestUnitJUnitOutput::End()
{
    Write();
}

void qzTestUnitJUnitOutput::UnitStart(const char*, const char*)
{
    FlushPending();
}

void qzTestUnitJUnitOutput::UnitEnd(const char*, uint32, uint32)
{
    FlushPending();
}

void qzTestUnitJUnitOutput::UnitClose(const qzTestUnitRecord* aUnit)
{
    FlushPending();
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
    uint64 theRunTime = qzClock_MonotonicMicroseconds() - theFrame->mStart;
    uint64 theOwnTime = theRunTime > theFrame->mChildTime ? theRunTime - theFrame->mChildTime : 0;
    if (theIndex > 0)
    {
        mState->mFrames[theIndex - 1].mChildTime += theRunTime;
        mState->mFrames[theIndex - 1].mfHasChildren = true;
    }

    qzJUnitSuite* theSuite = CurrentSuite(mState);
    bool thefCase = aUnit->mOwnTestCount > 0 || aUnit->mOwnErrorCount > 0 || theFrame->mFailureCount > 0 ||
        theFrame->mfCrashed || !theFrame->mfHasChildren;
    if (theSuite != NULL && !thefCase)
    {
        // A unit that only holds others names them; its messages stay in the suite.
        TextMove(&theSuite->mOut, &theFrame->mOut);
        TextMove(&theSuite->mErr, &theFrame->mErr);
    }
    else if (theSuite != NULL)
    {
        qzJUnitText* theCases = &theSuite->mCases;
        size_t theMark = theCases->mLength;
        TextPut(theCases, kqzJUnitCaseOpen);
        PutUnitPath(theCases, mState, theIndex + 1, true);
        TextPut(theCases, kqzJUnitClassname);
        TextPutEscapedString(theCases, theSuite->mName, true);
        TextPut(theCases, kqzJUnitFile);
        TextPutEscapedString(theCases, Shown(aUnit->mFileName), true);
        TextPut(theCases, kqzJUnitAssertions);
        TextPutNumber(theCases, aUnit->mOwnTestCount);
        TextPut(theCases, kqzJUnitTime);
        TextPutSeconds(theCases, theOwnTime);
        bool thefEmpty = theFrame->mResults.mLength == 0 && theFrame->mOut.mLength == 0 && theFrame->mErr.mLength == 0;
        if (thefEmpty)
            TextPut(theCases, kqzJUnitEmptyTagEnd);
        else
        {
            TextPut(theCases, kqzJUnitTagEnd);
            TextAppend(theCases, theFrame->mResults.mData, theFrame->mResults.mLength);
            PutStream(theCases, &theFrame->mOut, kqzJUnitCaseOutOpen, kqzJUnitOutClose);
            PutStream(theCases, &theFrame->mErr, kqzJUnitCaseErrOpen, kqzJUnitErrClose);
            TextPut(theCases, kqzJUnitCaseClose);
        }
        if (TextCommit(theCases, theMark))
        {
            ++theSuite->mTests;
            theSuite->mFailures += theFrame->mFailureCount > 0 ? 1 : 0;
            theSuite->mErrors += theFrame->mfCrashed ? 1 : 0;
            theSuite->mAssertions += aUnit->mOwnTestCount;
            if (!theSuite->mfTimed)
                theSuite->mTime += theOwnTime;
        }
    }

    // The frame goes to the end of the array, its texts kept for reuse.
    qzJUnitFrame theEnded = *theFrame;
    memmove(theFrame, theFrame + 1, (mState->mFrameCount - 1 - theIndex) * sizeof(qzJUnitFrame));
    mState->mFrames[mState->mFrameCount - 1] = theEnded;
    --mState->mFrameCount;
}

void qzTestUnitJUnitOutput::Error(const char* aFileName, int aLineNumber, const char* aTest)
{
    FlushPending();
    if (mState == NULL)
        return;
    qzJUnitText* thePending = &mState->mPending;
    thePending->mLength = 0;
    TextPut(thePending, Shown(aFileName));
    TextPut(thePending, kqzJUnitErrorLineFile);
    if (aLineNumber < 0)
        TextPut(thePending, "-");
    long long theLine = aLineNumber;
    TextPutNumber(thePending, static_cast<uint64>(theLine < 0 ? -theLine : theLine));
    TextPut(thePending, kqzJUnitErrorLineMiddle);
    TextPut(thePending, Shown(aTest));
    TextPut(thePending, kqzJUnitErrorLineEnd);
    // Without memory for its text the failure is still counted, as "".
    TextCommit(thePending, 0);
    mState->mfPending = true;
    mState->mfPendingLoose = mState->mFrameCount == 0;
}

void qzTestUnitJUnitOutput::ErrorMessage(const char* aStr)
{
    if (mState == NULL)
        return;
    if (mState->mfPending)
    {
        PutWhole(&mState->mPending, Shown(aStr));
        return;
    }
    qzJUnitFrame* theFrame = TopFrame(mState);
    qzJUnitSuite* theSuite = theFrame == NULL ? CurrentSuite(mState) : NULL;
    qzJUnitText* theTo = theFrame != NULL ? &theFrame->mErr : theSuite != NULL ? &theSuite->mErr : NULL;
    if (theTo != NULL)
        PutWhole(theTo, Shown(aStr));
}

void qzTestUnitJUnitOutput::InfoMessage(const char* aStr)
{
    FlushPending();
    if (mState == NULL)
        return;
    qzJUnitFrame* theFrame = TopFrame(mState);
    qzJUnitSuite* theSuite = theFrame == NULL ? CurrentSuite(mState) : NULL;
    qzJUnitText* theTo = theFrame != NULL ? &theFrame->mOut : theSuite != NULL ? &theSuite->mOut : NULL;
    if (theTo != NULL)
        PutWhole(theTo, Shown(aStr));
}

void qzTestUnitJUnitOutput::UnitCrash(const char* aUnitName, const char* aFileName, const char* aReason)
{
    FlushPending();
    if (mState == NULL)
        return;
    qzJUnitFrame* theFrame = TopFrame(mState);
    qzJUnitSuite* theSuite = theFrame == NULL ? CurrentSuite(mState) : NULL;
    qzJUnitText* theTo = theFrame != NULL ? &theFrame->mResults : theSuite != NULL ? &theSuite->mLoose : NULL;
    if (theTo == NULL)
        return;
    // reason in unit 'name' in file 'file', inside 'Outer / Middle'
    qzJUnitText theMessage = {NULL, 0, 0, false};
    TextPut(&theMessage, Shown(aReason));
    TextPut(&theMessage, kqzJUnitCrashUnit);
    TextPut(&theMessage, Shown(aUnitName));
    TextPut(&theMessage, kqzJUnitCrashFile);
    TextPut(&theMessage, Shown(aFileName));
    if (theFrame != NULL && mState->mFrameCount > 1)
    {
        TextPut(&theMessage, kqzJUnitCrashInside);
        for (uint32 i = 0; i + 1 < mState->mFrameCount; ++i)
        {
            if (i > 0)
                TextPut(&theMessage, kqzJUnit_NameSeparator);
            TextPut(&theMessage, Shown(mState->mFrames[i].mName));
        }
    }
    TextPut(&theMessage, kqzJUnitQuote);
    size_t theMark = theTo->mLength;
    TextPut(theTo, kqzJUnitErrorOpen);
    TextPutEscaped(theTo, theMessage.mData, theMessage.mLength, true);
    TextPut(theTo, kqzJUnitErrorType);
    TextPutEscapedString(theTo, Shown(aReason), true);
    TextPut(theTo, kqzJUnitAttributeEnd);
    TextPutEscaped(theTo, theMessage.mData, theMessage.mLength, false);
    TextPut(theTo, kqzJUnitErrorClose);
    bool thefKept = !theMessage.mfFailed && TextCommit(theTo, theMark);
    TextFree(&theMessage);
    if (!thefKept)
        return;
    if (theFrame != NULL)
        theFrame->mfCrashed = true;
    else
        ++theSuite->mLooseErrors;
}
