// qzConsoleTest.cpp - the console for real: lines read over pipes, output on
// standard output through a pipe, and telnet with a client of this process
// on loopback, on ports the kernel picks, so that tests run at once, and
// other copies of this suite, never share one.
#include <qz/qzConfig.h>
#include <qz/qzConsole.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A test of the telnet server skips in a build without it.
#define QZ_SKIP_WITHOUT_TELNET()                                \
    do                                                          \
    {                                                           \
        if (!QZ_WITH_TELNET)                                    \
            GTEST_SKIP() << "built without telnet (QZ_WITH_TELNET=OFF)"; \
    } while (0)

namespace {

const char kEnd[] = "<end>"; // stands for a read that reported the end of input

// A pipe whose read end is a FILE, the writer kept open until closed.
struct Pipe
{
    Pipe()
    {
        int theFds[2];
        EXPECT_EQ(0, pipe(theFds));
        mStream = fdopen(theFds[0], "r");
        mWriter = theFds[1];
    }
    ~Pipe()
    {
        CloseWriter();
        fclose(mStream);
    }
    void Write(const std::string& aText) { EXPECT_EQ(ssize_t(aText.size()), write(mWriter, aText.data(), aText.size())); }
    void CloseWriter()
    {
        if (mWriter >= 0)
            close(mWriter);
        mWriter = -1;
    }
    FILE* mStream;
    int mWriter;
};

// One GetInput: the line, or kEnd when it reported the end (and then the
// buffer must be empty).
std::string ReadLine(FILE* aStream, size_t aSize = 64, const char* aPrompt = NULL)
{
    std::vector<char> theBuffer(aSize, 'x');
    int theResult = qzConsole_GetInput(aPrompt, theBuffer.data(), aSize, aStream);
    if (theResult == 0)
        return std::string(theBuffer.data());
    EXPECT_EQ('\0', theBuffer[0]) << "the buffer after the end of input";
    return kEnd;
}

// A telnet client of this process: blocking socket, reads with a deadline.
struct Client
{
    explicit Client(uint16 aPort, const char* anAddress = "127.0.0.1", int aReceiveBuffer = 0)
    {
        mSocket = socket(AF_INET, SOCK_STREAM, 0);
        int theOn = 1; // each Send goes out at once, so split sequences arrive split
        setsockopt(mSocket, IPPROTO_TCP, TCP_NODELAY, &theOn, sizeof theOn);
        if (aReceiveBuffer > 0)
            setsockopt(mSocket, SOL_SOCKET, SO_RCVBUF, &aReceiveBuffer, sizeof aReceiveBuffer);
        sockaddr_in theAddress = {};
        theAddress.sin_family = AF_INET;
        theAddress.sin_port = htons(aPort);
        inet_pton(AF_INET, anAddress, &theAddress.sin_addr);
        mfConnected = connect(mSocket, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) == 0;
    }
    ~Client() { Close(); }
    void Close()
    {
        if (mSocket >= 0)
            close(mSocket);
        mSocket = -1;
    }
    // Leaves as a client that hangs up: ends its sending side, waits (at
    // most two seconds) until the server's end has taken that end, so the
    // server finds it gone whenever it looks, then closes. Returns false
    // when the end was not taken in time.
    bool Leave()
    {
        shutdown(mSocket, SHUT_WR);
        bool thefTaken = false;
        for (int i = 0; i < 2000 && !thefTaken; ++i)
        {
            tcp_info theInfo = {};
            socklen_t theSize = sizeof theInfo;
            thefTaken = getsockopt(mSocket, IPPROTO_TCP, TCP_INFO, &theInfo, &theSize) == 0 &&
                theInfo.tcpi_state != TCP_FIN_WAIT1;
            if (!thefTaken)
                usleep(1000);
        }
        Close();
        return thefTaken;
    }
    // Closes with a reset, as a client that crashes or loses its link.
    void Abort()
    {
        linger theLinger = {1, 0};
        setsockopt(mSocket, SOL_SOCKET, SO_LINGER, &theLinger, sizeof theLinger);
        Close();
    }
    void Send(const std::string& aBytes) { EXPECT_EQ(ssize_t(aBytes.size()), send(mSocket, aBytes.data(), aBytes.size(), 0)); }
    // Returns up to aCount bytes, fewer when nothing comes for aMilliseconds
    // or the connection ends (mfEnded).
    std::string Receive(size_t aCount, int aMilliseconds = 2000)
    {
        std::string theBytes;
        while (theBytes.size() < aCount)
        {
            pollfd theFd = {mSocket, POLLIN, 0};
            if (poll(&theFd, 1, aMilliseconds) <= 0)
                break;
            char theData[4096];
            ssize_t theCount = recv(mSocket, theData, std::min(sizeof theData, aCount - theBytes.size()), 0);
            if (theCount <= 0)
            {
                mfEnded = true;
                break;
            }
            theBytes.append(theData, size_t(theCount));
        }
        return theBytes;
    }
    // Returns true when the server closed the connection (after any bytes).
    bool Ended()
    {
        while (!mfEnded && !Receive(1 << 20).empty())
        {
        }
        return mfEnded;
    }
    int mSocket;
    bool mfConnected;
    bool mfEnded = false;
};

// Returns a socket listening on aPort of the loopback address, so that the
// console cannot have that port; -1 when it cannot be had.
int HoldPort(uint16 aPort)
{
    int theHolder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in theAddress = {};
    theAddress.sin_family = AF_INET;
    theAddress.sin_port = htons(aPort);
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(theHolder, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) == 0 && listen(theHolder, 1) == 0)
        return theHolder;
    close(theHolder);
    return -1;
}

