// qzTestCase.cpp - the cases of QZTEST_CASE: their registration in static
// storage, the menu each title makes, and what registration found wrong,
// said once the console is open. A menu's entry table is made when the menu
// is entered and released when it is left; an unattended run needs none.
#include <qzenTest/qzTestCase.h>

#include <string.h>

#include <qz/qzConsole.h>
#include <qz/qzTools.h>
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

// Console texts, byte for byte.
static const char kqzCaseNotRegistered[] = "*** Test case not registered (%s:%d): %s\n";
static const char kqzCaseNoTitle[] = "it has no menu title";
static const char kqzCaseNoName[] = "it has no name";
static const char kqzCaseTooMany[] = "its menu holds 32767 cases already";
static const char kqzCaseDuplicate[] = "*** Warning: two test cases '%s' in menu '%s' (%s:%d); both run\n";
static const char kqzCaseNoTable[] = "*** Cannot allocate the menu of %d test cases of '%s'\n";

// The most cases a menu numbers: entry numbers are int16.
static const int16 kqzCaseMostInMenu = 32767;

// Stands in for a menu's table while none is made: its single entry has number 0, which ends a
// table. It is static storage, so MenuProc knows it by its address and must not free it.
qzTestMenuEntry qzTestCase::cNoEntries[1] = {{0, ""}};
// List head and tail start as constant nulls, set before any constructor runs, so cases in
// different source files can register in whatever order their static storage is initialised.
qzTestCase* qzTestCase::cFirstCase = NULL;
static qzTestCase* sLastCase = NULL;
static bool sfProblemsSaid = false;
// With no filter set, an unattended run takes each case of the menu.
static qzTestCase::qzTestCaseFilter sFilter = NULL;
static const void* sFilterContext = NULL;

// Returns the title's first case registered before, or null.
static qzTestCase* FindMenu(const char* aMenuTitle)
{
    // The mFirst test comes before strcmp for a reason: a refused case has a null mFirst and
    // perhaps a null title. It also keeps the case now being constructed, already in the list,
    // from finding itself.
    for (qzTestCase* theCase = qzTestCase::cFirstCase; theCase != NULL; theCase = theCase->mNextCase)
        if (theCase->mFirst == theCase && strcmp(theCase->mMenuTitle, aMenuTitle) == 0)
            return theCase;
    return NULL;
}

qzTestCase::qzTestCase(const char* aMenuTitle, const char* aCaseName, const char* aFileName, int aLineNumber,
    qzTestCaseFunc aBody, qzTestMenuDisplay* aMenu)
    : mMenuTitle(aMenuTitle), mCaseName(aCaseName), mFileName(aFileName), mLineNumber(aLineNumber), mBody(aBody),
      mNextInMenu(NULL), mFirst(NULL), mNumber(0), mfDuplicate(false), mMenu(aMenu), mNextCase(NULL)
{
    // Every case stands in the list, so that SayProblems finds those refused.
    if (sLastCase == NULL)
        cFirstCase = this;
    else
        sLastCase->mNextCase = this;
    sLastCase = this;
    // Returning here leaves mFirst null, which marks the case as refused for the rest of this
    // code.
    if (aMenuTitle == NULL || aMenuTitle[0] == '\0' || aCaseName == NULL || aCaseName[0] == '\0' ||
        aBody == NULL || aMenu == NULL)
        return;
    qzTestCase* theFirst = FindMenu(aMenuTitle);
    if (theFirst == NULL)
    {
        // A menu's first case points to itself and heads the mNextInMenu chain. Only its aMenu is
        // added to the menu list, so a title makes one menu however many cases share it.
        mFirst = this;
        mNumber = 1;
        qzTestMenuList::AddMenu(aMenu);
        return;
    }
    qzTestCase* theLast = theFirst;
    // One walk does two jobs: it compares the name with each earlier case and ends at the last
    // one, where this case is linked. Of two equal names the later case carries the flag.
    for (;;)
    {
        if (strcmp(theLast->mCaseName, aCaseName) == 0)
            mfDuplicate = true;
        if (theLast->mNextInMenu == NULL)
            break;
        theLast = theLast->mNextInMenu;
    }
    // Case 32767 is still accepted. The next finds theLast->mNumber at 32767 and is refused, so
    // the int16 cast below cannot overflow.
    if (theLast->mNumber >= kqzCaseMostInMenu)
        return;
    mFirst = theFirst;
    mNumber = static_cast<int16>(theLast->mNumber + 1);
    theLast->mNextInMenu = this;
}

qzTestCase::~qzTestCase()
{
    // Static cases end after main: the list forgets this one.
    qzTestCase* thePrevious = NULL;
    for (qzTestCase* theCase = cFirstCase; theCase != NULL; theCase = theCase->mNextCase)
    {
        if (theCase == this)
        {
            if (thePrevious == NULL)
                cFirstCase = mNextCase;
            else
                thePrevious->mNextCase = mNextCase;
            // When the only case goes, thePrevious is null and the tail becomes null with the
            // head, so a later registration starts a new list.
            if (sLastCase == this)
                sLastCase = thePrevious;
            break;
        }
        thePrevious = theCase;
    }
}

