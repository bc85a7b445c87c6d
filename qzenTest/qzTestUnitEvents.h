// qzTestUnitEvents.h - what the engine's sources and the outputs share and
// the public headers do not show: the one way an event reaches the outputs,
// and the signal-safe piecing of a line. Not installed.
#ifndef QZTESTUNITEVENTS_H
#define QZTESTUNITEVENTS_H

#include <qzenTest/qzTestUnitRecords.h>

// Hands one event to aManager's output, then to the outputs added to it:
// the one place that fixes the order every output sees. The checkpoint hook
// comes first, so that while another thread reports a crash this one waits.
#define QZ_TO_EVERY_OUTPUT_NOW(aManager, aCall) \
    do { \
        if (qzTestUnitManager::cCheckpoint != NULL) \
            qzTestUnitManager::cCheckpoint(); \
        if ((aManager)->mOutput != NULL) \
            (aManager)->mOutput->aCall; \
        if ((aManager)->mExtraOutput != NULL) \
            (aManager)->mExtraOutput->aCall; \
    } while (0)

// The same, after the verdict of a failure whose message was being joined:
// every event but a piece of that message comes after it.
#define QZ_TO_EVERY_OUTPUT(aManager, aCall) \
    do { \
        if ((aManager)->mfFailureOpen) \
            (aManager)->SendFailure(); \
        QZ_TO_EVERY_OUTPUT_NOW(aManager, aCall); \
    } while (0)

// Appends what fits of aText (kqzTestUnit_NullText when null) behind
// *aLength in aBuffer, up to aLimit bytes; no allocation, signal-safe.
static inline void qzTest_AppendFitting(char* aBuffer, size_t aLimit, size_t* aLength, const char* aText)
{
    if (aText == NULL)
        aText = kqzTestUnit_NullText;
    while (*aText != '\0' && *aLength < aLimit)
        aBuffer[(*aLength)++] = *aText++;
}

#endif
