// ringbuffer_tests.cpp - the ring buffer's tests, offered as three menus.
// Each menu runs one test when a person picks it, and all of its tests,
// inside one enclosing unit, when the program runs with -auto.
#include "ringbuffer.h"

#include <qz/qzConsole.h>
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

// ---------------------------------------------------------------- basics

static void TestPushAndPop()
{
    QZTEST_UNIT("push and pop");
    unsigned char theStorage[4];
    RingBuffer theBuffer(theStorage, sizeof theStorage);
    QZTEST_EXPECT(theBuffer.Push('a'), F("push into an empty buffer\n"));
    QZTEST_EXPECT(theBuffer.Push('b'), F("push a second byte\n"));
    unsigned char theByte = 0;
    // Pop comes first in the condition, so theByte is compared only after a successful pop has
    // filled it.
    QZTEST_EXPECT(theBuffer.Pop(&theByte) && theByte == 'a', F("got '%c', oldest first\n", theByte));
    QZTEST_EXPECT(theBuffer.Pop(&theByte) && theByte == 'b', F("got '%c'\n", theByte));
    QZTEST_EXPECT(!theBuffer.Pop(&theByte), F("pop from an empty buffer\n"));
}

static void TestEmptyAndFull()
{
    QZTEST_UNIT("empty and full");
    unsigned char theStorage[4];
    RingBuffer theBuffer(theStorage, sizeof theStorage);
    QZTEST_EXPECT_EQ(theBuffer.Capacity(), 3u, F("capacity %lu\n", (unsigned long)theBuffer.Capacity()));
    QZTEST_EXPECT(theBuffer.IsEmpty() && !theBuffer.IsFull(), F("a new buffer is empty\n"));
    const unsigned char theData[] = {1, 2, 3, 4};
    // Write stops at the first refused Push: 1, 2 and 3 take indices 0 to 2, and 4 is left out
    // because the fourth slot must stay free.
    QZTEST_EXPECT_EQ(theBuffer.Write(theData, 4), 3u, F("only the capacity fits\n"));
    QZTEST_EXPECT(theBuffer.IsFull(), F("full after three bytes\n"));
    QZTEST_EXPECT(!theBuffer.Push(9), F("push into a full buffer\n"));
    theBuffer.Clear();
    // Before Clear the head was 3 and the tail 0; both are now 0, which counts as empty.
    QZTEST_EXPECT_EQ(theBuffer.Count(), 0u, F("count %lu after Clear\n", (unsigned long)theBuffer.Count()));
}

static void TestNoStorage()
{
    QZTEST_UNIT("no storage");
    // The null pointer is never dereferenced: with size 0, Push and Pop both return before they
    // touch the storage or take a remainder by zero.
    RingBuffer theBuffer(NULL, 0);
    unsigned char theByte = 0;
    QZTEST_EXPECT(!theBuffer.Push(1), F("push without storage\n"));
    QZTEST_EXPECT(!theBuffer.Pop(&theByte), F("pop without storage\n"));
    QZTEST_EXPECT_EQ(theBuffer.Capacity(), 0u, F("capacity without storage\n"));
}

static qzTestMenuEntry sBasicsEntries[] = {
    {1, "Push and pop"},
    {2, "Empty and full"},
    {3, "No storage"},
    {0, ""},
};

// One handler serves both ways of running: an entry's number runs that test alone, while
// kqzTest_UnitTest runs all three in turn. A new test needs a row in sBasicsEntries, a case of its
// own and a call in the unit-test branch.
static void BasicsTests(int16 aChoice)
{
    switch (aChoice)
    {
    case kqzTest_MenuHeader:
        qzConsole_Printf("Ring buffer basics\n");
        break;
    case kqzTest_UnitTest:
    {
        QZTEST_UNIT_X("basics", "push, pop, limits");
        TestPushAndPop();
        TestEmptyAndFull();
        TestNoStorage();
        break;
    }
    case 1:
        TestPushAndPop();
        break;
    case 2:
        TestEmptyAndFull();
        break;
    case 3:
        TestNoStorage();
        break;
    }
}

// No other code names this object, and main passes no menus to MainMenu, so the menu can be found
// only through what its constructor does.
static qzTestMenuDisplay sBasicsMenu(sBasicsEntries, "Basics", BasicsTests, true);

// ---------------------------------------------------------------- wrap-around

static void TestBytesAcrossTheEnd()
{
    QZTEST_UNIT("bytes across the end");
    unsigned char theStorage[4];
    RingBuffer theBuffer(theStorage, sizeof theStorage);
    unsigned char theByte = 0;
    // Head and tail go round the storage three times.
    for (unsigned char i = 0; i < 12; ++i)
    {
        // At i = 3 the byte goes into index 3 and the head returns to 0; the pop that follows
        // brings the tail round to 0 as well.
        QZTEST_EXPECT(theBuffer.Push(i), F("push %u\n", i));
        QZTEST_EXPECT(theBuffer.Pop(&theByte) && theByte == i, F("got %u for %u\n", theByte, i));
    }
    QZTEST_EXPECT(theBuffer.IsEmpty(), F("empty after as many pops as pushes\n"));
}

