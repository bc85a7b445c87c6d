// qzLeakHeap.cpp - the table of live blocks, an open-addressing table that
// lives in mmap'd memory, never in the heap it watches, and the scan that
// finds a unit's unreachable blocks. One spin lock, never held across a
// call into the C library; a thread that finds it holds it already (a
// signal handler) passes its call through untracked.
#include <qz/qzLeakHeap.h>

#include "qzLeakTable.h"

#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <unwind.h>
#if defined(__GNUC__)
#include <cxxabi.h>
#endif

// Lines on standard error, byte for byte.
static const char kqzLeakAside[] = "qzenTest leaks: cannot track allocations: ";
static const char kqzLeakAsideEnd[] = "; leak checks stand aside\n";
static const char kqzLeakNoMemory[] =
    "qzenTest leaks: out of memory for the table of blocks; leak checks stop here\n";
static const char kqzLeakLockLost[] =
    "qzenTest leaks: the table of blocks stayed locked (its holder is stopped); leak checks stop here\n";
static const char kqzLeakValgrind[] = "the program runs under valgrind";
static const char kqzLeakSanitizer[] = "a sanitizer's allocator runs";
static const char kqzLeakReplaced[] = "malloc is replaced by another allocator";

enum qzLeakState
{
    kqzLeak_Tracking = 0,
    kqzLeak_Aside = 1,   // cannot track: never checks
    kqzLeak_NoMemory = 2, // the table could not grow: stopped
    kqzLeak_LockLost = 3  // the lock's holder did not let go: stopped, the table left alone
};

// How long a thread waits for the lock before tracking stops; below the
// crash watchdog's time, so that a crash report never waits it out.
static const long kqzLeakLockPatienceMilliseconds = 1000;

static const uint32 kqzLeakFirstCapacity = 4096; // slots, a power of two
static const int kqzLeakMaxRanges = 512;         // writable segments scanned at most

// A memory range to scan for pointers.
struct qzLeakRange
{
    uintptr_t mLow;
    uintptr_t mHigh;
};

// The dynamic loader's code: the blocks it makes (a thread's TLS, a loaded
// module's records) it reaches through memory no root covers, so they are
// never a unit's leak. Found with the roots.
static uintptr_t sLoaderBase = 0;
static qzLeakRange sLoaderCode = {0, 0};
static qzLeakBlock* sTable = NULL; // mmap'd, sCapacity slots, at most half full
static uint32 sCapacity = 0;
static uint32 sCount = 0;
static uint32 sSerial = 0;
static volatile uint32 sUnit = 0;
static volatile int sState = kqzLeak_Tracking; // a qzLeakState
static volatile int sLock = 0;
// Set while this thread holds the lock. Initial-exec: the component is
// loaded with the program, never by dlopen, and its TLS costs one load.
static __thread bool tfHolding __attribute__((tls_model("initial-exec"))) = false;

// ---------------------------------------------------------------- lock

static void WriteError(const char* aText);

// Waits for the lock: true once taken; false when it stayed taken for
// kqzLeakLockPatienceMilliseconds, and then tracking has stopped.
static bool __attribute__((noinline)) WaitForLock()
{
    struct timespec theStart = {0, 0};
    for (int theSpins = 0; __atomic_exchange_n(&sLock, 1, __ATOMIC_ACQUIRE) != 0; ++theSpins)
    {
        if (theSpins < 64)
            continue;
        sched_yield();
        struct timespec theNow;
        clock_gettime(CLOCK_MONOTONIC, &theNow);
        if (theStart.tv_sec == 0 && theStart.tv_nsec == 0)
            theStart = theNow;
        else if ((theNow.tv_sec - theStart.tv_sec) * 1000 + (theNow.tv_nsec - theStart.tv_nsec) / 1000000 >
                 kqzLeakLockPatienceMilliseconds)
        {
            if (__atomic_exchange_n(&sState, static_cast<int>(kqzLeak_LockLost), __ATOMIC_RELAXED) != kqzLeak_LockLost)
                WriteError(kqzLeakLockLost);
            return false;
        }
    }
    return true;
}

