// qzMenuLongTitle.cpp - a test program with a menu whose title is 300
// bytes long (the digits 0-9 thirty times) beside one titled "short"; the
// main menu's line for it holds the first 255 bytes.
#include <qzenTest/qzTestMenu.h>

#define QZ_TEN "0123456789"
#define QZ_HUNDRED QZ_TEN QZ_TEN QZ_TEN QZ_TEN QZ_TEN QZ_TEN QZ_TEN QZ_TEN QZ_TEN QZ_TEN

static qzTestMenuEntry sTable[] = {
    {1, "entry"},
    {0, ""},
};

static qzTestMenuDisplay sLong(sTable, QZ_HUNDRED QZ_HUNDRED QZ_HUNDRED, NULL, true);
static qzTestMenuDisplay sShort(sTable, "short", NULL, true);

int main(int anArgc, char** anArgv)
{
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
