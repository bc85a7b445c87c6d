// qzConsole.cpp - console output and input shared with one telnet client.
// No thread: the listener and the client are served with poll inside the
// console calls. Telnet options are all refused; the client echoes itself.
// A client never stops or stalls the program: sends never block, never
// raise SIGPIPE, and a client that stops reading is dropped.
#include <qz/qzConsole.h>

#include <qz/qzFile.h>
#include <qz/qzLog.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// Texts written by this file.
static const char kqzTelnetBusy[] = "console busy\r\n";
static const char kqzTelnetWarnBadPort[] =
    "telnet console: QZ_TELNET_PORT=\"%s\" is not a port number; going on without telnet";
static const char kqzTelnetWarnBadAddress[] =
    "telnet console: QZ_TELNET_ADDRESS=\"%s\" is not a numeric IP address; going on without telnet";
static const char kqzTelnetWarnCannotListen[] =
    "telnet console: cannot listen on %s port %u (%s); going on without telnet";
static const char kqzTelnetWarnDropped[] =
    "telnet console: client dropped, it stopped reading its output";

static const char kqzTelnetDefaultAddress[] = "127.0.0.1";

// Limits: output waiting for a slow client before it is dropped, the bytes
// kept of one client line, the complete client lines waiting to be read.
static const size_t kqzTelnetOutputMax = 64 * 1024;
static const size_t kqzTelnetLineMax = 4096;
static const size_t kqzTelnetQueueMax = 16 * 1024;
// Console writes between two looks at the listener and the client.
static const unsigned kqzTelnetPollEvery = 16;

// Telnet protocol bytes.
static const unsigned char kIAC = 255;
static const unsigned char kDONT = 254;
static const unsigned char kDO = 253;
static const unsigned char kWONT = 252;
static const unsigned char kWILL = 251;
static const unsigned char kSB = 250;
static const unsigned char kSE = 240;

// Where telnet input parsing stands between two received bytes.
enum qzTelnetState
{
    kqzTelnet_Data,       // plain data
    kqzTelnet_Command,    // after IAC
    kqzTelnet_Option,     // after IAC WILL/WONT/DO/DONT, the option byte is next
    kqzTelnet_Sub,        // inside IAC SB ... IAC SE
    kqzTelnet_SubCommand  // after IAC inside a subnegotiation
};

// A line being collected; keeps a bounded prefix and counts what it saw.
struct qzLineBuffer
{
    char* mData;      // owned, released with free; not NUL-terminated
    size_t mLength;   // bytes kept
    size_t mCapacity; // bytes allocated
    size_t mSeen;     // bytes of the line seen, kept or not
};

static qzConsoleOutputHook sHook = NULL;
static void* sHookUserData = NULL;

static int sListener = -1;
static int sClient = -1;
static char* sOutput = NULL; // telnet output not yet sent; owned, kqzTelnetOutputMax bytes
static size_t sOutputStart = 0;
static size_t sOutputEnd = 0;
static bool sfOutputCR = false; // the last byte queued for the client was CR
static bool sfClientLineOpen = false; // the client's screen stands inside a line
static bool sfStdoutLineOpen = false; // the last byte printed on standard output was no line end
static unsigned sWritesSincePoll = 0;

static qzTelnetState sTelnetState = kqzTelnet_Data;
static unsigned char sTelnetVerb = 0;
static bool sfTelnetCR = false; // the client's last data byte was CR
static qzLineBuffer sTelnetLine = {NULL, 0, 0, 0};
static char sQueue[kqzTelnetQueueMax]; // complete client lines, each ended by LF
static size_t sQueueLength = 0;

static qzLineBuffer sStreamLine = {NULL, 0, 0, 0};
static FILE* sStreamLineOwner = NULL; // the stream sStreamLine came from

// The prompt of the read in progress, shown to a client that connects
// while it waits; borrowed from the caller of GetInput, null between reads.
static const char* sPendingPrompt = NULL;

// ---------------------------------------------------------------- lines

// Adds one byte, keeping at most aLimit bytes of the line.
static void LineAppend(qzLineBuffer* aLine, char aByte, size_t aLimit)
{
    ++aLine->mSeen;
    if (aLine->mLength >= aLimit)
        return;
    if (aLine->mLength == aLine->mCapacity)
    {
        size_t theCapacity = aLine->mCapacity == 0 ? 128 : aLine->mCapacity * 2;
        if (theCapacity > aLimit)
            theCapacity = aLimit;
        char* theData = static_cast<char*>(qzMalloc(theCapacity));
        if (theData == NULL)
            return; // short of memory: the byte is dropped like an over-long tail
        if (aLine->mLength > 0)
            memcpy(theData, aLine->mData, aLine->mLength);
        free(aLine->mData);
        aLine->mData = theData;
        aLine->mCapacity = theCapacity;
    }
    aLine->mData[aLine->mLength++] = aByte;
}

