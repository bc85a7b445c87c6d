// qzChild.h - a child process watched by the process that started it: the
// fork, its end as the parent learns it (with a bounded wait), a signal to
// it, the parent ending as the child ended; and the ring of shared memory,
// mapped before the fork, through which the child reports to the parent
// without a system call per record. What the child has put in the ring
// stays readable after its death, however it dies.
// The library's own: not installed, not exported.
#ifndef QZCHILD_H
#define QZCHILD_H

#include <qz/qzExport.h>
#include <qz/qzTypes.h>

#include <signal.h>

// How a child ended.
struct qzChildEnd
{
    bool mfSignaled; // it ended by a signal
    int mValue;      // the signal's number when mfSignaled, else its exit value (0 to 255)
};

// Returns the child's id in the parent, 0 in the child, -1 when no child
// could be made. In the child the parent's death ends the child (SIGKILL),
// so that a child is never left writing to a ring nobody reads.
int qzChild_Fork();
// Returns 1 after storing the child's end in *anEnd once aPid has ended;
// 0 when it still runs after aMilliseconds (0: do not wait); -1 when aPid is
// no child of this process. Waits on the child's pidfd once it was seen
// running (one poll), else by polling at a bounded interval.
int qzChild_Wait(int aPid, uint32 aMilliseconds, qzChildEnd* anEnd);
// Returns true when aSignal was sent to aPid.
bool qzChild_Signal(int aPid, int aSignal);
// Ends this process as anEnd says a child ended: by the same signal (its
// default action, no core file of this process), else with the same exit
// value; no exit handler runs.
void qzChild_EndAs(const qzChildEnd& anEnd) __attribute__((noreturn));
// Returns true when this process's parent is still aParent.
bool qzChild_ParentIs(int aParent);
// From now on the signals that would end this process from outside
// (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, the
// real-time signals...; faults, SIGPIPE and SIGXFSZ only when another
// process sent them) go on to aPid instead, which ends as it will; this
// process's own SIGPIPE and SIGXFSZ are dropped (its write fails instead).
void qzChild_PassSignalsTo(int aPid);

// Producers in the child (its threads take turns) and one consumer (the
// parent); records of up to kqzRing_MaxRecord bytes keep their bounds.
struct qzRing;

// The largest record a ring takes, in bytes.
static const uint32 kqzRing_MaxRecord = 65536;

// Returns a ring of aCapacity bytes (rounded up to a power of two, at least
// four times kqzRing_MaxRecord), shared with the children forked after
// this call; null when it cannot be mapped. Released with qzRing_Delete.
qzRing* qzRing_Create(uint32 aCapacity);
void qzRing_Delete(qzRing* aRing);
// Producer. Returns true once the record is in the ring; while the ring is
// full it waits for the consumer (sleeping a little at a time), and gives
// up (false) when the consumer is gone or the record is empty or over
// kqzRing_MaxRecord, or another thread's put does not end within 0.1 s (a
// signal handler that interrupted its own thread's put). No system call
// unless it waits.
bool qzRing_Put(qzRing* aRing, const void* aData, uint32 aLength);
// Consumer. Returns the length of the oldest record after copying it to
// aBuffer (room for kqzRing_MaxRecord bytes) and taking it from the ring;
// 0 when the ring holds none.
uint32 qzRing_Take(qzRing* aRing, void* aBuffer);
// Consumer. Says that nobody reads any more: a waiting producer gives up.
void qzRing_Abandon(qzRing* aRing);
// The consumer's word to the producer: set by the consumer, read by the
// producer at any moment (signal-safe); 0 until set.
void qzRing_SetNote(qzRing* aRing, uint32 aNote);
uint32 qzRing_Note(const qzRing* aRing);

#endif
