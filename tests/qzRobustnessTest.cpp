// qzRobustnessTest.cpp - runs the robustness program as a subprocess: once
// for every allocation it makes with that allocation failing, and against a
// working directory where the report cannot be written as asked.
// Each run must end through main, with no crash and no sanitizer report.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kReportName[] = "UnitTestResults.html";
// Standard input of every run: an unattended run must leave it unread.
const char kMenuInput[] = "1\n2\n0\n";
// Failures of one unattended run: Outer/Inner/Innermost 3, Alpha 1, Sub 1.
const int kUnattendedErrors = 5;
// Exit value a sanitizer uses here, out of the range of error counts.
const int kSanitizerExit = 99;

std::string ReadFile(const std::string& aPath)
{
    std::ifstream theStream(aPath.c_str(), std::ios::binary);
    std::stringstream theText;
    theText << theStream.rdbuf();
    return theText.str();
}

void WriteFile(const std::string& aPath, const std::string& aText)
{
    std::ofstream theStream(aPath.c_str(), std::ios::binary | std::ios::trunc);
    theStream << aText;
}

// A private working directory, removed with everything in it.
struct TempDir
{
    std::string mPath;
    TempDir()
    {
        char theTemplate[] = "/tmp/qzRobustXXXXXX";
        mPath = mkdtemp(theTemplate) != NULL ? theTemplate : "";
    }
    ~TempDir()
    {
        chmod(mPath.c_str(), 0700);
        std::string theCommand = "rm -rf '" + mPath + "'";
        if (system(theCommand.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", mPath.c_str());
    }
};

struct RunResult
{
    int mStatus = -1; // raw wait status
    std::string mOut;
    std::string mErr;
    bool Exited() const { return WIFEXITED(mStatus); }
    int ExitValue() const { return WIFEXITED(mStatus) ? WEXITSTATUS(mStatus) : -1; }
    // Returns why this run did not end normally, or "" when it did.
    std::string Fault() const
    {
        if (WIFSIGNALED(mStatus))
            return "killed by signal " + std::to_string(WTERMSIG(mStatus));
        if (!WIFEXITED(mStatus))
            return "did not exit";
        if (ExitValue() == kSanitizerExit || mErr.find("Sanitizer") != std::string::npos ||
            mErr.find("runtime error") != std::string::npos)
            return "sanitizer report:\n" + mErr;
        if (mErr.find("qzRobustProgram: ") == std::string::npos)
            return "did not return from main:\n" + mErr;
        return "";
    }
    // Returns the allocation count the program reports at its end.
    unsigned long Allocations() const
    {
        size_t thePos = mErr.rfind("qzRobustProgram: ");
        return thePos == std::string::npos ? 0 : strtoul(mErr.c_str() + thePos + 17, NULL, 10);
    }
};

// A copy of the program, its library and its command script in a folder
// every user can enter, for runs as another user: the build and source
// trees may sit where they cannot.
struct SharedProgramCopy
{
    TempDir mDir;
    std::string mProgram;
    std::string mScript;
    std::string mEmulator; // the copy of the emulator's script, or "" for none
    SharedProgramCopy()
    {
        chmod(mDir.mPath.c_str(), 0755);
        mProgram = mDir.mPath + "/qzRobustProgram";
        mScript = mDir.mPath + "/commands.txt";
        std::string theCommand = "cp '" QZ_ROBUST_BINARY "' '" + mProgram + "' && cp '" QZ_ROBUST_LIBRARY "' '" +
                                 mDir.mPath + "/" QZ_ROBUST_LIBRARY_NAME "' && cp '" QZ_ROBUST_SCRIPT "' '" +
                                 mScript + "'";
        if (QZ_ROBUST_EMULATOR_SCRIPT[0] != '\0')
        {
            mEmulator = mDir.mPath + "/emulator.sh";
            theCommand += " && cp '" QZ_ROBUST_EMULATOR_SCRIPT "' '" + mEmulator + "'";
        }
        theCommand += " && chmod 0755 '" + mDir.mPath + "'/*";
        if (system(theCommand.c_str()) != 0)
            ADD_FAILURE() << "could not copy the program: " << theCommand;
    }
};

const SharedProgramCopy& SharedCopy()
{
    static SharedProgramCopy sCopy;
    return sCopy;
}

// Returns the argument vector's start that runs the program: the build's
// own path, or for another user the shared copy, under the emulator if any.
std::vector<std::string> ProgramCommand(uid_t aUser)
{
    if (aUser == 0)
        return {QZ_ROBUST_PROGRAM};
    const SharedProgramCopy& theCopy = SharedCopy();
    std::vector<std::string> theCommand;
    std::istringstream theEmulator(QZ_ROBUST_EMULATOR);
    for (std::string theWord; theEmulator >> theWord;)
        theCommand.push_back(theCommand.empty() && !theCopy.mEmulator.empty() ? theCopy.mEmulator : theWord);
    theCommand.push_back(theCopy.mProgram);
    theCommand.push_back("--script=" + theCopy.mScript);
    return theCommand;
}

// Runs the program in aDir with the arguments and standard input given;
// as another user when aUser is not 0. Killed after a minute.
RunResult RunProgram(const std::string& aDir, const std::vector<std::string>& anArgs, const std::string& anInput,
               uid_t aUser = 0)
{
    RunResult theRun;
    std::string theIn = aDir + "/../" + aDir.substr(aDir.rfind('/') + 1) + ".in";
    std::string theOut = theIn + ".out", theErr = theIn + ".err";
    WriteFile(theIn, anInput);
    std::vector<std::string> theCommand = ProgramCommand(aUser);
    theCommand.insert(theCommand.end(), anArgs.begin(), anArgs.end());
    pid_t thePid = fork();
    if (thePid == 0)
    {
        int theInFd = open(theIn.c_str(), O_RDONLY);
        int theOutFd = open(theOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int theErrFd = open(theErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (theInFd < 0 || theOutFd < 0 || theErrFd < 0 || dup2(theInFd, 0) < 0 || dup2(theOutFd, 1) < 0 ||
            dup2(theErrFd, 2) < 0 || chdir(aDir.c_str()) != 0)
            _exit(120);
        if (aUser != 0 && (setgid(aUser) != 0 || setuid(aUser) != 0))
            _exit(121);
        setenv("QZ_TELNET_PORT", "0", 1);
        std::string theAsan = std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") +
                              ":exitcode=" + std::to_string(kSanitizerExit);
        std::string theUbsan = std::string(getenv("UBSAN_OPTIONS") ? getenv("UBSAN_OPTIONS") : "") +
                               ":exitcode=" + std::to_string(kSanitizerExit);
        setenv("ASAN_OPTIONS", theAsan.c_str(), 1);
        setenv("UBSAN_OPTIONS", theUbsan.c_str(), 1);
        if (aUser != 0)
            setenv("LD_LIBRARY_PATH", SharedCopy().mDir.mPath.c_str(), 1);
        std::vector<char*> theArgv;
        for (size_t i = 0; i < theCommand.size(); ++i)
            theArgv.push_back(const_cast<char*>(theCommand[i].c_str()));
        theArgv.push_back(NULL);
        alarm(60);
        execvp(theArgv[0], theArgv.data());
        _exit(122);
    }
    while (waitpid(thePid, &theRun.mStatus, 0) < 0 && errno == EINTR)
        ;
    theRun.mOut = ReadFile(theOut);
    theRun.mErr = ReadFile(theErr);
    unlink(theIn.c_str());
    unlink(theOut.c_str());
    unlink(theErr.c_str());
    return theRun;
}

// The allocation-failure sweep over one set of options: a clean run counts
// the allocations, then the run is repeated with each of them failing.
void SweepAllocationFailures(const std::vector<std::string>& anArgs)
{
    TempDir theDir;
    RunResult theClean = RunProgram(theDir.mPath, anArgs, kMenuInput);
    ASSERT_EQ("", theClean.Fault());
    ASSERT_EQ(kUnattendedErrors, theClean.ExitValue()) << theClean.mOut;
    unsigned long theCount = theClean.Allocations();
    ASSERT_GT(theCount, 20u) << "the scenario should allocate: " << theClean.mErr;
    unsigned long theFaults = 0, theChanged = 0;
    for (unsigned long n = 1; n <= theCount + 1 && theFaults < 5; ++n)
    {
        std::vector<std::string> theArgs = anArgs;
        theArgs.push_back("--fail-at=" + std::to_string(n));
        RunResult theRun = RunProgram(theDir.mPath, theArgs, kMenuInput);
        std::string theFault = theRun.Fault();
        if (!theFault.empty())
        {
            ++theFaults;
            ADD_FAILURE() << "allocation " << n << " of " << theCount << " failing: " << theFault;
        }
        theChanged += theRun.mOut != theClean.mOut || theRun.ExitValue() != theClean.ExitValue();
        if (n == theCount + 1)
        {
            EXPECT_EQ(theClean.mOut, theRun.mOut) << "past the last allocation nothing fails";
        }
    }
    EXPECT_GT(theChanged, 0u) << "no failed allocation made any difference: the injection does not work";
    printf("swept %lu allocation failures, %lu of them visible in the output\n", theCount, theChanged);
}

TEST(AllocationFailure, EveryAllocationOfAnUnattendedConsoleRun)
{
    SweepAllocationFailures({"-auto"});
}

TEST(AllocationFailure, EveryAllocationOfAnUnattendedReportRun)
{
    SweepAllocationFailures({"-auto", "-html"});
}

// How the report path is spoiled before a run, and what must hold after it.
struct ReportFault
{
    const char* mName;
    // Prepares aDir; returns false when this machine cannot make the fault.
    bool (*mPrepare)(const std::string& aDir);
    // The path whose content must equal a clean run's report afterwards,
    // or null when no report can be written.
    const char* mReportAt;
    bool mfAsOtherUser; // run as an unprivileged user (root writes anywhere)
    // What standard error says of a report that lost bytes, which adds one
    // to the exit value; null when the report loses none or is never made.
    const char* mNotWritten;
};

bool PrepareReadOnly(const std::string& aDir) { return chmod(aDir.c_str(), 0555) == 0; }
bool PrepareFull(const std::string& aDir) { return symlink("/dev/full", (aDir + "/" + kReportName).c_str()) == 0; }
bool PrepareDirectory(const std::string& aDir) { return mkdir((aDir + "/" + kReportName).c_str(), 0755) == 0; }
bool PrepareOldReport(const std::string& aDir)
{
    WriteFile(aDir + "/" + kReportName, std::string(100000, 'x'));
    return true;
}
bool PrepareSymlink(const std::string& aDir)
{
    WriteFile(aDir + "/elsewhere.html", std::string(100000, 'y'));
    return symlink("elsewhere.html", (aDir + "/" + kReportName).c_str()) == 0;
}
bool PrepareDanglingSymlink(const std::string& aDir)
{
    return symlink("missing.html", (aDir + "/" + kReportName).c_str()) == 0;
}

const ReportFault kReportFaults[] = {
    {"read-only directory", PrepareReadOnly, NULL, true, NULL},
    {"full device", PrepareFull, NULL, false,
     "qzRobustProgram: cannot write the HTML report './UnitTestResults.html': No space left on device\n"},
    {"name taken by a directory", PrepareDirectory, NULL, false, NULL},
    {"old report replaced", PrepareOldReport, kReportName, false, NULL},
    // A symlink is written through, as any plain open does.
    {"symlink to an old report", PrepareSymlink, "elsewhere.html", false, NULL},
    {"dangling symlink", PrepareDanglingSymlink, "missing.html", false, NULL},
    {NULL, NULL, NULL, false, NULL}};

// Returns the uid of an unprivileged user, or 0 when none is known.
uid_t UnprivilegedUser()
{
    if (getuid() != 0)
        return 0; // not root: the directory's mode holds already
    struct passwd* theUser = getpwnam("nobody");
    return theUser != NULL ? theUser->pw_uid : 0;
}

// A report that cannot be created is warned of and the run goes on as a
// clean one; one that loses bytes is said on standard error and counts as
// one failure more.
TEST(ReportFaults, TheRunCompletesWithTheSameConsoleAndAnExitValueThatSaysSo)
{
    std::vector<std::string> theArgs = {"-auto", "-html"};
    TempDir theCleanDir;
    RunResult theClean = RunProgram(theCleanDir.mPath, theArgs, kMenuInput);
    ASSERT_EQ("", theClean.Fault());
    std::string theReport = ReadFile(theCleanDir.mPath + "/" + kReportName);
    ASSERT_NE(std::string::npos, theReport.find("</BODY></HTML>"));

    for (const ReportFault* theFault = kReportFaults; theFault->mName != NULL; ++theFault)
    {
        SCOPED_TRACE(theFault->mName);
        TempDir theDir;
        chmod(theDir.mPath.c_str(), 0755);
        ASSERT_TRUE(theFault->mPrepare(theDir.mPath));
        uid_t theUser = theFault->mfAsOtherUser ? UnprivilegedUser() : 0;
        if (theFault->mfAsOtherUser && getuid() == 0 && theUser == 0)
        {
            printf("skipped '%s': no unprivileged user\n", theFault->mName);
            continue;
        }
        RunResult theRun = RunProgram(theDir.mPath, theArgs, kMenuInput, theUser);
        EXPECT_EQ("", theRun.Fault());
        EXPECT_EQ(theClean.ExitValue() + (theFault->mNotWritten != NULL ? 1 : 0), theRun.ExitValue());
        EXPECT_EQ(theClean.mOut, theRun.mOut);
        if (theFault->mNotWritten != NULL)
        {
            EXPECT_NE(std::string::npos, theRun.mErr.find(theFault->mNotWritten)) << theRun.mErr;
        }
        if (theFault->mReportAt != NULL)
        {
            EXPECT_TRUE(ReadFile(theDir.mPath + "/" + theFault->mReportAt) == theReport)
                << theFault->mReportAt << " is not the clean run's report";
        }
    }
}

} // namespace
