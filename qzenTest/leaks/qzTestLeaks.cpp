// qzTestLeaks.cpp - per-unit leak checks: learns the innermost unit from the
// engine's unit boundary hook, stamps each new block with it (qzLeakHeap),
// and as a unit ends in its own time records one failure for its blocks
// that are still allocated and unreachable. Installs itself when loaded;
// stands aside when the process's allocations cannot be tracked.
#include <qzenTest/qzTestLeaks.h>

#include <qz/qzLeakHeap.h>
#include <qz/qzStack.h>
#include <qzenTest/qzTestUnit.h>

// The failure, byte for byte: the check's text, then its message.
static const char kqzLeakTest[] = "memory leak";
static const char kqzLeakMessage[] =
    "%lu block%s, %llu byte%s, still allocated and unreachable at the unit's end; the first made at %s\n";
// The failure's line: a leak has no line of its own in the unit's file.
static const int kqzLeakLine = 0;

// Units that may keep their memory (QZTEST_LEAKS_ALLOWED), a ring of the
// latest: a unit is named here while it is open, so few are needed.
static const int kqzLeakMaxKept = 64;
static uint32 sKept[kqzLeakMaxKept];
static int sNextKept = 0;
static volatile uint32 sInnermost = 0; // the innermost open unit, 0 for none

extern "C" void qzTestLeaks_KeepUnitMemory()
{
    if (sInnermost == 0)
        return;
    sKept[sNextKept] = sInnermost;
    sNextKept = (sNextKept + 1) % kqzLeakMaxKept;
}

// Returns true, forgetting it, when unit aSequence may keep its memory.
static bool TakeKept(uint32 aSequence)
{
    bool thefKept = false;
    for (int i = 0; i < kqzLeakMaxKept; ++i)
        if (sKept[i] == aSequence)
        {
            sKept[i] = 0;
            thefKept = true;
        }
    return thefKept;
}

// The run thread's stack above the frame that holds the unit object aScope:
// the frames of the unit's own function are left out, since a local there
// that still points at a block is dead once the unit ends.
static uintptr_t StackStart(const void* aScope, uintptr_t aLow, uintptr_t aHigh)
{
    uintptr_t theScope = reinterpret_cast<uintptr_t>(aScope);
    if (theScope < aLow || theScope >= aHigh)
    {
        // A unit object off this stack: every frame above this one counts.
        volatile char theHere = 0;
        return reinterpret_cast<uintptr_t>(&theHere);
    }
    uintptr_t theTop = qzLeakHeap_FrameTop(theScope);
    return theTop > theScope && theTop <= aHigh ? theTop : theScope;
}

static void OnBoundary(uint32 aSequence, const void* aScope, const char* aFileName)
{
    sInnermost = aSequence;
    if (aScope == NULL)
    {
        qzLeakHeap_SetUnit(aSequence);
        return;
    }
    if (TakeKept(aSequence))
        return;
    uintptr_t theLow = 0, theHigh = 0;
    qzStack_Bounds(&theLow, &theHigh);
    uintptr_t theStart = StackStart(aScope, theLow, theHigh);
    qzLeakFound theFound;
    if (!qzLeakHeap_FindLost(aSequence, theStart, theHigh, &theFound) || theFound.mBlocks == 0)
        return;
    char theSite[512];
    qzLeakHeap_DescribeSite(theFound.mFirstCaller, theSite, sizeof theSite);
    qzTestUnit::Error(aFileName, kqzLeakLine, kqzLeakTest);
    qzTestUnit::ErrorMessageF(kqzLeakMessage, static_cast<unsigned long>(theFound.mBlocks),
        qzTestUnitOutput::Suffix(theFound.mBlocks), static_cast<unsigned long long>(theFound.mBytes),
        theFound.mBytes == 1 ? "" : "s", theSite);
}

// Installs the checks as the component is loaded, before main.
static struct qzTestLeaksStart
{
    qzTestLeaksStart()
    {
        if (qzLeakHeap_Start() == NULL)
            qzTestUnitManager::SetUnitBoundaryHook(OnBoundary);
    }
} sStart;
