// qzJUnitJournal.cpp - the report kept up to date where it lies. Each
// append is a processing instruction whole in one page, so the document
// after the root's end stays well formed; the hider before the tail then
// becomes a comment that reaches the first new piece, which shows the new
// testcases and the new tail at once. Appended bytes are never rewritten.
#include "qzJUnitJournal.h"

#include <qz/qzFile.h>
#include <qz/qzTools.h>

#include <string.h>

static const size_t kOpenLength = sizeof kqzJUnitPieceOpen - 1;
// Room kept at a piece's end for either of its endings.
static const size_t kEndLength = sizeof kqzJUnitTrailer - 1;
// Content a piece may take in a whole page.
static const size_t kFullCapacity = kqzJUnitPage - kOpenLength - kEndLength;
// A piece is not begun in less than this of a page.
static const size_t kLeastPiece = 256;
// What a '-' after a '-' in the tail becomes, so that the tail can be
// inside a comment later.
static const char kqzJUnitHyphen[] = "&#45;";
static const char kqzJUnitShownByte[] = " ";
static const char kqzJUnitReachedByte[] = "_";
static const uint64 kNotSpool = ~static_cast<uint64>(0);

qzJUnitJournal* qzJUnit_NewJournal()
{
    qzJUnitJournal* theJournal = static_cast<qzJUnitJournal*>(qzMallocZeroed(sizeof(qzJUnitJournal)));
    if (theJournal == NULL)
        return NULL;
    theJournal->mFile = qzJUnit_NewFile();
    if (theJournal->mFile == NULL || !qzXmlText_Reserve(&theJournal->mTail, 1024))
    {
        qzJUnit_DeleteJournal(theJournal);
        return NULL;
    }
    memcpy(theJournal->mPiece, kqzJUnitPieceOpen, kOpenLength);
    // Without it the last document copies piece by piece.
    theJournal->mWindow = static_cast<char*>(qzMalloc(kqzJUnitWindow));
    return theJournal;
}

void qzJUnit_DeleteJournal(qzJUnitJournal* aJournal)
{
    if (aJournal == NULL)
        return;
    delete aJournal->mFile;
    free(aJournal->mLong.mData);
    free(aJournal->mTail.mData);
    free(aJournal->mPieces);
    free(aJournal->mFresh);
    free(aJournal->mWindow);
    free(aJournal);
}

bool qzJUnit_NoteFresh(qzJUnitJournal* aJournal, qzJUnitSuite* aSuite, uint64 aLogical, size_t aLength)
{
    if (aJournal->mFreshCount > 0)
    {
        qzJUnitFresh* theLast = &aJournal->mFresh[aJournal->mFreshCount - 1];
        if (theLast->mSuite == aSuite && theLast->mLogical + theLast->mLength == aLogical)
        {
            theLast->mLength += aLength;
            return true;
        }
    }
    if (!qzJUnit_Reserve(reinterpret_cast<void**>(&aJournal->mFresh), &aJournal->mFreshSize, aJournal->mFreshCount,
            sizeof(qzJUnitFresh)))
        return false;
    qzJUnitFresh* theNew = &aJournal->mFresh[aJournal->mFreshCount++];
    theNew->mSuite = aSuite;
    theNew->mLogical = aLogical;
    theNew->mLength = aLength;
    return true;
}

// ---------------------------------------------------------------- writes

static bool Fail(qzJUnitJournal* aJournal)
{
    aJournal->mfFailed = true;
    return false;
}

static bool WriteAt(qzJUnitJournal* aJournal, uint64 anOffset, const char* aData, size_t aLength)
{
    return aJournal->mFile->WriteAt(anOffset, aData, aLength) || Fail(aJournal);
}

// Returns true after aLength spaces at the file's end.
static bool Pad(qzJUnitJournal* aJournal, size_t aLength)
{
    char theSpaces[512];
    memset(theSpaces, ' ', sizeof theSpaces);
    while (aLength > 0)
    {
        size_t theCount = aLength < sizeof theSpaces ? aLength : sizeof theSpaces;
        if (!WriteAt(aJournal, aJournal->mEnd, theSpaces, theCount))
            return false;
        aJournal->mEnd += theCount;
        aLength -= theCount;
    }
    return true;
}

