// benchEnv.h - the workload settings shared by the peer programs: BENCH_N
// checks (default 1000), failing ones when BENCH_FAIL=1, each failing at a
// line of its own with BENCH_LINES=1; BENCH_KIND=near, mem, bare or lt:
// passing checks of a real within a tolerance, of 16 bytes of memory, of an
// equality without a message, or of an ordering, instead.
#ifndef BENCHENV_H
#define BENCHENV_H
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static inline long BenchCount()
{
    const char* theText = getenv("BENCH_N");
    return theText != NULL ? atol(theText) : 1000;
}

static inline bool BenchFail()
{
    const char* theText = getenv("BENCH_FAIL");
    return theText != NULL && theText[0] == '1';
}

// BENCH_LINES=1: each failure at a line of its own.
static inline bool BenchLines()
{
    const char* theText = getenv("BENCH_LINES");
    return theText != NULL && theText[0] == '1';
}

// BENCH_KIND: 'n' for reals within a tolerance, 'm' for memory, 'b' for an
// equality without a message, 'l' for an ordering, else 0.
static inline char BenchKind()
{
    const char* theText = getenv("BENCH_KIND");
    return theText != NULL && theText[0] != '\0' && strchr("nmbl", theText[0]) != NULL ? theText[0] : 0;
}

// The name of the unit workload's test i ("Unit<i>"), kept for the run, as
// a framework's own test names are.
static inline const char* BenchUnitName(long i)
{
    char theName[32];
    snprintf(theName, sizeof theName, "Unit%ld", i);
    return strdup(theName);
}

#endif