static void TestBlocksAcrossTheEnd()
{
    QZTEST_UNIT("blocks across the end");
    // Five bytes of storage hold four, just enough for the one byte left over from the first block
    // plus the three of the second.
    unsigned char theStorage[5];
    RingBuffer theBuffer(theStorage, sizeof theStorage);
    const unsigned char theFirst[] = {1, 2, 3};
    const unsigned char theSecond[] = {4, 5, 6};
    unsigned char theOut[4] = {0, 0, 0, 0};
    QZTEST_EXPECT_EQ(theBuffer.Write(theFirst, 3), 3u, F("first block\n"));
    QZTEST_EXPECT_EQ(theBuffer.Read(theOut, 2), 2u, F("read two\n"));
    // The head is at 3 and the tail at 2 here, so 4 and 5 go to indices 3 and 4, and 6 wraps to
    // index 0.
    QZTEST_EXPECT_EQ(theBuffer.Write(theSecond, 3), 3u, F("second block wraps\n"));
    // Takes indices 2, 3, 4 and 0 in that order, overwriting the 1 and 2 that the first read left
    // in theOut.
    QZTEST_EXPECT_EQ(theBuffer.Read(theOut, 4), 4u, F("read four\n"));
    QZTEST_EXPECT(theOut[0] == 3 && theOut[1] == 4 && theOut[2] == 5 && theOut[3] == 6,
                  F("got %u %u %u %u\n", theOut[0], theOut[1], theOut[2], theOut[3]));
}

static qzTestMenuEntry sWrapEntries[] = {
    {1, "Bytes across the end"},
    {2, "Blocks across the end"},
    {0, ""},
};

static void WrapTests(int16 aChoice)
{
    if (aChoice == kqzTest_UnitTest)
    {
        QZTEST_UNIT_X("wrap-around", "head and tail pass the end of the storage");
        TestBytesAcrossTheEnd();
        TestBlocksAcrossTheEnd();
    }
    else if (aChoice == 1)
        TestBytesAcrossTheEnd();
    else if (aChoice == 2)
        TestBlocksAcrossTheEnd();
}

static qzTestMenuDisplay sWrapMenu(sWrapEntries, "Wrap-around", WrapTests, true);

// ---------------------------------------------------------------- stress

static void TestManyBytes()
{
    QZTEST_UNIT("many bytes");
    unsigned char theStorage[6];
    RingBuffer theBuffer(theStorage, sizeof theStorage);
    // theIn and theOut count the bytes pushed and popped, and their low eight bits are also the
    // value to push next and the value to expect next. Both sequences run from 255 back to 0
    // together.
    unsigned long theIn = 0;
    unsigned long theOut = 0;
    // Mismatches are tallied in the loop and checked once after it, so the test does not make a
    // check for every byte.
    unsigned long theMismatches = 0;
    // Writes in bursts of 4, reads in bursts of 3, until 10000 bytes went through.
    while (theOut < 10000)
    {
        // A refused push ends the burst without advancing theIn, so the same value is offered
        // again in the next round. The buffer holds five: the first two rounds push 4 each, and
        // from the third on only 3 fit, because two bytes remain after each read burst.
        for (int i = 0; i < 4 && theBuffer.Push(static_cast<unsigned char>(theIn)); ++i)
            ++theIn;
        unsigned char theByte = 0;
        for (int i = 0; i < 3 && theBuffer.Pop(&theByte); ++i)
        {
            if (theByte != static_cast<unsigned char>(theOut))
                ++theMismatches;
            ++theOut;
        }
    }
    QZTEST_EXPECT_EQ(theMismatches, 0ul, F("%lu bytes out of order\n", theMismatches));
    // Bytes pushed but not yet popped must still be in the buffer. The last burst takes theOut
    // past 10000 to 10002, with theIn at 10004, so Count should be 2.
    QZTEST_EXPECT(theIn - theOut == theBuffer.Count(), F("%lu bytes lost\n", theIn - theOut - theBuffer.Count()));
    QZTEST_INFO(F("moved %lu bytes through a buffer of %lu\n", theOut, (unsigned long)theBuffer.Capacity()));
}

// A single entry: picking the menu runs it at once, without a screen.
static qzTestMenuEntry sStressEntries[] = {
    {1, "10000 bytes through a small buffer"},
    {0, ""},
};

static void StressTests(int16 aChoice)
{
    if (aChoice == 1 || aChoice == kqzTest_UnitTest)
        TestManyBytes();
}

static qzTestMenuDisplay sStressMenu(sStressEntries, "Stress", StressTests, true);
