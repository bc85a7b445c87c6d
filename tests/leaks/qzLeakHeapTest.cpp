// qzLeakHeapTest.cpp - the leak checks' table of blocks and reachability
// scan (qzLeakHeap), in a program linked with the component: blocks stay
// known through churn, only unreachable ones count, interior pointers
// reach, the loader's blocks never count, threads and a fork in the middle
// of allocations do not break it.
#include <qz/qzLeakHeap.h>

#include <gtest/gtest.h>

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <qzenTest/qzTestUnit.h>

namespace
{
// A unit identity the engine never gives in this program.
const uint32 kUnit = 0x7000001;
// Pointers kept here are hidden from the scan.
const uintptr_t kMask = ~static_cast<uintptr_t>(0x5a5a);

uintptr_t Hide(void* aBlock)
{
    return reinterpret_cast<uintptr_t>(aBlock) ^ kMask;
}

void* Unhide(uintptr_t aHidden)
{
    return reinterpret_cast<void*>(aHidden ^ kMask);
}

qzLeakFound Lost()
{
    qzLeakFound theFound = {99, 99, 0};
    EXPECT_TRUE(qzLeakHeap_FindLost(kUnit, 0, 0, &theFound));
    return theFound;
}

uint32 Tracked()
{
    uint32 theBlocks = 0;
    size_t theBytes = 0;
    qzLeakHeap_Usage(&theBlocks, &theBytes);
    return theBlocks;
}
} // namespace

TEST(qzLeakHeapTest, EveryBlockStaysKnownThroughChurnAndOnlyTheUnreachableCount)
{
    const size_t kCount = 30000;
    std::vector<void*> theKept(kCount, NULL); // made outside the unit: a root
    std::vector<uintptr_t> theHidden;
    theHidden.reserve(kCount);
    uint32 theBefore = Tracked();
    qzLeakHeap_SetUnit(kUnit);
    for (size_t i = 0; i < kCount; ++i)
    {
        size_t theSize = 1 + (i * 37) % 200;
        theKept[i] = i % 3 == 0 ? malloc(theSize) : i % 3 == 1 ? calloc(1, theSize) : new char[theSize];
        if (i % 7 == 0)
            theKept[i] = realloc(theKept[i], theSize * 3);
    }
    // Two thirds go, in a scrambled order, so removals shift runs of the table.
    for (size_t n = 0, i = 0; n < kCount; ++n, i = (i + 7919) % kCount)
        if (i % 3 != 2 || i % 7 == 0)
        {
            free(theKept[i]);
            theKept[i] = NULL;
        }
    qzLeakHeap_SetUnit(0);
    uint32 theLeft = 0;
    for (size_t i = 0; i < kCount; ++i)
        theLeft += theKept[i] != NULL;
    EXPECT_EQ(Tracked(), theBefore + theLeft);
    qzLeakFound theFound = Lost();
    EXPECT_EQ(theFound.mBlocks, 0u);

    // A hundred are dropped from the root: exactly they, and their bytes, count.
    uint64 theBytes = 0;
    for (size_t i = 0; i < kCount && theHidden.size() < 100; ++i)
        if (theKept[i] != NULL)
        {
            theBytes += 1 + (i * 37) % 200;
            theHidden.push_back(Hide(theKept[i]));
            theKept[i] = NULL;
        }
    theFound = Lost();
    EXPECT_EQ(theFound.mBlocks, 100u);
    EXPECT_EQ(theFound.mBytes, theBytes);
    EXPECT_NE(theFound.mFirstCaller, 0u);
    for (size_t i = 0; i < theHidden.size(); ++i)
        free(Unhide(theHidden[i]));
    for (size_t i = 0; i < kCount; ++i)
        delete[] static_cast<char*>(theKept[i]); // each from malloc or new[]: the same free here
    EXPECT_EQ(Tracked(), theBefore);
}

TEST(qzLeakHeapTest, APointerReachesTheBlockItPointsInto)
{
    // row: where the root points in the first block, where the first block
    // points in the second, and how many of the two are lost.
    struct Row
    {
        const char* mName;
        long mRootOffset; // into the first block; -1: no root
        long mInnerOffset; // into the second block, from the first
        uint32 mLost;
    };
    const Row kRows[] = {
        {"no root: both lost, the second reached only from the first", -1, 0, 2},
        {"root at the start: both reached", 0, 0, 0},
        {"root and link into the middle: both reached", 40, 13, 0},
        {"link one past the second's end: the second lost", 0, 64, 1},
        {"root one past the first's end: both lost", 96, 0, 2},
    };
    void** theRoot = static_cast<void**>(malloc(sizeof(void*))); // outside the unit
    for (const Row& theRow : kRows)
    {
        qzLeakHeap_SetUnit(kUnit);
        char* theFirst = static_cast<char*>(malloc(96));
        char* theSecond = static_cast<char*>(malloc(64));
        qzLeakHeap_SetUnit(0);
        char* theLink = theSecond + theRow.mInnerOffset;
        memcpy(theFirst + 8, &theLink, sizeof theLink);
        *theRoot = theRow.mRootOffset >= 0 ? theFirst + theRow.mRootOffset : NULL;
        uintptr_t theHidden[2] = {Hide(theFirst), Hide(theSecond)};
        theFirst = theSecond = theLink = NULL;
        EXPECT_EQ(Lost().mBlocks, theRow.mLost) << theRow.mName;
        *theRoot = NULL;
        free(Unhide(theHidden[0]));
        free(Unhide(theHidden[1]));
    }
    free(theRoot);
}

