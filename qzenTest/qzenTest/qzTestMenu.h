// qzTestMenu.h - numbered text menus through which a test program offers its
// tests, the title-sorted registry of menus, and the main menu that runs them
// for a person (console or telnet) or unattended with "-auto".
// One thread at a time; menus, their tables and titles are borrowed, never
// copied: define them as static data of the test program.
#ifndef QZTESTMENU_H
#define QZTESTMENU_H

#include <qz/qzExport.h>
#include <qz/qzTypes.h>

// A menu procedure: receives the number of the chosen entry (positive) or
// one of the notification codes below.
typedef void (*qzTestMenuProc)(int16 aChoice);

// Notification codes, sent to a procedure as int16.
enum kqzTestMenuChoice
{
    kqzTest_MenuInit = -1,   // the menu is being entered
    kqzTest_MenuClose = -2,  // the menu is being left
    kqzTest_MenuHeader = -3, // the screen is drawn: text printed now stands above the entries
    kqzTest_MenuFooter = -4, // the screen is drawn: text printed now stands below the entries
    kqzTest_UnitTest = -5    // run all of this menu's tests without asking anything
};

// One line of a menu. A table of entries ends with an entry whose title is
// empty (first byte NUL); that end row's num is not looked at. Typing 0
// always means Exit, so entries numbered 0 or below can never be chosen.
struct QZ_API qzTestMenuEntry
{
    int16 num;       // the number the user types to pick the entry
    char title[256]; // the entry's text, NUL-terminated: at most 255 bytes
};

class qzTestMenuDisplay;

// The registry of menus: one list through the menus' mNextMenu links, in
// ascending order of title under strcasecmp; among equal titles the menu
// added last stands first. Owns no menu.
class QZ_API qzTestMenuList
{
public:
    static qzTestMenuDisplay* cHead; // borrowed: the first registered menu, null when none
    static int16 cCount;             // the number of registered menus

    // Inserts aMenu in title order. A menu that is already registered is
    // left where it is: nothing changes, the count included.
    static void AddMenu(qzTestMenuDisplay* aMenu);
    // Unlinks aMenu (compared by address) and counts it out; a menu that is
    // not registered changes nothing.
    static void RemoveMenu(qzTestMenuDisplay* aMenu);
};

// One menu: an entry table, a title and a procedure.
class QZ_API qzTestMenuDisplay
{
public:
    qzTestMenuProc mProc;         // the menu procedure; null drops every notification and choice
    qzTestMenuDisplay* mNextMenu; // borrowed: next menu of the registry; kept by qzTestMenuList only
    qzTestMenuEntry* mMenu;       // borrowed: the entry table, ended by an empty title
    const char* mTitle;           // borrowed: the registry's sort key and the main menu's text

    // Stores the three pointers; with afAdd true the menu joins the registry.
    qzTestMenuDisplay(qzTestMenuEntry* aMenu, const char* aTitle, qzTestMenuProc aProc, bool afAdd);
    // Leaves the registry, if the menu stands in it.
    ~qzTestMenuDisplay();

    // Runs the menu for a person: sends kqzTest_MenuInit, then either the
    // choice 1 at once (a table of exactly one entry: no screen, no read) or
    // screens and choices until 0 is typed or input ends, then
    // kqzTest_MenuClose. A number no entry bears prints "*** Unknown command".
    void MenuChoice();
    // Returns the answer to one screen: 0 for Exit (or when input has
    // ended), the chosen entry's number, or -1 when no entry bears the number
    // typed. The procedure sees only the header and footer notifications.
    int16 MenuChooseOne();
    // Sends kqzTest_MenuInit, kqzTest_UnitTest and kqzTest_MenuClose, in
    // this order; nothing is drawn or read.
    void UnitTest();

    // The whole body of a test program's main. Reads the command line's
    // options, which qzTestOptions.h lists with what each asks for ("-help"
    // prints them; arguments that do not begin with '-' are ignored), then
    // runs the main menu for a person, or with "-auto" every registered
    // menu's unit tests in registry order without drawing or reading
    // anything. While it runs, a telnet client on port 12204 (see
    // qz/qzConsole.h for the settings) shares the console.
    // Returns 0, running nothing, after "-help" or "-list" printed what
    // they ask for; otherwise the total error count of the run, capped at
    // 255 so that the exit status keeps it (an exit status holds only 8
    // bits, and 256 failures would otherwise read as success), and one more
    // when a report could not be written whole (said on standard error); 1, after an
    // error line on standard error, when the main menu's list of menus (its
    // table, or an unattended run's selection) cannot be allocated; 2, running nothing, after a line on standard error, when
    // the command line is refused (an unknown option, a -run pattern that
    // selects no menu, a JUnit report that cannot be created).
    static int MainMenu(int anArgc, char** anArgv);
    // Reads one line from the console (standard input or the telnet client)
    // into aBuffer, at most aBufferSize - 1 bytes without the line end, after
    // showing aPrompt. The buffer is empty when input has ended.
    static void GetUserInput(const char* aPrompt, char* aBuffer, size_t aBufferSize);

protected:
    // Send kqzTest_MenuHeader and kqzTest_MenuFooter to the procedure.
    void DisplayHeader();
    void DisplayFooter();
    // Passes aChoice to the procedure, if there is one.
    void TryChoice(int16 aChoice);
    // Returns the choice read after drawing the screen once: 0 for Exit or
    // at the end of input, an entry's number, or -1 when no entry bears it.
    // A line that is not a number from 0 to 65535 brings the prompt back.
    int16 DoMenuChoice();
};

// Makes the test program refer to the menu procedure X, so that a linker
// taking object files from a static library only on demand keeps the file
// that defines X and the static menu beside it. Write a semicolon after it.
#define qzTestLinkWith(X) \
    extern void X(short aChoice); \
    void* the##X = reinterpret_cast<void*>(&X)

// QZTEST_CASE: cases that make their own menus.
#include <qzenTest/qzTestCase.h>

#endif
