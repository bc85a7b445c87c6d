// qzMenuThrows.cpp - a test program whose one test throws a C++ exception
// through MainMenu: the program's own catch in main must receive it, also
// on the target (the library's frames unwind), with the run in this process.
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <stdexcept>
#include <stdio.h>

static qzTestMenuEntry sTable[] = {
    {1, "throw"},
    {0, ""},
};

static void ThrowsProc(int16 aChoice)
{
    if (aChoice != 1 && aChoice != kqzTest_UnitTest)
        return;
    QZTEST_UNIT("throws");
    QZTEST_DONE();
    throw std::runtime_error("thrown by the test");
}

static qzTestMenuDisplay sThrowsMenu(sTable, "Throws", ThrowsProc, true);

int main(int anArgc, char** anArgv)
{
    try
    {
        return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
    }
    catch (const std::exception& anError)
    {
        printf("caught by main: %s\n", anError.what());
        fflush(stdout);
        return 99;
    }
}