void qzTestCase::Run() const
{
    // The unit must stay a named local: it spans the body and ends after it returns.
    qzTestUnit theUnit(mFileName, mCaseName, "");
    mBody();
}

// Makes the menu's entry table: one entry per case, numbered as registered.
static void MakeTable(const qzTestCase* aFirst, qzTestMenuDisplay* aMenu)
{
    int theCount = 0;
    for (const qzTestCase* theCase = aFirst; theCase != NULL; theCase = theCase->mNextInMenu)
        ++theCount;
    // One entry more than the cases, for the end mark: 3 cases take 4 entries.
    qzTestMenuEntry* theTable =
        static_cast<qzTestMenuEntry*>(qzMalloc((static_cast<size_t>(theCount) + 1) * sizeof(qzTestMenuEntry)));
    if (theTable == NULL)
    {
        qzConsole_Printf(kqzCaseNoTable, theCount, aFirst->mMenuTitle);
        return;
    }
    qzTestMenuEntry* theEntry = theTable;
    for (const qzTestCase* theCase = aFirst; theCase != NULL; theCase = theCase->mNextInMenu, ++theEntry)
    {
        theEntry->num = theCase->mNumber;
        size_t theLength = strlen(theCase->mCaseName);
        // A longer name is cut to leave room for the NUL. Only the shown title is shortened;
        // choices go by number.
        if (theLength > sizeof theEntry->title - 1)
            theLength = sizeof theEntry->title - 1;
        memcpy(theEntry->title, theCase->mCaseName, theLength);
        theEntry->title[theLength] = '\0';
    }
    // Case numbers start at 1, so 0 can end the table without matching a case.
    theEntry->num = 0;
    theEntry->title[0] = '\0';
    aMenu->mMenu = theTable;
}

void qzTestCase::MenuProc(int16 aChoice)
{
    // Only the head of a menu acts; a later or refused case ignores the call.
    if (mFirst != this)
        return;
    if (aChoice == kqzTest_MenuInit)
        MakeTable(this, mMenu);
    else if (aChoice == kqzTest_MenuClose)
    {
        if (mMenu->mMenu != cNoEntries)
            free(mMenu->mMenu);
        // Back to the placeholder, so a second close frees nothing.
        mMenu->mMenu = cNoEntries;
    }
    else if (aChoice == kqzTest_UnitTest)
    {
        for (const qzTestCase* theCase = this; theCase != NULL; theCase = theCase->mNextInMenu)
            if (sFilter == NULL || sFilter(theCase, sFilterContext))
                theCase->Run();
    }
    else if (aChoice > 0)
    {
        // A chosen case runs without asking the filter; a number no case has does nothing.
        for (const qzTestCase* theCase = this; theCase != NULL; theCase = theCase->mNextInMenu)
            if (theCase->mNumber == aChoice)
            {
                theCase->Run();
                break;
            }
    }
}

const qzTestCase* qzTestCase::FirstOfMenu(const qzTestMenuDisplay* aMenu)
{
    // Matches the menu by address, not by title, and gives null for a menu that no registered case
    // heads.
    for (const qzTestCase* theCase = cFirstCase; theCase != NULL; theCase = theCase->mNextCase)
        if (theCase->mFirst == theCase && theCase->mMenu == aMenu)
            return theCase;
    return NULL;
}

void qzTestCase::SetFilter(qzTestCaseFilter aFilter, const void* aContext)
{
    // Only the pointers are kept, so what aContext points to must last as long as runs may use the
    // filter.
    sFilter = aFilter;
    sFilterContext = aContext;
}

void qzTestCase::SayProblems()
{
    if (sfProblemsSaid)
        return;
    sfProblemsSaid = true;
    for (const qzTestCase* theCase = cFirstCase; theCase != NULL; theCase = theCase->mNextCase)
    {
        const char* theFile = theCase->mFileName != NULL ? theCase->mFileName : kqzTestUnit_NullText;
        if (theCase->mFirst == NULL)
        {
            // The first reason that applies is said.
            const char* theWhy = kqzCaseTooMany;
            // Later tests overwrite earlier ones, so a case lacking both name and title is
            // reported as having no menu title.
            if (theCase->mCaseName == NULL || theCase->mCaseName[0] == '\0')
                theWhy = kqzCaseNoName;
            if (theCase->mMenuTitle == NULL || theCase->mMenuTitle[0] == '\0')
                theWhy = kqzCaseNoTitle;
            qzConsole_Printf(kqzCaseNotRegistered, theFile, theCase->mLineNumber, theWhy);
        }
        else if (theCase->mfDuplicate)
            qzConsole_Printf(kqzCaseDuplicate, theCase->mCaseName, theCase->mMenuTitle, theFile, theCase->mLineNumber);
    }
    qzConsole_Flush();
}
