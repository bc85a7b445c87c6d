// qzFile.h - the library's files: the buffered write-only file object the
// reports (HTML, JUnit) are written through, flushed on a crash too, and the
// stream opener the command interpreter reads scripts through.
// A file open for writing gathers small writes in a buffer of its own; the
// buffered bytes reach the file on Flush, qzFile_FlushAll or its deletion.
// Only the process that opened a file writes to it: in a child that a test
// forks, the child's copy writes nothing, not even the bytes it inherited.
#ifndef QZFILE_H
#define QZFILE_H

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

class qzFile
{
public:
    // Opens or creates aPath (created files get 0666 less the umask). A file
    // open for writing gets its buffer now; without memory it writes through.
    qzFile(const char* aPath, qzFileOpenMode aMode);
    // Flushes, then closes.
    ~qzFile();

    // Returns the number of bytes taken: written, or buffered to be written;
    // 0 on a file that failed to open, or in a process that did not open it.
    size_t Write(const void* aData, size_t aLength);
    // Returns true when every buffered byte has reached the file (in a
    // process that did not open it, at once, with nothing written); false
    // when a write failed (the bytes that did not go are dropped).
    bool Flush();
    // Returns true when the open succeeded.
    bool IsOpen() const { return mDescriptor >= 0; }
    // Returns why the open failed (the system's words), or "" when it did not.
    const char* ErrorText() const;

private:
    qzFile(const qzFile&);
    qzFile& operator=(const qzFile&);

    // Returns true when all aLength bytes of aData reached the descriptor.
    bool WriteOut(const char* aData, size_t aLength);

    int mDescriptor;             // owned; -1 when the open failed
    int mError;                  // errno of the failed open, 0 otherwise
    char* mBuffer;               // owned (free): kqzFileBufferSize bytes, or null
    volatile size_t mBuffered;   // bytes waiting in mBuffer
    qzFile* mNextOpen;           // borrowed: next buffered file in the open list
    qzFile* mPrevOpen;           // borrowed: previous one, null at the head
    int mOwner;                  // process that opened it (qzProcess_Id): no other writes to it

    friend void qzFile_FlushAll();
};

// Flushes every open buffered file that this process opened (a forked child
// leaves its parent's bytes to the parent). Allocates nothing and takes no
// lock, so a fatal-signal handler may call it (best effort); also called
// before each console read and at exit.
void qzFile_FlushAll();

// Returns a stream open for reading aPath, or null when it cannot be opened.
FILE* qzFile_OpenStream(const char* aPath);
// Closes a stream from qzFile_OpenStream; a null stream is ignored.
void qzFile_CloseStream(FILE* aStream);

#endif
