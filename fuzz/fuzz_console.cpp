// fuzz_console.cpp - the console's line reader and telnet filter. Each input
// is split in two: one part is the program's input stream (a pipe), the
// other what a telnet client on a loopback port sends before it leaves.
// Every line read must be a line of one of them, in order: for the stream,
// LF and CR LF end lines and a last line without end counts; for the client,
// CR LF, CR NUL, CR and LF end lines, telnet commands are no data, a doubled
// 0xFF is one byte, and a line left unfinished is dropped. Lines are cut to the
// buffer size less one.
#include <qz/qzConsole.h>

#include "fuzzStreamLines.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const size_t kClientLineMax = 4096; // the console keeps this much of a client line
uint16 sPort = 0;

typedef std::vector<std::string> Lines;

// The client's lines: telnet commands are no data (IAC IAC is one 0xFF
// byte; IAC WILL/WONT/DO/DONT take one option byte; IAC SB runs to IAC SE,
// and any other IAC command inside it ends it as that command).
Lines ClientLines(const std::string& aData, size_t aLimit)
{
    enum { kData, kCommand, kOption, kSub, kSubCommand } theState = kData;
    Lines theLines;
    std::string theLine;
    bool thefAfterCR = false;
    for (size_t i = 0; i < aData.size(); ++i)
    {
        unsigned char c = static_cast<unsigned char>(aData[i]);
        bool thefData = false;
        switch (theState)
        {
        case kData:
            if (c == 255)
                theState = kCommand;
            else
                thefData = true;
            break;
        case kSubCommand:
            if (c == 255)
            {
                theState = kSub;
                break;
            }
            if (c == 240)
            {
                theState = kData;
                break;
            }
            // fall through: an unterminated subnegotiation
        case kCommand:
            theState = c >= 251 && c <= 254 ? kOption : c == 250 ? kSub : kData;
            thefData = c == 255;
            break;
        case kOption:
            theState = kData;
            break;
        case kSub:
            if (c == 255)
                theState = kSubCommand;
            break;
        }
        if (!thefData)
            continue;
        bool thefWasCR = thefAfterCR;
        thefAfterCR = c == '\r';
        if (c == '\r' || (c == '\n' && !thefWasCR))
        {
            theLines.push_back(Cut(theLine.substr(0, kClientLineMax), aLimit));
            theLine.clear();
        }
        else if (c != '\n' && c != '\0')
            theLine += static_cast<char>(c);
    }
    return theLines;
}

// Returns true when aRead is an interleaving of aFirst and aSecond.
bool Interleaves(const Lines& aRead, const Lines& aFirst, const Lines& aSecond)
{
    if (aRead.size() != aFirst.size() + aSecond.size())
        return false;
    // theCan[j]: the read lines so far can be i of aFirst and j of aSecond.
    std::vector<char> theCan(aSecond.size() + 1, 0);
    theCan[0] = 1;
    for (size_t j = 1; j <= aSecond.size(); ++j)
        theCan[j] = theCan[j - 1] && aRead[j - 1] == aSecond[j - 1];
    for (size_t i = 1; i <= aFirst.size(); ++i)
    {
        theCan[0] = theCan[0] && aRead[i - 1] == aFirst[i - 1];
        for (size_t j = 1; j <= aSecond.size(); ++j)
            theCan[j] = (theCan[j] && aRead[i + j - 1] == aFirst[i - 1]) ||
                        (theCan[j - 1] && aRead[i + j - 1] == aSecond[j - 1]);
    }
    return theCan[aSecond.size()] != 0;
}