// Returns a loopback port that nothing holds now, picked by the kernel; 0
// when none can be had.
uint16 PickPort()
{
    int theProbe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in theAddress = {};
    theAddress.sin_family = AF_INET;
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t theSize = sizeof theAddress;
    uint16 thePort = 0;
    if (bind(theProbe, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) == 0 &&
        getsockname(theProbe, reinterpret_cast<sockaddr*>(&theAddress), &theSize) == 0)
        thePort = ntohs(theAddress.sin_port);
    close(theProbe);
    return thePort;
}

// Returns a loopback port that nothing holds now, picked by the kernel, and
// not aBesides; 0 when none can be had. Fixed ports would be shared with
// another copy of this suite running on the same machine.
uint16 FreePort(uint16 aBesides = 0)
{
    for (int i = 0; i < 8; ++i)
    {
        uint16 thePort = PickPort();
        if (thePort != aBesides)
            return thePort;
    }
    return 0;
}

void CaptureOutput(const char* aData, size_t aLength, void* aUserData)
{
    static_cast<std::string*>(aUserData)->append(aData, aLength);
}

class qzConsoleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("QZ_TELNET_PORT"); // ctest turns telnet off by default
        unsetenv("QZ_TELNET_ADDRESS");
        qzConsole_SetOutputHook(CaptureOutput, &mOutput);
        alarm(30); // a console that hangs kills the test instead of the run
    }
    void TearDown() override
    {
        alarm(0);
        qzConsole_Telnet_Delete();
        qzConsole_SetOutputHook(NULL, NULL);
    }
    // Called through ASSERT_NO_FATAL_FAILURE: a test whose port is taken
    // stops there, instead of talking to whatever holds the port.
    void Listen(uint16 aPort) { ASSERT_EQ(0, qzConsole_Telnet_Listen(0, aPort, 0)) << "port " << aPort; }
    std::string mOutput; // console output, caught by the hook
};

std::string Iac(std::initializer_list<int> aBytes)
{
    std::string theBytes;
    for (int theByte : aBytes)
        theBytes += char(theByte);
    return theBytes;
}
const int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

// ---------------------------------------------------------------- stream input

// A stream that holds input and then ends, read with buffers of size bytes:
// the reads expected, kEnd among them.
struct ReadCase
{
    const char* name;
    std::string input;
    size_t size;
    std::vector<std::string> reads;
};

// Returns the reads of aCase's input through a pipe, as many as it expects.
std::vector<std::string> ReadAll(const ReadCase& aCase)
{
    Pipe thePipe;
    thePipe.Write(aCase.input);
    thePipe.CloseWriter();
    std::vector<std::string> theReads;
    for (size_t i = 0; i < aCase.reads.size(); ++i)
        theReads.push_back(ReadLine(thePipe.mStream, aCase.size));
    return theReads;
}

