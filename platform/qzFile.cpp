// qzFile.cpp - the report file object and the path operations over POSIX,
// and the script stream opener over the C library.
// Buffered files stand in one list so that they can all be flushed at once.
#include <qz/qzFile.h>
#include <qz/qzProcess.h>
#include <qz/qzTools.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// A nameless file is created as its prefix and these characters, then removed.
static const char kqzFileNamelessTemplate[] = "XXXXXX";
static const size_t kqzFileNamelessPathSize = 4096;
// The temporary folder when $TMPDIR names none.
static const char kqzFileTemporaryFolder[] = "/tmp";
// Bytes the kernel copies per call.
static const size_t kqzFileCopyChunk = 1u << 20;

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
    return theFlags | O_CLOEXEC | O_LARGEFILE;
}

// Reads (afRead) or writes all aLength bytes of aData at anOffset of
// aDescriptor; returns 0, or the reason it stopped (EIO when the system
// moved nothing).
static int TransferAt(int aDescriptor, char* aData, size_t aLength, uint64 anOffset, bool afRead)
{
    size_t theDone = 0;
    while (theDone < aLength)
    {
        off64_t theAt = static_cast<off64_t>(anOffset + theDone);
        ssize_t theCount = afRead ? pread64(aDescriptor, aData + theDone, aLength - theDone, theAt)
                                  : pwrite64(aDescriptor, aData + theDone, aLength - theDone, theAt);
        if (theCount < 0 && errno == EINTR)
            continue;
        if (theCount <= 0)
            return theCount < 0 ? errno : EIO;
        theDone += static_cast<size_t>(theCount);
    }
    return 0;
}

qzFile::qzFile()
    : mDescriptor(-1), mError(0), mWriteError(0), mfPositioned(false), mWritten(0), mBuffer(NULL), mBuffered(0),
      mNextOpen(NULL), mPrevOpen(NULL), mOwner(0)
{
}

qzFile::qzFile(const char* aPath, qzFileOpenMode aMode)
    : mDescriptor(-1), mError(0), mWriteError(0), mfPositioned(false), mWritten(0), mBuffer(NULL), mBuffered(0),
      mNextOpen(NULL), mPrevOpen(NULL), mOwner(0)
{
    Open(aPath, aMode);
}

qzFile::~qzFile()
{
    Close();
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
}

bool qzFile::Open(const char* aPath, qzFileOpenMode aMode)
{
    Close();
    mError = 0;
    mWriteError = 0;
    mfPositioned = false;
    mWritten = 0;
    mBuffered = 0;
    if (aPath == NULL)
    {
        mError = EINVAL;
        return false;
    }
    int theDescriptor;
    do
        theDescriptor = open(aPath, OpenFlags(aMode), 0666);
    while (theDescriptor < 0 && errno == EINTR);
    if (theDescriptor < 0)
    {
        mError = errno;
        return false;
    }
    mDescriptor = theDescriptor;
    mOwner = qzProcess_Id();
    if (aMode & qzFileOpenMode_Write)
        StartBuffering();
    return true;
}

bool qzFile::OpenNameless(const char* aPathPrefix)
{
    Close();
    mError = 0;
    mWriteError = 0;
    mWritten = 0;
    mBuffered = 0;
    size_t theLength = aPathPrefix != NULL ? strlen(aPathPrefix) : 0;
    char theName[kqzFileNamelessPathSize];
    if (aPathPrefix == NULL || theLength + sizeof kqzFileNamelessTemplate > sizeof theName)
    {
        mError = aPathPrefix == NULL ? EINVAL : ENAMETOOLONG;
        return false;
    }
    memcpy(theName, aPathPrefix, theLength);
    memcpy(theName + theLength, kqzFileNamelessTemplate, sizeof kqzFileNamelessTemplate);
    int theDescriptor = mkostemp(theName, O_CLOEXEC | O_LARGEFILE);
    if (theDescriptor < 0)
    {
        mError = errno;
        return false;
    }
    unlink(theName);
    mDescriptor = theDescriptor;
    mOwner = qzProcess_Id();
    mfPositioned = true;
    StartBuffering();
    return true;
}