// Returns true when the piece being gathered has its place: at the file's
// end, or at the next page when what is left of this one cannot take it.
static bool Place(qzJUnitJournal* aJournal, bool afWholePage)
{
    size_t theRoom = kqzJUnitPage - static_cast<size_t>(aJournal->mEnd % kqzJUnitPage);
    size_t theLeast = aJournal->mLength > kLeastPiece ? aJournal->mLength : kLeastPiece;
    if ((afWholePage || theRoom < kOpenLength + kEndLength + theLeast) && theRoom < kqzJUnitPage)
    {
        if (!Pad(aJournal, theRoom))
            return false;
        theRoom = kqzJUnitPage;
    }
    aJournal->mAt = aJournal->mEnd;
    aJournal->mCapacity = theRoom - kOpenLength - kEndLength;
    return true;
}

static bool AddPiece(qzJUnitJournal* aJournal, uint64 aLogical, uint64 aFile, size_t aLength)
{
    if (aLength == 0)
        return true;
    if (!qzJUnit_Reserve(reinterpret_cast<void**>(&aJournal->mPieces), &aJournal->mPieceSize, aJournal->mPieceCount,
            sizeof(qzJUnitPiece)))
        return Fail(aJournal);
    qzJUnitPiece* thePiece = &aJournal->mPieces[aJournal->mPieceCount++];
    thePiece->mLogical = aLogical;
    thePiece->mFile = aFile;
    thePiece->mLength = aLength;
    return true;
}

// Returns true after the first aCut content bytes, written with their
// content at aContent, became pieces of the file; the segments after the cut
// move to the start of the content.
static bool Written(qzJUnitJournal* aJournal, uint64 aContent, size_t aCut)
{
    if (aJournal->mfWhole)
        aJournal->mNextHider = aContent + kqzJUnitHiderByte;
    uint32 theKept = 0;
    for (uint32 i = 0; i < aJournal->mSegmentCount; ++i)
    {
        qzJUnitSegment theSegment = aJournal->mSegments[i];
        size_t theBefore = theSegment.mAt >= aCut ? 0
            : theSegment.mAt + theSegment.mLength <= aCut ? theSegment.mLength : aCut - theSegment.mAt;
        if (!AddPiece(aJournal, theSegment.mLogical, aContent + theSegment.mAt, theBefore))
            return false;
        if (theBefore == theSegment.mLength)
            continue;
        theSegment.mAt = theSegment.mAt + theBefore - aCut;
        theSegment.mLogical += theBefore;
        theSegment.mLength -= theBefore;
        aJournal->mSegments[theKept++] = theSegment;
    }
    aJournal->mSegmentCount = theKept;
    return true;
}

// Returns the content offset of the last '<' of aData (aLength bytes at
// content offset anAt) past the content's first byte, or aLast.
static size_t LastOpen(const char* aData, size_t aLength, size_t anAt, size_t aLast)
{
    for (size_t i = aLength; i > 0; --i)
        if (aData[i - 1] == '<')
            return anAt + i - 1 > 0 ? anAt + i - 1 : aLast;
    return aLast;
}