// Returns true once the lock is taken; false when this thread holds it
// already (a signal came while it did), and then nothing may wait, or when
// it stayed taken too long: its holder is stopped (the crash report holds
// the run's thread where it stands), so tracking stops rather than let the
// report wait on it.
static inline bool Lock()
{
    if (tfHolding || sState == kqzLeak_LockLost)
        return false;
    if (__atomic_exchange_n(&sLock, 1, __ATOMIC_ACQUIRE) != 0 && !WaitForLock())
        return false;
    tfHolding = true;
    return true;
}

static inline void Unlock()
{
    tfHolding = false;
    __atomic_store_n(&sLock, 0, __ATOMIC_RELEASE);
}

static bool sfForkLocked = false; // BeforeFork took the lock

static void BeforeFork()
{
    sfForkLocked = Lock();
}

static void AfterForkParent()
{
    if (sfForkLocked)
        Unlock();
}

// The child has one thread, the one that forked: the lock is free again.
static void AfterForkChild()
{
    tfHolding = false;
    __atomic_store_n(&sLock, 0, __ATOMIC_RELEASE);
}

// ---------------------------------------------------------------- table

static void* MapPages(size_t aBytes)
{
    void* theMemory = mmap(NULL, aBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return theMemory == MAP_FAILED ? NULL : theMemory;
}

static void WriteError(const char* aText)
{
    ssize_t theWritten = write(2, aText, strlen(aText));
    (void)theWritten;
}

static uint32 SlotOf(uintptr_t anAddress, uint32 aMask)
{
    uint32 theHash = static_cast<uint32>(anAddress >> 3) ^ static_cast<uint32>(static_cast<uint64>(anAddress) >> 32);
    theHash *= 2654435761u; // Knuth's multiplicative hash
    return (theHash ^ (theHash >> 15)) & aMask;
}

static void PutInto(qzLeakBlock* aTable, uint32 aMask, const qzLeakBlock& aBlock)
{
    uint32 i = SlotOf(aBlock.mAddress, aMask);
    while (aTable[i].mAddress != 0)
        i = (i + 1) & aMask;
    aTable[i] = aBlock;
}

// Tracking stops for good: the table stays, frees still leave it.
static void StopForMemory()
{
    if (sState == kqzLeak_Tracking)
    {
        sState = kqzLeak_NoMemory;
        WriteError(kqzLeakNoMemory);
    }
}

// Returns true when the table has room for one more block (locked).
static bool MakeRoom()
{
    if (sTable != NULL && (sCount + 1) * 2 <= sCapacity)
        return true;
    uint32 theCapacity = sTable == NULL ? kqzLeakFirstCapacity : sCapacity * 2;
    qzLeakBlock* theTable = theCapacity > sCapacity
        ? static_cast<qzLeakBlock*>(MapPages(theCapacity * sizeof(qzLeakBlock))) : NULL;
    if (theTable == NULL)
    {
        StopForMemory();
        return false;
    }
    for (uint32 i = 0; i < sCapacity; ++i)
        if (sTable[i].mAddress != 0)
            PutInto(theTable, theCapacity - 1, sTable[i]);
    if (sTable != NULL)
        munmap(sTable, sCapacity * sizeof(qzLeakBlock));
    sTable = theTable;
    sCapacity = theCapacity;
    return true;
}

// Removes the block at anAddress (locked); true, with it in *aBlock, when
// it was there. Later slots of its run move back, so no slot is marked dead.
static bool TakeOut(uintptr_t anAddress, qzLeakBlock* aBlock)
{
    if (sTable == NULL)
        return false;
    uint32 theMask = sCapacity - 1;
    uint32 i = SlotOf(anAddress, theMask);
    while (sTable[i].mAddress != anAddress)
    {
        if (sTable[i].mAddress == 0)
            return false;
        i = (i + 1) & theMask;
    }
    *aBlock = sTable[i];
    for (uint32 j = (i + 1) & theMask; sTable[j].mAddress != 0; j = (j + 1) & theMask)
    {
        uint32 theHome = SlotOf(sTable[j].mAddress, theMask);
        // j's block may fill the hole at i unless its home lies in (i, j].
        bool thefStays = i <= j ? (i < theHome && theHome <= j) : (i < theHome || theHome <= j);
        if (!thefStays)
        {
            sTable[i] = sTable[j];
            i = j;
        }
    }
    sTable[i].mAddress = 0;
    --sCount;
    return true;
}

void qzLeakTable_Note(void* aBlock, size_t aSize, uintptr_t aCaller)
{
    if (aBlock == NULL || sState != kqzLeak_Tracking || !Lock())
        return;
    if (MakeRoom())
    {
        qzLeakBlock theBlock = {reinterpret_cast<uintptr_t>(aBlock), aSize, aCaller, sUnit, ++sSerial};
        PutInto(sTable, sCapacity - 1, theBlock);
        ++sCount;
    }
    Unlock();
}

bool qzLeakTable_Forget(void* aBlock, qzLeakBlock* aRecord)
{
    if (aBlock == NULL || sTable == NULL || !Lock())
        return false;
    bool thefFound = TakeOut(reinterpret_cast<uintptr_t>(aBlock), aRecord);
    Unlock();
    return thefFound;
}

void qzLeakTable_Put(const qzLeakBlock& aBlock)
{
    if (!Lock())
        return;
    if (MakeRoom())
    {
        PutInto(sTable, sCapacity - 1, aBlock);
        ++sCount;
    }
    Unlock();
}

// ---------------------------------------------------------------- start

// Returns true when aPreload (LD_PRELOAD, may be null) loads a valgrind
// tool's own allocator: any of its preloaded parts but the core, which
// tools that keep the C library's malloc (callgrind) load alone.
static bool RunsUnderValgrindAllocator(const char* aPreload)
{
    static const char kqzTool[] = "vgpreload_";
    static const char kqzCore[] = "vgpreload_core";
    for (const char* theFound = aPreload != NULL ? strstr(aPreload, kqzTool) : NULL; theFound != NULL;
         theFound = strstr(theFound + 1, kqzTool))
        if (strncmp(theFound, kqzCore, sizeof kqzCore - 1) != 0)
            return true;
    return false;
}

const char* qzLeakHeap_Start()
{
    const char* theReason = NULL;
    const char* thePreload = getenv("LD_PRELOAD");
    void* theMalloc = dlsym(RTLD_DEFAULT, "malloc");
    if (RunsUnderValgrindAllocator(thePreload))
        theReason = kqzLeakValgrind;
    else if (dlsym(RTLD_DEFAULT, "__asan_init") != NULL || dlsym(RTLD_DEFAULT, "__tsan_init") != NULL ||
             dlsym(RTLD_DEFAULT, "__lsan_init") != NULL || dlsym(RTLD_DEFAULT, "__hwasan_init") != NULL)
        theReason = kqzLeakSanitizer;
    else
    {
        // The malloc every module calls must be this one, not the program's.
        Dl_info theOwn, theFound;
        if (dladdr(&sTable, &theOwn) == 0 || theMalloc == NULL || dladdr(theMalloc, &theFound) == 0 ||
            theOwn.dli_fbase != theFound.dli_fbase)
            theReason = kqzLeakReplaced;
    }
    if (theReason != NULL)
    {
        sState = kqzLeak_Aside;
        WriteError(kqzLeakAside);
        WriteError(theReason);
        WriteError(kqzLeakAsideEnd);
        return theReason;
    }
    pthread_atfork(BeforeFork, AfterForkParent, AfterForkChild);
    Dl_info theInfo;
    void* theLoaderData = dlsym(RTLD_DEFAULT, "_r_debug");
    if (theLoaderData != NULL && dladdr(theLoaderData, &theInfo) != 0)
        sLoaderBase = reinterpret_cast<uintptr_t>(theInfo.dli_fbase);
    return NULL;
}

void qzLeakHeap_SetUnit(uint32 aSequence)
{
    sUnit = aSequence;
}

void qzLeakHeap_Usage(uint32* aBlocks, size_t* aTableBytes)
{
    if (!Lock())
        return;
    *aBlocks = sCount;
    *aTableBytes = sCapacity * sizeof(qzLeakBlock);
    Unlock();
}

// ---------------------------------------------------------------- finding the lost

// The writable segments of the loaded modules but this one.
struct qzLeakRanges
{
    qzLeakRange mRanges[kqzLeakMaxRanges];
    int mCount;
};

static qzLeakRanges sRoots; // filled before the lock is taken (the loader's lock comes first)

static int AddModule(struct dl_phdr_info* anInfo, size_t, void* aRanges)
{
    qzLeakRanges* theRanges = static_cast<qzLeakRanges*>(aRanges);
    uintptr_t theOwn = reinterpret_cast<uintptr_t>(&sTable);
    for (int i = 0; i < anInfo->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& theHeader = anInfo->dlpi_phdr[i];
        if (theHeader.p_type != PT_LOAD)
            continue;
        uintptr_t theLow = anInfo->dlpi_addr + theHeader.p_vaddr;
        uintptr_t theHigh = theLow + theHeader.p_memsz;
        if ((theHeader.p_flags & PF_X) != 0 && anInfo->dlpi_addr == sLoaderBase && sLoaderBase != 0)
            sLoaderCode = {theLow, theHigh};
        if ((theHeader.p_flags & PF_W) == 0)
            continue;
        if (theLow <= theOwn && theOwn < theHigh)
            continue; // this component's own state points at no block
        if (theRanges->mCount < kqzLeakMaxRanges)
            theRanges->mRanges[theRanges->mCount++] = {theLow, theHigh};
    }
    return 0;
}

// The candidates of one check: the unit's blocks, sorted by address.
struct qzLeakCandidates
{
    qzLeakBlock* mBlocks;  // mCount, sorted; mSerial's top bit: reached
    uint32* mPending;      // reached, not yet scanned
    uint32 mCount;
    uint32 mPendingCount;
    uintptr_t mLow;        // lowest address of a candidate
    uintptr_t mHigh;       // past the end of the highest
};

static const uint32 kqzLeakReached = 0x80000000u;

static void SortByAddress(qzLeakBlock* aBlocks, uint32 aCount)
{
    // Shell sort: no allocation, no recursion.
    for (uint32 theGap = aCount / 2; theGap > 0; theGap /= 2)
        for (uint32 i = theGap; i < aCount; ++i)
        {
            qzLeakBlock theBlock = aBlocks[i];
            uint32 j = i;
            for (; j >= theGap && aBlocks[j - theGap].mAddress > theBlock.mAddress; j -= theGap)
                aBlocks[j] = aBlocks[j - theGap];
            aBlocks[j] = theBlock;
        }
}

// The word aValue may point into a candidate: marks it reached.
static inline void Reach(qzLeakCandidates* aSet, uintptr_t aValue)
{
    if (aValue < aSet->mLow || aValue >= aSet->mHigh)
        return;
    uint32 theLow = 0, theHigh = aSet->mCount;
    while (theLow < theHigh)
    {
        uint32 theMiddle = theLow + (theHigh - theLow) / 2;
        if (aSet->mBlocks[theMiddle].mAddress <= aValue)
            theLow = theMiddle + 1;
        else
            theHigh = theMiddle;
    }
    if (theLow == 0)
        return;
    qzLeakBlock& theBlock = aSet->mBlocks[theLow - 1];
    // Inside it, or at its end when it is empty (new[] of nothing).
    if (aValue - theBlock.mAddress >= (theBlock.mSize != 0 ? theBlock.mSize : 1) || (theBlock.mSerial & kqzLeakReached) != 0)
        return;
    // The C library's allocator keeps the address of the chunk that follows
    // a block (its free lists, the top of its heap), whose header lies in the
    // block's last word: no pointer to the block.
    if (aValue == theBlock.mAddress + malloc_usable_size(reinterpret_cast<void*>(theBlock.mAddress)) - sizeof(size_t))
        return;
    theBlock.mSerial |= kqzLeakReached;
    aSet->mPending[aSet->mPendingCount++] = theLow - 1;
}

static void ScanRange(qzLeakCandidates* aSet, uintptr_t aLow, uintptr_t aHigh)
{
    aLow = (aLow + sizeof(uintptr_t) - 1) & ~static_cast<uintptr_t>(sizeof(uintptr_t) - 1);
    for (uintptr_t theWord = aLow; theWord + sizeof(uintptr_t) <= aHigh; theWord += sizeof(uintptr_t))
        Reach(aSet, *reinterpret_cast<const uintptr_t*>(theWord));
}

static void ScanPending(qzLeakCandidates* aSet)
{
    while (aSet->mPendingCount > 0)
    {
        const qzLeakBlock& theBlock = aSet->mBlocks[aSet->mPending[--aSet->mPendingCount]];
        ScanRange(aSet, theBlock.mAddress, theBlock.mAddress + theBlock.mSize);
    }
}

bool qzLeakHeap_FindLost(uint32 aSequence, uintptr_t aStackLow, uintptr_t aStackHigh, qzLeakFound* aFound)
{
    aFound->mBlocks = 0;
    aFound->mBytes = 0;
    aFound->mFirstCaller = 0;
    if (sState != kqzLeak_Tracking || aSequence == 0)
        return false;
    sRoots.mCount = 0;
    dl_iterate_phdr(AddModule, &sRoots);
    if (!Lock())
        return false;
    bool thefDone = false;
    uint32 theCount = 0;
    for (uint32 i = 0; i < sCapacity; ++i)
        if (sTable[i].mAddress != 0 && sTable[i].mUnit == aSequence)
            ++theCount;
    qzLeakCandidates theSet = {NULL, NULL, theCount, 0, 0, 0};
    size_t theBytes = theCount * (sizeof(qzLeakBlock) + sizeof(uint32));
    void* theMemory = theCount > 0 ? MapPages(theBytes) : NULL;
    if (theCount == 0)
        thefDone = true;
    else if (theMemory == NULL)
        StopForMemory();
    else
    {
        theSet.mBlocks = static_cast<qzLeakBlock*>(theMemory);
        theSet.mPending = reinterpret_cast<uint32*>(theSet.mBlocks + theCount);
        uint32 n = 0;
        for (uint32 i = 0; i < sCapacity; ++i)
            if (sTable[i].mAddress != 0 && sTable[i].mUnit == aSequence)
                theSet.mBlocks[n++] = sTable[i];
        SortByAddress(theSet.mBlocks, theCount);
        theSet.mLow = theSet.mBlocks[0].mAddress;
        const qzLeakBlock& theLast = theSet.mBlocks[theCount - 1];
        theSet.mHigh = theLast.mAddress + (theLast.mSize != 0 ? theLast.mSize : 1);
        // The roots: static storage, the run's stack, every other live block.
        for (int i = 0; i < sRoots.mCount; ++i)
            ScanRange(&theSet, sRoots.mRanges[i].mLow, sRoots.mRanges[i].mHigh);
        if (aStackLow < aStackHigh)
            ScanRange(&theSet, aStackLow, aStackHigh);
        for (uint32 i = 0; i < sCapacity; ++i)
            if (sTable[i].mAddress != 0 && sTable[i].mUnit != aSequence)
                ScanRange(&theSet, sTable[i].mAddress, sTable[i].mAddress + sTable[i].mSize);
        for (uint32 i = 0; i < theCount; ++i)
        {
            qzLeakBlock& theBlock = theSet.mBlocks[i];
            if (theBlock.mCaller >= sLoaderCode.mLow && theBlock.mCaller < sLoaderCode.mHigh &&
                (theBlock.mSerial & kqzLeakReached) == 0)
            {
                theBlock.mSerial |= kqzLeakReached;
                theSet.mPending[theSet.mPendingCount++] = i;
            }
        }
        ScanPending(&theSet);
        uint32 theFirst = 0xFFFFFFFFu;
        for (uint32 i = 0; i < theCount; ++i)
        {
            const qzLeakBlock& theBlock = theSet.mBlocks[i];
            if ((theBlock.mSerial & kqzLeakReached) != 0)
                continue;
            ++aFound->mBlocks;
            aFound->mBytes += theBlock.mSize;
            if (theBlock.mSerial < theFirst)
            {
                theFirst = theBlock.mSerial;
                aFound->mFirstCaller = theBlock.mCaller;
            }
        }
        munmap(theMemory, theBytes);
        thefDone = true;
    }
    Unlock();
    return thefDone;
}

// ---------------------------------------------------------------- frames and sites

struct qzLeakFrameSearch
{
    uintptr_t mAddress;
    uintptr_t mTop;
};

static _Unwind_Reason_Code VisitFrame(struct _Unwind_Context* aContext, void* aSearch)
{
    qzLeakFrameSearch* theSearch = static_cast<qzLeakFrameSearch*>(aSearch);
#if defined(__arm__)
    // The ARM unwinder shows each frame's own stack pointer: the first one
    // above the address is that of the frame's caller.
    uintptr_t theValue = _Unwind_GetGR(aContext, 13);
#else
    uintptr_t theValue = _Unwind_GetCFA(aContext);
#endif
    if (theValue > theSearch->mAddress)
    {
        theSearch->mTop = theValue;
        return _URC_END_OF_STACK;
    }
    return _URC_NO_REASON;
}

uintptr_t qzLeakHeap_FrameTop(uintptr_t anAddress)
{
    qzLeakFrameSearch theSearch = {anAddress, 0};
    _Unwind_Backtrace(VisitFrame, &theSearch);
    return theSearch.mTop;
}

// Appends aText to aBuffer behind *aLength, as far as it fits.
static void Append(char* aBuffer, size_t aSize, size_t* aLength, const char* aText)
{
    while (*aText != '\0' && *aLength + 1 < aSize)
        aBuffer[(*aLength)++] = *aText++;
    aBuffer[*aLength] = '\0';
}

// Appends aValue in hexadecimal, behind "0x".
static void AppendHex(char* aBuffer, size_t aSize, size_t* aLength, uintptr_t aValue)
{
    static const char kqzDigits[] = "0123456789abcdef";
    char theNumber[2 * sizeof(uintptr_t) + 3];
    char* theDigit = theNumber + sizeof theNumber;
    *--theDigit = '\0';
    do
        *--theDigit = kqzDigits[aValue & 15];
    while ((aValue >>= 4) != 0);
    *--theDigit = 'x';
    *--theDigit = '0';
    Append(aBuffer, aSize, aLength, theDigit);
}

void qzLeakHeap_DescribeSite(uintptr_t aCaller, char* aBuffer, size_t aSize)
{
    if (aSize == 0)
        return;
    size_t theLength = 0;
    aBuffer[0] = '\0';
    Dl_info theInfo;
    memset(&theInfo, 0, sizeof theInfo);
    // The call itself lies before its return address.
    if (aCaller == 0 || dladdr(reinterpret_cast<void*>(aCaller - 1), &theInfo) == 0 || theInfo.dli_fname == NULL)
    {
        AppendHex(aBuffer, aSize, &theLength, aCaller);
        return;
    }
    const char* theModule = strrchr(theInfo.dli_fname, '/');
    theModule = theModule != NULL ? theModule + 1 : theInfo.dli_fname;
    Append(aBuffer, aSize, &theLength, *theModule != '\0' ? theModule : "the program");
    Append(aBuffer, aSize, &theLength, "+");
    AppendHex(aBuffer, aSize, &theLength, aCaller - reinterpret_cast<uintptr_t>(theInfo.dli_fbase));
    if (theInfo.dli_sname == NULL)
        return;
    Append(aBuffer, aSize, &theLength, " (");
    int theStatus = -1;
    char* theName = abi::__cxa_demangle(theInfo.dli_sname, NULL, NULL, &theStatus);
    Append(aBuffer, aSize, &theLength, theStatus == 0 && theName != NULL ? theName : theInfo.dli_sname);
    free(theName);
    Append(aBuffer, aSize, &theLength, ")");
}
