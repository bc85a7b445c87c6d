// gtestZlibSuite.cpp - zlib's checksums and compression as GoogleTest tests.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

// Runs zlib's checksums and compression over one nine-byte constant and compares the results with
// known values, the input itself or an error code; the zlib tests share only that constant and its
// length.
static const Bytef kText[] = "123456789";
static const uInt kLength = 9;

TEST(Checksum, Adler32)
{
    EXPECT_EQ(adler32(0L, Z_NULL, 0), 1u);
    // The low half is 1 plus the byte sum: 49 to 57 add up to 477, giving 478, or 0x01de.
    EXPECT_EQ(adler32(1L, kText, kLength), 0x091e01deu);
}

TEST(Checksum, Crc32)
{
    EXPECT_EQ(crc32(0L, Z_NULL, 0), 0u);
    EXPECT_EQ(crc32(0L, kText, kLength), 0xcbf43926u);
}

TEST(Checksum, Crc32Combine)
{
    uLong theFirst = crc32(0L, kText, 4), theSecond = crc32(0L, kText + 4, kLength - 4);
    EXPECT_EQ(crc32_combine(theFirst, theSecond, kLength - 4), crc32(0L, kText, kLength));
}

TEST(Compress, RoundTrip)
{
    Bytef thePacked[64], theOut[16];
    uLongf thePackedLength = sizeof thePacked, theOutLength = sizeof theOut;
    ASSERT_EQ(compress2(thePacked, &thePackedLength, kText, kLength, 9), Z_OK);
    ASSERT_EQ(uncompress(theOut, &theOutLength, thePacked, thePackedLength), Z_OK);
    ASSERT_EQ(theOutLength, kLength);
    EXPECT_EQ(memcmp(theOut, kText, kLength), 0);
}

TEST(Compress, Bound)
{
    Bytef thePacked[64];
    uLongf thePackedLength = sizeof thePacked;
    compress(thePacked, &thePackedLength, kText, kLength);
    EXPECT_LE(thePackedLength, compressBound(kLength));
}

TEST(Compress, CorruptInput)
{
    // 0x78 0x9c is a valid zlib header; the next byte's low bits then select the reserved block
    // type 3.
    const Bytef kJunk[] = {0x78, 0x9c, 0xff, 0xff, 0xff};
    Bytef theOut[16];
    uLongf theOutLength = sizeof theOut;
    EXPECT_EQ(uncompress(theOut, &theOutLength, kJunk, sizeof kJunk), Z_DATA_ERROR);
}

TEST(Storage, SdCard)
{
    // The skip leaves the test, so strlen is not reached with NULL.
    if (getenv("SD_CARD") == NULL)
        GTEST_SKIP() << "no SD card (set SD_CARD)";
    EXPECT_GT(strlen(getenv("SD_CARD")), 0u);
}
