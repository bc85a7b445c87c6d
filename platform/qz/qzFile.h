// qzFile.h - the library's files: the buffered write-only file object the
// reports (HTML, JUnit) are written through, flushed on a crash too; the
// path operations a report is replaced by (rename, remove, what a path
// names); and the stream opener the command interpreter reads scripts
// through. A file open for writing gathers small writes in a buffer of its
// own; the buffered bytes reach the file on Flush, qzFile_FlushAll or its
// deletion. The first failed write is kept, with the system's reason, until
// the next open. Only the process that opened a file writes to it: in a
// child that a test forks, the child's copy writes nothing, not even the
// bytes it inherited.
#ifndef QZFILE_H
#define QZFILE_H

#include <qz/qzExport.h>
#include <stdio.h>
#include <qz/qzTypes.h>

typedef int qzFileOpenMode;
enum
{
    qzFileOpenMode_Read = 0x01,
    qzFileOpenMode_Write = 0x02,
    qzFileOpenMode_ReadWrite = 0x03,
    qzFileOpenMode_Exclusive = 0x04,
    qzFileOpenMode_Append = 0x08,
    qzFileOpenMode_Create = 0x10,
    qzFileOpenMode_Truncate = 0x20
};

// Bytes a file open for writing gathers before they go out in one write.
#define kqzFileBufferSize 4096

class QZ_API qzFile
{
public:
    // A closed file: Open gives it one.
    qzFile();
    // Opens or creates aPath (created files get 0666 less the umask). A file
    // open for writing gets its buffer now; without memory it writes through.
    qzFile(const char* aPath, qzFileOpenMode aMode);
    // Flushes, then closes.
    ~qzFile();

    // Returns true after closing what was open and opening aPath as the
    // constructor does; the buffer is kept, so a reopen allocates nothing
    // (a fatal-signal handler may reopen). False, with ErrorText, when the
    // open failed.
    bool Open(const char* aPath, qzFileOpenMode aMode);
    // Returns true after opening a new file for reading and writing that has
    // no name: created as aPathPrefix followed by six random characters
    // (never an existing file), then removed at once, so that nothing stays
    // behind however the process ends. Its bytes are written at their own
    // offsets, so a write repeated after a signal cut it short lands in the
    // same place. False, with ErrorText, when it cannot be created.
    bool OpenNameless(const char* aPathPrefix);
    // Returns true when every byte written so far is on the storage device
    // (flushed, then fsync); false, with ErrorText, when a write failed.
    bool Sync();
    // Returns true when the file closed with every byte written reaching
    // it; false, with ErrorText, when a write or the close failed. A closed
    // file stays usable for Open.
    bool Close();
    // Returns true when the aLength bytes at anOffset of aSource (a file
    // from OpenNameless) were appended to this file; false, with ErrorText
    // here, when they could not be read or written. Allocates nothing.
    bool CopyFrom(qzFile* aSource, uint64 anOffset, uint64 aLength);
    // Returns true when the aLength bytes of aData went to anOffset in one
    // write where the system allows (what was buffered goes first, and every
    // later write goes to its own offset); false, with ErrorText, when not.
    bool WriteAt(uint64 anOffset, const void* aData, size_t aLength);
    // Returns true when the aLength bytes at anOffset were read into aData
    // (what is buffered goes to the file first); false, with ErrorText, when
    // not all of them could be.
    bool ReadAt(uint64 anOffset, void* aData, size_t aLength);

    // Returns the number of bytes taken: written, or buffered to be written;
    // 0 on a file that failed to open, or in a process that did not open it.
    size_t Write(const void* aData, size_t aLength);
    // Returns true when every buffered byte has reached the file (in a
    // process that did not open it, at once, with nothing written); false
    // when a write failed (the bytes that did not go are dropped).
    bool Flush();
    // Returns true when the open succeeded.
    bool IsOpen() const { return mDescriptor >= 0; }
    // Returns true when a write, flush, sync or close failed since the open.
    bool HasFailed() const { return mWriteError != 0; }
    // Returns the bytes taken since the open: written or buffered.
    uint64 Size() const { return mWritten + mBuffered; }
    // Returns why the open or the first failed write failed (the system's
    // words), or "" when nothing did.
    const char* ErrorText() const;

private:
    QZ_LOCAL qzFile(const qzFile&);
    QZ_LOCAL qzFile& operator=(const qzFile&);

    // Returns true when all aLength bytes of aData reached the descriptor;
    // false after keeping the reason of the first failure.
    QZ_LOCAL bool WriteOut(const char* aData, size_t aLength);
    // Gets the buffer and joins the open list, for a file open for writing.
    QZ_LOCAL void StartBuffering();
    // Keeps anError as the first failure since the open; returns false.
    QZ_LOCAL bool Fail(int anError);

    int mDescriptor;             // owned; -1 when the open failed
    int mError;                  // errno of the failed open, 0 otherwise
    int mWriteError;             // errno of the first failed write, flush, sync or close since the open, else 0
    bool mfPositioned;           // bytes go to their own offsets (pwrite): a nameless file
    uint64 mWritten;             // bytes that reached the descriptor since the open
    char* mBuffer;               // owned (free): kqzFileBufferSize bytes, or null
    volatile size_t mBuffered;   // bytes waiting in mBuffer
    qzFile* mNextOpen;           // borrowed: next buffered file in the open list
    qzFile* mPrevOpen;           // borrowed: previous one, null at the head
    int mOwner;                  // process that opened it (qzProcess_Id): no other writes to it

    friend void qzFile_FlushAll();
    friend void qzFile_ReleaseInherited();
};

// Flushes every open buffered file that this process opened (a forked child
// leaves its parent's bytes to the parent). Allocates nothing and takes no
// lock, so a fatal-signal handler may call it (best effort); also called
// before each console read and at exit.
QZ_API void qzFile_FlushAll();

// Closes, unflushed, the descriptors of the buffered files another process
// opened (in a forked child, its parent's reports), which write nothing
// here anyway, so that nothing this process does reaches them.
QZ_API void qzFile_ReleaseInherited();

// What a path names, as qzFile_Describe finds it.
struct QZ_API qzFileInfo
{
    bool mfExists;         // something is there (through symbolic links)
    bool mfRegular;        // a regular file (through symbolic links)
    bool mfSymbolicLink;   // the path itself is a symbolic link
    bool mfStandardStream; // the file standard output or standard error writes to
};

// Returns true after describing what aPath names into anInfo (all false
// when nothing is there); false when it cannot be looked at.
QZ_API bool qzFile_Describe(const char* aPath, qzFileInfo* anInfo);
// Returns 0 after renaming aFrom to aTo, which it replaces in one step;
// otherwise minus the system's error number.
QZ_API int qzFile_Rename(const char* aFrom, const char* aTo);
// Returns 0 after removing the file aPath, or when there was none;
// otherwise minus the system's error number.
QZ_API int qzFile_Remove(const char* aPath);
// Returns the absolute path aPath names with every symbolic link followed
// (released with free), or null when it cannot be found or memory is short.
QZ_API char* qzFile_RealPath(const char* aPath);
// Returns the folder for temporary files: $TMPDIR, else "/tmp".
QZ_API const char* qzFile_TemporaryFolder();
// Returns the system's words for an error number (either sign).
QZ_API const char* qzFile_ErrorText(int anError);

// Returns a stream open for reading aPath, or null when it cannot be opened.
QZ_API FILE* qzFile_OpenStream(const char* aPath);
// Closes a stream from qzFile_OpenStream; a null stream is ignored.
QZ_API void qzFile_CloseStream(FILE* aStream);

#endif
