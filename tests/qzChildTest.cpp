// qzChildTest.cpp - the watched child and its ring: records keep their
// bounds across the ring's end, what a child put survives its SIGKILL, a
// full ring waits for the reader, and a child's end is learnt and passed on.
#include <qz/qzChild.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

// Checks the record ring and the watched child through their public calls alone. The first test
// puts and takes within one process. The others create the ring, where they need one, before
// forking, so that parent and child hold the same pointer: the child puts, the parent takes. A
// child leaves by a signal, _exit or qzChild_EndAs, so it must not run on into the test runner's
// code. The parent learns the end from qzChild_Wait, where these tests expect 0 while the child
// runs, 1 once when it has ended and -1 after that.
TEST(qzChild, RecordsKeepTheirBoundsAcrossTheRingsEnd)
{
    qzRing* theRing = qzRing_Create(0);
    ASSERT_NE(theRing, nullptr);
    // Take is told no buffer size, so the buffer must hold the largest record allowed.
    std::vector<unsigned char> theBuffer(kqzRing_MaxRecord);
    // Lengths 1 to 7 around the padding, and records as large as allowed,
    // many times over the ring's size.
    for (uint32 theRound = 0; theRound < 64; ++theRound)
    {
        const uint32 theLengths[] = {1, 2, 3, 4, 5, 7, kqzRing_MaxRecord - 1, kqzRing_MaxRecord};
        for (uint32 theLength : theLengths)
        {
            std::string theRecord(theLength, static_cast<char>('a' + theRound % 26));
            // The first byte carries the length modulo 128 and the rest the round's letter, so
            // bytes left from another record show up in the comparison.
            theRecord[0] = static_cast<char>(theLength & 0x7F);
            ASSERT_TRUE(qzRing_Put(theRing, theRecord.data(), theLength));
            ASSERT_EQ(theLength, qzRing_Take(theRing, theBuffer.data())) << "round " << theRound;
            ASSERT_EQ(0, memcmp(theRecord.data(), theBuffer.data(), theLength)) << "length " << theLength;
        }
    }
    EXPECT_EQ(0u, qzRing_Take(theRing, theBuffer.data())) << "an empty ring gives nothing";
    EXPECT_FALSE(qzRing_Put(theRing, "x", 0)) << "an empty record";
    // The buffer is one byte shorter than the length given, so Put must refuse on the length
    // alone.
    EXPECT_FALSE(qzRing_Put(theRing, theBuffer.data(), kqzRing_MaxRecord + 1)) << "a record over the bound";
    qzRing_Delete(theRing);
}

TEST(qzChild, WhatAKilledChildPutIsReadAfterItsDeath)
{
    qzRing* theRing = qzRing_Create(0);
    ASSERT_NE(theRing, nullptr);
    int theChild = qzChild_Fork();
    ASSERT_GE(theChild, 0);
    if (theChild == 0)
    {
        // Nobody reads until the child is dead, so all 1000 records must fit in the ring at once;
        // a Put that waited for room would hold up the kill below.
        for (uint32 i = 0; i < 1000; ++i)
            qzRing_Put(theRing, &i, sizeof i);
        kill(getpid(), SIGKILL);
    }
    // Starts with values that no expected end has, so a Wait that fills in nothing fails the
    // checks.
    qzChildEnd theEnd = {false, -1};
    ASSERT_EQ(1, qzChild_Wait(theChild, 10000, &theEnd));
    EXPECT_TRUE(theEnd.mfSignaled);
    EXPECT_EQ(SIGKILL, theEnd.mValue);
    std::vector<unsigned char> theBuffer(kqzRing_MaxRecord);
    uint32 theCount = 0;
    // An empty ring gives 0 and ends the loop. A record of a wrong size ends it too, and then the
    // count falls short of 1000.
    for (uint32 theValue; qzRing_Take(theRing, theBuffer.data()) == sizeof theValue; ++theCount)
    {
        memcpy(&theValue, theBuffer.data(), sizeof theValue);
        ASSERT_EQ(theCount, theValue);
    }
    EXPECT_EQ(1000u, theCount);
    qzRing_Delete(theRing);
}

// Two threads of the child put at once: every record arrives whole.
TEST(qzChild, ThreadsOfTheChildTakeTurns)
{
    qzRing* theRing = qzRing_Create(0);
    ASSERT_NE(theRing, nullptr);
    int theChild = qzChild_Fork();
    ASSERT_GE(theChild, 0);
    if (theChild == 0)
    {
        auto thePut = [theRing](uint32 aThread) {
            for (uint32 i = 0; i < 20000; ++i)
            {
                // Thread and number are repeated four times, so a record pieced together from two
                // puts disagrees with itself.
                uint32 theRecord[8] = {aThread, i, aThread, i, aThread, i, aThread, i};
                qzRing_Put(theRing, theRecord, sizeof theRecord);
            }
        };
        std::thread theOther(thePut, 1u);
        thePut(0u);
        theOther.join();
        _exit(0);
    }
    std::vector<unsigned char> theBuffer(kqzRing_MaxRecord);
    uint32 theNext[2] = {0, 0};
    bool thefEnded = false;
    for (;;)
    {
        uint32 theLength = qzRing_Take(theRing, theBuffer.data());
        // An empty ring ends the loop only if the child's end was known before this Take, since
        // the child may put records between an empty Take and its end.
        if (theLength == 0 && thefEnded)
            break;
        if (theLength == 0)
        {
            // The short wait also paces the polling while the ring is empty.
            thefEnded = qzChild_Wait(theChild, 1, nullptr) != 0;
            continue;
        }
        uint32 theRecord[8];
        ASSERT_EQ(sizeof theRecord, theLength);
        memcpy(theRecord, theBuffer.data(), sizeof theRecord);
        // Must come before the value is used as an index into theNext.
        ASSERT_LT(theRecord[0], 2u);
        for (int i = 0; i < 8; i += 2)
        {
            ASSERT_EQ(theRecord[0], theRecord[i]) << "a record mixed of two threads";
            // Order is checked for each thread by itself; how the two interleave is left open.
            ASSERT_EQ(theNext[theRecord[0]], theRecord[i + 1]) << "a record lost or out of order";
        }
        ++theNext[theRecord[0]];
    }
    EXPECT_EQ(20000u, theNext[0]);
    EXPECT_EQ(20000u, theNext[1]);
    qzRing_Delete(theRing);
}

