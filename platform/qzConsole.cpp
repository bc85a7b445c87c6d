// qzConsole.cpp - console output on standard output and input from a
// stream, shared with one telnet client (qzTelnet.cpp). No thread: a read
// waits with poll on the stream and the telnet sockets together.
#include <qz/qzConsole.h>

#include <qz/qzFile.h>

#include "qzLineBuffer.h"
#include "qzTelnet.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static qzConsoleOutputHook sHook = NULL;
static void* sHookUserData = NULL;
static bool sfStdoutLineOpen = false; // the last byte printed on standard output was no line end

// One page: the held lines' length (written last) and their bytes.
struct qzConsoleHeld
{
    uint32 mLength;
    char mBytes[4096 - sizeof(uint32)];
};
static qzConsoleHeld* sHeld = NULL; // where this process copies the lines it holds, or null

static qzLineBuffer sStreamLine = {NULL, 0, 0, 0};
static FILE* sStreamLineOwner = NULL; // the stream sStreamLine came from

// ---------------------------------------------------------------- output

static void ConsoleWrite(const char* aText, size_t aLength)
{
    if (sHook != NULL)
        sHook(aText, aLength, sHookUserData);
    else if (aLength > 0)
    {
        fwrite(aText, 1, aLength, stdout);
        sfStdoutLineOpen = aText[aLength - 1] != '\n';
    }
    if (qzTelnet_IsOn())
        qzTelnet_Write(aText, aLength);
}

void qzConsole_OpenConsole(int aMode)
{
    (void)aMode; // every mode shares the one console
}

void qzConsole_Write(const char* aText, size_t aLength)
{
    if (aText != NULL)
        ConsoleWrite(aText, aLength);
}

void qzConsole_Printf(const char* aFormat, ...)
{
    if (aFormat == NULL)
        return;
    char theBuffer[512];
    va_list theArgs;
    va_start(theArgs, aFormat);
    va_list theCopy;
    va_copy(theCopy, theArgs);
    int theLength = vsnprintf(theBuffer, sizeof theBuffer, aFormat, theArgs);
    va_end(theArgs);
    if (theLength >= 0 && static_cast<size_t>(theLength) < sizeof theBuffer)
        ConsoleWrite(theBuffer, static_cast<size_t>(theLength));
    else if (theLength >= 0)
    {
        size_t theSize = static_cast<size_t>(theLength) + 1;
        char* theText = static_cast<char*>(qzMalloc(theSize));
        if (theText != NULL && vsnprintf(theText, theSize, aFormat, theCopy) == theLength)
            ConsoleWrite(theText, static_cast<size_t>(theLength));
        else // short of memory: the part that fitted
            ConsoleWrite(theBuffer, sizeof theBuffer - 1);
        free(theText);
    }
    va_end(theCopy);
}

// Standard output's buffer has been written out (or dropped by an error).
static void HeldWritten()
{
    if (sHeld != NULL)
        __atomic_store_n(&sHeld->mLength, 0u, __ATOMIC_RELEASE);
}

void qzConsole_Flush()
{
    if (sHook == NULL)
    {
        fflush(stdout);
        HeldWritten();
    }
    if (qzTelnet_IsOn())
        qzTelnet_Flush();
}

