// qzMenuLongTitle.cpp - a test program with a menu whose title is 300
// bytes long (the digits 0-9 thirty times) beside one titled "short" and
// one with an empty title; the main menu's line for the long one holds the
// first 255 bytes, and the untitled one is listed too.
#include <qzenTest/qzTestMenu.h>

#define QZ_TEN "0123456789"
#define QZ_HUNDRED QZ_TEN QZ_TEN QZ_TEN QZ_TEN QZ_TEN QZ_TEN QZ_TEN QZ_TEN QZ_TEN QZ_TEN

static qzTestMenuEntry sTable[] = {
    {1, "entry"},
    {0, ""},
};

static qzTestMenuDisplay sLong(sTable, QZ_HUNDRED QZ_HUNDRED QZ_HUNDRED, NULL, true);
static qzTestMenuDisplay sShort(sTable, "short", NULL, true);
static qzTestMenuDisplay sUntitled(sTable, "", NULL, true);

int main(int anArgc, char** anArgv)
{
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
