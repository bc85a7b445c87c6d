// qzStack.cpp - the calling thread's stack bounds over pthread_getattr_np,
// kept per thread: the main thread's are read from the process's memory map.
#include <qz/qzStack.h>

#include <pthread.h>

// The bounds of this thread's stack once asked for; both 0 when unknown.
static thread_local bool tfAsked = false;
static thread_local uintptr_t tLow = 0;
static thread_local uintptr_t tHigh = 0;

// Stores the bounds the system gives for the calling thread, or leaves 0.
static void AskBounds()
{
    pthread_attr_t theAttributes;
    if (pthread_getattr_np(pthread_self(), &theAttributes) != 0)
        return;
    void* theStart = NULL;
    size_t theSize = 0;
    if (pthread_attr_getstack(&theAttributes, &theStart, &theSize) == 0 && theStart != NULL && theSize > 0)
    {
        tLow = reinterpret_cast<uintptr_t>(theStart);
        tHigh = tLow + theSize;
    }
    pthread_attr_destroy(&theAttributes);
}

bool qzStack_Bounds(uintptr_t* aLow, uintptr_t* aHigh)
{
    if (!tfAsked)
    {
        tfAsked = true;
        AskBounds();
    }
    if (aLow != NULL)
        *aLow = tLow;
    if (aHigh != NULL)
        *aHigh = tHigh;
    return tHigh != 0;
}
