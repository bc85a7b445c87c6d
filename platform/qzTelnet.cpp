// qzTelnet.cpp - the console's telnet server: one client at a time, served
// with poll inside the console calls (no thread). Telnet options are all
// refused; the client echoes itself. A client never stops or stalls the
// program: sends never block, never raise SIGPIPE, and a client that stops
// reading is dropped.
#include "qzTelnet.h"

#include <qz/qzConfig.h>
#include <qz/qzConsole.h>

#if QZ_WITH_TELNET
#include <qz/qzLog.h>

#include "qzLineBuffer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

static const char kqzTelnetNewLine[] = "\n";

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

bool qzTelnetServer::cfOn = false;

// The server's state, in one record so that a function reaches all of it
// from one address.
struct qzTelnetState_
{
    int mListener;
    int mClient;
    char* mOutput; // telnet output not yet sent; owned, kqzTelnetOutputMax bytes
    size_t mOutputStart;
    size_t mOutputEnd;
    bool mfOutputCR;       // the last byte queued for the client was CR
    bool mfClientLineOpen; // the client's screen stands inside a line
    bool mfTelnetCR;       // the client's last data byte was CR
    unsigned char mTelnetVerb;
    qzTelnetState mTelnetState;
    unsigned mWritesSincePoll;
    qzLineBuffer mTelnetLine;
    size_t mQueueLength; // bytes in sQueue
    // The prompt of the read in progress, shown to a client that connects
    // while it waits; borrowed from the caller of GetInput, null between reads.
    const char* mPendingPrompt;
};
static qzTelnetState_ sState = {
    -1, -1, NULL, 0, 0, false, false, false, 0, kqzTelnet_Data, 0, {NULL, 0, 0, 0}, 0, NULL};
static char sQueue[kqzTelnetQueueMax]; // complete client lines, each ended by LF

// Keeps what qzTelnet_IsOn reads after sState.mListener or sState.mClient changed.
static void NoteSockets()
{
    qzTelnetServer::cfOn = sState.mListener >= 0 || sState.mClient >= 0;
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
    sState.mOutputStart = sState.mOutputEnd = 0;
    sState.mfOutputCR = false;
    sState.mfClientLineOpen = false;
    sState.mTelnetState = kqzTelnet_Data;
    sState.mfTelnetCR = false;
    qzLineBuffer_Clear(&sState.mTelnetLine);
}

// Closes the client and forgets its session.
static void DropClient()
{
    if (sState.mClient < 0)
        return;
    CloseSocket(sState.mClient);
    sState.mClient = -1;
    NoteSockets();
    free(sState.mOutput);
    sState.mOutput = NULL;
    // A line the client had not finished is not input.
    ResetClientSession();
    qzLineBuffer_Release(&sState.mTelnetLine);
}

