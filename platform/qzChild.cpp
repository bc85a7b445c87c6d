// qzChild.cpp - fork, waitpid polled at a bounded interval, kill, and the
// ring over an anonymous shared mapping: two counters of bytes (the
// producer's head, the consumer's tail) with acquire and release order, and
// records of a 32-bit length and the bytes, padded to 4 so that a length
// never straddles the end. Linux: the child asks for SIGKILL at its
// parent's death (prctl); a running child is waited for with poll on its
// pidfd where the kernel has one.
#include <qz/qzChild.h>
#include <qz/qzFile.h>

#include <qz/qzProcess.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// How long a wait sleeps between two looks, in milliseconds.
static const uint32 kqzChildPollMilliseconds = 2;
// How long a producer facing a full ring sleeps between two looks.
static const uint32 kqzRingFullMicroseconds = 200;
// How many times a producer looks before it gives up waiting for another
// one's put (0.1 s): only a put interrupted on its own thread takes that long.
static const uint32 kqzRingPutTries = 500;

static void SleepMicroseconds(uint32 aMicroseconds)
{
    struct timespec theTime;
    theTime.tv_sec = static_cast<time_t>(aMicroseconds / 1000000);
    theTime.tv_nsec = static_cast<long>(aMicroseconds % 1000000) * 1000;
    nanosleep(&theTime, NULL);
}

int qzChild_Fork()
{
    pid_t theParent = getpid();
    pid_t theChild = fork();
    if (theChild != 0)
        return theChild < 0 ? -1 : static_cast<int>(theChild);
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // The parent died before the request was made.
    if (getppid() != theParent)
        qzProcess_EndNow(1);
    // The parent's reports are out of the child's reach.
    qzFile_ReleaseInherited();
    return 0;
}

// The child last seen running, watched through a descriptor that becomes
// readable when it ends (Linux 5.3 on; -1 without): a wait is then one poll.
static int sWatchedPid = 0;
static int sWatchFd = -1;

// Watches aPid from now on; 0: none.
static void Watch(int aPid)
{
    if (sWatchedPid == aPid)
        return;
    if (sWatchFd >= 0)
        close(sWatchFd);
    sWatchFd = -1;
#ifdef SYS_pidfd_open
    if (aPid > 0)
        sWatchFd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(aPid), 0));
#endif
    sWatchedPid = aPid;
}

static void Unwatch(int aPid)
{
    if (sWatchedPid == aPid)
        Watch(0);
}

int qzChild_Wait(int aPid, uint32 aMilliseconds, qzChildEnd* anEnd)
{
    uint32 theLeft = aMilliseconds;
    // A child seen running is ours until it is reaped: its pid stays.
    bool thefSeenRunning = aPid > 0 && aPid == sWatchedPid && sWatchFd >= 0;
    for (;;)
    {
        if (!thefSeenRunning)
        {
            int theStatus = 0;
            pid_t theDone = waitpid(static_cast<pid_t>(aPid), &theStatus, WNOHANG);
            if (theDone < 0 && errno == EINTR)
                continue;
            if (theDone < 0)
            {
                Unwatch(aPid);
                return -1;
            }
            if (theDone == static_cast<pid_t>(aPid) && (WIFEXITED(theStatus) || WIFSIGNALED(theStatus)))
            {
                Unwatch(aPid);
                if (anEnd != NULL)
                {
                    anEnd->mfSignaled = WIFSIGNALED(theStatus);
                    anEnd->mValue = anEnd->mfSignaled ? WTERMSIG(theStatus) : WEXITSTATUS(theStatus);
                }
                return 1;
            }
            Watch(aPid);
        }
        thefSeenRunning = false;
        if (theLeft == 0)
            return 0;
        if (sWatchedPid == aPid && sWatchFd >= 0)
        {
            struct pollfd theFd = {sWatchFd, POLLIN, 0};
            int theReady = poll(&theFd, 1, static_cast<int>(theLeft));
            if (theReady == 0)
                return 0;
            if (theReady > 0)
                theLeft = 0; // it ended: waitpid says how
            continue;
        }
        uint32 theStep = theLeft < kqzChildPollMilliseconds ? theLeft : kqzChildPollMilliseconds;
        SleepMicroseconds(theStep * 1000);
        theLeft -= theStep;
    }
}

bool qzChild_Signal(int aPid, int aSignal)
{
    return aPid > 0 && kill(static_cast<pid_t>(aPid), aSignal) == 0;
}