// Writes the first aCut content bytes as one piece inside its page, ended
// by the trailer (afLast) or by a comment's start; the rest begins the
// next piece. When what is left of the page could not take that rest, the
// same write fills it with spaces.
static bool Emit(qzJUnitJournal* aJournal, size_t aCut, bool afLast)
{
    const char* theEnding = afLast ? kqzJUnitTrailer : kqzJUnitPieceClose;
    size_t theEndLength = afLast ? sizeof kqzJUnitTrailer - 1 : sizeof kqzJUnitPieceClose - 1;
    size_t theRest = aJournal->mLength - aCut;
    size_t theLength = kOpenLength + aCut + theEndLength;
    uint64 theEnd = aJournal->mAt + theLength;
    size_t theLeft = kqzJUnitPage - static_cast<size_t>(theEnd % kqzJUnitPage);
    size_t theLeast = theRest > kLeastPiece ? theRest : kLeastPiece;
    size_t thePad = theRest > 0 && theLeft < kqzJUnitPage && theLeft < kOpenLength + kEndLength + theLeast ? theLeft : 0;
    char* theOut = aJournal->mOut;
    memcpy(theOut, aJournal->mPiece, kOpenLength + aCut);
    memcpy(theOut + kOpenLength + aCut, theEnding, theEndLength);
    memset(theOut + theLength, ' ', thePad);
    if (!WriteAt(aJournal, aJournal->mAt, theOut, theLength + thePad))
        return false;
    aJournal->mEnd = theEnd + thePad;
    aJournal->mTerminator = theEnd - (afLast ? 2 : 1);
    if (!Written(aJournal, aJournal->mAt + kOpenLength, aCut))
        return false;
    memmove(aJournal->mPiece + kOpenLength, aJournal->mPiece + kOpenLength + aCut, theRest);
    aJournal->mLength = theRest;
    aJournal->mLastOpen = LastOpen(aJournal->mPiece + kOpenLength, theRest, 0, 0);
    aJournal->mCapacity = 0;
    return theRest == 0 || Place(aJournal, false);
}

// Writes the long piece: room of spaces with a trailer after it, made part
// of the last hidden thing by one byte, then the piece written into it.
static bool EmitLong(qzJUnitJournal* aJournal, bool afLast)
{
    qzXmlText* theLong = &aJournal->mLong;
    size_t theJoin = afLast ? 0 : sizeof kqzJUnitPieceJoin - 1;
    uint64 theStart = aJournal->mEnd;
    uint64 theTrailer = theStart + kOpenLength + theLong->mLength + theJoin;
    if (theTrailer % kqzJUnitPage > kqzJUnitPage - kEndLength)
        theTrailer += kqzJUnitPage - theTrailer % kqzJUnitPage;
    if (!Pad(aJournal, static_cast<size_t>(theTrailer - theStart)) || !WriteAt(aJournal, theTrailer, kqzJUnitTrailer, kEndLength))
        return false;
    aJournal->mEnd = theTrailer + kEndLength;
    if (!WriteAt(aJournal, aJournal->mTerminator, kqzJUnitReachedByte, 1) ||
        !WriteAt(aJournal, theStart, kqzJUnitPieceOpen, kOpenLength) ||
        !WriteAt(aJournal, theStart + kOpenLength, theLong->mData, theLong->mLength) ||
        !WriteAt(aJournal, theStart + kOpenLength + theLong->mLength, kqzJUnitPieceJoin, theJoin))
        return false;
    aJournal->mTerminator = theTrailer + kEndLength - 2;
    if (!Written(aJournal, theStart + kOpenLength, static_cast<size_t>(-1)))
        return false;
    theLong->mLength = 0;
    aJournal->mfLong = false;
    aJournal->mCapacity = 0;
    return true;
}

// Returns true when a segment of aLength spool bytes from aLogical at
// content offset anAt is noted (joined to the last when they follow it).
static bool AddSegment(qzJUnitJournal* aJournal, size_t anAt, size_t aLength, uint64 aLogical)
{
    if (aLogical == kNotSpool)
        return true;
    if (aJournal->mSegmentCount > 0)
    {
        qzJUnitSegment* theLast = &aJournal->mSegments[aJournal->mSegmentCount - 1];
        if (theLast->mAt + theLast->mLength == anAt && theLast->mLogical + theLast->mLength == aLogical)
        {
            theLast->mLength += aLength;
            return true;
        }
    }
    if (aJournal->mSegmentCount == kqzJUnitSegments)
        return false;
    qzJUnitSegment* theNew = &aJournal->mSegments[aJournal->mSegmentCount++];
    theNew->mAt = anAt;
    theNew->mLength = aLength;
    theNew->mLogical = aLogical;
    return true;
}