// Sends what the client takes now of the waiting output, without blocking;
// returns false when the client has gone. Signal-safe.
static bool SendQueued()
{
    while (sState.mClient >= 0 && sState.mOutputStart < sState.mOutputEnd)
    {
        ssize_t theSent = send(sState.mClient, sState.mOutput + sState.mOutputStart,
                               sState.mOutputEnd - sState.mOutputStart,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (theSent > 0)
            sState.mOutputStart += static_cast<size_t>(theSent);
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
    if (sState.mOutputStart == sState.mOutputEnd)
        sState.mOutputStart = sState.mOutputEnd = 0;
}

// Moves the waiting output to the start of its buffer. Signal-safe.
static void CompactOutput()
{
    if (sState.mOutputStart > 0)
    {
        memmove(sState.mOutput, sState.mOutput + sState.mOutputStart, sState.mOutputEnd - sState.mOutputStart);
        sState.mOutputEnd -= sState.mOutputStart;
        sState.mOutputStart = 0;
    }
}

// Makes room for aCount more bytes of output; false, after dropping the
// client, when it does not read enough to make room.
static bool ReserveOutput(size_t aCount)
{
    if (sState.mOutputEnd + aCount <= kqzTelnetOutputMax)
        return true;
    SendOutput();
    if (sState.mClient < 0)
        return false;
    CompactOutput();
    if (sState.mOutputEnd + aCount <= kqzTelnetOutputMax)
        return true;
    Log_Warning(kqzTelnetWarnDropped);
    DropClient();
    return false;
}

// Queues protocol bytes as they are.
static void QueueRaw(const unsigned char* aData, size_t aLength)
{
    if (sState.mClient < 0 || !ReserveOutput(aLength))
        return;
    memcpy(sState.mOutput + sState.mOutputEnd, aData, aLength);
    sState.mOutputEnd += aLength;
}

// Queues the bytes of aText from anIndex on while the queue has room for
// two more; returns the index reached. Signal-safe.
static size_t QueueTextPart(const char* aText, size_t aLength, size_t anIndex)
{
    size_t i = anIndex;
    while (i < aLength && sState.mOutputEnd + 2 <= kqzTelnetOutputMax)
    {
        unsigned char theByte = static_cast<unsigned char>(aText[i++]);
        if (theByte == '\n' && !sState.mfOutputCR)
            sState.mOutput[sState.mOutputEnd++] = '\r';
        else if (theByte == kIAC)
            sState.mOutput[sState.mOutputEnd++] = static_cast<char>(kIAC);
        sState.mOutput[sState.mOutputEnd++] = static_cast<char>(theByte);
        sState.mfOutputCR = theByte == '\r';
        sState.mfClientLineOpen = theByte != '\n';
    }
    return i;
}

// Queues console text: LF goes out as CR LF (unless CR is already before
// it) and 0xFF doubled, then sends what the client takes.
static void QueueText(const char* aText, size_t aLength)
{
    size_t i = 0;
    while (i < aLength && sState.mClient >= 0)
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
    size_t theLength = sState.mTelnetLine.mLength;
    if (sState.mQueueLength + theLength + 1 <= sizeof sQueue)
    {
        if (theLength > 0)
            memcpy(sQueue + sState.mQueueLength, sState.mTelnetLine.mData, theLength);
        sState.mQueueLength += theLength;
        sQueue[sState.mQueueLength++] = '\n';
    }
    qzLineBuffer_Clear(&sState.mTelnetLine);
    sState.mfClientLineOpen = false; // the client echoed the line end itself
}

static void TelnetDataByte(unsigned char aByte)
{
    bool thefAfterCR = sState.mfTelnetCR;
    sState.mfTelnetCR = false;
    if (aByte == '\r')
    {
        EndTelnetLine();
        sState.mfTelnetCR = true;
    }
    else if (aByte == '\n')
    {
        if (!thefAfterCR) // CR LF is one line end
            EndTelnetLine();
    }
    else if (aByte != 0) // CR NUL ends a line; a lone NUL is nothing
        qzLineBuffer_Append(&sState.mTelnetLine, static_cast<char>(aByte), kqzTelnetLineMax);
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
        sState.mTelnetState = kqzTelnet_Data;
        TelnetDataByte(aByte);
    }
    else if (aByte >= kWILL && aByte <= kDONT)
    {
        sState.mTelnetVerb = aByte;
        sState.mTelnetState = kqzTelnet_Option;
    }
    else if (aByte == kSB)
        sState.mTelnetState = kqzTelnet_Sub;
    else
        sState.mTelnetState = kqzTelnet_Data; // NOP, GA, AYT, IP, ...: ignored
}

static void TelnetInput(const unsigned char* aData, size_t aLength)
{
    for (size_t i = 0; i < aLength; ++i)
    {
        unsigned char theByte = aData[i];
        qzTelnetState theState = sState.mTelnetState;
        if (theState == kqzTelnet_Option)
        {
            sState.mTelnetState = kqzTelnet_Data;
            TelnetOption(sState.mTelnetVerb, theByte);
        }
        else if (theState == kqzTelnet_Sub)
        {
            if (theByte == kIAC)
                sState.mTelnetState = kqzTelnet_SubCommand;
        }
        else if (theState == kqzTelnet_Data)
        {
            if (theByte == kIAC)
                sState.mTelnetState = kqzTelnet_Command;
            else
                TelnetDataByte(theByte);
        }
        else if (theState == kqzTelnet_SubCommand && theByte == kIAC)
            sState.mTelnetState = kqzTelnet_Sub; // a doubled 0xFF inside
        else if (theState == kqzTelnet_SubCommand && theByte == kSE)
            sState.mTelnetState = kqzTelnet_Data;
        else // after IAC, or an unterminated subnegotiation taken as a command
            TelnetCommandByte(theByte);
    }
}

// Reads what the client sent (a bounded amount, so a client that floods
// cannot hold the program); drops it when it has left.
static void ReadClient()
{
    unsigned char theData[512];
    for (int theReads = 0; theReads < 64 && sState.mClient >= 0; ++theReads)
    {
        ssize_t theCount = recv(sState.mClient, theData, sizeof theData, MSG_DONTWAIT);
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

// Returns true when the attached client is still there. What it sent is
// read first, so one that has left (its data ended, or a reset) is dropped
// now: a connection waiting behind it is not refused for its sake.
static bool ClientStillThere()
{
    if (sState.mClient >= 0)
        ReadClient();
    return sState.mClient >= 0;
}

// Takes every waiting connection: the first becomes the client while
// there is none, the others hear that the console is busy. A client that
// has left by the time the next one waits makes room for it, so a live
// connection behind ones that have already closed is taken.
static void AcceptClients()
{
    while (sState.mListener >= 0)
    {
        int theSocket = accept4(sState.mListener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (theSocket < 0)
        {
            if (errno == EINTR)
                continue;
            return; // EAGAIN, or a connection that failed before it was taken
        }
        bool thefBusy = ClientStillThere();
        if (!thefBusy)
            sState.mOutput = static_cast<char*>(malloc(kqzTelnetOutputMax));
        if (thefBusy || sState.mOutput == NULL)
        {
            (void)send(theSocket, kqzTelnetBusy, sizeof kqzTelnetBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            CloseSocket(theSocket);
            continue;
        }
        int theOn = 1;
        setsockopt(theSocket, IPPROTO_TCP, TCP_NODELAY, &theOn, sizeof theOn);
        sState.mClient = theSocket;
        NoteSockets();
        ResetClientSession();
        if (sState.mPendingPrompt != NULL)
            QueueText(sState.mPendingPrompt, strlen(sState.mPendingPrompt));
    }
}

nfds_t qzTelnet_PollFds(struct pollfd* aFds)
{
    nfds_t theCount = 0;
    if (sState.mClient >= 0)
    {
        aFds[theCount].fd = sState.mClient;
        aFds[theCount].events = static_cast<short>(POLLIN | (sState.mOutputStart < sState.mOutputEnd ? POLLOUT : 0));
        aFds[theCount++].revents = 0;
    }
    if (sState.mListener >= 0)
    {
        aFds[theCount].fd = sState.mListener;
        aFds[theCount].events = POLLIN;
        aFds[theCount++].revents = 0;
    }
    return theCount;
}

void qzTelnet_Serve(const struct pollfd* aFds, nfds_t aCount)
{
    for (nfds_t i = 0; i < aCount; ++i)
    {
        if (aFds[i].revents == 0)
            continue;
        if (aFds[i].fd == sState.mClient)
        {
            if (aFds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
                ReadClient();
            SendOutput();
        }
        else if (aFds[i].fd == sState.mListener)
            AcceptClients();
    }
}

// Serves the telnet sockets without waiting.
static void TelnetPoll()
{
    struct pollfd theFds[2];
    nfds_t theCount = qzTelnet_PollFds(theFds);
    if (theCount > 0 && poll(theFds, theCount, 0) > 0)
        qzTelnet_Serve(theFds, theCount);
}

// ---------------------------------------------------------------- the console's calls

void qzTelnet_Write(const char* aText, size_t aLength)
{
    if (!qzTelnet_IsOn())
        return;
    // A poll costs a system call; Printf leaves most of them to Flush and
    // GetInput, the client's own errors show on send.
    if (++sState.mWritesSincePoll >= kqzTelnetPollEvery)
    {
        sState.mWritesSincePoll = 0;
        TelnetPoll();
    }
    QueueText(aText, aLength);
}

void qzTelnet_Flush()
{
    if (!qzTelnet_IsOn())
        return;
    TelnetPoll();
    SendOutput();
}

void qzTelnet_SetPendingPrompt(const char* aPrompt)
{
    sState.mPendingPrompt = aPrompt;
}

bool qzTelnet_TakeLine(char* aBuffer, size_t aSize)
{
    if (sState.mQueueLength == 0)
        return false;
    const char* theEnd = static_cast<const char*>(memchr(sQueue, '\n', sState.mQueueLength));
    size_t theLength = static_cast<size_t>(theEnd - sQueue);
    qzLineBuffer_CopyOut(sQueue, theLength, aBuffer, aSize);
    sState.mQueueLength -= theLength + 1;
    memmove(sQueue, theEnd + 1, sState.mQueueLength);
    return true;
}

void qzTelnet_CrashWrite(const char* aText, size_t aLength)
{
    if (sState.mClient < 0 || sState.mOutput == NULL)
        return;
    CompactOutput();
    if (sState.mfClientLineOpen)
        QueueTextPart(kqzTelnetNewLine, 1, 0);
    QueueTextPart(aText, aLength, 0);
    SendQueued(); // a client that has gone is left for the flush that follows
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
    // The port stands at the same place in both forms of address.
    union
    {
        struct sockaddr mAny;
        struct sockaddr_in mV4;
        struct sockaddr_in6 mV6;
    } theSockAddr;
    memset(&theSockAddr, 0, sizeof theSockAddr);
    socklen_t theSockAddrLength = sizeof theSockAddr.mV4;
    sa_family_t theFamily = AF_INET;
    if (inet_pton(AF_INET, theAddress, &theSockAddr.mV4.sin_addr) != 1)
    {
        theSockAddr.mV4.sin_addr.s_addr = 0; // what a failed parse may have left
        if (inet_pton(AF_INET6, theAddress, &theSockAddr.mV6.sin6_addr) != 1)
        {
            Log_Warning(kqzTelnetWarnBadAddress, theAddress);
            return -1;
        }
        theSockAddrLength = sizeof theSockAddr.mV6;
        theFamily = AF_INET6;
    }
    theSockAddr.mAny.sa_family = theFamily;
    theSockAddr.mV4.sin_port = htons(thePort);

    int theSocket = socket(theFamily, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int theOn = 1;
    if (theSocket < 0 ||
        setsockopt(theSocket, SOL_SOCKET, SO_REUSEADDR, &theOn, sizeof theOn) < 0 ||
        bind(theSocket, &theSockAddr.mAny, theSockAddrLength) < 0 ||
        listen(theSocket, 4) < 0)
    {
        int theError = errno;
        if (theSocket >= 0)
            close(theSocket);
        Log_Warning(kqzTelnetWarnCannotListen, theAddress, static_cast<unsigned>(thePort), strerror(theError));
        return -1;
    }
    sState.mListener = theSocket;
    NoteSockets();
    return 0;
}

void qzConsole_Telnet_Delete()
{
    if (sState.mClient >= 0)
    {
        SendOutput(); // a last try; what the client does not take now is lost
        DropClient();
    }
    if (sState.mListener >= 0)
    {
        close(sState.mListener);
        sState.mListener = -1;
        NoteSockets();
    }
    sState.mQueueLength = 0;
}

#else // built without telnet (QZ_WITH_TELNET=OFF): telnet is always off

bool qzTelnetServer::cfOn = false;

nfds_t qzTelnet_PollFds(struct pollfd*)
{
    return 0;
}

void qzTelnet_Serve(const struct pollfd*, nfds_t) {}
void qzTelnet_Write(const char*, size_t) {}
void qzTelnet_Flush() {}
void qzTelnet_SetPendingPrompt(const char*) {}
void qzTelnet_CrashWrite(const char*, size_t) {}

bool qzTelnet_TakeLine(char*, size_t)
{
    return false;
}

// As with QZ_TELNET_PORT=0: not listening, and nothing to warn about.
int qzConsole_Telnet_Listen(int, uint16, int)
{
    return 1;
}

void qzConsole_Telnet_Delete() {}

#endif
