// qzTestCase.h - QZTEST_CASE: test cases that register themselves before
// main and make their own menus, one per menu title, joined to the main
// menu like any registered menu. Included by qzTestMenu.h, with the checks
// of qzTestUnit.h. Each case is static storage of the test program;
// registering one allocates nothing.
#ifndef QZTESTCASE_H
#define QZTESTCASE_H

#include <qz/qzExport.h>
#include <qz/qzTypes.h>
#include <qzenTest/qzTestUnit.h>

class qzTestMenuDisplay;
// As in qzTestMenu.h, which includes this header.
typedef void (*qzTestMenuProc)(int16 aChoice);

// A case's body: the block that follows QZTEST_CASE.
typedef void (*qzTestCaseFunc)();

// One case, defined by QZTEST_CASE as a static object. Cases of one menu
// title (compared exactly) make one menu, the menu object that QZTEST_CASE
// defines beside the title's first case; its entries are the case names, numbered from 1 in
// the order the cases registered. Picking an entry runs that case; the
// menu's unattended run (-auto) runs each of them in that order. A case runs
// inside a unit named after it, opened in its file.
class QZ_API qzTestCase
{
public:
    // Registers the case under aMenuTitle (every argument borrowed for the
    // program's life: string literals). One that cannot be registered (a
    // null or empty title or name, a menu already holding 32767 cases) and
    // two cases of one menu and one name (both run) are said on the
    // console when MainMenu starts (SayProblems).
    // aMenu: a menu object of the case's own, not registered, titled
    // aMenuTitle, whose procedure calls this case's MenuProc; the first case
    // of a title registers it.
    qzTestCase(const char* aMenuTitle, const char* aCaseName, const char* aFileName, int aLineNumber,
        qzTestCaseFunc aBody, qzTestMenuDisplay* aMenu);
    ~qzTestCase();

    // The menu procedure of the case's menu object; on the title's first
    // case (the one registered), builds the entry table on kqzTest_MenuInit
    // and releases it on kqzTest_MenuClose, runs the n-th case on n and
    // every case the run selects on kqzTest_UnitTest.
    void MenuProc(int16 aChoice);
    // Runs the case's body inside a unit named after it.
    void Run() const;

    // Returns the first case of the menu aMenu, or null when aMenu is not a
    // menu of cases (a hand-written one).
    static const qzTestCase* FirstOfMenu(const qzTestMenuDisplay* aMenu);
    // Prints, once, what registration found wrong (see the constructor).
    static void SayProblems();

    // Decides which cases of a menu its unattended run runs (null: all);
    // the main menu sets it while it runs.
    typedef bool (*qzTestCaseFilter)(const qzTestCase* aCase, const void* aContext);
    static void SetFilter(qzTestCaseFilter aFilter, const void* aContext);

    const char* mMenuTitle;     // borrowed: the title of the case's menu
    const char* mCaseName;      // borrowed: the entry's text and the unit's name
    const char* mFileName;      // borrowed: where the case is defined
    int mLineNumber;            // and on which line
    qzTestCaseFunc mBody;       // the case's body
    qzTestCase* mNextInMenu;    // borrowed: the next case of the same menu, in registration order, or null
    const qzTestCase* mFirst;   // borrowed: the menu's first case (this one for the first), null when not registered
    int16 mNumber;              // its entry's number in its menu, from 1; 0 when not registered
    bool mfDuplicate;           // an earlier case of its menu bears the same name
    qzTestMenuDisplay* mMenu;   // borrowed: the case's menu object; registered on the first case of a title

    // The table of a menu of cases while it is not entered: the end row alone.
    static struct qzTestMenuEntry cNoEntries[1];

    static qzTestCase* cFirstCase; // borrowed: the first case registered (any menu), null when none
    qzTestCase* mNextCase;         // borrowed: the next case registered, of any menu

private:
    QZ_LOCAL qzTestCase(const qzTestCase&);
    QZ_LOCAL qzTestCase& operator=(const qzTestCase&);
};

#define QZTEST_CASE_JOIN2_(a, b) a##b
#define QZTEST_CASE_JOIN_(a, b) QZTEST_CASE_JOIN2_(a, b)
#define QZTEST_CASE_(aMenuTitle, aCaseName, anId) \
    static void QZTEST_CASE_JOIN_(anId, _Body)(); \
    static void QZTEST_CASE_JOIN_(anId, _Proc)(int16 aChoice); \
    static qzTestMenuDisplay QZTEST_CASE_JOIN_(anId, _Menu)(qzTestCase::cNoEntries, aMenuTitle, \
        QZTEST_CASE_JOIN_(anId, _Proc), false); \
    static qzTestCase QZTEST_CASE_JOIN_(anId, _Case)(aMenuTitle, aCaseName, __FILE__, __LINE__, \
        QZTEST_CASE_JOIN_(anId, _Body), &QZTEST_CASE_JOIN_(anId, _Menu)); \
    static void QZTEST_CASE_JOIN_(anId, _Proc)(int16 aChoice) \
    { \
        QZTEST_CASE_JOIN_(anId, _Case).MenuProc(aChoice); \
    } \
    static void QZTEST_CASE_JOIN_(anId, _Body)()

// Defines a test case named aCaseName in the menu titled aMenuTitle (two
// string literals) and registers it before main; the block that follows
// is its body, run inside a unit of that name. One case a line.
#define QZTEST_CASE(aMenuTitle, aCaseName) QZTEST_CASE_(aMenuTitle, aCaseName, QZTEST_CASE_JOIN_(qzTestCase_, __LINE__))

#endif
