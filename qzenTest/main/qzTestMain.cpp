// qzTestMain.cpp - the main of a test program that has none of its own
// (qzenTest::qzenTest_main): its cases and menus, run by MainMenu.
#include <qzenTest/qzTestMenu.h>

int main(int anArgc, char** anArgv)
{
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
