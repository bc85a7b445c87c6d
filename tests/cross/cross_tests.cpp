// cross_tests.cpp - the tests of a user's cross-built program: a thread it
// starts itself, and (with CROSS_WITH_ZLIB) the target's zlib. Under the
// emulator both need the loader and the C library of one build.
#include <qz/qzConsole.h>
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <string.h>
#include <thread>
#ifdef CROSS_WITH_ZLIB
#include <zlib.h>
#endif

static void TestThreadResult()
{
    QZTEST_UNIT("a thread's result");
    unsigned long theSum = 0;
    std::thread theThread([&theSum] {
        for (unsigned long i = 1; i <= 1000; ++i)
            theSum += i;
    });
    theThread.join();
    QZTEST_EXPECT_EQ(theSum, 500500ul, F("the thread summed %lu\n", theSum));
}

static qzTestMenuEntry sThreadEntries[] = {
    {1, "A thread's result"},
    {0, ""},
};

static void ThreadTests(int16 aChoice)
{
    switch (aChoice)
    {
    case kqzTest_MenuHeader:
        qzConsole_Printf("Threads\n");
        break;
    case kqzTest_UnitTest:
    case 1:
        TestThreadResult();
        break;
    }
}

static qzTestMenuDisplay sThreadMenu(sThreadEntries, "Threads", ThreadTests, true);

#ifdef CROSS_WITH_ZLIB
static void TestCompressRoundTrip()
{
    QZTEST_UNIT("crc32 and a compress round trip");
    const char theText[] = "123456789";
    uLong theCrc = crc32(0L, reinterpret_cast<const Bytef*>(theText), 9);
    QZTEST_EXPECT_EQ(theCrc, 0xCBF43926ul, F("crc32 of \"123456789\" is %lx\n", theCrc));

    Bytef thePacked[64];
    uLongf thePackedSize = sizeof thePacked;
    QZTEST_EXPECT_EQ(compress(thePacked, &thePackedSize, reinterpret_cast<const Bytef*>(theText), 9), Z_OK,
                     F("compress\n"));
    Bytef theBack[16] = {0};
    uLongf theBackSize = sizeof theBack;
    QZTEST_EXPECT_EQ(uncompress(theBack, &theBackSize, thePacked, thePackedSize), Z_OK, F("uncompress\n"));
    QZTEST_EXPECT(theBackSize == 9 && memcmp(theBack, theText, 9) == 0, F("%lu bytes back\n", theBackSize));
}

static qzTestMenuEntry sZlibEntries[] = {
    {1, "Crc32 and a compress round trip"},
    {0, ""},
};

static void ZlibTests(int16 aChoice)
{
    switch (aChoice)
    {
    case kqzTest_MenuHeader:
        qzConsole_Printf("The target's zlib\n");
        break;
    case kqzTest_UnitTest:
    case 1:
        TestCompressRoundTrip();
        break;
    }
}

static qzTestMenuDisplay sZlibMenu(sZlibEntries, "zlib", ZlibTests, true);
#endif

int main(int argc, char** argv)
{
    return qzTestMenuDisplay::MainMenu(argc, argv);
}
