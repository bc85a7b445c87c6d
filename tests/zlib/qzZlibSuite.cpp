// qzZlibSuite.cpp - zlib's checksums and compression as qzenTest cases.
#include <qzenTest/qzTestMenu.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

// Checks zlib's checksums and one-call compression on a short constant, with each case building
// its own buffers and lengths, so no case relies on another having run.
static const Bytef kText[] = "123456789";
// Leaves out the terminating zero, which sizeof kText would count as a tenth byte and so change
// both checksums.
static const uInt kLength = 9;

QZTEST_CASE("Checksum", "adler32")
{
    QZTEST_EXPECT_EQ(adler32(0L, Z_NULL, 0), 1u);
    QZTEST_EXPECT_EQ(adler32(1L, kText, kLength), 0x091e01deu);
}

QZTEST_CASE("Checksum", "crc32")
{
    QZTEST_EXPECT_EQ(crc32(0L, Z_NULL, 0), 0u);
    QZTEST_EXPECT_EQ(crc32(0L, kText, kLength), 0xcbf43926u);
}

QZTEST_CASE("Checksum", "crc32 combine")
{
    uLong theFirst = crc32(0L, kText, 4), theSecond = crc32(0L, kText + 4, kLength - 4);
    // The last argument is the length of the second piece, 5 here, not that of the whole text.
    QZTEST_EXPECT_EQ(crc32_combine(theFirst, theSecond, kLength - 4), crc32(0L, kText, kLength));
}

QZTEST_CASE("Compress", "round trip")
{
    Bytef thePacked[64], theOut[16];
    // Each length goes in as the buffer's capacity and comes back as the bytes written, so
    // uncompress gets the real packed size.
    uLongf thePackedLength = sizeof thePacked, theOutLength = sizeof theOut;
    QZTEST_ASSERT_EQ(compress2(thePacked, &thePackedLength, kText, kLength, 9), Z_OK);
    QZTEST_ASSERT_EQ(uncompress(theOut, &theOutLength, thePacked, thePackedLength), Z_OK);
    QZTEST_ASSERT_EQ(theOutLength, kLength);
    QZTEST_EXPECT_MEM_EQ(theOut, kText, kLength);
}

QZTEST_CASE("Compress", "bound")
{
    Bytef thePacked[64];
    uLongf thePackedLength = sizeof thePacked;
    compress(thePacked, &thePackedLength, kText, kLength);
    QZTEST_EXPECT_LE(thePackedLength, compressBound(kLength));
}

QZTEST_CASE("Compress", "corrupt input")
{
    const Bytef kJunk[] = {0x78, 0x9c, 0xff, 0xff, 0xff};
    Bytef theOut[16];
    uLongf theOutLength = sizeof theOut;
    QZTEST_EXPECT_EQ(uncompress(theOut, &theOutLength, kJunk, sizeof kJunk), Z_DATA_ERROR);
}

QZTEST_CASE("Storage", "sd card")
{
    if (getenv("SD_CARD") == NULL)
        QZTEST_SKIP(F("no SD card (set SD_CARD)\n"));
    // A variable that is set but empty gets past the skip and fails here.
    QZTEST_EXPECT_GT(strlen(getenv("SD_CARD")), 0u);
}