// Returns the last content offset past the first byte where the piece may
// be cut in text (outside a tag and a reference, before an ASCII byte), or 0.
// A piece never begins inside a tag without its '<', nor in a reference.
static size_t TextCut(const qzJUnitJournal* aJournal)
{
    const char* theContent = aJournal->mPiece + kOpenLength;
    size_t theCut = 0;
    bool thefInTag = false;
    bool thefInReference = false;
    for (size_t i = 0; i < aJournal->mLength; ++i)
    {
        unsigned char theByte = static_cast<unsigned char>(theContent[i]);
        if (i > 0 && !thefInTag && !thefInReference && theByte < 0x80)
            theCut = i;
        if (theByte == '<')
            thefInTag = true;
        else if (theByte == '>')
            thefInTag = false;
        else if (!thefInTag && theByte == '&')
            thefInReference = true;
        else if (theByte == ';')
            thefInReference = false;
    }
    return theCut;
}

// Returns true after aLength bytes of aData (spool bytes from aLogical, or
// kNotSpool) joined the piece being gathered, the pieces before it written.
static bool Feed(qzJUnitJournal* aJournal, const char* aData, size_t aLength, uint64 aLogical)
{
    while (aLength > 0)
    {
        if (aJournal->mfLong)
        {
            // A long piece is one tag: it ends with the tag (the tail: never).
            size_t theCount = aLength;
            bool thefEnded = false;
            for (size_t i = 0; i < aLength && !aJournal->mfWhole && !thefEnded; ++i)
                if (aData[i] == '>')
                {
                    theCount = i + 1;
                    thefEnded = true;
                }
            size_t theAt = aJournal->mLong.mLength;
            qzXmlText_Append(&aJournal->mLong, aData, theCount);
            if (aJournal->mLong.mfFailed || !AddSegment(aJournal, theAt, theCount, aLogical))
                return Fail(aJournal);
            if (!thefEnded)
                return true;
            if (!EmitLong(aJournal, false))
                return false;
            aData += theCount;
            aLength -= theCount;
            aLogical = aLogical == kNotSpool ? kNotSpool : aLogical + theCount;
            continue;
        }
        if (aJournal->mCapacity == 0 && !Place(aJournal, false))
            return false;
        size_t theSpace = aJournal->mCapacity - aJournal->mLength;
        bool thefSegments = aLogical == kNotSpool || aJournal->mSegmentCount < kqzJUnitSegments;
        if (theSpace == 0 || !thefSegments)
        {
            // Cut before a tag, else move to a whole page, else cut in text.
            size_t theTextCut = 0;
            bool thefFailed = !aJournal->mfWhole && aJournal->mLastOpen > 0
                ? !Emit(aJournal, aJournal->mLastOpen, false)
                : aJournal->mCapacity < kFullCapacity ? !Place(aJournal, true)
                : !aJournal->mfWhole && (theTextCut = TextCut(aJournal)) > 0 ? !Emit(aJournal, theTextCut, false)
                : !thefSegments;
            if (thefFailed)
                return Fail(aJournal);
            if (aJournal->mCapacity == kFullCapacity && aJournal->mLength == aJournal->mCapacity)
            {
                // No cut in a whole page: one tag fills it, and goes long.
                qzXmlText_Append(&aJournal->mLong, aJournal->mPiece + kOpenLength, aJournal->mLength);
                if (aJournal->mLong.mfFailed)
                    return Fail(aJournal);
                aJournal->mLength = 0;
                aJournal->mLastOpen = 0;
                aJournal->mfLong = true;
            }
            continue;
        }
        size_t theCount = aLength < theSpace ? aLength : theSpace;
        memcpy(aJournal->mPiece + kOpenLength + aJournal->mLength, aData, theCount);
        if (!AddSegment(aJournal, aJournal->mLength, theCount, aLogical))
            return Fail(aJournal);
        aJournal->mLastOpen = LastOpen(aData, theCount, aJournal->mLength, aJournal->mLastOpen);
        aJournal->mLength += theCount;
        aData += theCount;
        aLength -= theCount;
        aLogical = aLogical == kNotSpool ? kNotSpool : aLogical + theCount;
    }
    return true;
}