// The C library keeps the address of the chunk after a block (the top of
// its heap, its free lists): that address lies in the block's last word,
// and read as a pointer it kept a lost block of a unit made first alive.
TEST(qzLeakHeapTest, TheAddressOfTheNextChunkReachesNoBlock)
{
    void** theRoot = static_cast<void**>(malloc(sizeof(void*))); // outside the unit
    size_t theSize = malloc_usable_size(theRoot);                // a size that fills its chunk
    qzLeakHeap_SetUnit(kUnit);
    char* theBlock = static_cast<char*>(malloc(theSize));
    qzLeakHeap_SetUnit(0);
    size_t theUsable = malloc_usable_size(theBlock);
    *theRoot = theBlock + theUsable - sizeof(size_t);
    uintptr_t theHidden = Hide(theBlock);
    theBlock = NULL;
    EXPECT_EQ(Lost().mBlocks, 1u);
    *theRoot = static_cast<char*>(Unhide(theHidden)) + theUsable - 2 * sizeof(size_t);
    EXPECT_EQ(Lost().mBlocks, 0u); // the word before it is the block's own
    free(Unhide(theHidden));
    free(theRoot);
}

TEST(qzLeakHeapTest, ASiteNamesItsModuleAndFunction)
{
    char theSite[256];
    qzLeakHeap_DescribeSite(reinterpret_cast<uintptr_t>(&qzTestUnit::InfoF) + 4, theSite, sizeof theSite);
    EXPECT_NE(strstr(theSite, "libqzenTest.so"), static_cast<char*>(NULL)) << theSite;
    EXPECT_NE(strstr(theSite, "+0x"), static_cast<char*>(NULL)) << theSite;
    EXPECT_NE(strstr(theSite, "(qzTestUnit::InfoF(char const*, ...))"), static_cast<char*>(NULL)) << theSite;
    qzLeakHeap_DescribeSite(0, theSite, sizeof theSite);
    EXPECT_STREQ(theSite, "0x0");
    qzLeakHeap_DescribeSite(reinterpret_cast<uintptr_t>(&qzTestUnit::InfoF) + 4, theSite, 6);
    EXPECT_STREQ(theSite, "libqz"); // cut to fit
}

namespace
{
volatile bool sfChurning = true;

void* Churn(void*)
{
    void* theBlocks[16] = {};
    for (unsigned i = 0; sfChurning || i < 100000; ++i)
    {
        free(theBlocks[i % 16]);
        theBlocks[i % 16] = (i & 1) != 0 ? malloc(i % 300) : realloc(NULL, i % 100);
    }
    for (void* theBlock : theBlocks)
        free(theBlock);
    return NULL;
}
} // namespace

TEST(qzLeakHeapTest, ThreadsAllocatingThroughChecksAndAForkLeaveItSound)
{
    // Everything the threads make, and what the loader makes for them
    // (their TLS, which it keeps for the next thread), is the unit's.
    qzLeakHeap_SetUnit(kUnit);
    sfChurning = true;
    pthread_t theThreads[4];
    for (pthread_t& theThread : theThreads)
        ASSERT_EQ(pthread_create(&theThread, NULL, Churn, NULL), 0);
    qzLeakFound theFound;
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(qzLeakHeap_FindLost(kUnit, 0, 0, &theFound));
    // A child forked while the others allocate can allocate too: the lock
    // is not left held by a thread that does not exist there.
    pid_t theChild = fork();
    if (theChild == 0)
    {
        alarm(10); // a lock left held would hang it
        for (int i = 0; i < 1000; ++i)
            free(malloc(100));
        _exit(0);
    }
    int theStatus = -1;
    ASSERT_EQ(waitpid(theChild, &theStatus, 0), theChild);
    EXPECT_TRUE(WIFEXITED(theStatus) && WEXITSTATUS(theStatus) == 0) << theStatus;
    sfChurning = false;
    for (pthread_t theThread : theThreads)
        pthread_join(theThread, NULL);
    qzLeakHeap_SetUnit(0);
    EXPECT_EQ(Lost().mBlocks, 0u);
}

TEST(qzLeakHeapTest, TheFrameTopLiesAboveItsLocals)
{
    volatile char theLocal = 0;
    uintptr_t theAddress = reinterpret_cast<uintptr_t>(&theLocal);
    uintptr_t theTop = qzLeakHeap_FrameTop(theAddress);
    EXPECT_GT(theTop, theAddress);
    EXPECT_LT(theTop - theAddress, 64 * 1024u);
}