static void LineClear(qzLineBuffer* aLine)
{
    aLine->mLength = 0;
    aLine->mSeen = 0;
}

static void LineRelease(qzLineBuffer* aLine)
{
    free(aLine->mData);
    aLine->mData = NULL;
    aLine->mCapacity = 0;
    LineClear(aLine);
}

// Copies at most aSize - 1 bytes of the line into aBuffer, NUL-terminated.
static void LineCopyOut(const char* aData, size_t aLength, char* aBuffer, size_t aSize)
{
    if (aLength > aSize - 1)
        aLength = aSize - 1;
    if (aLength > 0) // aData is null while nothing was ever kept
        memcpy(aBuffer, aData, aLength);
    aBuffer[aLength] = '\0';
}

// ---------------------------------------------------------------- telnet output

static void CloseSocket(int aSocket)
{
    // Reading what the peer sent first lets close end with FIN, not RST,
    // so the peer still gets the last bytes sent.
    shutdown(aSocket, SHUT_WR);
    char theSink[256];
    while (recv(aSocket, theSink, sizeof theSink, MSG_DONTWAIT) > 0)
    {
    }
    close(aSocket);
}

// Starts a client's output and input afresh: nothing queued, no telnet
// command or line in progress.
static void ResetClientSession()
{
    sOutputStart = sOutputEnd = 0;
    sfOutputCR = false;
    sfClientLineOpen = false;
    sTelnetState = kqzTelnet_Data;
    sfTelnetCR = false;
    LineClear(&sTelnetLine);
}

// Closes the client and forgets its session.
static void DropClient()
{
    if (sClient < 0)
        return;
    CloseSocket(sClient);
    sClient = -1;
    free(sOutput);
    sOutput = NULL;
    // A line the client had not finished is not input.
    ResetClientSession();
    LineRelease(&sTelnetLine);
}