void qzChild_EndAs(const qzChildEnd& anEnd)
{
    if (anEnd.mfSignaled)
    {
        // The child wrote its own core file, if any.
        struct rlimit theNoCore;
        theNoCore.rlim_cur = 0;
        theNoCore.rlim_max = 0;
        setrlimit(RLIMIT_CORE, &theNoCore);
        signal(anEnd.mValue, SIG_DFL);
        sigset_t theSet;
        sigemptyset(&theSet);
        sigaddset(&theSet, anEnd.mValue);
        sigprocmask(SIG_UNBLOCK, &theSet, NULL);
        raise(anEnd.mValue);
        // A signal whose default is not to end the process.
        qzProcess_EndNow(128 + (anEnd.mValue & 127));
    }
    qzProcess_EndNow(anEnd.mValue & 0xFF);
}

bool qzChild_ParentIs(int aParent)
{
    return static_cast<int>(getppid()) == aParent;
}

// The signals passed on to the child: those whose default ends a process
// and that come from outside; the faults among them only when sent.
static const unsigned char kqzChildPassedSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPIPE, SIGXFSZ, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
    SIGSYS};
static volatile int sPassedTo = 0;
static volatile int sPassingProcess = 0;

static void PassOn(int aSignal, siginfo_t* anInfo, void*)
{
    bool thefSent = anInfo != NULL && anInfo->si_code <= 0 && anInfo->si_pid != sPassingProcess;
    if (!thefSent)
    {
        // A write of this process's own to a reader gone or past a size
        // limit fails instead; a fault of its own ends it as it would.
        if (aSignal == SIGPIPE || aSignal == SIGXFSZ)
            return;
        if (anInfo != NULL && anInfo->si_code > 0)
        {
            signal(aSignal, SIG_DFL);
            raise(aSignal);
            return;
        }
    }
    int theErrno = errno;
    if (sPassedTo > 0)
        kill(static_cast<pid_t>(sPassedTo), aSignal);
    errno = theErrno;
}

static void PassSignal(int aSignal)
{
    struct sigaction theAction;
    memset(&theAction, 0, sizeof theAction);
    theAction.sa_sigaction = PassOn;
    theAction.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&theAction.sa_mask);
    sigaction(aSignal, &theAction, NULL);
}

void qzChild_PassSignalsTo(int aPid)
{
    sPassedTo = aPid;
    sPassingProcess = static_cast<int>(getpid());
    for (unsigned char theSignal : kqzChildPassedSignals)
        PassSignal(theSignal);
    for (int theSignal = SIGRTMIN; theSignal <= SIGRTMAX; ++theSignal)
        PassSignal(theSignal);
}

struct qzRing
{
    uint32 mHead;      // bytes put, modulo 2^32: written by the producer only
    uint32 mTail;      // bytes taken, modulo 2^32: written by the consumer only
    uint32 mfAbandoned; // set by the consumer: nobody reads any more
    uint32 mNote;      // set by the consumer, read by the producer
    uint32 mfPutting;  // a producer is putting a record: threads of the child take turns
    uint32 mCapacity;  // bytes of mData, a power of two
    uint64 mMapped;    // bytes of the whole mapping
    unsigned char mData[1];
};

// Bytes a record of aLength takes in the ring: its length word and the
// bytes, padded to 4.
static uint32 RecordSpan(uint32 aLength)
{
    return 4 + ((aLength + 3) & ~3u);
}

