// qzEngineSkipCompile.cpp - QZTEST_SKIP leaves its function with a bare
// return: it compiles in a function returning void, without exceptions, and
// does not in one returning a value (-DQZ_SKIP_IN_VALUE_FUNCTION), where the
// caller would read a value that was never given.
#include <qzenTest/qzTestUnit.h>

#if defined(QZ_SKIP_IN_VALUE_FUNCTION)
int SkipInValueFunction()
{
    QZTEST_SKIP(F("no board\n"));
    return 0;
}
#else
void SkipInVoidFunction()
{
    QZTEST_SKIP(F("no board\n"));
}
#endif
