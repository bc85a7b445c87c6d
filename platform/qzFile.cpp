// qzFile.cpp - the report file object over POSIX open/write, and the
// script stream opener over the C library.
#include <qz/qzFile.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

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

qzFile::qzFile(const char* aPath, qzFileOpenMode aMode) : mDescriptor(-1), mError(0)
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
        mError = errno;
}

qzFile::~qzFile()
{
    if (mDescriptor >= 0)
        close(mDescriptor);
}

size_t qzFile::Write(const void* aData, size_t aLength)
{
    if (mDescriptor < 0 || aData == NULL)
        return 0;
    const char* theData = static_cast<const char*>(aData);
    size_t theWritten = 0;
    while (theWritten < aLength)
    {
        ssize_t theCount = write(mDescriptor, theData + theWritten, aLength - theWritten);
        if (theCount < 0 && errno == EINTR)
            continue;
        if (theCount <= 0)
            break;
        theWritten += static_cast<size_t>(theCount);
    }
    return theWritten;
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
