// qzFileTest.cpp - the report file: create, truncate, write, and a file that
// fails to open; its buffer and the flushes; reopening, syncing, closing and
// the failure they keep; the nameless spool file and copies out of it; what
// a path names, rename and remove; the script stream opener.
#include <qz/qzFile.h>

#include <qz/qzConsole.h>
#include <qz/qzTools.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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
    // Returns what the file at aPath (the report by default) holds.
    std::string Contents(const std::string& aPath = std::string())
    {
        std::ifstream theFile(aPath.empty() ? mPath : aPath, std::ios::binary);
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

// Small writes wait in the buffer and reach the file in order on a flush, when
// the buffer would overflow, or at once when one write alone is too big.
TEST_F(qzFileTest, WritesWaitInTheBufferAndLeaveInOrder)
{
    const std::string kFirst(kqzFileBufferSize - 100, 'a');
    const std::string kSecond(200, 'b');
    const std::string kHuge(3 * kqzFileBufferSize, 'c');
    qzFile theFile(mPath.c_str(), kReportMode);
    EXPECT_EQ(2u, theFile.Write("ok", 2));
    EXPECT_EQ("", Contents()) << "a small write waits";
    EXPECT_TRUE(theFile.Flush());
    EXPECT_EQ("ok", Contents());
    EXPECT_TRUE(theFile.Flush()) << "nothing to flush";
    EXPECT_EQ(kFirst.size(), theFile.Write(kFirst.data(), kFirst.size()));
    EXPECT_EQ(kSecond.size(), theFile.Write(kSecond.data(), kSecond.size()));
    EXPECT_EQ("ok" + kFirst, Contents()) << "the full buffer went out before the write that overflowed it";
    EXPECT_EQ(kHuge.size(), theFile.Write(kHuge.data(), kHuge.size()));
    EXPECT_EQ("ok" + kFirst + kSecond + kHuge, Contents()) << "a write bigger than the buffer goes straight out";
    EXPECT_EQ(1u, theFile.Write("z", 1));
    qzFile_FlushAll();
    EXPECT_EQ("ok" + kFirst + kSecond + kHuge + "z", Contents());
}

// Every open buffered file is flushed by qzFile_FlushAll, by a console read
// and at exit; a file deleted earlier has left the list, and a forked child
// leaves its parent's bytes alone.
TEST_F(qzFileTest, FlushAllReachesEveryOpenFile)
{
    const std::string theOther = mDir + "/other.html";
    qzFile* theFirst = new qzFile(mPath.c_str(), kReportMode);
    qzFile* theGone = new qzFile((mDir + "/gone.html").c_str(), kReportMode);
    qzFile* theSecond = new qzFile(theOther.c_str(), kReportMode);
    delete theGone;
    theFirst->Write("1", 1);
    theSecond->Write("2", 1);
    qzFile_FlushAll();
    EXPECT_EQ("1", Contents());
    theFirst->Write("3", 1);
    FILE* theInput = fmemopen(const_cast<char*>("line\n"), 5, "r");
    ASSERT_NE(nullptr, theInput);
    char theLine[16];
    EXPECT_EQ(0, qzConsole_GetInput(NULL, theLine, sizeof theLine, theInput));
    fclose(theInput);
    EXPECT_EQ("13", Contents()) << "a console read flushes first";
    delete theSecond;
    EXPECT_EQ("2", Contents(theOther));
    unlink((mDir + "/gone.html").c_str());
    theFirst->Write("4", 1);
    EXPECT_EXIT({ qzFile_FlushAll(); exit(0); }, testing::ExitedWithCode(0), "");
    EXPECT_EQ("13", Contents()) << "a forked child wrote its parent's bytes";
    delete theFirst;
    EXPECT_EQ("134", Contents());
    static qzFile* sKept = NULL; // still open at exit, and no leak
    EXPECT_EXIT({ sKept = new qzFile(theOther.c_str(), kReportMode); sKept->Write("5", 1); exit(0); },
                testing::ExitedWithCode(0), "");
    EXPECT_EQ("5", Contents(theOther)) << "exit flushes";
    unlink(theOther.c_str());
}

// A failed flush says so; a file without a buffer writes through.
TEST_F(qzFileTest, FailedFlushAndWriteThroughWithoutABuffer)
{
    qzFile theFull("/dev/full", qzFileOpenMode_Write);
    ASSERT_TRUE(theFull.IsOpen());
    EXPECT_EQ(4u, theFull.Write("data", 4));
    EXPECT_FALSE(theFull.Flush());
    EXPECT_TRUE(theFull.Flush()) << "the failed bytes are dropped";

    qzAlloc_FailAt(1);
    qzFile theUnbuffered(mPath.c_str(), kReportMode);
    qzAlloc_FailAt(0);
    ASSERT_TRUE(theUnbuffered.IsOpen());
    EXPECT_EQ(4u, theUnbuffered.Write("data", 4));
    EXPECT_EQ("data", Contents());
    qzAlloc_FailAt(1);
    qzFile theFullUnbuffered("/dev/full", qzFileOpenMode_Write);
    qzAlloc_FailAt(0);
    EXPECT_EQ(0u, theFullUnbuffered.Write("data", 4));
    qzAlloc_FailAt(1);
    qzFile theUnbufferedSpool;
    bool thefOpened = theUnbufferedSpool.OpenNameless((mDir + "/spool-").c_str());
    qzAlloc_FailAt(0);
    ASSERT_TRUE(thefOpened) << theUnbufferedSpool.ErrorText();
    EXPECT_EQ(4u, theUnbufferedSpool.Write("data", 4)) << "a nameless file writes through without a buffer too";
}

// A child that a test forks and that goes on as if it were the run: its
// copy of the report writes nothing, neither its own bytes nor those it
// inherited in the buffer, whether it writes, flushes, or ends with it.
TEST_F(qzFileTest, AForkedChildWritesNothingToItsParentsFile)
{
    qzFile* theFile = new qzFile(mPath.c_str(), kReportMode);
    theFile->Write("parent ", 7);
    pid_t theChild = fork();
    if (theChild == 0)
    {
        bool thefWrote = theFile->Write("child ", 6) != 0;
        bool thefFlushed = theFile->Flush();
        qzFile_FlushAll();
        delete theFile;
        _exit(thefWrote ? 1 : thefFlushed ? 0 : 2);
    }
    int theStatus = -1;
    ASSERT_EQ(theChild, waitpid(theChild, &theStatus, 0));
    EXPECT_TRUE(WIFEXITED(theStatus) && WEXITSTATUS(theStatus) == 0) << "child status " << theStatus;
    theFile->Write("again", 5);
    delete theFile;
    EXPECT_EQ("parent again", Contents());
}

// A file object is reopened on another path with its buffer; a failed write
// is kept, with the system's words, until the next open; Sync and Close say
// whether every byte went.
TEST_F(qzFileTest, ReopenSyncCloseAndTheFailureTheyKeep)
{
    const std::string theOther = mDir + "/other.html";
    qzFile theFile;
    EXPECT_FALSE(theFile.IsOpen());
    EXPECT_TRUE(theFile.Close()) << "closing a closed file is harmless";
    ASSERT_TRUE(theFile.Open(mPath.c_str(), kReportMode));
    theFile.Write("one", 3);
    EXPECT_EQ(3u, theFile.Size());
    ASSERT_TRUE(theFile.Open(theOther.c_str(), kReportMode)) << "the first file is closed on the way";
    EXPECT_EQ("one", Contents());
    theFile.Write("two", 3);
    EXPECT_TRUE(theFile.Sync());
    EXPECT_EQ("two", Contents(theOther)) << "synced bytes are in the file";
    EXPECT_TRUE(theFile.Close());
    EXPECT_FALSE(theFile.IsOpen());

    ASSERT_TRUE(theFile.Open("/dev/full", qzFileOpenMode_Write));
    EXPECT_FALSE(theFile.HasFailed());
    theFile.Write("data", 4);
    EXPECT_FALSE(theFile.Sync());
    EXPECT_TRUE(theFile.HasFailed());
    EXPECT_STREQ("No space left on device", theFile.ErrorText());
    theFile.Write("more", 4);
    EXPECT_TRUE(theFile.Flush() || theFile.HasFailed());
    EXPECT_FALSE(theFile.Close()) << "the close of a file that lost bytes says so";
    ASSERT_TRUE(theFile.Open(mPath.c_str(), kReportMode));
    EXPECT_FALSE(theFile.HasFailed()) << "an open starts afresh";
    EXPECT_STREQ("", theFile.ErrorText());
    EXPECT_FALSE(theFile.Open((mDir + "/no/such").c_str(), kReportMode));
    EXPECT_STREQ("No such file or directory", theFile.ErrorText());
    unlink(theOther.c_str());
}

// Returns the names in aDir.
std::string Listing(const std::string& aDir)
{
    std::string theNames;
    DIR* theDir = opendir(aDir.c_str());
    for (struct dirent* theEntry; theDir != NULL && (theEntry = readdir(theDir)) != NULL;)
        if (theEntry->d_name[0] != '.')
            theNames += std::string(theEntry->d_name) + " ";
    if (theDir != NULL)
        closedir(theDir);
    return theNames;
}

// A nameless file leaves no name behind; copies out of it take the bytes on
// its disk and those still in its buffer, in any part, to a plain file or to
// another nameless one.
TEST_F(qzFileTest, ANamelessFileAndCopiesOutOfIt)
{
    qzFile theSpool;
    ASSERT_TRUE(theSpool.OpenNameless((mDir + "/spool-").c_str())) << theSpool.ErrorText();
    EXPECT_EQ("", Listing(mDir)) << "removed as soon as it was made";
    const std::string theBig(2 * kqzFileBufferSize + 10, 'b');
    theSpool.Write("<head>", 6);
    theSpool.Write(theBig.data(), theBig.size()); // straight to disk
    theSpool.Write("<tail>", 6);                  // waits in the buffer
    const std::string theAll = "<head>" + theBig + "<tail>";
    ASSERT_EQ(theAll.size(), theSpool.Size());
    struct Part { const char* mName; uint64 mOffset; uint64 mLength; };
    const Part kParts[] = {
        {"all", 0, theAll.size()},
        {"on disk only", 1, 5},
        {"buffer only", theAll.size() - 5, 5},
        {"across disk and buffer", 6 + theBig.size() - 2, 5},
        {"nothing", 3, 0},
    };
    for (const Part& thePart : kParts)
    {
        qzFile theCopy(mPath.c_str(), kReportMode);
        EXPECT_TRUE(theCopy.CopyFrom(&theSpool, thePart.mOffset, thePart.mLength)) << thePart.mName;
        theCopy.Close();
        EXPECT_TRUE(Contents() == theAll.substr(thePart.mOffset, thePart.mLength)) << thePart.mName;
    }
    qzFile theSecond;
    ASSERT_TRUE(theSecond.OpenNameless((mDir + "/second-").c_str()));
    EXPECT_TRUE(theSecond.CopyFrom(&theSpool, 2, theAll.size() - 4));
    qzFile theCopy(mPath.c_str(), kReportMode);
    EXPECT_TRUE(theCopy.CopyFrom(&theSecond, 0, theSecond.Size()));
    theCopy.Close();
    EXPECT_TRUE(Contents() == theAll.substr(2, theAll.size() - 4)) << "a nameless file written by a copy";

    qzFile theTarget(mPath.c_str(), kReportMode);
    EXPECT_FALSE(theTarget.CopyFrom(&theSpool, 1, theAll.size())) << "beyond the end";
    EXPECT_FALSE(theTarget.CopyFrom(&theTarget, 0, 0)) << "only out of a nameless file";
    qzFile theFull("/dev/full", qzFileOpenMode_Write);
    EXPECT_FALSE(theFull.CopyFrom(&theSpool, 0, theAll.size()));
    EXPECT_STREQ("No space left on device", theFull.ErrorText());
    qzFile theNoFolder;
    EXPECT_FALSE(theNoFolder.OpenNameless((mDir + "/no/such/spool-").c_str()));
    EXPECT_STREQ("No such file or directory", theNoFolder.ErrorText());
}

// What a path names, one row each; a file standard output goes to is told
// apart, in a child whose standard output is that file.
TEST_F(qzFileTest, DescribeRenameRemoveAndRealPath)
{
    { qzFile theFile(mPath.c_str(), kReportMode); }
    ASSERT_EQ(0, mkdir((mDir + "/folder").c_str(), 0755));
    ASSERT_EQ(0, symlink("report.html", (mDir + "/link").c_str()));
    ASSERT_EQ(0, symlink("missing", (mDir + "/dangling").c_str()));
    struct Row { const char* mName; std::string mPath; bool mfExists, mfRegular, mfLink; };
    const Row kRows[] = {
        {"nothing", mDir + "/missing", false, false, false},
        {"a regular file", mPath, true, true, false},
        {"a folder", mDir + "/folder", true, false, false},
        {"a link to a regular file", mDir + "/link", true, true, true},
        {"a link to nothing", mDir + "/dangling", false, false, true},
        {"a device", "/dev/null", true, false, false},
        {"below a file", mPath + "/x", false, false, false},
    };
    for (const Row& theRow : kRows)
    {
        qzFileInfo theInfo;
        ASSERT_TRUE(qzFile_Describe(theRow.mPath.c_str(), &theInfo)) << theRow.mName;
        EXPECT_EQ(theRow.mfExists, theInfo.mfExists) << theRow.mName;
        EXPECT_EQ(theRow.mfRegular, theInfo.mfRegular) << theRow.mName;
        EXPECT_EQ(theRow.mfLink, theInfo.mfSymbolicLink) << theRow.mName;
        EXPECT_FALSE(theInfo.mfStandardStream) << theRow.mName;
    }
    EXPECT_FALSE(qzFile_Describe(NULL, NULL));
    EXPECT_EXIT(
        {
            int theFile = open(mPath.c_str(), O_WRONLY);
            dup2(theFile, STDOUT_FILENO);
            qzFileInfo theInfo;
            exit(qzFile_Describe((mDir + "/link").c_str(), &theInfo) && theInfo.mfStandardStream ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");

    char* theReal = qzFile_RealPath((mDir + "/link").c_str());
    char* theDirReal = qzFile_RealPath(mDir.c_str());
    ASSERT_NE(nullptr, theReal);
    EXPECT_EQ(std::string(theDirReal) + "/report.html", theReal);
    free(theReal);
    free(theDirReal);
    EXPECT_EQ(nullptr, qzFile_RealPath((mDir + "/dangling").c_str()));

    const std::string theNew = mDir + "/new.html";
    { qzFile theFile(theNew.c_str(), kReportMode); theFile.Write("new", 3); }
    EXPECT_EQ(0, qzFile_Rename(theNew.c_str(), mPath.c_str()));
    EXPECT_EQ("new", Contents()) << "the rename replaced the file";
    EXPECT_EQ(-ENOENT, qzFile_Rename(theNew.c_str(), mPath.c_str()));
    EXPECT_STREQ("No such file or directory", qzFile_ErrorText(-ENOENT));
    EXPECT_EQ(0, qzFile_Remove(theNew.c_str())) << "nothing to remove";
    EXPECT_EQ(-EISDIR, qzFile_Remove((mDir + "/folder").c_str()));
    EXPECT_EQ(0, qzFile_Remove((mDir + "/link").c_str()));
    EXPECT_EQ(0, qzFile_Remove((mDir + "/dangling").c_str()));
    rmdir((mDir + "/folder").c_str());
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
