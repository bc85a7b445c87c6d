// qzMenuNone.cpp - a test program without any menu.
#include <qzenTest/qzTestMenu.h>

int main(int anArgc, char** anArgv)
{
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