void qzFile::StartBuffering()
{
    if (mBuffer == NULL)
    {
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
}

bool qzFile::Fail(int anError)
{
    if (mWriteError == 0)
        mWriteError = anError != 0 ? anError : EIO;
    return false;
}

bool qzFile::Close()
{
    if (mDescriptor < 0)
        return true;
    bool thefWritten = Flush() && mWriteError == 0;
    // Taken first: a handler that reopens this file meanwhile closes nothing twice.
    int theDescriptor = mDescriptor;
    mDescriptor = -1;
    // On Linux the descriptor is gone even when close fails: never retried.
    if (close(theDescriptor) != 0 && errno != EINTR)
        thefWritten = Fail(errno);
    return thefWritten;
}

bool qzFile::Sync()
{
    if (mDescriptor < 0)
        return false;
    if (!Flush() || mWriteError != 0)
        return false;
    int theResult;
    do
        theResult = fsync(mDescriptor);
    while (theResult != 0 && errno == EINTR);
    // A pipe or a device that cannot sync has nothing waiting for the disk.
    if (theResult != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        return Fail(errno);
    return true;
}

bool qzFile::WriteOut(const char* aData, size_t aLength)
{
    char* theData = const_cast<char*>(aData);
    int theError = 0;
    if (mfPositioned)
        theError = TransferAt(mDescriptor, theData, aLength, mWritten, false);
    else
        for (size_t theWritten = 0; theWritten < aLength && theError == 0;)
        {
            ssize_t theCount = write(mDescriptor, theData + theWritten, aLength - theWritten);
            if (theCount > 0)
                theWritten += static_cast<size_t>(theCount);
            else if (theCount == 0 || errno != EINTR)
                theError = theCount < 0 ? errno : EIO;
        }
    if (theError != 0)
        return Fail(theError);
    mWritten += aLength;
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
        // A nameless file keeps the bytes of a failed flush: nothing is
        // taken until they have gone.
        if (mBuffered > 0)
            return 0;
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
    if (mfPositioned)
    {
        // Emptied after: a write cut short by a signal is repeated in the same
        // place, and the bytes of a failed one stay for the next try.
        if (!WriteOut(mBuffer, theLength))
            return false;
        mBuffered = 0;
        return true;
    }
    // Emptied first: a fatal signal in the middle of the write then loses the
    // rest of these bytes rather than writing them twice.
    mBuffered = 0;
    return WriteOut(mBuffer, theLength);
}

bool qzFile::WriteAt(uint64 anOffset, const void* aData, size_t aLength)
{
    if (mDescriptor < 0 || aData == NULL || mOwner != qzProcess_Id())
        return Fail(EBADF);
    if (!mfPositioned)
    {
        if (!Flush())
            return false;
        mfPositioned = true;
    }
    int theError = TransferAt(mDescriptor, static_cast<char*>(const_cast<void*>(aData)), aLength, anOffset, false);
    if (theError != 0)
        return Fail(theError);
    if (anOffset + aLength > mWritten)
        mWritten = anOffset + aLength;
    return true;
}

bool qzFile::ReadAt(uint64 anOffset, void* aData, size_t aLength)
{
    if (mDescriptor < 0 || aData == NULL)
        return Fail(EBADF);
    if (!Flush())
        return false;
    int theError = TransferAt(mDescriptor, static_cast<char*>(aData), aLength, anOffset, true);
    return theError == 0 || Fail(theError);
}

bool qzFile::CopyFrom(qzFile* aSource, uint64 anOffset, uint64 aLength)
{
    if (mDescriptor < 0 || aSource == NULL || aSource->mDescriptor < 0 || !aSource->mfPositioned)
        return Fail(EBADF);
    if (anOffset > aSource->Size() || aLength > aSource->Size() - anOffset)
        return Fail(EINVAL);
    if (!Flush())
        return false;
    // The bytes on the source's disk, then those still in its buffer.
    uint64 theOnDisk = aSource->mWritten;
    uint64 theEnd = anOffset + aLength;
    uint64 theDiskEnd = theEnd < theOnDisk ? theEnd : theOnDisk;
    uint64 theAt = anOffset;
    // The kernel copies without a pass through this process where it can
    // (not to a file written at its own offsets, whose descriptor stays put).
    while (theAt < theDiskEnd && !mfPositioned)
    {
        uint64 theLeft = theDiskEnd - theAt;
        loff_t theFrom = static_cast<loff_t>(theAt);
        ssize_t theCount = copy_file_range(aSource->mDescriptor, &theFrom, mDescriptor, NULL,
            static_cast<size_t>(theLeft < kqzFileCopyChunk ? theLeft : kqzFileCopyChunk), 0);
        if (theCount < 0 && errno == EINTR)
            continue;
        if (theCount <= 0)
            break; // not between these two files: copied through a buffer
        theAt += static_cast<uint64>(theCount);
        mWritten += static_cast<uint64>(theCount);
    }
    char theSmall[256];
    char* theChunk = mBuffer != NULL ? mBuffer : theSmall;
    size_t theChunkSize = mBuffer != NULL ? kqzFileBufferSize : sizeof theSmall;
    while (theAt < theDiskEnd)
    {
        uint64 theLeft = theDiskEnd - theAt;
        size_t theWanted = theLeft < theChunkSize ? static_cast<size_t>(theLeft) : theChunkSize;
        int theError = TransferAt(aSource->mDescriptor, theChunk, theWanted, theAt, true);
        if (theError != 0)
            return Fail(theError);
        if (!WriteOut(theChunk, theWanted))
            return false;
        theAt += theWanted;
    }
    // What is left stands in the source's buffer (theAt is then at or past theOnDisk).
    return theAt >= theEnd || WriteOut(aSource->mBuffer + (theAt - theOnDisk), static_cast<size_t>(theEnd - theAt));
}

void qzFile_ReleaseInherited()
{
    int theSelf = qzProcess_Id();
    for (qzFile* theFile = sOpenFiles; theFile != NULL; theFile = theFile->mNextOpen)
        if (theFile->mOwner != theSelf && theFile->mDescriptor >= 0)
        {
            close(theFile->mDescriptor);
            theFile->mDescriptor = -1;
        }
}

void qzFile_FlushAll()
{
    for (qzFile* theFile = sOpenFiles; theFile != NULL; theFile = theFile->mNextOpen)
        theFile->Flush();
}

const char* qzFile::ErrorText() const
{
    int theError = mError != 0 ? mError : mWriteError;
    return theError != 0 ? strerror(theError) : "";
}

bool qzFile_Describe(const char* aPath, qzFileInfo* anInfo)
{
    if (aPath == NULL || anInfo == NULL)
        return false;
    anInfo->mfExists = false;
    anInfo->mfRegular = false;
    anInfo->mfSymbolicLink = false;
    anInfo->mfStandardStream = false;
    struct stat64 theLink;
    if (lstat64(aPath, &theLink) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    anInfo->mfSymbolicLink = S_ISLNK(theLink.st_mode);
    struct stat64 theFile;
    if (stat64(aPath, &theFile) != 0)
        return errno == ENOENT || errno == ENOTDIR; // a link to nothing
    anInfo->mfExists = true;
    anInfo->mfRegular = S_ISREG(theFile.st_mode);
    for (int theStream = STDOUT_FILENO; theStream <= STDERR_FILENO; ++theStream)
    {
        struct stat64 theOpen;
        if (fstat64(theStream, &theOpen) == 0 && theOpen.st_dev == theFile.st_dev && theOpen.st_ino == theFile.st_ino)
            anInfo->mfStandardStream = true;
    }
    return true;
}

int qzFile_Rename(const char* aFrom, const char* aTo)
{
    if (aFrom == NULL || aTo == NULL)
        return -EINVAL;
    return rename(aFrom, aTo) == 0 ? 0 : -errno;
}

int qzFile_Remove(const char* aPath)
{
    if (aPath == NULL)
        return -EINVAL;
    return unlink(aPath) == 0 || errno == ENOENT ? 0 : -errno;
}

char* qzFile_RealPath(const char* aPath)
{
    if (aPath == NULL)
        return NULL;
    char* theResolved = realpath(aPath, NULL);
    if (theResolved == NULL)
        return NULL;
    // Handed on as the platform's own block, whatever allocator realpath used.
    char* theCopy = qzStrdup(theResolved);
    free(theResolved);
    return theCopy;
}

const char* qzFile_TemporaryFolder()
{
    const char* theFolder = getenv("TMPDIR");
    return theFolder != NULL && theFolder[0] != '\0' ? theFolder : kqzFileTemporaryFolder;
}

const char* qzFile_ErrorText(int anError)
{
    return strerror(anError < 0 ? -anError : anError);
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
