// qzTestChecks.h - the checks that show the values they compared: reals
// within a tolerance and blocks of memory. A passing check is tested here,
// inline; a failing one is reported out of line, where the values are put
// into words. Built for size (-Os) a check is one call of its own instead.
// The QZTEST_ macros that use them are in qzTestUnit.h.
#ifndef QZTESTCHECKS_H
#define QZTESTCHECKS_H

#include <qz/qzTypes.h>

#include <float.h>
#include <math.h>
#include <string.h>

class qzTestChecks
{
public:
    // Returns true when anActual is within aTolerance of anExpected for
    // certain (finite values, a tolerance of 0 or more); false also for the
    // rare passes it leaves to NearFails: two equal infinities.
    static inline bool SurelyNear(double anActual, double anExpected, double aTolerance)
    {
        double theDifference = fabs(anActual - anExpected);
        return theDifference <= aTolerance && theDifference <= DBL_MAX;
    }
    // Returns false when anActual is within aTolerance of anExpected after
    // all (equal infinities); true after recording the failure of the check
    // aTest at aFileName(aLineNumber) with the values in a message: a NaN
    // anywhere, a negative tolerance, an infinity against anything else, or
    // a difference beyond the tolerance.
    static bool NearFails(const char* aFileName, int aLineNumber, const char* aTest, double anActual,
        double anExpected, double aTolerance);

    // Returns true when the aSize bytes at anActual and anExpected are the
    // same: always for a size of 0, never when either is null otherwise.
    static inline bool MemEqual(const void* anActual, const void* anExpected, size_t aSize)
    {
        return aSize == 0 || (anActual != NULL && anExpected != NULL && memcmp(anActual, anExpected, aSize) == 0);
    }
    // Records the failure of the memory check aTest at aFileName(aLineNumber)
    // with a message: which pointer is null, or where and how many bytes
    // differ and the bytes of both around the first difference.
    static void MemFails(const char* aFileName, int aLineNumber, const char* aTest, const void* anActual,
        const void* anExpected, size_t aSize);

    // The whole check in one call, for programs built for size: count it
    // (TestDone), then return true after recording its failure as NearFails
    // or MemFails does; false when it passed.
    static bool NearCheckFails(const char* aFileName, int aLineNumber, const char* aTest, double anActual,
        double anExpected, double aTolerance);
    static bool MemEqCheckFails(const char* aFileName, int aLineNumber, const char* aTest, const void* anActual,
        const void* anExpected, size_t aSize);
};

#endif