TEST(qzChild, AFullRingWaitsForTheReaderAndGivesUpWhenAbandoned)
{
    qzRing* theRing = qzRing_Create(0);
    ASSERT_NE(theRing, nullptr);
    int theChild = qzChild_Fork();
    ASSERT_GE(theChild, 0);
    std::vector<unsigned char> theRecord(kqzRing_MaxRecord, 7);
    if (theChild == 0)
    {
        // Twenty times the ring: the writer must wait for the reader.
        uint32 thePut = 0;
        while (thePut < 100 && qzRing_Put(theRing, theRecord.data(), kqzRing_MaxRecord))
            ++thePut;
        // The exit value carries the child's result, as a failed expectation in the child would
        // not reach the parent's test.
        _exit(thePut == 100 ? 0 : 1);
    }
    std::vector<unsigned char> theBuffer(kqzRing_MaxRecord);
    uint32 theTaken = 0;
    qzChildEnd theEnd = {false, -1};
    int theEnded = 0;
    while (theTaken < 100 && theEnded == 0)
    {
        if (qzRing_Take(theRing, theBuffer.data()) == kqzRing_MaxRecord)
            ++theTaken;
        else
            theEnded = qzChild_Wait(theChild, 1, &theEnd);
    }
    // Takes what the child put between the last empty Take and its end.
    while (qzRing_Take(theRing, theBuffer.data()) == kqzRing_MaxRecord)
        ++theTaken;
    EXPECT_EQ(100u, theTaken);
    // If the hundredth record came before the end was seen, the child is not yet reaped. Otherwise
    // a second wait would give -1 instead of 1.
    if (theEnded == 0)
        theEnded = qzChild_Wait(theChild, 10000, &theEnd);
    ASSERT_EQ(1, theEnded);
    EXPECT_FALSE(theEnd.mfSignaled);
    EXPECT_EQ(0, theEnd.mValue);

    // Nobody reads: the writer gives up rather than wait for ever.
    qzRing_Abandon(theRing);
    uint32 thePut = 0;
    while (thePut < 100 && qzRing_Put(theRing, theRecord.data(), kqzRing_MaxRecord))
        ++thePut;
    EXPECT_LT(thePut, 100u);
    qzRing_Delete(theRing);
}

TEST(qzChild, AWaitTimesOutThenTheEndIsPassedOnAsItCame)
{
    struct Case
    {
        const char* mName;
        qzChildEnd mEnd;
    };
    const Case theCases[] = {
        {"exit value 0", {false, 0}},
        {"exit value 3", {false, 3}},
        {"SIGSEGV", {true, SIGSEGV}},
        {"SIGALRM", {true, SIGALRM}},
    };
    for (const Case& theCase : theCases)
    {
        int theChild = qzChild_Fork();
        ASSERT_GE(theChild, 0);
        if (theChild == 0)
        {
            // Waits for the parent's signal, then ends as the case says.
            sigset_t theSet;
            sigemptyset(&theSet);
            sigaddset(&theSet, SIGUSR1);
            // Unblocked, SIGUSR1 would kill the child by its default action; blocked, it stays
            // pending until sigwait takes it.
            sigprocmask(SIG_BLOCK, &theSet, nullptr);
            int theSignal = 0;
            sigwait(&theSet, &theSignal);
            qzChild_EndAs(theCase.mEnd);
        }
        qzChildEnd theEnd = {false, -1};
        EXPECT_EQ(0, qzChild_Wait(theChild, 20, &theEnd)) << theCase.mName << ": still running";
        EXPECT_TRUE(qzChild_Signal(theChild, SIGUSR1));
        ASSERT_EQ(1, qzChild_Wait(theChild, 10000, &theEnd)) << theCase.mName;
        EXPECT_EQ(theCase.mEnd.mfSignaled, theEnd.mfSignaled) << theCase.mName;
        EXPECT_EQ(theCase.mEnd.mValue, theEnd.mValue) << theCase.mName;
        // The end is handed out once, so a later wait finds no such child.
        EXPECT_EQ(-1, qzChild_Wait(theChild, 0, &theEnd)) << theCase.mName << ": reaped once";
    }
}

} // namespace
