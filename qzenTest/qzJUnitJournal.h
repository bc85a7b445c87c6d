// qzJUnitJournal.h - the JUnit report file kept up to date where it lies:
// ended testcases are appended to it hidden, then shown by a one-byte
// change, so that the file is one whole document at every moment and the
// run writes each byte of its report about twice (here, then the last
// document). Beside the sources, not installed; symbols hidden.
#ifndef QZJUNITJOURNAL_H
#define QZJUNITJOURNAL_H

#include "qzJUnitDocument.h"

// The markup that hides and shows, byte for byte. A hidden piece is a
// processing instruction that opens a comment's end and ends in a
// comment's start: shown, the comments join the pieces.
static const char kqzJUnitPieceOpen[] = "<?qz -->";
static const char kqzJUnitPieceClose[] = "<!--?>";
static const char kqzJUnitPieceJoin[] = "<!--";
// Ends the document's trailer, and the room of a long piece.
static const char kqzJUnitTrailer[] = "<?qz ?>\n";
// Before the tail: the one byte that turns it into a comment reaching the
// next hidden piece is the space of "<!--  ->".
static const char kqzJUnitHider[] = "<!-- -->";
static const size_t kqzJUnitHiderByte = 5;
// An append of a piece is one write inside one page of this size, so that
// a reader or a kill sees all of it or none.
static const size_t kqzJUnitPage = 4096;
// Spool bytes kept in memory before they go to the file, hidden.
static const size_t kqzJUnitDrainBytes = 65536;
// Places of spool bytes in one piece being gathered.
static const uint32 kqzJUnitSegments = 64;
// Bytes of the file the last document reads at a time.
static const size_t kqzJUnitWindow = 65536;

// Spool bytes in the report: aLength bytes from mLogical on are at mFile.
struct qzJUnitPiece
{
    uint64 mLogical; // the first byte's place in the spool
    uint64 mFile;    // its offset in the report
    size_t mLength;  // bytes, of one page or one long piece
};

// A testcase (or several, in a row) of one suite not yet in the report.
struct qzJUnitFresh
{
    qzJUnitSuite* mSuite; // borrowed
    uint64 mLogical;      // its first byte's place in the spool
    size_t mLength;       // bytes, all in the spool's memory
};

// Spool bytes of the piece being gathered.
struct qzJUnitSegment
{
    size_t mAt;      // offset in the piece's content
    size_t mLength;  // bytes
    uint64 mLogical; // their place in the spool
};

struct qzJUnitJournal
{
    qzFile* mFile;                    // owned (delete): the report, once its first document is in place
    uint64 mEnd;                      // the file's size
    uint64 mHider;                    // offset of the hider's byte that shows what came since
    uint64 mNextHider;                // offset of the hider of the tail being written
    uint64 mTerminator;               // offset of the '>' that ends the last hidden thing
    qzJUnitSuite* mOpenSuite;         // borrowed: the suite whose element the shown part leaves open
    char mPiece[kqzJUnitPage];        // the piece being gathered, its opening included
    char mOut[kqzJUnitPage];          // a piece as it is written: ended, and the page filled when due
    size_t mLength;                   // content bytes in mPiece, after its opening
    size_t mCapacity;                 // content bytes it may take in the room of its page
    size_t mLastOpen;                 // content offset of its last '<' after the first byte, or 0
    uint64 mAt;                       // offset where mPiece goes
    bool mfLong;                      // the content is in mLong: one tag longer than a page
    bool mfWhole;                     // the tail: no cut, every '-' after a '-' as a reference
    qzXmlText mLong;                  // the content of a long piece
    qzJUnitSegment mSegments[kqzJUnitSegments];
    uint32 mSegmentCount;             // segments of the piece in use
    qzJUnitPiece* mPieces;            // owned (free): spool bytes in the file, in spool order
    uint32 mPieceCount;               // in use
    uint32 mPieceSize;                // allocated
    qzJUnitFresh* mFresh;             // owned (free): testcases not yet in the file, in spool order
    uint32 mFreshCount;               // in use
    uint32 mFreshSize;                // allocated
    qzXmlText mTail;                  // scratch: the tail's markup
    char* mWindow;                    // owned (free): kqzJUnitWindow bytes the last document reads into, or null
    bool mfFailed;                    // a write failed: the file stays as it was shown last
};

// Returns a journal for the report, or null without memory.
QZ_JUNITDOCUMENT_API qzJUnitJournal* qzJUnit_NewJournal();
QZ_JUNITDOCUMENT_API void qzJUnit_DeleteJournal(qzJUnitJournal* aJournal);

// Returns true when the testcase of aSuite at aLogical is noted to go to
// the file; false without memory (it then stays in memory).
QZ_JUNITDOCUMENT_API bool qzJUnit_NoteFresh(qzJUnitJournal* aJournal, qzJUnitSuite* aSuite, uint64 aLogical,
    size_t aLength);

// Returns true after the ended testcases went to the file, hidden, and with
// afShow are shown with the tail; false, said on standard error, when a
// write failed (the file then keeps its last whole state).
QZ_JUNITDOCUMENT_API bool qzJUnit_JournalUpdate(qzJUnitState* aState, bool afShow);

// Returns true after copying aLength spool bytes from aLogical to aTo.
QZ_JUNITDOCUMENT_API bool qzJUnit_JournalCopy(qzJUnitState* aState, qzFile* aTo, uint64 aLogical, uint64 aLength);

#endif
