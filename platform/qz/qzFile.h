// qzFile.h - the write-only file object behind the HTML report, and the
// stream opener the command interpreter reads scripts through.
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

class qzFile
{
public:
    // Opens or creates aPath (created files get 0666 less the umask).
    qzFile(const char* aPath, qzFileOpenMode aMode);
    ~qzFile();

    // Returns the number of bytes written; 0 on a file that failed to open.
    size_t Write(const void* aData, size_t aLength);
    // Returns true when the open succeeded.
    bool IsOpen() const { return mDescriptor >= 0; }
    // Returns why the open failed (the system's words), or "" when it did not.
    const char* ErrorText() const;

private:
    qzFile(const qzFile&);
    qzFile& operator=(const qzFile&);

    int mDescriptor; // owned; -1 when the open failed
    int mError;      // errno of the failed open, 0 otherwise
};

// Returns a stream open for reading aPath, or null when it cannot be opened.
FILE* qzFile_OpenStream(const char* aPath);
// Closes a stream from qzFile_OpenStream; a null stream is ignored.
void qzFile_CloseStream(FILE* aStream);

#endif
