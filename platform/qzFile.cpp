// qzFile.cpp - the report file object over POSIX open/write, and the
// script stream opener over the C library.
// Buffered files stand in one list so that they can all be flushed at once.
#include <qz/qzFile.h>
#include <qz/qzProcess.h>
#include <qz/qzTools.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Head of the list of open buffered files.
static qzFile* volatile sOpenFiles = NULL;
static bool sfFlushAtExit = false;

// atexit's form of qzFile_FlushAll.
static void FlushAllAtExit()
{
    qzFile_FlushAll();
}

// Returns the open flags that the mode bits ask for.
static int OpenFlags(qzFileOpenMode aMode)
{
    int theFlags;
    if ((aMode & qzFileOpenMode_ReadWrite) == qzFileOpenMode_ReadWrite)
        theFlags = O_RDWR;
    else if (aMode & qzFileOpenMode_Write)
        theFlags = O_WRONLY;
    else
        theFlags = O_RDONLY;
    if (aMode & qzFileOpenMode_Exclusive)
        theFlags |= O_EXCL;
    if (aMode & qzFileOpenMode_Append)
        theFlags |= O_APPEND;
    if (aMode & qzFileOpenMode_Create)
        theFlags |= O_CREAT;
    if (aMode & qzFileOpenMode_Truncate)
        theFlags |= O_TRUNC;
    return theFlags | O_CLOEXEC;
}

qzFile::qzFile(const char* aPath, qzFileOpenMode aMode)
    : mDescriptor(-1), mError(0), mBuffer(NULL), mBuffered(0), mNextOpen(NULL), mPrevOpen(NULL), mOwner(0)
{
    if (aPath == NULL)
    {
        mError = EINVAL;
        return;
    }
    do
        mDescriptor = open(aPath, OpenFlags(aMode), 0666);
    while (mDescriptor < 0 && errno == EINTR);
    if (mDescriptor < 0)
    {
        mError = errno;
        return;
    }
    mOwner = qzProcess_Id();
    if ((aMode & qzFileOpenMode_Write) == 0)
        return;
    mBuffer = static_cast<char*>(qzMalloc(kqzFileBufferSize));
    if (mBuffer == NULL)
        return;
    if (!sfFlushAtExit)
        sfFlushAtExit = atexit(FlushAllAtExit) == 0;
    // Linked in complete, so that a flush from a signal handler sees either
    // no file or a whole one.
    mNextOpen = sOpenFiles;
    if (mNextOpen != NULL)
        mNextOpen->mPrevOpen = this;
    sOpenFiles = this;
}

qzFile::~qzFile()
{
    Flush();
    if (mBuffer != NULL)
    {
        if (mPrevOpen != NULL)
            mPrevOpen->mNextOpen = mNextOpen;
        else
            sOpenFiles = mNextOpen;
        if (mNextOpen != NULL)
            mNextOpen->mPrevOpen = mPrevOpen;
        mNextOpen = NULL;
        mPrevOpen = NULL;
        qzSafeFree(mBuffer);
    }
    if (mDescriptor >= 0)
        close(mDescriptor);
}

bool qzFile::WriteOut(const char* aData, size_t aLength)
{
    size_t theWritten = 0;
    while (theWritten < aLength)
    {
        ssize_t theCount = write(mDescriptor, aData + theWritten, aLength - theWritten);
        if (theCount < 0 && errno == EINTR)
            continue;
        if (theCount <= 0)
            return false;
        theWritten += static_cast<size_t>(theCount);
    }
    return true;
}

size_t qzFile::Write(const void* aData, size_t aLength)
{
    if (mDescriptor < 0 || aData == NULL || mOwner != qzProcess_Id())
        return 0;
    const char* theData = static_cast<const char*>(aData);
    if (mBuffer == NULL)
        return WriteOut(theData, aLength) ? aLength : 0;
    if (mBuffered + aLength > kqzFileBufferSize)
    {
        Flush();
        if (aLength > kqzFileBufferSize)
            return WriteOut(theData, aLength) ? aLength : 0;
    }
    size_t theBuffered = mBuffered;
    memcpy(mBuffer + theBuffered, theData, aLength);
    // Counted once copied: a flush from a fatal-signal handler writes whole pieces.
    mBuffered = theBuffered + aLength;
    return aLength;
}

bool qzFile::Flush()
{
    size_t theLength = mBuffered;
    // A forked child leaves the bytes it inherited to the parent.
    if (mDescriptor < 0 || mBuffer == NULL || theLength == 0 || mOwner != qzProcess_Id())
        return true;
    // Emptied first: a fatal signal in the middle of the write then loses the
    // rest of these bytes rather than writing them twice.
    mBuffered = 0;
    return WriteOut(mBuffer, theLength);
}

void qzFile_FlushAll()
{
    for (qzFile* theFile = sOpenFiles; theFile != NULL; theFile = theFile->mNextOpen)
        theFile->Flush();
}

const char* qzFile::ErrorText() const
{
    return mError != 0 ? strerror(mError) : "";
}

FILE* qzFile_OpenStream(const char* aPath)
{
    if (aPath == NULL)
        return NULL;
    return fopen64(aPath, "r");
}

void qzFile_CloseStream(FILE* aStream)
{
    if (aStream != NULL)
        fclose(aStream);
}
