// qzProcessTest.cpp - the process id of the platform layer, in the process
// and in a forked child. The standard descriptors opened at start are seen
// by running a test program with them closed (programs/signals).
#include <qz/qzProcess.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

TEST(qzProcess, TheIdIsThisProcessesAlsoInAForkedChild)
{
    EXPECT_EQ(static_cast<int>(getpid()), qzProcess_Id());
    pid_t theChild = fork();
    if (theChild == 0)
        _exit(qzProcess_Id() == static_cast<int>(getpid()) ? 0 : 1);
    int theStatus = -1;
    ASSERT_EQ(theChild, waitpid(theChild, &theStatus, 0));
    EXPECT_TRUE(WIFEXITED(theStatus) && WEXITSTATUS(theStatus) == 0) << "the child's id is its own";
    EXPECT_EQ(static_cast<int>(getpid()), qzProcess_Id());
}

} // namespace
