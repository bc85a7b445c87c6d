// qzClock.cpp - the clocks over POSIX clock_gettime and the C library's
// broken-down UTC time.
#include <qz/qzClock.h>

#include <time.h>

// Zero means not held, so holding at 0 lets the monotonic clock run again; the UTC time ignores
// this.
static volatile uint64 sHeld = 0;

void qzClock_Hold(uint64 aMicroseconds)
{
    sHeld = aMicroseconds;
}

uint64 qzClock_MonotonicMicroseconds()
{
    if (sHeld != 0)
        return sHeld;
    struct timespec theNow;
    if (clock_gettime(CLOCK_MONOTONIC, &theNow) != 0)
        return 0;
    // Widened before multiplying; nanoseconds round down: 2 s and 1,999 ns give 2,000,001.
    return static_cast<uint64>(theNow.tv_sec) * 1000000u + static_cast<uint64>(theNow.tv_nsec) / 1000u;
}

bool qzClock_UTCTimestamp(char* aBuffer, size_t aSize)
{
    if (aBuffer == NULL || aSize == 0)
        return false;
    // Emptied before the checks below, so that a failure there leaves an empty string.
    aBuffer[0] = '\0';
    if (aSize < kqzClock_TimestampSize)
        return false;
    struct timespec theNow;
    struct tm theParts;
    if (clock_gettime(CLOCK_REALTIME, &theNow) != 0 || gmtime_r(&theNow.tv_sec, &theParts) == NULL)
        return false;
    if (strftime(aBuffer, aSize, "%Y-%m-%dT%H:%M:%S", &theParts) == 0)
    {
        // When strftime returns 0 the buffer's contents are undefined.
        aBuffer[0] = '\0';
        return false;
    }
    return true;
}
