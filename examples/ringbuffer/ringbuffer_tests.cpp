// ringbuffer_tests.cpp - the ring buffer's tests as QZTEST_CASE cases: each
// title ("Basics", "Wrap-around", "Stress") becomes a menu of the main menu,
// each case an entry that runs it; -auto runs them all, each in a unit.
#include "ringbuffer.h"

#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

// ---------------------------------------------------------------- basics

QZTEST_CASE("Basics", "push and pop")
{
    unsigned char theStorage[4];
    // Four bytes of storage hold three, so both pushes fit without filling the buffer.
    RingBuffer theBuffer(theStorage, sizeof theStorage);
    QZTEST_EXPECT(theBuffer.Push('a'));
    QZTEST_EXPECT(theBuffer.Push('b'));
    unsigned char theByte = 0;
    QZTEST_EXPECT(theBuffer.Pop(&theByte));
    QZTEST_EXPECT_EQ(theByte, 'a', F("oldest first"));
    QZTEST_EXPECT(theBuffer.Pop(&theByte));
    QZTEST_EXPECT_EQ(theByte, 'b');
    QZTEST_EXPECT(!theBuffer.Pop(&theByte), F("pop from an empty buffer"));
}

QZTEST_CASE("Basics", "empty and full")
{
    unsigned char theStorage[4];
    RingBuffer theBuffer(theStorage, sizeof theStorage);
    QZTEST_EXPECT_EQ(theBuffer.Capacity(), 3u);
    QZTEST_EXPECT(theBuffer.IsEmpty() && !theBuffer.IsFull(), F("a new buffer is empty"));
    const unsigned char theData[] = {1, 2, 3, 4};
    // Write takes what fits instead of refusing the whole block: 1, 2 and 3 go in, 4 is left out,
    // and the result is 3.
    QZTEST_EXPECT_EQ(theBuffer.Write(theData, 4), 3u, F("only the capacity fits"));
    QZTEST_EXPECT(theBuffer.IsFull());
    QZTEST_EXPECT(!theBuffer.Push(9), F("push into a full buffer"));
    theBuffer.Clear();
    QZTEST_EXPECT_EQ(theBuffer.Count(), 0u);
}

QZTEST_CASE("Basics", "no storage")
{
    // Size 0 is the edge case of the "size less one" rule: in size_t, 0 - 1 would wrap to a huge
    // capacity. Push and Pop must also refuse before touching the NULL storage.
    RingBuffer theBuffer(NULL, 0);
    unsigned char theByte = 0;
    QZTEST_EXPECT(!theBuffer.Push(1));
    QZTEST_EXPECT(!theBuffer.Pop(&theByte));
    QZTEST_EXPECT_EQ(theBuffer.Capacity(), 0u);
}

// Sizes of storage and what they hold: one unit per row, named from it.
QZTEST_CASE("Basics", "capacity table")
{
    static const struct
    {
        const char* mName;
        size_t mStorage;
        size_t mCapacity;
    } kRows[] = {{"one byte", 1, 0}, {"two bytes", 2, 1}, {"sixteen bytes", 16, 15}};
    // Shared by all rows, each using only its first mStorage bytes, so a row above 16 needs a
    // larger array here.
    unsigned char theStorage[16];
    for (const auto& theRow : kRows)
    {
        QZTEST_UNIT(theRow.mName);
        RingBuffer theBuffer(theStorage, theRow.mStorage);
        QZTEST_EXPECT_EQ(theBuffer.Capacity(), theRow.mCapacity, F("row %s", theRow.mName));
        QZTEST_EXPECT_LE(theBuffer.Capacity(), theRow.mStorage, F("row %s", theRow.mName));
    }
}

// ---------------------------------------------------------------- wrap-around

QZTEST_CASE("Wrap-around", "bytes across the end")
{
    unsigned char theStorage[4];
    RingBuffer theBuffer(theStorage, sizeof theStorage);
    unsigned char theByte = 0;
    // Head and tail go round the storage three times.
    for (unsigned char i = 0; i < 12; ++i)
    {
        // At most one byte is held at a time, so a refused push here means the indices went wrong
        // at the end of the storage, not that room ran out.
        QZTEST_EXPECT(theBuffer.Push(i), F("push %u", i));
        QZTEST_EXPECT(theBuffer.Pop(&theByte));
        QZTEST_EXPECT_EQ(theByte, i);
    }
    QZTEST_EXPECT(theBuffer.IsEmpty(), F("empty after as many pops as pushes"));
}

QZTEST_CASE("Wrap-around", "blocks across the end")
{
    unsigned char theStorage[5];
    RingBuffer theBuffer(theStorage, sizeof theStorage);
    const unsigned char theFirst[] = {1, 2, 3};
    const unsigned char theSecond[] = {4, 5, 6};
    unsigned char theOut[4] = {0, 0, 0, 0};
    const unsigned char theWanted[4] = {3, 4, 5, 6};
    QZTEST_EXPECT_EQ(theBuffer.Write(theFirst, 3), 3u);
    QZTEST_EXPECT_EQ(theBuffer.Read(theOut, 2), 2u);
    // Byte 3 is still held, and five bytes of storage hold four, so this block exactly fills the
    // buffer. Six bytes have then gone through five slots, which forces the wrap.
    QZTEST_EXPECT_EQ(theBuffer.Write(theSecond, 3), 3u, F("second block wraps"));
    // Reads over the 1 and 2 left in theOut by the first read, giving 3, 4, 5, 6: the leftover
    // byte, then the second block.
    QZTEST_EXPECT_EQ(theBuffer.Read(theOut, 4), 4u);
    QZTEST_EXPECT_MEM_EQ(theOut, theWanted, sizeof theWanted);
}

// ---------------------------------------------------------------- stress

QZTEST_CASE("Stress", "10000 bytes through a small buffer")
{
    unsigned char theStorage[6];
    RingBuffer theBuffer(theStorage, sizeof theStorage);
    unsigned long theIn = 0;
    unsigned long theOut = 0;
    // Counted in the loop and checked once after it, so a broken order gives one failure rather
    // than thousands.
    unsigned long theMismatches = 0;
    // Writes in bursts of 4, reads in bursts of 3, until 10000 bytes went through.
    while (theOut < 10000)
    {
        // A refused push ends the burst before theIn is raised, so theIn counts accepted bytes
        // only. With a capacity of 5, the rounds leave 1, then 2 bytes held; from the third on
        // only three of the four pushes fit.
        for (int i = 0; i < 4 && theBuffer.Push(static_cast<unsigned char>(theIn)); ++i)
            ++theIn;
        unsigned char theByte = 0;
        for (int i = 0; i < 3 && theBuffer.Pop(&theByte); ++i)
        {
            // The expected value is the running count cut to a byte, as on the push side, so both
            // go from 255 back to 0 together.
            if (theByte != static_cast<unsigned char>(theOut))
                ++theMismatches;
            ++theOut;
        }
    }
    QZTEST_EXPECT_EQ(theMismatches, 0ul, F("bytes out of order"));
    // What went in and has not come out must still be held. Reads come in threes, so the loop
    // stops at 10002 bytes out with 10004 in, leaving 2.
    QZTEST_EXPECT_EQ(theIn - theOut, theBuffer.Count(), F("bytes lost"));
    QZTEST_INFO(F("moved %lu bytes through a buffer of %lu\n", theOut, (unsigned long)theBuffer.Capacity()));
}