qzRing* qzRing_Create(uint32 aCapacity)
{
    uint32 theCapacity = 4 * RecordSpan(kqzRing_MaxRecord);
    while (theCapacity < aCapacity && theCapacity < 0x40000000u)
        theCapacity *= 2;
    // Rounded up to a power of two.
    uint32 thePower = 1;
    while (thePower < theCapacity)
        thePower *= 2;
    size_t theMapped = offsetof(qzRing, mData) + thePower;
    void* theMemory = mmap(NULL, theMapped, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (theMemory == MAP_FAILED)
        return NULL;
    qzRing* theRing = static_cast<qzRing*>(theMemory);
    theRing->mCapacity = thePower;
    theRing->mMapped = theMapped;
    return theRing;
}

void qzRing_Delete(qzRing* aRing)
{
    if (aRing != NULL)
        munmap(aRing, static_cast<size_t>(aRing->mMapped));
}

// The ring's data at the word anOffset is in (rounded down to a multiple of
// 4): a length there never straddles the end.
static unsigned char* WordAt(const qzRing* aRing, uint32 anOffset)
{
    return const_cast<unsigned char*>(aRing->mData) + (anOffset & (aRing->mCapacity - 4));
}

// Copies aLength bytes between the ring's data at anOffset (wrapping) and
// aBytes: into the ring when afIn, else out of it.
static void Copy(const qzRing* aRing, uint32 anOffset, const void* aBytes, uint32 aLength, bool afIn)
{
    unsigned char* theData = const_cast<unsigned char*>(aRing->mData);
    unsigned char* theBytes = static_cast<unsigned char*>(const_cast<void*>(aBytes));
    uint32 theStart = anOffset & (aRing->mCapacity - 1);
    uint32 thePiece = aRing->mCapacity - theStart < aLength ? aRing->mCapacity - theStart : aLength;
    // The piece up to the end, then what wraps to the start.
    for (unsigned char* theAt = theData + theStart; aLength > 0; theAt = theData)
    {
        if (afIn)
            memcpy(theAt, theBytes, thePiece);
        else
            memcpy(theBytes, theAt, thePiece);
        theBytes += thePiece;
        aLength -= thePiece;
        thePiece = aLength;
    }
}

bool qzRing_Put(qzRing* aRing, const void* aData, uint32 aLength)
{
    if (aRing == NULL || aLength == 0 || aLength > kqzRing_MaxRecord)
        return false;
    // Another thread's record first; a signal handler that interrupted this
    // thread's own put gives up rather than wait for itself.
    for (uint32 theTries = 0; __atomic_exchange_n(&aRing->mfPutting, 1u, __ATOMIC_ACQUIRE) != 0; ++theTries)
    {
        if (theTries >= kqzRingPutTries)
            return false;
        SleepMicroseconds(kqzRingFullMicroseconds);
    }
    uint32 theSpan = RecordSpan(aLength);
    uint32 theHead = aRing->mHead;
    bool thefPut = true;
    for (;;)
    {
        uint32 theTail = __atomic_load_n(&aRing->mTail, __ATOMIC_ACQUIRE);
        if (aRing->mCapacity - (theHead - theTail) >= theSpan)
            break;
        if (__atomic_load_n(&aRing->mfAbandoned, __ATOMIC_ACQUIRE) != 0)
        {
            thefPut = false;
            break;
        }
        SleepMicroseconds(kqzRingFullMicroseconds);
    }
    if (thefPut)
    {
        memcpy(WordAt(aRing, theHead), &aLength, 4);
        Copy(aRing, theHead + 4, aData, aLength, true);
        __atomic_store_n(&aRing->mHead, theHead + theSpan, __ATOMIC_RELEASE);
    }
    __atomic_store_n(&aRing->mfPutting, 0u, __ATOMIC_RELEASE);
    return thefPut;
}

uint32 qzRing_Take(qzRing* aRing, void* aBuffer)
{
    if (aRing == NULL)
        return 0;
    uint32 theTail = aRing->mTail;
    uint32 theHead = __atomic_load_n(&aRing->mHead, __ATOMIC_ACQUIRE);
    if (theHead == theTail)
        return 0;
    uint32 theLength = 0;
    memcpy(&theLength, WordAt(aRing, theTail), 4);
    // A length no producer writes: the ring was scribbled on; it is dropped.
    if (theLength == 0 || theLength > kqzRing_MaxRecord || RecordSpan(theLength) > theHead - theTail)
    {
        __atomic_store_n(&aRing->mTail, theHead, __ATOMIC_RELEASE);
        return 0;
    }
    Copy(aRing, theTail + 4, aBuffer, theLength, false);
    __atomic_store_n(&aRing->mTail, theTail + RecordSpan(theLength), __ATOMIC_RELEASE);
    return theLength;
}

void qzRing_Abandon(qzRing* aRing)
{
    if (aRing != NULL)
        __atomic_store_n(&aRing->mfAbandoned, 1u, __ATOMIC_RELEASE);
}

void qzRing_SetNote(qzRing* aRing, uint32 aNote)
{
    if (aRing != NULL)
        __atomic_store_n(&aRing->mNote, aNote, __ATOMIC_RELEASE);
}

uint32 qzRing_Note(const qzRing* aRing)
{
    return aRing != NULL ? __atomic_load_n(&aRing->mNote, __ATOMIC_ACQUIRE) : 0;
}