// Faults the fuzz targets found, kept as regular cases. First in the file,
// and the one-byte case first: both need the stream's line buffer still
// unallocated, as it is when nothing was kept before in the process.
TEST_F(qzConsoleTest, ReadsLinesThatKeepNoByte)
{
    const ReadCase kCases[] = {
        // A one-byte buffer keeps nothing of any line, so nothing is allocated.
        {"one-byte buffer", "abc\ndef", 1, {"", "", kEnd}},
        // The line buffer is still unallocated at an empty first line: the
        // copy out must not pass its null pointer to memcpy.
        {"empty first line", "\nx\n", 16, {"", "x", kEnd}},
    };
    for (const ReadCase& c : kCases)
        EXPECT_EQ(c.reads, ReadAll(c)) << c.name;
}

TEST_F(qzConsoleTest, ReadsOneLineAtATimeFromAStream)
{
    const ReadCase kCases[] = {
        {"LF ends a line", "one\ntwo\n", 64, {"one", "two", kEnd}},
        {"CR LF ends a line", "one\r\ntwo\r\n", 64, {"one", "two", kEnd}},
        {"a lone CR is data", "a\rb\n", 64, {"a\rb", kEnd}},
        {"empty lines", "\n\r\n", 64, {"", "", kEnd}},
        {"over-long line is cut, its rest dropped", "abcdefg\nxy\n", 4, {"abc", "xy", kEnd}},
        {"CR LF just at the cut", "ab\r\nabc\r\n", 4, {"ab", "abc", kEnd}},
        {"a CR kept before dropped bytes is data", "ab\rcd\n", 4, {"ab\r", kEnd}},
        {"size 1 keeps nothing but reads the line", "abc\nd\n", 1, {"", "", kEnd}},
        {"last line without line end", "one\ntail", 64, {"one", "tail", kEnd}},
        {"end stays the end", "", 64, {kEnd, kEnd}},
    };
    // Once with telnet off (plain reads), once listening (reads served by poll).
    for (bool thefListening : {false, true})
    {
        if (thefListening && !QZ_WITH_TELNET)
            break;
        if (thefListening)
        {
            ASSERT_NO_FATAL_FAILURE(Listen(FreePort()));
        }
        for (const ReadCase& c : kCases)
            EXPECT_EQ(c.reads, ReadAll(c)) << c.name << (thefListening ? " (listening)" : "");
    }
}

TEST_F(qzConsoleTest, ShowsThePromptAndNeverReadsANullStream)
{
    Pipe thePipe;
    thePipe.Write("line\n");
    EXPECT_EQ("line", ReadLine(thePipe.mStream, 64, "> "));
    EXPECT_EQ(kEnd, ReadLine(NULL, 64, "again> "));
    EXPECT_EQ("> again> ", mOutput);
}

TEST_F(qzConsoleTest, FindsLinesAlreadyBufferedInTheStream)
{
    QZ_SKIP_WITHOUT_TELNET();
    // One write, writer left open: after the first line the second sits in
    // the FILE's buffer where poll on the pipe cannot see it.
    ASSERT_NO_FATAL_FAILURE(Listen(FreePort()));
    Pipe thePipe;
    thePipe.Write("one\ntwo\nthree\n");
    EXPECT_EQ("one", ReadLine(thePipe.mStream));
    EXPECT_EQ("two", ReadLine(thePipe.mStream));
    ASSERT_EQ('t', fgetc(thePipe.mStream));
    ASSERT_EQ('X', ungetc('X', thePipe.mStream)); // parks the buffer aside
    EXPECT_EQ("Xhree", ReadLine(thePipe.mStream));
    // A partial line waits for its end.
    thePipe.Write("fo");
    std::thread theWriter([&thePipe] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        thePipe.Write("ur\n");
    });
    EXPECT_EQ("four", ReadLine(thePipe.mStream));
    theWriter.join();
}

