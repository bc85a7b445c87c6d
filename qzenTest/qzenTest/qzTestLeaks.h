// qzTestLeaks.h - the per-unit leak checks of the opt-in component
// libqzenTestLeaks (CMake qzenTest::Leaks, pkg-config qzenTest-leaks),
// linked beside the library or preloaded. Without the component this
// header's macro does nothing, so a test may use it either way.
#ifndef QZTESTLEAKS_H
#define QZTESTLEAKS_H

#include <qz/qzExport.h>
// Lets the innermost open unit keep the memory it made: its end checks
// nothing. Counts no check. Defined by the component only (weak here).
extern "C" QZ_API void qzTestLeaks_KeepUnitMemory() __attribute__((weak));

#define QZTEST_LEAKS_ALLOWED() \
    do { \
        if (qzTestLeaks_KeepUnitMemory != 0) \
            qzTestLeaks_KeepUnitMemory(); \
    } while (0)

#endif