// Writes what is gathered: the piece, or the long piece.
static bool EmitAll(qzJUnitJournal* aJournal, bool afLast)
{
    if (aJournal->mfLong)
        return EmitLong(aJournal, afLast);
    return aJournal->mLength == 0 && !afLast ? true : Emit(aJournal, aJournal->mLength, afLast);
}

// Returns the sink of the scratch text, emptied.
static qzJUnitSink MarkupSink(qzJUnitState* aState)
{
    aState->mJournal->mTail.mLength = 0;
    qzJUnitSink theSink = {aState, NULL, true, &aState->mJournal->mTail};
    return theSink;
}

// Feeds the markup of the scratch text; as the tail (afTail), which begins
// with the hider, every '-' after the hider that follows a '-' as a
// character reference.
static bool FeedMarkup(qzJUnitJournal* aJournal, bool afTail)
{
    const qzXmlText* theText = &aJournal->mTail;
    if (!qzXmlText_Commit(&aJournal->mTail, 0))
        return Fail(aJournal);
    size_t theStart = 0;
    for (size_t i = afTail ? sizeof kqzJUnitHider - 1 : theText->mLength; i < theText->mLength; ++i)
    {
        if (theText->mData[i] != '-' || theText->mData[i - 1] != '-')
            continue;
        if (!Feed(aJournal, theText->mData + theStart, i - theStart, kNotSpool) ||
            !Feed(aJournal, kqzJUnitHyphen, sizeof kqzJUnitHyphen - 1, kNotSpool))
            return false;
        theStart = i + 1;
        ++i; // the next '-' follows the reference, not a '-'
    }
    return Feed(aJournal, theText->mData + theStart, theText->mLength - theStart, kNotSpool);
}

bool qzJUnit_JournalUpdate(qzJUnitState* aState, bool afShow)
{
    qzJUnitJournal* theJournal = aState->mJournal;
    if (theJournal == NULL || theJournal->mfFailed)
        return false;
    uint32 thePieces = theJournal->mPieceCount;
    bool thefWritten = true;
    for (uint32 i = 0; i < theJournal->mFreshCount && thefWritten; ++i)
    {
        const qzJUnitFresh* theFresh = &theJournal->mFresh[i];
        if (theFresh->mSuite != theJournal->mOpenSuite)
        {
            qzJUnitSink theSink = MarkupSink(aState);
            if (theJournal->mOpenSuite != NULL)
                qzJUnit_SinkPutString(&theSink, kqzJUnitSuiteClose);
            qzJUnit_PutSuiteOpen(&theSink, aState, theFresh->mSuite);
            thefWritten = FeedMarkup(theJournal, false);
            theJournal->mOpenSuite = theFresh->mSuite;
        }
        thefWritten = thefWritten &&
            Feed(theJournal, aState->mMemorySpool.mData + (theFresh->mLogical - aState->mSpoolBase),
                theFresh->mLength, theFresh->mLogical);
    }
    thefWritten = thefWritten && EmitAll(theJournal, false);
    if (thefWritten && afShow)
    {
        theJournal->mfWhole = true;
        qzJUnitSink theSink = MarkupSink(aState);
        qzJUnit_PutTail(&theSink, aState, theJournal->mOpenSuite != NULL);
        thefWritten = FeedMarkup(theJournal, true) && EmitAll(theJournal, true);
        theJournal->mfWhole = false;
        // The new bytes reach the disk before the byte that shows them.
        thefWritten = thefWritten && (theJournal->mFile->Sync() || Fail(theJournal)) &&
            WriteAt(theJournal, theJournal->mHider, kqzJUnitShownByte, 1);
        theJournal->mHider = theJournal->mNextHider;
    }
    if (!thefWritten)
    {
        // What did not go stays in memory for the last document.
        theJournal->mPieceCount = thePieces;
        theJournal->mfFailed = true;
        qzJUnit_NoteNotWritten(aState, theJournal->mFile->ErrorText());
        return false;
    }
    aState->mSpoolBase += aState->mMemorySpool.mLength;
    aState->mMemorySpool.mLength = 0;
    theJournal->mFreshCount = 0;
    return true;
}

