// qzBenchChannel.cpp - the channel of a supervised run, the shared ring
// against a pipe: a forked child sends BENCH_N records of BENCH_SIZE bytes
// (default 1,000,000 of 48, about a unit's event) and the parent reads them
// all; prints one line per channel with ns per record (wall time). Run it
// under strace -f -c for the system calls per record.
#include <qz/qzChild.h>
#include <qz/qzClock.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

static long Setting(const char* aName, long aDefault)
{
    const char* theText = getenv(aName);
    return theText != NULL ? atol(theText) : aDefault;
}

// Returns the wall time of sending aCount records through the ring, in ns.
static double ThroughRing(long aCount, uint32 aSize)
{
    qzRing* theRing = qzRing_Create(0);
    if (theRing == NULL)
        return -1;
    uint64 theStart = qzClock_MonotonicMicroseconds();
    int theChild = qzChild_Fork();
    if (theChild == 0)
    {
        std::vector<unsigned char> theRecord(aSize, 1);
        for (long i = 0; i < aCount; ++i)
            qzRing_Put(theRing, theRecord.data(), aSize);
        _exit(0);
    }
    std::vector<unsigned char> theBuffer(kqzRing_MaxRecord);
    long theTaken = 0;
    qzChildEnd theEnd;
    bool thefEnded = false;
    while (theTaken < aCount)
    {
        if (qzRing_Take(theRing, theBuffer.data()) != 0)
            ++theTaken;
        else if (thefEnded)
            break;
        else
            thefEnded = qzChild_Wait(theChild, 1, &theEnd) != 0;
    }
    if (!thefEnded)
        qzChild_Wait(theChild, 10000, &theEnd);
    uint64 theTime = qzClock_MonotonicMicroseconds() - theStart;
    qzRing_Delete(theRing);
    return theTaken == aCount ? static_cast<double>(theTime) * 1000.0 / static_cast<double>(aCount) : -1;
}

// The same through a pipe: one write per record, reads of what is there.
static double ThroughPipe(long aCount, uint32 aSize)
{
    int theEnds[2];
    if (pipe(theEnds) != 0)
        return -1;
    uint64 theStart = qzClock_MonotonicMicroseconds();
    int theChild = qzChild_Fork();
    if (theChild == 0)
    {
        close(theEnds[0]);
        std::vector<unsigned char> theRecord(aSize, 1);
        for (long i = 0; i < aCount; ++i)
            if (write(theEnds[1], theRecord.data(), aSize) != static_cast<ssize_t>(aSize))
                _exit(1);
        _exit(0);
    }
    close(theEnds[1]);
    std::vector<unsigned char> theBuffer(65536);
    long long theBytes = 0;
    for (ssize_t theRead; (theRead = read(theEnds[0], theBuffer.data(), theBuffer.size())) > 0;)
        theBytes += theRead;
    close(theEnds[0]);
    qzChildEnd theEnd;
    qzChild_Wait(theChild, 10000, &theEnd);
    uint64 theTime = qzClock_MonotonicMicroseconds() - theStart;
    return theBytes == static_cast<long long>(aCount) * aSize
        ? static_cast<double>(theTime) * 1000.0 / static_cast<double>(aCount) : -1;
}

int main()
{
    long theCount = Setting("BENCH_N", 1000000);
    uint32 theSize = static_cast<uint32>(Setting("BENCH_SIZE", 48));
    const char* theWay = getenv("BENCH_CHANNEL");
    bool thefRing = theWay == NULL || strcmp(theWay, "pipe") != 0;
    bool thefPipe = theWay == NULL || strcmp(theWay, "ring") != 0;
    int theResult = 0;
    if (thefRing)
    {
        double theNs = ThroughRing(theCount, theSize);
        printf("ring: %ld records of %u bytes, %.1f ns per record\n", theCount, theSize, theNs);
        theResult |= theNs < 0;
    }
    if (thefPipe)
    {
        double theNs = ThroughPipe(theCount, theSize);
        printf("pipe: %ld records of %u bytes, %.1f ns per record\n", theCount, theSize, theNs);
        theResult |= theNs < 0;
    }
    return theResult;
}
