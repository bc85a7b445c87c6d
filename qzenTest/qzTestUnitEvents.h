// qzTestUnitEvents.h - what the engine's two sources share and the public
// header does not show: the one way an event reaches the outputs, and the
// room for the line of a unit that ends without its end. Not installed.
#ifndef QZTESTUNITEVENTS_H
#define QZTESTUNITEVENTS_H

#include <qzenTest/qzTestUnitOutput.h>

// Hands one event to aManager's output, then to the outputs added to it:
// the one place that fixes the order every output sees. The checkpoint hook
// comes first, so that while another thread reports a crash this one waits.
#define QZ_TO_EVERY_OUTPUT(aManager, aCall) \
    do { \
        if (qzTestUnitManager::cCheckpoint != NULL) \
            qzTestUnitManager::cCheckpoint(); \
        if ((aManager)->mOutput != NULL) \
            (aManager)->mOutput->aCall; \
        if ((aManager)->mExtraOutput != NULL) \
            (aManager)->mExtraOutput->aCall; \
    } while (0)

// Room for the line of a unit that ends without its end.
static const size_t kqzAbandonedLineSize = 1024;

#endif
