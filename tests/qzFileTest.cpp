// qzFileTest.cpp - the report file: create, truncate, write, and a file that
// fails to open; the script stream opener.
#include <qz/qzFile.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class qzFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char theTemplate[] = "/tmp/qzFileTest.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(theTemplate));
        mDir = theTemplate;
        mPath = mDir + "/report.html";
    }
    void TearDown() override
    {
        unlink(mPath.c_str());
        rmdir(mDir.c_str());
    }
    std::string Contents()
    {
        std::ifstream theFile(mPath, std::ios::binary);
        std::stringstream theText;
        theText << theFile.rdbuf();
        return theText.str();
    }
    std::string mDir;
    std::string mPath;
};

const qzFileOpenMode kReportMode = qzFileOpenMode_Write | qzFileOpenMode_Create | qzFileOpenMode_Truncate;

TEST_F(qzFileTest, CreatesWritesAndTruncates)
{
    {
        qzFile theFile(mPath.c_str(), kReportMode);
        ASSERT_TRUE(theFile.IsOpen());
        EXPECT_STREQ("", theFile.ErrorText());
        EXPECT_EQ(5u, theFile.Write("hello", 5));
        EXPECT_EQ(3u, theFile.Write("\n\0x", 3));
    }
    EXPECT_EQ(std::string("hello\n\0x", 8), Contents());
    {
        qzFile theFile(mPath.c_str(), kReportMode);
        EXPECT_EQ(2u, theFile.Write("ok", 2));
    }
    EXPECT_EQ("ok", Contents());
}

TEST_F(qzFileTest, CreatedFileGetsTheUmask)
{
    mode_t theOld = umask(027);
    { qzFile theFile(mPath.c_str(), kReportMode); }
    umask(theOld);
    struct stat theStat;
    ASSERT_EQ(0, stat(mPath.c_str(), &theStat));
    EXPECT_EQ(0640u, theStat.st_mode & 0777u);
}

TEST_F(qzFileTest, AppendAndExclusiveModes)
{
    { qzFile theFile(mPath.c_str(), kReportMode); theFile.Write("a", 1); }
    { qzFile theFile(mPath.c_str(), qzFileOpenMode_Write | qzFileOpenMode_Append); theFile.Write("b", 1); }
    EXPECT_EQ("ab", Contents());
    qzFile theExclusive(mPath.c_str(), qzFileOpenMode_Write | qzFileOpenMode_Create | qzFileOpenMode_Exclusive);
    EXPECT_FALSE(theExclusive.IsOpen());
}

TEST_F(qzFileTest, AFileThatFailedToOpenWritesNothing)
{
    std::string theMissing = mDir + "/no/such/dir/report.html";
    qzFile theFile(theMissing.c_str(), kReportMode);
    EXPECT_FALSE(theFile.IsOpen());
    EXPECT_STRNE("", theFile.ErrorText());
    EXPECT_EQ(0u, theFile.Write("data", 4));

    qzFile theNull(NULL, kReportMode);
    EXPECT_FALSE(theNull.IsOpen());
    EXPECT_EQ(0u, theNull.Write("data", 4));
}

TEST_F(qzFileTest, OpenStreamReadsAFileOrGivesNull)
{
    { qzFile theFile(mPath.c_str(), kReportMode); theFile.Write("line\n", 5); }
    FILE* theStream = qzFile_OpenStream(mPath.c_str());
    ASSERT_NE(nullptr, theStream);
    char theLine[16] = {0};
    EXPECT_NE(nullptr, fgets(theLine, sizeof theLine, theStream));
    EXPECT_STREQ("line\n", theLine);
    qzFile_CloseStream(theStream);
    EXPECT_EQ(nullptr, qzFile_OpenStream((mDir + "/missing").c_str()));
    EXPECT_EQ(nullptr, qzFile_OpenStream(NULL));
    qzFile_CloseStream(NULL);
}

} // namespace