// A periodic SIGALRM whose handler is installed without SA_RESTART, as a
// program under test may have it: every blocking call it lands in fails with
// EINTR. Counts the ticks, and stands in for the fixture's watchdog while it
// runs, since alarm shares its timer.
struct TickingTimer
{
    TickingTimer()
    {
        sTicks = 0;
        struct sigaction theAction = {};
        theAction.sa_handler = Tick;
        sigemptyset(&theAction.sa_mask);
        theAction.sa_flags = 0; // no SA_RESTART
        sigaction(SIGALRM, &theAction, &mSaved);
        itimerval theTimer = {{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &theTimer, NULL);
    }
    ~TickingTimer()
    {
        itimerval theOff = {};
        setitimer(ITIMER_REAL, &theOff, NULL);
        sigaction(SIGALRM, &mSaved, NULL);
        alarm(30);
    }
    static void Tick(int)
    {
        if (++sTicks > 30000) // 30 s: the console hangs
            abort();
    }
    // Waits until the timer has ticked aCount more times (the ticks go to the
    // thread that reads, as every other thread blocks the signal).
    static void WaitTicks(int aCount)
    {
        int theEnd = sTicks + aCount;
        while (sTicks < theEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static volatile sig_atomic_t sTicks;
    struct sigaction mSaved;
};
volatile sig_atomic_t TickingTimer::sTicks = 0;

TEST_F(qzConsoleTest, ASignalOrANonBlockingInputIsNotTheEndOfInput)
{
    enum Telnet { kOff, kPortTaken, kListening };
    const char* const kTelnetNames[] = {"telnet off", "port taken", "listening"};
    struct Case
    {
        const char* name;
        bool fTimer;       // a timer signal interrupts the reads
        bool fNonBlocking; // the input descriptor is non-blocking
    };
    const Case kCases[] = {
        {"a timer signal during the wait", true, false},
        {"a non-blocking input", false, true},
        {"a timer signal and a non-blocking input", true, true},
    };
    const uint16 kTaken = FreePort();
    const uint16 kFree = FreePort(kTaken);
    int theHolder = HoldPort(kTaken);
    ASSERT_LE(0, theHolder);
    for (Telnet theTelnet : {kOff, kPortTaken, kListening})
    {
        if (theTelnet != kOff && !QZ_WITH_TELNET)
            break;
        setenv("QZ_TELNET_PORT", std::to_string(theTelnet == kOff ? 0 : theTelnet == kPortTaken ? kTaken : kFree).c_str(), 1);
        testing::internal::CaptureStderr(); // the warning of the port taken
        int theListen = qzConsole_Telnet_Listen(0, kFree, 0);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(theTelnet == kListening ? 0 : theTelnet == kOff ? 1 : -1, theListen) << kTelnetNames[theTelnet];
        for (const Case& c : kCases)
        {
            std::string theName = std::string(c.name) + ", " + kTelnetNames[theTelnet];
            Pipe thePipe;
            if (c.fNonBlocking)
                fcntl(fileno(thePipe.mStream), F_SETFL, O_NONBLOCK);
            std::vector<std::string> theReads;
            {
                std::unique_ptr<TickingTimer> theTimer(c.fTimer ? new TickingTimer : nullptr);
                std::thread theWriter([&thePipe, &c] {
                    sigset_t theSignals;
                    sigemptyset(&theSignals);
                    sigaddset(&theSignals, SIGALRM);
                    pthread_sigmask(SIG_BLOCK, &theSignals, NULL);
                    // Each part comes while the reader waits, a few ticks later.
                    for (const char* thePart : {"par", "tial\nnext", "\n"})
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        if (c.fTimer)
                            TickingTimer::WaitTicks(3);
                        thePipe.Write(thePart);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    thePipe.CloseWriter();
                });
                for (int i = 0; i < 3; ++i)
                    theReads.push_back(ReadLine(thePipe.mStream));
                theWriter.join();
            }
            EXPECT_EQ(std::vector<std::string>({"partial", "next", kEnd}), theReads) << theName;
        }
        // A real error still ends the input: a directory cannot be read.
        FILE* theDirectory = fdopen(open(".", O_RDONLY | O_DIRECTORY), "r");
        ASSERT_TRUE(theDirectory != NULL);
        EXPECT_EQ(kEnd, ReadLine(theDirectory)) << "read error, " << kTelnetNames[theTelnet];
        fclose(theDirectory);
        qzConsole_Telnet_Delete();
    }
    close(theHolder);
}

// ---------------------------------------------------------------- output

// Standard output redirected into a pipe for the life of the object.
struct StdoutCapture
{
    StdoutCapture()
    {
        fflush(stdout);
        int theFds[2];
        EXPECT_EQ(0, pipe(theFds));
        mReader = theFds[0];
        fcntl(mReader, F_SETFL, O_NONBLOCK);
        mSaved = dup(1);
        dup2(theFds[1], 1);
        close(theFds[1]);
    }
    ~StdoutCapture()
    {
        fflush(stdout);
        dup2(mSaved, 1);
        close(mSaved);
        close(mReader);
    }
    // Returns what reached the pipe so far.
    std::string Take()
    {
        std::string theBytes;
        char theData[4096];
        ssize_t theCount;
        while ((theCount = read(mReader, theData, sizeof theData)) > 0)
            theBytes.append(theData, size_t(theCount));
        return theBytes;
    }
    int mReader;
    int mSaved;
};

TEST_F(qzConsoleTest, PrintsExactlyWhatItFormatsOnStandardOutput)
{
    qzConsole_SetOutputHook(NULL, NULL);
    std::string theLong(2000, 'L');
    StdoutCapture theCapture;
    qzConsole_Printf("a%d", 1);
    qzConsole_Flush();
    EXPECT_EQ("a1", theCapture.Take()) << "Flush delivers";
    printf("-own-");
    qzConsole_Printf("%s|%05u\n", "b", 42u);
    qzConsole_Printf("%s%d\n", theLong.c_str(), 7); // longer than any stack buffer
    qzConsole_Printf("\xff\r\n");
    fflush(stdout);
    EXPECT_EQ("-own-b|00042\n" + theLong + "7\n\xff\r\n", theCapture.Take());
}

// ---------------------------------------------------------------- telnet

TEST_F(qzConsoleTest, TelnetOutputEndsLinesWithCRLFAndDoublesFF)
{
    QZ_SKIP_WITHOUT_TELNET();
    const uint16 kPort = FreePort();
    ASSERT_NO_FATAL_FAILURE(Listen(kPort));
    Client theClient(kPort);
    ASSERT_TRUE(theClient.mfConnected);
    qzConsole_Flush(); // takes the client (Printf looks only now and then)
    qzConsole_Printf("a\nb\xff" "c\r\nd");
    qzConsole_Printf("\n\n");
    std::string theExpected = "a\r\nb\xff\xff" "c\r\nd\r\n\r\n";
    EXPECT_EQ(theExpected, theClient.Receive(theExpected.size()));
    EXPECT_EQ("a\nb\xff" "c\r\nd\n\n", mOutput) << "the console itself gets the text as it is";
    // The prompt reaches the client too, before the read waits.
    Pipe thePipe;
    thePipe.Write("x\n");
    EXPECT_EQ("x", ReadLine(thePipe.mStream, 64, "? "));
    EXPECT_EQ("? ", theClient.Receive(2));
}

TEST_F(qzConsoleTest, AClientThatConnectsDuringAReadIsShownThePromptOnce)
{
    QZ_SKIP_WITHOUT_TELNET();
    struct Case
    {
        const char* name;
        const char* prompt;
        std::string shown; // what the new client gets of it
    };
    const Case kCases[] = {
        {"the menu's prompt", "          Your choice : ", "          Your choice : "},
        {"a question, its line end as CR LF", "Two\nlines? ", "Two\r\nlines? "},
        {"the interpreter's prompt", ">", ">"},
        {"no prompt, nothing to show", NULL, ""},
    };
    const uint16 kPort = FreePort();
    ASSERT_NO_FATAL_FAILURE(Listen(kPort));
    Pipe thePipe; // stays silent: every answer comes from the client
    std::string theConsole;
    for (const Case& c : kCases)
    {
        // A user connects while the program waits, answers what it is shown,
        // then answers the next prompt as a client already there.
        std::string theShown, theNext, theRest, theBusy;
        std::thread theUser([&] {
            Client theClient(kPort);
            theShown = theClient.Receive(c.shown.size());
            Client theSecond(kPort); // the console is taken while it waits
            theBusy = theSecond.Receive(100);
            theClient.Send("answer\r\n");
            theNext = theClient.Receive(7);
            theClient.Send("second\r\n");
            theRest = theClient.Receive(6);
        });
        EXPECT_EQ("answer", ReadLine(thePipe.mStream, 64, c.prompt)) << c.name;
        EXPECT_EQ("second", ReadLine(thePipe.mStream, 64, "again> ")) << c.name;
        qzConsole_Printf("mark\n");
        theUser.join();
        EXPECT_EQ(c.shown, theShown) << c.name;
        EXPECT_EQ("console busy\r\n", theBusy) << c.name;
        EXPECT_EQ("again> ", theNext) << c.name << ": a client already there gets the prompt once";
        EXPECT_EQ("mark\r\n", theRest) << c.name;
        theConsole += std::string(c.prompt != NULL ? c.prompt : "") + "again> mark\n";
    }
    EXPECT_EQ(theConsole, mOutput) << "the console itself gets each prompt once";
}

TEST_F(qzConsoleTest, TelnetCommandsNeverBecomePartOfALine)
{
    QZ_SKIP_WITHOUT_TELNET();
    struct Case
    {
        const char* name;
        std::vector<std::string> chunks; // sent one by one, each read on its own
        std::vector<std::string> lines;
        std::string answer; // what the console answers
    };
    const Case kCases[] = {
        {"negotiation before a line", {Iac({IAC, DO, 1, IAC, WILL, 31, IAC, WILL, 3}) + "hi\r\n"}, {"hi"},
         Iac({IAC, WONT, 1, IAC, DONT, 31, IAC, DONT, 3})},
        {"negotiation inside a line", {"a" + Iac({IAC, WONT, 3}) + "b" + Iac({IAC, DONT, 5}) + "c" + Iac({IAC, DO, 24}) + "d\n"},
         {"abcd"}, Iac({IAC, WONT, 24})},
        {"IAC IAC is one data byte", {"x" + Iac({IAC, IAC}) + "y\n"}, {"x\xffy"}, ""},
        {"subnegotiation", {"w" + Iac({IAC, SB, 31, 0, 80, IAC, IAC, 24, IAC, SE}) + "z\r" + std::string(1, '\0')}, {"wz"}, ""},
        {"other commands are ignored", {"a" + Iac({IAC, 241, IAC, 246}) + "b\n"}, {"ab"}, ""},
        {"CR NUL, CR LF and LF end lines", {std::string("1\r\0", 3) + "2\r\n3\n\n"}, {"1", "2", "3", ""}, ""},
        {"sequences split across reads",
         {"ab", Iac({IAC}), Iac({DO}), Iac({24}) + "c", Iac({IAC, SB, 24}), Iac({1, IAC}), Iac({SE}) + "d\r", "\n", "e\r",
          std::string("\0f\n", 3), "g", Iac({IAC}), Iac({IAC}) + "\n"},
         {"abcd", "e", "f", "g\xff"}, Iac({IAC, WONT, 24})},
    };
    const uint16 kPort = FreePort();
    ASSERT_NO_FATAL_FAILURE(Listen(kPort));
    Client theClient(kPort);
    ASSERT_TRUE(theClient.mfConnected);
    Pipe thePipe; // stays silent: every line comes from the client
    for (const Case& c : kCases)
    {
        for (const std::string& theChunk : c.chunks)
        {
            theClient.Send(theChunk);
            qzConsole_Flush(); // the console reads what has come
        }
        std::vector<std::string> theLines;
        for (size_t i = 0; i < c.lines.size(); ++i)
            theLines.push_back(ReadLine(thePipe.mStream));
        EXPECT_EQ(c.lines, theLines) << c.name;
        EXPECT_EQ(c.answer, theClient.Receive(c.answer.size())) << c.name;
        // Nothing else was left as a line, nothing else answered.
        thePipe.Write("mark\n");
        EXPECT_EQ("mark", ReadLine(thePipe.mStream)) << c.name;
        EXPECT_EQ("", theClient.Receive(1, 0)) << c.name;
    }
}

TEST_F(qzConsoleTest, ServesOneClientAndTellsTheNextThatTheConsoleIsBusy)
{
    QZ_SKIP_WITHOUT_TELNET();
    const uint16 kPort = FreePort();
    ASSERT_NO_FATAL_FAILURE(Listen(kPort));
    Client theFirst(kPort);
    qzConsole_Flush();
    Client theSecond(kPort);
    qzConsole_Flush();
    EXPECT_EQ("console busy\r\n", theSecond.Receive(100));
    EXPECT_TRUE(theSecond.Ended());
    qzConsole_Printf("one\n");
    EXPECT_EQ("one\r\n", theFirst.Receive(5));

    theFirst.Close();
    Client theThird(kPort);
    qzConsole_Flush();
    qzConsole_Printf("two\n");
    EXPECT_EQ("two\r\n", theThird.Receive(5)) << "after a client leaves, the next is taken";

    qzConsole_Telnet_Delete();
    EXPECT_TRUE(theThird.Ended());
    EXPECT_FALSE(Client(kPort).mfConnected) << "the listener is closed";
}

// The server took the waiting connections in one loop: one whose peer had
// already left became the client, and a live one behind it heard "console
// busy". The hostile sequence: 100 clients that connect and leave, a few
// waiting at a time, then one that stays behind the last of them.
TEST_F(qzConsoleTest, ALiveClientBehindClientsThatLeftIsTakenNotRefused)
{
    QZ_SKIP_WITHOUT_TELNET();
    // Its own port: a connection of anyone else queued among the leavers
    // would fill the backlog or be the one taken.
    const uint16 kPort = FreePort();
    ASSERT_NE(0, kPort);
    ASSERT_NO_FATAL_FAILURE(Listen(kPort));
    const int kLeavers = 100;
    const int kWaiting = 3; // leavers waiting together, within the listener's backlog
    for (int i = 0; i < kLeavers; ++i)
    {
        if ((kLeavers - i) % kWaiting == 0)
            qzConsole_Flush(); // the server takes what waits
        Client theLeaver(kPort);
        ASSERT_TRUE(theLeaver.mfConnected) << i;
        ASSERT_TRUE(theLeaver.Leave()) << i;
    }
    Client theStayer(kPort);
    qzConsole_Flush();
    qzConsole_Printf("hello\n");
    EXPECT_EQ("hello\r\n", theStayer.Receive(100, 500)) << "the live client is the one taken";

    // A person who connects just after the attached client left.
    ASSERT_TRUE(theStayer.Leave());
    Client thePerson(kPort);
    qzConsole_Flush();
    qzConsole_Printf("again\n");
    EXPECT_EQ("again\r\n", thePerson.Receive(100, 500));
}

TEST_F(qzConsoleTest, AClientThatLeavesMidLineEndsNeitherTheProgramNorItsInput)
{
    QZ_SKIP_WITHOUT_TELNET();
    const uint16 kPort = FreePort();
    ASSERT_NO_FATAL_FAILURE(Listen(kPort));
    Pipe thePipe;
    {
        Client theClient(kPort);
        qzConsole_Flush();
        qzConsole_Printf("hello\n");
        theClient.Send("done\npartial");
        qzConsole_Flush();
        theClient.Abort(); // reset, with output unread
    }
    for (int i = 0; i < 100; ++i) // sends into the reset connection: no SIGPIPE
        qzConsole_Printf("more output %d\n", i);
    Client(kPort).Close(); // gone before it is taken
    qzConsole_Flush();      // taken, and the long text is sent before anything is read
    qzConsole_Printf("%s\n", std::string(200 * 1024, 'o').c_str());
    EXPECT_EQ("done", ReadLine(thePipe.mStream)) << "a complete line sent before leaving still counts";
    {
        Client theClient(kPort);
        theClient.Send("half");
        qzConsole_Flush();
    } // gone without a line end
    std::thread theWriter([&thePipe] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        thePipe.Write("late\n");
    });
    EXPECT_EQ("late", ReadLine(thePipe.mStream)) << "the read goes on after the client left";
    theWriter.join();
    Client theNext(kPort);
    theNext.Send("xyz\r\n");
    EXPECT_EQ("xyz", ReadLine(thePipe.mStream)) << "no bytes of the half lines";
}

TEST_F(qzConsoleTest, AClientThatStopsReadingIsDroppedWithoutStallingTheProgram)
{
    QZ_SKIP_WITHOUT_TELNET();
    const uint16 kPort = FreePort();
    ASSERT_NO_FATAL_FAILURE(Listen(kPort));
    Client theSleeper(kPort, "127.0.0.1", 4096);
    qzConsole_Flush();
    std::string theLine(1023, '.');
    theLine += '\n';
    size_t theTotal = 0;
    testing::internal::CaptureStderr();
    const size_t kLines = 16 * 1024;
    for (size_t i = 0; i < kLines; ++i)
    {
        qzConsole_Printf("%s", theLine.c_str());
        theTotal += mOutput.size();
        mOutput.clear();
    }
    std::string theErrors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(kLines * theLine.size(), theTotal) << "the console itself loses nothing";
    EXPECT_NE(std::string::npos, theErrors.find("telnet console: client dropped")) << theErrors;
    Client theNext(kPort);
    qzConsole_Flush();
    qzConsole_Printf("still here\n");
    EXPECT_EQ("still here\r\n", theNext.Receive(12)) << "the sleeper was dropped, the next is served";
}

TEST_F(qzConsoleTest, APortInUseGivesOneWarningAndTheProgramGoesOn)
{
    QZ_SKIP_WITHOUT_TELNET();
    const uint16 kPort = FreePort();
    int theHolder = HoldPort(kPort);
    ASSERT_LE(0, theHolder);
    testing::internal::CaptureStderr();
    EXPECT_GT(0, qzConsole_Telnet_Listen(0, kPort, 0));
    std::string theErrors = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos,
              theErrors.find("telnet console: cannot listen on 127.0.0.1 port " + std::to_string(kPort) + " ("));
    EXPECT_EQ(1, std::count(theErrors.begin(), theErrors.end(), '\n')) << theErrors;
    close(theHolder);
    qzConsole_Printf("on\n");
    Pipe thePipe;
    thePipe.Write("still\n");
    EXPECT_EQ("still", ReadLine(thePipe.mStream));
    EXPECT_EQ("on\n", mOutput);
}

TEST_F(qzConsoleTest, SettingsChooseThePortAndTheAddress)
{
    QZ_SKIP_WITHOUT_TELNET();
    struct Case
    {
        const char* name;
        const char* port;    // QZ_TELNET_PORT, null when unset
        const char* address; // QZ_TELNET_ADDRESS, null when unset
        int result;          // of Listen(0, kDefault, 0)
        const char* warning; // expected in the one line on stderr, null for none
        const char* connectAddress;
        uint16 connectPort; // where a client gets in; 0 for nowhere
    };
    const uint16 kDefault = FreePort();
    const uint16 kSetting = FreePort(kDefault);
    const std::string kSettingText = std::to_string(kSetting);
    const Case kCases[] = {
        {"loopback by default", NULL, NULL, 0, NULL, "127.0.0.1", kDefault},
        {"the port setting replaces the port", kSettingText.c_str(), NULL, 0, NULL, "127.0.0.1", kSetting},
        {"port 0 turns telnet off", "0", NULL, 1, NULL, "127.0.0.1", 0},
        {"a port that is no number", "telnet", NULL, -1, "QZ_TELNET_PORT=\"telnet\" is not a port number", NULL, 0},
        {"another address", NULL, "127.0.0.2", 0, NULL, "127.0.0.2", kDefault},
        {"an address that is no address", NULL, "example.org", -1, "QZ_TELNET_ADDRESS=\"example.org\" is not", NULL, 0},
    };
    for (const Case& c : kCases)
    {
        c.port != NULL ? setenv("QZ_TELNET_PORT", c.port, 1) : unsetenv("QZ_TELNET_PORT");
        c.address != NULL ? setenv("QZ_TELNET_ADDRESS", c.address, 1) : unsetenv("QZ_TELNET_ADDRESS");
        testing::internal::CaptureStderr();
        int theResult = qzConsole_Telnet_Listen(0, kDefault, 0);
        std::string theErrors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.result, theResult) << c.name;
        if (c.warning != NULL)
        {
            EXPECT_NE(std::string::npos, theErrors.find(c.warning)) << c.name << ": " << theErrors;
            EXPECT_EQ(1, std::count(theErrors.begin(), theErrors.end(), '\n')) << c.name << ": " << theErrors;
        }
        else
            EXPECT_EQ("", theErrors) << c.name;
        for (uint16 thePort : {kDefault, kSetting})
            for (const char* theAddress : {"127.0.0.1", "127.0.0.2"})
            {
                bool thefWanted = c.connectPort == thePort && strcmp(c.connectAddress, theAddress) == 0;
                EXPECT_EQ(thefWanted, Client(thePort, theAddress).mfConnected)
                    << c.name << ": " << theAddress << " port " << thePort;
            }
        qzConsole_Telnet_Delete();
    }
}

} // namespace