// Sends what the client takes now of the waiting output, without blocking;
// returns false when the client has gone. Signal-safe.
static bool SendQueued()
{
    while (sClient >= 0 && sOutputStart < sOutputEnd)
    {
        ssize_t theSent = send(sClient, sOutput + sOutputStart, sOutputEnd - sOutputStart,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (theSent > 0)
            sOutputStart += static_cast<size_t>(theSent);
        else if (theSent < 0 && errno == EINTR)
            continue;
        else
            return theSent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Sends what it can of the waiting output without blocking; drops the
// client when it has gone.
static void SendOutput()
{
    if (!SendQueued())
        DropClient();
    if (sOutputStart == sOutputEnd)
        sOutputStart = sOutputEnd = 0;
}

// Makes room for aCount more bytes of output; false, after dropping the
// client, when it does not read enough to make room.
static bool ReserveOutput(size_t aCount)
{
    if (sOutputEnd + aCount <= kqzTelnetOutputMax)
        return true;
    SendOutput();
    if (sClient < 0)
        return false;
    if (sOutputStart > 0)
    {
        memmove(sOutput, sOutput + sOutputStart, sOutputEnd - sOutputStart);
        sOutputEnd -= sOutputStart;
        sOutputStart = 0;
    }
    if (sOutputEnd + aCount <= kqzTelnetOutputMax)
        return true;
    Log_Warning(kqzTelnetWarnDropped);
    DropClient();
    return false;
}

// Queues protocol bytes as they are.
static void QueueRaw(const unsigned char* aData, size_t aLength)
{
    if (sClient < 0 || !ReserveOutput(aLength))
        return;
    memcpy(sOutput + sOutputEnd, aData, aLength);
    sOutputEnd += aLength;
}

// Queues the bytes of aText from anIndex on while the queue has room for
// two more; returns the index reached. Signal-safe.
static size_t QueueTextPart(const char* aText, size_t aLength, size_t anIndex)
{
    size_t i = anIndex;
    while (i < aLength && sOutputEnd + 2 <= kqzTelnetOutputMax)
    {
        unsigned char theByte = static_cast<unsigned char>(aText[i++]);
        if (theByte == '\n' && !sfOutputCR)
            sOutput[sOutputEnd++] = '\r';
        else if (theByte == kIAC)
            sOutput[sOutputEnd++] = static_cast<char>(kIAC);
        sOutput[sOutputEnd++] = static_cast<char>(theByte);
        sfOutputCR = theByte == '\r';
        sfClientLineOpen = theByte != '\n';
    }
    return i;
}

// Queues console text: LF goes out as CR LF (unless CR is already before
// it) and 0xFF doubled, then sends what the client takes.
static void QueueText(const char* aText, size_t aLength)
{
    size_t i = 0;
    while (i < aLength && sClient >= 0)
    {
        if (!ReserveOutput(2))
            return;
        i = QueueTextPart(aText, aLength, i);
    }
    SendOutput();
}

// ---------------------------------------------------------------- telnet input

// Ends the client's current line: queues it whole, or loses it when the
// queue is full (nobody reads the console).
static void EndTelnetLine()
{
    size_t theLength = sTelnetLine.mLength;
    if (sQueueLength + theLength + 1 <= sizeof sQueue)
    {
        if (theLength > 0)
            memcpy(sQueue + sQueueLength, sTelnetLine.mData, theLength);
        sQueueLength += theLength;
        sQueue[sQueueLength++] = '\n';
    }
    LineClear(&sTelnetLine);
    sfClientLineOpen = false; // the client echoed the line end itself
}

static void TelnetDataByte(unsigned char aByte)
{
    bool thefAfterCR = sfTelnetCR;
    sfTelnetCR = false;
    if (aByte == '\r')
    {
        EndTelnetLine();
        sfTelnetCR = true;
    }
    else if (aByte == '\n')
    {
        if (!thefAfterCR) // CR LF is one line end
            EndTelnetLine();
    }
    else if (aByte != 0) // CR NUL ends a line; a lone NUL is nothing
        LineAppend(&sTelnetLine, static_cast<char>(aByte), kqzTelnetLineMax);
}

// Answers an option request: every option stays off.
static void TelnetOption(unsigned char aVerb, unsigned char anOption)
{
    unsigned char theAnswer[3] = {kIAC, 0, anOption};
    if (aVerb == kDO)
        theAnswer[1] = kWONT;
    else if (aVerb == kWILL)
        theAnswer[1] = kDONT;
    else
        return; // WONT and DONT agree with the state we are in
    QueueRaw(theAnswer, sizeof theAnswer);
}

static void TelnetCommandByte(unsigned char aByte)
{
    if (aByte == kIAC)
    {
        sTelnetState = kqzTelnet_Data;
        TelnetDataByte(aByte);
    }
    else if (aByte >= kWILL && aByte <= kDONT)
    {
        sTelnetVerb = aByte;
        sTelnetState = kqzTelnet_Option;
    }
    else if (aByte == kSB)
        sTelnetState = kqzTelnet_Sub;
    else
        sTelnetState = kqzTelnet_Data; // NOP, GA, AYT, IP, ...: ignored
}

static void TelnetInput(const unsigned char* aData, size_t aLength)
{
    for (size_t i = 0; i < aLength; ++i)
    {
        unsigned char theByte = aData[i];
        switch (sTelnetState)
        {
        case kqzTelnet_Data:
            if (theByte == kIAC)
                sTelnetState = kqzTelnet_Command;
            else
                TelnetDataByte(theByte);
            break;
        case kqzTelnet_Command:
            TelnetCommandByte(theByte);
            break;
        case kqzTelnet_Option:
            sTelnetState = kqzTelnet_Data;
            TelnetOption(sTelnetVerb, theByte);
            break;
        case kqzTelnet_Sub:
            if (theByte == kIAC)
                sTelnetState = kqzTelnet_SubCommand;
            break;
        case kqzTelnet_SubCommand:
            if (theByte == kIAC)
                sTelnetState = kqzTelnet_Sub; // a doubled 0xFF inside
            else if (theByte == kSE)
                sTelnetState = kqzTelnet_Data;
            else
                TelnetCommandByte(theByte); // unterminated: take it as a command
            break;
        }
    }
}

// Reads what the client sent (a bounded amount, so a client that floods
// cannot hold the program); drops it when it has left.
static void ReadClient()
{
    unsigned char theData[512];
    for (int theReads = 0; theReads < 64 && sClient >= 0; ++theReads)
    {
        ssize_t theCount = recv(sClient, theData, sizeof theData, MSG_DONTWAIT);
        if (theCount > 0)
            TelnetInput(theData, static_cast<size_t>(theCount));
        else if (theCount < 0 && errno == EINTR)
            continue;
        else if (theCount < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            DropClient();
    }
}

// Takes every waiting connection: the first becomes the client while
// there is none, the others hear that the console is busy.
static void AcceptClients()
{
    while (sListener >= 0)
    {
        int theSocket = accept4(sListener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (theSocket < 0)
        {
            if (errno == EINTR)
                continue;
            return; // EAGAIN, or a connection that failed before it was taken
        }
        if (sClient < 0)
            sOutput = static_cast<char*>(malloc(kqzTelnetOutputMax));
        if (sClient >= 0 || sOutput == NULL)
        {
            (void)send(theSocket, kqzTelnetBusy, sizeof kqzTelnetBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            CloseSocket(theSocket);
            continue;
        }
        int theOn = 1;
        setsockopt(theSocket, IPPROTO_TCP, TCP_NODELAY, &theOn, sizeof theOn);
        sClient = theSocket;
        ResetClientSession();
        if (sPendingPrompt != NULL)
            QueueText(sPendingPrompt, strlen(sPendingPrompt));
    }
}

// Fills aFds with the telnet sockets to watch; returns how many.
static nfds_t TelnetPollFds(struct pollfd* aFds)
{
    nfds_t theCount = 0;
    if (sClient >= 0)
    {
        aFds[theCount].fd = sClient;
        aFds[theCount].events = static_cast<short>(POLLIN | (sOutputStart < sOutputEnd ? POLLOUT : 0));
        aFds[theCount++].revents = 0;
    }
    if (sListener >= 0)
    {
        aFds[theCount].fd = sListener;
        aFds[theCount].events = POLLIN;
        aFds[theCount++].revents = 0;
    }
    return theCount;
}

// Acts on what poll reported for the sockets of TelnetPollFds: the client
// first, so that one who left makes room for the next.
static void TelnetServe(const struct pollfd* aFds, nfds_t aCount)
{
    for (nfds_t i = 0; i < aCount; ++i)
    {
        if (aFds[i].revents == 0)
            continue;
        if (aFds[i].fd == sClient)
        {
            if (aFds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
                ReadClient();
            SendOutput();
        }
        else if (aFds[i].fd == sListener)
            AcceptClients();
    }
}

// Serves the telnet sockets without waiting.
static void TelnetPoll()
{
    struct pollfd theFds[2];
    nfds_t theCount = TelnetPollFds(theFds);
    if (theCount > 0 && poll(theFds, theCount, 0) > 0)
        TelnetServe(theFds, theCount);
}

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
    if (sListener >= 0 || sClient >= 0)
    {
        // A poll costs a system call; Printf leaves most of them to Flush
        // and GetInput, the client's own errors show on send.
        if (++sWritesSincePoll >= kqzTelnetPollEvery)
        {
            sWritesSincePoll = 0;
            TelnetPoll();
        }
        QueueText(aText, aLength);
    }
}

void qzConsole_OpenConsole(int aMode)
{
    (void)aMode; // every mode shares the one console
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

void qzConsole_Flush()
{
    if (sHook == NULL)
        fflush(stdout);
    if (sListener >= 0 || sClient >= 0)
    {
        TelnetPoll();
        SendOutput();
    }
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
        LineAppend(&sStreamLine, static_cast<char>(theByte), aLimit);
    }
}

// Takes the first complete client line into aBuffer; false when none waits.
static bool TakeTelnetLine(char* aBuffer, size_t aSize)
{
    if (sQueueLength == 0)
        return false;
    const char* theEnd = static_cast<const char*>(memchr(sQueue, '\n', sQueueLength));
    size_t theLength = static_cast<size_t>(theEnd - sQueue);
    LineCopyOut(sQueue, theLength, aBuffer, aSize);
    sQueueLength -= theLength + 1;
    memmove(sQueue, theEnd + 1, sQueueLength);
    return true;
}

// Hands the stream's line to the caller (0), or reports the end (-1); a
// last line without line end before the end is still a line.
static int FinishStreamLine(qzStreamResult aResult, FILE* aStream, char* aBuffer, size_t aSize)
{
    bool thefLine = aResult == kqzStream_Line || (sStreamLine.mSeen > 0 && !ferror(aStream));
    if (thefLine)
        LineCopyOut(sStreamLine.mData, sStreamLine.mLength, aBuffer, aSize);
    LineClear(&sStreamLine);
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
        LineClear(&sStreamLine); // a partial line of another stream is not this one's
        sStreamLineOwner = anInput;
    }
    size_t theLimit = aSize - 1;
    int theDescriptor = fileno(anInput);
    for (;;)
    {
        if (TakeTelnetLine(aBuffer, aSize))
            return 0;
        if (sListener < 0 && sClient < 0)
            return FinishStreamLine(ReadStream(anInput, theLimit, true, true), anInput, aBuffer, aSize);
        qzStreamResult theResult = ReadStream(anInput, theLimit, false, false);
        if (theResult == kqzStream_Line)
            return FinishStreamLine(theResult, anInput, aBuffer, aSize);
        if (feof(anInput) || ferror(anInput))
            return FinishStreamLine(kqzStream_End, anInput, aBuffer, aSize);

        struct pollfd theFds[3];
        nfds_t theCount = TelnetPollFds(theFds);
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
        TelnetServe(theFds, theDescriptor >= 0 ? theCount - 1 : theCount);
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
    sPendingPrompt = aPrompt;
    int theResult = ReadInputLine(aBuffer, aSize, anInput);
    sPendingPrompt = NULL;
    return theResult;
}

// ---------------------------------------------------------------- listener

// Returns the port to use: aPort, or QZ_TELNET_PORT when set; false, after
// a warning, when the setting is not a number.
static bool TelnetPort(uint16 aPort, uint16* aResult)
{
    *aResult = aPort;
    const char* theSetting = getenv("QZ_TELNET_PORT");
    if (theSetting == NULL || theSetting[0] == '\0')
        return true;
    if (qzConvert_strtouint16(theSetting, aResult) < 0)
    {
        Log_Warning(kqzTelnetWarnBadPort, theSetting);
        return false;
    }
    return true;
}

int qzConsole_Telnet_Listen(int aReserved, uint16 aPort, int aFlags)
{
    (void)aReserved;
    (void)aFlags;
    qzConsole_Telnet_Delete();
    uint16 thePort = 0;
    if (!TelnetPort(aPort, &thePort))
        return -1;
    if (thePort == 0)
        return 1; // telnet turned off: not listening, and nothing to warn about

    const char* theAddress = getenv("QZ_TELNET_ADDRESS");
    if (theAddress == NULL || theAddress[0] == '\0')
        theAddress = kqzTelnetDefaultAddress;
    struct sockaddr_in theV4;
    struct sockaddr_in6 theV6;
    memset(&theV4, 0, sizeof theV4);
    memset(&theV6, 0, sizeof theV6);
    const struct sockaddr* theSockAddr = NULL;
    socklen_t theSockAddrLength = 0;
    if (inet_pton(AF_INET, theAddress, &theV4.sin_addr) == 1)
    {
        theV4.sin_family = AF_INET;
        theV4.sin_port = htons(thePort);
        theSockAddr = reinterpret_cast<const struct sockaddr*>(&theV4);
        theSockAddrLength = sizeof theV4;
    }
    else if (inet_pton(AF_INET6, theAddress, &theV6.sin6_addr) == 1)
    {
        theV6.sin6_family = AF_INET6;
        theV6.sin6_port = htons(thePort);
        theSockAddr = reinterpret_cast<const struct sockaddr*>(&theV6);
        theSockAddrLength = sizeof theV6;
    }
    else
    {
        Log_Warning(kqzTelnetWarnBadAddress, theAddress);
        return -1;
    }

    int theSocket = socket(theSockAddr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int theOn = 1;
    if (theSocket < 0 ||
        setsockopt(theSocket, SOL_SOCKET, SO_REUSEADDR, &theOn, sizeof theOn) < 0 ||
        bind(theSocket, theSockAddr, theSockAddrLength) < 0 ||
        listen(theSocket, 4) < 0)
    {
        int theError = errno;
        if (theSocket >= 0)
            close(theSocket);
        Log_Warning(kqzTelnetWarnCannotListen, theAddress, static_cast<unsigned>(thePort), strerror(theError));
        return -1;
    }
    sListener = theSocket;
    return 0;
}

void qzConsole_Telnet_Delete()
{
    if (sClient >= 0)
    {
        SendOutput(); // a last try; what the client does not take now is lost
        DropClient();
    }
    if (sListener >= 0)
    {
        close(sListener);
        sListener = -1;
    }
    sQueueLength = 0;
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
    if (sClient < 0 || sOutput == NULL)
        return;
    if (sOutputStart > 0)
    {
        memmove(sOutput, sOutput + sOutputStart, sOutputEnd - sOutputStart);
        sOutputEnd -= sOutputStart;
        sOutputStart = 0;
    }
    if (sfClientLineOpen)
        QueueTextPart(kqzCrashNewLine, 1, 0);
    QueueTextPart(aText, aLength, 0);
    SendQueued(); // a client that has gone is left for the flush that follows
}