qzConsoleHeld* qzConsole_CreateHeld()
{
    void* theMemory = mmap(NULL, sizeof(qzConsoleHeld), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return theMemory != MAP_FAILED ? static_cast<qzConsoleHeld*>(theMemory) : NULL;
}

// Before a fork: a child that ends with exit would write the held lines again.
static void WriteHeldBeforeFork()
{
    if (sHeld != NULL && sHeld->mLength != 0)
        qzConsole_Flush();
}

void qzConsole_HoldInto(qzConsoleHeld* aHeld)
{
    static bool sfForkHooked = false;
    if (aHeld != NULL && !sfForkHooked)
        sfForkHooked = pthread_atfork(WriteHeldBeforeFork, NULL, NULL) == 0;
    sHeld = aHeld;
}

void qzConsole_WriteHeld(const char* aText, size_t aLength)
{
    if (aText == NULL)
        return;
    qzConsoleHeld* theHeld = sHook == NULL && !qzTelnet_IsOn() ? sHeld : NULL;
    size_t theHeldLength = theHeld != NULL ? theHeld->mLength : 0;
    // Held only while the buffer holds nothing but held lines, so that what
    // the supervisor writes for a process that died is what it lost.
    bool thefHold = theHeld != NULL && aLength <= sizeof theHeld->mBytes - theHeldLength &&
        __fpending(stdout) == theHeldLength;
    ConsoleWrite(aText, aLength);
    if (!thefHold || __fpending(stdout) != theHeldLength + aLength)
    {
        qzConsole_Flush();
        return;
    }
    memcpy(theHeld->mBytes + theHeldLength, aText, aLength);
    __atomic_store_n(&theHeld->mLength, static_cast<uint32>(theHeldLength + aLength), __ATOMIC_RELEASE);
}

void qzConsole_WriteLeftHeld(qzConsoleHeld* aHeld)
{
    uint32 theLength = aHeld != NULL ? __atomic_load_n(&aHeld->mLength, __ATOMIC_ACQUIRE) : 0;
    if (theLength == 0 || theLength > sizeof aHeld->mBytes)
        return;
    qzConsole_Flush();
    ConsoleWrite(aHeld->mBytes, theLength);
    aHeld->mLength = 0;
    qzConsole_Flush();
}

void qzConsole_SetOutputHook(qzConsoleOutputHook aHook, void* aUserData)
{
    if (sHook == NULL && aHook != NULL)
        fflush(stdout); // what was printed before goes out before what the hook takes
    sHook = aHook;
    sHookUserData = aHook != NULL ? aUserData : NULL;
}

// ---------------------------------------------------------------- input

// Returns true when aStream holds read bytes in its buffer, which poll on
// its descriptor cannot see. Known for glibc (any architecture) and the BSD
// family; elsewhere false, and a line already buffered waits for more input
// (only while telnet is on: otherwise reads simply block).
static bool StreamHasBufferedInput(FILE* aStream)
{
#if defined(__GLIBC__) && !defined(__UCLIBC__)
    if (aStream->_IO_read_ptr < aStream->_IO_read_end)
        return true;
    // After ungetc the main buffer is parked in the save area.
    const int kqzIOInBackup = 0x100;
    return (aStream->_flags & kqzIOInBackup) != 0 && aStream->_IO_save_base < aStream->_IO_save_end;
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
    return aStream->_r > 0;
#else
    (void)aStream;
    return false;
#endif
}

enum qzStreamResult
{
    kqzStream_Line, // sStreamLine holds a whole line
    kqzStream_More, // the line goes on; nothing more can be read without waiting
    kqzStream_End   // end of file or error
};

// Returns true when the read that just failed on aStream failed only for
// now, and clears its error so that the stream reads on: a signal
// interrupted it (EINTR), or its descriptor is non-blocking and had nothing
// yet (EAGAIN; *afMustWait is then set). False for an end of file or a real
// error, which stay.
static bool ClearPassingReadError(FILE* aStream, bool* afMustWait)
{
    int theError = errno;
    if (feof(aStream) || !ferror(aStream))
        return false;
    if (theError != EINTR && theError != EAGAIN && theError != EWOULDBLOCK)
        return false;
    clearerr(aStream);
    *afMustWait = theError != EINTR;
    return true;
}

// Waits until aDescriptor can be read (or is at its end); false when it
// cannot be waited on.
static bool WaitReadable(int aDescriptor)
{
    if (aDescriptor < 0)
        return false;
    struct pollfd theFd = {aDescriptor, POLLIN, 0};
    int theReady;
    do
        theReady = poll(&theFd, 1, -1);
    while (theReady < 0 && errno == EINTR);
    return theReady > 0;
}

// Reads bytes of aStream into sStreamLine up to the next line end, keeping
// at most aLimit bytes. With afMayWait the reads may block (telnet is off),
// and a signal or a non-blocking descriptor only makes them wait on;
// otherwise only the bytes already buffered are taken, plus what one read
// of the descriptor brings when afOneRead (poll said there is data).
static qzStreamResult ReadStream(FILE* aStream, size_t aLimit, bool afMayWait, bool afOneRead)
{
    bool thefReadLeft = afOneRead;
    for (;;)
    {
        if (!afMayWait && !StreamHasBufferedInput(aStream))
        {
            if (!thefReadLeft)
                return kqzStream_More;
            thefReadLeft = false;
        }
        int theByte = getc(aStream);
        if (theByte == EOF)
        {
            bool thefMustWait = false;
            if (!ClearPassingReadError(aStream, &thefMustWait))
                return kqzStream_End;
            if (!afMayWait)
                return kqzStream_More; // the caller's poll waits
            if (thefMustWait && !WaitReadable(fileno(aStream)))
                return kqzStream_End;
            continue;
        }
        if (theByte == '\n')
        {
            // Drop the CR of CR LF, unless bytes were lost between the two.
            if (sStreamLine.mLength > 0 && sStreamLine.mLength == sStreamLine.mSeen &&
                sStreamLine.mData[sStreamLine.mLength - 1] == '\r')
                --sStreamLine.mLength;
            return kqzStream_Line;
        }
        qzLineBuffer_Append(&sStreamLine, static_cast<char>(theByte), aLimit);
    }
}

// Hands the stream's line to the caller (0), or reports the end (-1); a
// last line without line end before the end is still a line.
static int FinishStreamLine(qzStreamResult aResult, FILE* aStream, char* aBuffer, size_t aSize)
{
    bool thefLine = aResult == kqzStream_Line || (sStreamLine.mSeen > 0 && !ferror(aStream));
    if (thefLine)
        qzLineBuffer_CopyOut(sStreamLine.mData, sStreamLine.mLength, aBuffer, aSize);
    qzLineBuffer_Clear(&sStreamLine);
    return thefLine ? 0 : -1;
}

// Reads one line for GetInput from the telnet client or anInput, after
// the prompt was written.
static int ReadInputLine(char* aBuffer, size_t aSize, FILE* anInput)
{
    qzConsole_Flush();
    if (anInput == NULL)
        return -1;
    if (sStreamLineOwner != anInput)
    {
        qzLineBuffer_Clear(&sStreamLine); // a partial line of another stream is not this one's
        sStreamLineOwner = anInput;
    }
    size_t theLimit = aSize - 1;
    int theDescriptor = fileno(anInput);
    for (;;)
    {
        if (qzTelnet_TakeLine(aBuffer, aSize))
            return 0;
        if (!qzTelnet_IsOn())
            return FinishStreamLine(ReadStream(anInput, theLimit, true, true), anInput, aBuffer, aSize);
        qzStreamResult theResult = ReadStream(anInput, theLimit, false, false);
        if (theResult == kqzStream_Line)
            return FinishStreamLine(theResult, anInput, aBuffer, aSize);
        if (feof(anInput) || ferror(anInput))
            return FinishStreamLine(kqzStream_End, anInput, aBuffer, aSize);

        struct pollfd theFds[3];
        nfds_t theCount = qzTelnet_PollFds(theFds);
        if (theDescriptor >= 0)
        {
            theFds[theCount].fd = theDescriptor;
            theFds[theCount].events = POLLIN;
            theFds[theCount++].revents = 0;
        }
        // A stream without descriptor (a memory stream) never makes us wait.
        int theReady = poll(theFds, theCount, theDescriptor >= 0 ? -1 : 0);
        if (theReady < 0 && errno != EINTR)
            return FinishStreamLine(kqzStream_End, anInput, aBuffer, aSize);
        if (theReady <= 0 && theDescriptor >= 0)
            continue;
        bool thefStreamReady = theDescriptor < 0 || theFds[theCount - 1].revents != 0;
        qzTelnet_Serve(theFds, theDescriptor >= 0 ? theCount - 1 : theCount);
        if (!thefStreamReady)
            continue;
        theResult = ReadStream(anInput, theLimit, false, true);
        if (theResult != kqzStream_More)
            return FinishStreamLine(theResult, anInput, aBuffer, aSize);
    }
}

int qzConsole_GetInput(const char* aPrompt, char* aBuffer, size_t aSize, FILE* anInput)
{
    if (aBuffer == NULL || aSize == 0)
    {
        _qzAssert("aBuffer != NULL && aSize > 0", __FILE__, __LINE__);
        return -1;
    }
    aBuffer[0] = '\0';
    qzFile_FlushAll(); // what the report holds so far is on disk while we wait
    if (aPrompt != NULL)
        ConsoleWrite(aPrompt, strlen(aPrompt));
    // From here a client that connects has not seen the prompt.
    qzTelnet_SetPendingPrompt(aPrompt);
    int theResult = ReadInputLine(aBuffer, aSize, anInput);
    qzTelnet_SetPendingPrompt(NULL);
    return theResult;
}

// ---------------------------------------------------------------- errors

void qzConsole_ErrorPrintf(const char* aFormat, ...)
{
    if (aFormat == NULL)
        return;
    va_list theArgs;
    va_start(theArgs, aFormat);
    vfprintf(stderr, aFormat, theArgs);
    va_end(theArgs);
    fflush(stderr);
}

// ---------------------------------------------------------------- crash

static const char kqzCrashNewLine[] = "\n";

// Returns true when all of aData went out on aDescriptor; writes what it
// can; signal-safe.
static bool CrashWriteAll(int aDescriptor, const char* aData, size_t aLength)
{
    while (aLength > 0)
    {
        ssize_t theWritten = write(aDescriptor, aData, aLength);
        if (theWritten < 0 && errno == EINTR)
            continue;
        if (theWritten <= 0)
            return false;
        aData += theWritten;
        aLength -= static_cast<size_t>(theWritten);
    }
    return true;
}

void qzConsole_ErrorWrite(const char* aText, size_t aLength)
{
    if (aText != NULL)
        CrashWriteAll(STDERR_FILENO, aText, aLength);
}

// Writes out and empties what standard output's buffer holds, without its
// lock (the code that crashed may hold it); returns true when standard
// output then stands inside a line. Where the C library's buffer cannot be
// seen, it stays for the flush that follows the crash line.
static bool CrashWriteBuffered()
{
#if defined(__GLIBC__) && !defined(__UCLIBC__)
    char* theStart = stdout->_IO_write_base;
    char* theEnd = stdout->_IO_write_ptr;
    if (theStart != NULL && theEnd > theStart)
    {
        CrashWriteAll(STDOUT_FILENO, theStart, static_cast<size_t>(theEnd - theStart));
        stdout->_IO_write_ptr = theStart;
        HeldWritten();
        return theEnd[-1] != '\n';
    }
#endif
    return sfStdoutLineOpen;
}

void qzConsole_CrashWrite(const char* aText, size_t aLength)
{
    if (aText == NULL)
        return;
    if (CrashWriteBuffered())
        CrashWriteAll(STDOUT_FILENO, kqzCrashNewLine, 1);
    // A reader of standard output that has gone, or a full disk, leaves
    // the line to standard error.
    if (!CrashWriteAll(STDOUT_FILENO, aText, aLength))
        CrashWriteAll(STDERR_FILENO, aText, aLength);
    qzTelnet_CrashWrite(aText, aLength);
}