void Fail(const char* aWhat, const Lines& aRead)
{
    fprintf(stderr, "fuzz_console: %s; %zu lines read:\n", aWhat, aRead.size());
    for (size_t i = 0; i < aRead.size(); ++i)
        fprintf(stderr, "  '%s'\n", aRead[i].c_str());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QZ_TELNET_ADDRESS", "127.0.0.1", 1);
    unsetenv("QZ_TELNET_PORT");
    for (uint16 thePort = 22290; thePort < 22300 && sPort == 0; ++thePort)
        if (qzConsole_Telnet_Listen(0, thePort, 0) == 0)
            sPort = thePort;
    if (sPort == 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    if (aSize < 2)
        return 0;
    // Byte 0: the buffer size; byte 1: where the stream's part ends.
    size_t theBufferSize = 1 + aData[0] * 3;
    size_t theSplit = 2 + (aSize - 2) * aData[1] / 256;
    std::string theStreamData(reinterpret_cast<const char*>(aData) + 2, theSplit - 2);
    std::string theClientData(reinterpret_cast<const char*>(aData) + theSplit, aSize - theSplit);

    int thePipe[2];
    if (pipe(thePipe) != 0)
        abort();
    if (write(thePipe[1], theStreamData.data(), theStreamData.size()) != static_cast<ssize_t>(theStreamData.size()))
        abort();
    close(thePipe[1]);
    FILE* theStream = fdopen(thePipe[0], "r");

    struct sockaddr_in theAddress;
    memset(&theAddress, 0, sizeof theAddress);
    theAddress.sin_family = AF_INET;
    theAddress.sin_port = htons(sPort);
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Thousands of connections a second can use up the local ports for a
    // moment (closed ones wait a second before reuse): wait for one.
    // A connect cut short by the fuzzer's timer goes on in the background:
    // wait for it, or a second connection would meet the first one.
    int theClient = -1;
    for (int theTry = 0; theTry < 2000 && theClient < 0; ++theTry)
    {
        theClient = socket(AF_INET, SOCK_STREAM, 0);
        if (theClient < 0)
            break;
        int theResult = connect(theClient, reinterpret_cast<struct sockaddr*>(&theAddress), sizeof theAddress);
        if (theResult != 0 && errno == EINTR)
        {
            struct pollfd theWait = {theClient, POLLOUT, 0};
            while (poll(&theWait, 1, -1) < 0 && errno == EINTR)
            {
            }
            int theError = 0;
            socklen_t theLength = sizeof theError;
            getsockopt(theClient, SOL_SOCKET, SO_ERROR, &theError, &theLength);
            theResult = theError == 0 ? 0 : -1;
        }
        if (theResult != 0)
        {
            close(theClient);
            theClient = -1;
            usleep(1000);
        }
    }
    if (theClient < 0)
        abort();
    qzConsole_Flush(); // takes the client
    if (send(theClient, theClientData.data(), theClientData.size(), 0) != static_cast<ssize_t>(theClientData.size()))
        abort();
    // The client leaves; the console must have taken all it sent and let it
    // go before the stream ends, or its lines would wait for the next input.
    shutdown(theClient, SHUT_WR);
    for (int theTry = 0;; ++theTry)
    {
        qzConsole_Flush();
        char theSink[512];
        ssize_t theCount = recv(theClient, theSink, sizeof theSink, MSG_DONTWAIT);
        if (theCount > 0 && memmem(theSink, static_cast<size_t>(theCount), "console busy", 12) != NULL)
        {
            fprintf(stderr, "fuzz_console: the client was turned away as a second one\n");
            abort();
        }
        if (theCount == 0 || (theCount < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            break;
        if (theTry == 100000)
            abort(); // the console never let the client go
        if (theCount < 0)
            usleep(10);
    }
    close(theClient);

    Lines theRead;
    std::vector<char> theBuffer(theBufferSize + 1, 'x');
    for (int i = 0; i < 10000; ++i)
    {
        theBuffer[theBufferSize] = '#';
        int theResult = qzConsole_GetInput(NULL, theBuffer.data(), theBufferSize, theStream);
        if (theBuffer[theBufferSize] != '#' || memchr(theBuffer.data(), '\0', theBufferSize) == NULL)
            Fail("the line overran its buffer", theRead);
        if (theResult != 0)
        {
            if (theBuffer[0] != '\0')
                Fail("the end of input came with a line", theRead);
            break;
        }
        theRead.push_back(theBuffer.data());
    }
    fclose(theStream);

    size_t theLimit = theBufferSize - 1;
    Lines theStreamLines = StreamLines(theStreamData, theLimit);
    if (!Interleaves(theRead, theStreamLines, ClientLines(theClientData, theLimit)))
        Fail("the lines read are not those sent", theRead);
    return 0;
}
