// qzClock.h - the clocks the library reads: a monotonic one for durations
// and the wall clock for the time stamps of reports.
// The library's own: not installed, not exported.
#ifndef QZCLOCK_H
#define QZCLOCK_H

#include <qz/qzExport.h>
#include <qz/qzTypes.h>

// Room for a time stamp of qzClock_UTCTimestamp, its NUL included.
static const size_t kqzClock_TimestampSize = 20;

// Returns microseconds from an unspecified start; never goes back, whatever
// is done to the wall clock. 0 when the system has no such clock.
uint64 qzClock_MonotonicMicroseconds();
// Until called again with 0, qzClock_MonotonicMicroseconds returns
// aMicroseconds (a time it returned before, in this process or another):
// events replayed later read the time they were made at.
void qzClock_Hold(uint64 aMicroseconds);
// Returns true after writing the wall-clock time in UTC as
// "YYYY-MM-DDThh:mm:ss" into aBuffer (kqzClock_TimestampSize bytes or
// more); false, with an empty buffer when there is room, when it cannot.
bool qzClock_UTCTimestamp(char* aBuffer, size_t aSize);

#endif