bool qzJUnit_JournalCopy(qzJUnitState* aState, qzFile* aTo, uint64 aLogical, uint64 aLength)
{
    const qzJUnitJournal* theJournal = aState->mJournal;
    bool thefRead = true;
    while (aLength > 0 && aLogical < aState->mSpoolBase && theJournal != NULL)
    {
        // The last piece that begins at or before aLogical.
        uint32 theLow = 0;
        uint32 theHigh = theJournal->mPieceCount;
        while (theHigh - theLow > 1)
        {
            uint32 theMiddle = theLow + (theHigh - theLow) / 2;
            if (theJournal->mPieces[theMiddle].mLogical <= aLogical)
                theLow = theMiddle;
            else
                theHigh = theMiddle;
        }
        const qzJUnitPiece* thePiece = theHigh > 0 ? &theJournal->mPieces[theLow] : NULL;
        if (thePiece == NULL || aLogical < thePiece->mLogical || aLogical - thePiece->mLogical >= thePiece->mLength)
            return false;
        size_t theWithin = static_cast<size_t>(aLogical - thePiece->mLogical);
        uint64 theFrom = thePiece->mFile + theWithin;
        size_t theCount = thePiece->mLength - theWithin;
        if (theCount > aLength)
            theCount = static_cast<size_t>(aLength);
        // The pieces that follow in the spool and end within a window of the
        // file are read at once and written as one.
        uint32 theLast = theLow;
        size_t theSpan = theCount;
        while (theJournal->mWindow != NULL && theLast + 1 < theJournal->mPieceCount && theSpan < aLength)
        {
            const qzJUnitPiece* theNext = &theJournal->mPieces[theLast + 1];
            size_t theTake = theNext->mLength < aLength - theSpan ? theNext->mLength : static_cast<size_t>(aLength - theSpan);
            if (theNext->mLogical != aLogical + theSpan || theNext->mFile < theFrom ||
                theNext->mFile + theTake - theFrom > kqzJUnitWindow)
                break;
            theSpan += theTake;
            ++theLast;
        }
        if (theLast == theLow)
            thefRead = aTo->CopyFrom(theJournal->mFile, theFrom, theCount) && thefRead;
        else
        {
            const qzJUnitPiece* theEnd = &theJournal->mPieces[theLast];
            size_t theRead = static_cast<size_t>(theEnd->mFile + (aLogical + theSpan - theEnd->mLogical) - theFrom);
            char* theWindow = theJournal->mWindow;
            if (!theJournal->mFile->ReadAt(theFrom, theWindow, theRead))
                return false;
            // Each piece's bytes moved down over the markup between them.
            size_t theKept = theCount;
            for (uint32 i = theLow + 1; i <= theLast; ++i)
            {
                const qzJUnitPiece* thePart = &theJournal->mPieces[i];
                size_t theTake = static_cast<size_t>(i < theLast ? thePart->mLength
                                                                 : aLogical + theSpan - thePart->mLogical);
                memmove(theWindow + theKept, theWindow + (thePart->mFile - theFrom), theTake);
                theKept += theTake;
            }
            aTo->Write(theWindow, theKept);
            theCount = theSpan;
        }
        aLogical += theCount;
        aLength -= theCount;
    }
    if (aLength > 0)
    {
        if (aLogical < aState->mSpoolBase || aLogical - aState->mSpoolBase + aLength > aState->mMemorySpool.mLength)
            return false;
        aTo->Write(aState->mMemorySpool.mData + (aLogical - aState->mSpoolBase), static_cast<size_t>(aLength));
    }
    return thefRead;
}
