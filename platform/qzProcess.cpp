// qzProcess.cpp - the process id kept by a fork handler, and the standard
// descriptors opened on /dev/null by a constructor of the library, which
// runs before the program's own constructors and before main.
#include <qz/qzProcess.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

static const char kqzProcessNullDevice[] = "/dev/null";

static volatile int sProcessId = 0;

static void OnForkedChild()
{
    sProcessId = static_cast<int>(getpid());
}

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed: open
// takes the lowest free number, so the lowest closed one comes first.
static void OpenClosedStandardDescriptors()
{
    for (int theDescriptor = 0; theDescriptor <= 2; ++theDescriptor)
    {
        if (fcntl(theDescriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        int theOpened;
        do
            theOpened = open(kqzProcessNullDevice, theDescriptor == 0 ? O_RDONLY : O_WRONLY);
        while (theOpened < 0 && errno == EINTR);
        // Should a lower number have been free after all, it must not stay.
        if (theOpened >= 0 && theOpened != theDescriptor)
        {
            dup2(theOpened, theDescriptor);
            close(theOpened);
        }
    }
}

// Runs when the library is loaded, before the constructors of the program
// that links it.
__attribute__((constructor(101))) static void StartProcess()
{
    OpenClosedStandardDescriptors();
    sProcessId = static_cast<int>(getpid());
    pthread_atfork(NULL, NULL, OnForkedChild);
}

int qzProcess_Id()
{
    // Called before the constructor ran (from another library's constructor).
    if (sProcessId == 0)
        sProcessId = static_cast<int>(getpid());
    return sProcessId;
}

void qzProcess_EndNow(int anExitValue)
{
    _exit(anExitValue);
}
