// qzLeakRun.cpp - a test program whose units make memory and free it, keep
// it reachable, or lose it: menu "Heap" holds the two units that leak (in
// a shared library; with new[]) among units that free, reallocate, align,
// print through a stream for the first time and build statics on first
// use; menu "More" leaks from a worker thread, keeps a leak it is allowed,
// forks, and loses a block that only an unreachable one points at; menu
// "Memory" runs out of memory.
#include <qzenTest/qzTestLeaks.h>
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "qzLeakLib.h"

static qzTestMenuEntry sOneEntry[] = {
    {1, "all"},
    {0, ""},
};

// Where a pointer goes so that the compiler keeps the block it points at.
static void* volatile sSink = NULL;

static void Keep(void* aBlock)
{
    sSink = aBlock;
    sSink = NULL;
}

// Makes ten ints and loses them: 40 bytes.
static void __attribute__((noinline)) LoseArray()
{
    int* theArray = new int[10];
    theArray[0] = 1;
    Keep(theArray);
}

// A name built on first use, a table made once: both stay, reachable.
static const std::string& LongName()
{
    static const std::string sName(100, 'n');
    return sName;
}

static int* Table()
{
    static int* sTable = new int[64];
    return sTable;
}

struct alignas(64) qzAligned
{
    char mData[64];
};

#line 100 "leaks.src"
static void HeapTests(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest && aChoice != 1)
        return;
    {
        QZTEST_UNIT("frees");
        char* theBlock = static_cast<char*>(malloc(100));
        char* theZeroed = static_cast<char*>(calloc(10, 10));
        char* theCopy = strdup("copy");
        char* theShort = strndup("shortened", 5);
        std::vector<std::string> theNames(20, std::string(40, 'v'));
        int* theOne = new int(7);
        int* theMany = new int[7];
        int* theMaybe = new (std::nothrow) int[3];
        char* theFromLib = qzLeakLib_Make(24);
        QZTEST_EXPECT_STR_EQ(theShort, "short", F("strndup\n"));
        QZTEST_EXPECT_EQ(theFromLib[23], 'x', F("made by the library\n"));
        free(theBlock);
        free(theZeroed);
        free(theCopy);
        free(theShort);
        delete theOne;
        delete[] theMany;
        delete[] theMaybe;
        free(theFromLib);
    }
    {
        QZTEST_UNIT("reallocates");
        char* theBlock = static_cast<char*>(malloc(10));
        theBlock = static_cast<char*>(realloc(theBlock, 100000));
        theBlock = static_cast<char*>(realloc(theBlock, 20));
        char* theFresh = static_cast<char*>(realloc(NULL, 30));
        QZTEST_EXPECT(theBlock != NULL && theFresh != NULL, F("realloc\n"));
        free(theBlock);
        free(theFresh);
    }
    {
        QZTEST_UNIT("aligns");
        void* theBlock = NULL;
        QZTEST_EXPECT_EQ(posix_memalign(&theBlock, 64, 100), 0, F("posix_memalign\n"));
        void* theOther = aligned_alloc(128, 256);
        qzAligned* theObject = new qzAligned;
        qzAligned* theObjects = new qzAligned[3];
        QZTEST_EXPECT_EQ(reinterpret_cast<uintptr_t>(theBlock) % 64, 0u, F("64\n"));
        QZTEST_EXPECT_EQ(reinterpret_cast<uintptr_t>(theOther) % 128, 0u, F("128\n"));
        QZTEST_EXPECT_EQ(reinterpret_cast<uintptr_t>(theObject) % 64, 0u, F("new\n"));
        free(theBlock);
        free(theOther);
        delete theObject;
        delete[] theObjects;
    }
    {
        QZTEST_UNIT("prints through a stream for the first time");
        // A stream's first output makes its buffer; the C library keeps
        // the stream in its own list, reachable.
        FILE* theStream = fopen("/dev/null", "w");
        QZTEST_EXPECT(theStream != NULL, F("fopen\n"));
        if (theStream != NULL)
            fprintf(theStream, "%s\n", "first output");
        printf("printed through stdio\n");
        static FILE* sStream = theStream;
        Keep(sStream);
    }
    {
        QZTEST_UNIT("builds statics on first use");
        QZTEST_EXPECT_EQ(LongName().size(), 100u, F("name\n"));
        Table()[0] = 1;
        QZTEST_EXPECT_EQ(Table()[0], 1, F("table\n"));
    }
    {
        QZTEST_UNIT("leaks in a shared library");
        qzLeakLib_Lose();
        QZTEST_DONE();
    }
    {
        QZTEST_UNIT("leaks with new[]");
        LoseArray();
        QZTEST_DONE();
    }
}

static void* LoseOnThread(void*)
{
    Keep(malloc(24));
    return malloc(8); // handed back to the unit, which frees it
}

// A list of two blocks, lost as one: the second is reachable only from
// the first, which nothing reaches.
static void __attribute__((noinline)) LoseList()
{
    void** theHead = static_cast<void**>(malloc(16));
    theHead[0] = malloc(64);
    Keep(theHead);
}

#line 200 "leaks.src"
static void MoreTests(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest && aChoice != 1)
        return;
    {
        QZTEST_UNIT("leaks on a worker thread");
        pthread_t theThread;
        void* theResult = NULL;
        QZTEST_EXPECT_EQ(pthread_create(&theThread, NULL, LoseOnThread, NULL), 0, F("pthread_create\n"));
        pthread_join(theThread, &theResult);
        free(theResult);
    }
    {
        QZTEST_UNIT("may keep what it makes");
        QZTEST_LEAKS_ALLOWED();
        Keep(malloc(32));
        QZTEST_DONE();
    }
    {
        QZTEST_UNIT("forks");
        pid_t theChild = fork();
        if (theChild == 0)
        {
            Keep(malloc(10));
            _exit(0);
        }
        int theStatus = -1;
        char* theBlock = static_cast<char*>(malloc(50));
        QZTEST_EXPECT(theChild > 0 && waitpid(theChild, &theStatus, 0) == theChild, F("fork\n"));
        QZTEST_EXPECT(WIFEXITED(theStatus) && WEXITSTATUS(theStatus) == 0, F("child\n"));
        free(theBlock);
    }
    {
        QZTEST_UNIT("loses a list");
        LoseList();
        QZTEST_DONE();
    }
}

// Makes small blocks until memory runs out, then frees them all: the
// table of blocks runs out first and tracking stops. Only where the run
// limits the address space and says so (QZ_LEAK_RUN_OUT).
#line 300 "leaks.src"
static void MemoryTests(int16 aChoice)
{
    if (aChoice != kqzTest_UnitTest && aChoice != 1)
        return;
    if (getenv("QZ_LEAK_RUN_OUT") == NULL)
        QZTEST_SKIP(F("QZ_LEAK_RUN_OUT is not set\n"));
    {
        QZTEST_UNIT("runs out of memory");
        const size_t kMaxBlocks = 16 * 1024 * 1024;
        void** theBlocks = static_cast<void**>(malloc(kMaxBlocks * sizeof(void*)));
        QZTEST_ASSERT(theBlocks != NULL, F("no room for the list\n"));
        size_t theCount = 0;
        while (theCount < kMaxBlocks && (theBlocks[theCount] = malloc(64)) != NULL)
            ++theCount;
        QZTEST_EXPECT(theCount < kMaxBlocks, F("memory never ran out\n"));
        while (theCount > 0)
            free(theBlocks[--theCount]);
        free(theBlocks);
    }
    {
        QZTEST_UNIT("leaks after tracking stopped");
        LoseArray();
        QZTEST_DONE();
    }
}

static qzTestMenuDisplay sHeap(sOneEntry, "Heap", HeapTests, true);
static qzTestMenuDisplay sMore(sOneEntry, "More", MoreTests, true);
static qzTestMenuDisplay sMemory(sOneEntry, "Memory", MemoryTests, true);

int main(int anArgc, char** anArgv)
{
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
