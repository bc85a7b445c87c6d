// qzTestUnit.cpp - the unit-test engine (units, stack, records, totals), the
// null-tolerant string comparisons and the console output.
// Memory that cannot be had skips the step that needed it; broken internal
// rules go to _qzAssert and the engine carries on.
#include <qzenTest/qzTestUnit.h>
#include <qzenTest/qzTestCrash.h>
#include <qzenTest/qzTestUnitHTMLOutput.h>

#include <qz/qzConsole.h>
#include <qz/qzTools.h>

#include <new>
#include <stdarg.h>
#include <string.h>

// Console texts, byte for byte.
static const char kqzConsoleUnitStart[] = "===> Starting tests for: '%s'\n";
static const char kqzConsoleError[] = "%s(%d) : error: %s : ";
static const char kqzConsoleMessage[] = "%s";
static const char kqzConsoleUnitEnd[] = "<=== Terminated %lu tests for: '%s'\n\n";
static const char kqzConsoleUnitEndErrors[] = "<=== Terminated %lu tests for: '%s' : found %lu error%s\n\n";
static const char kqzConsoleLinesText[] = " at line: %s";
static const char kqzConsoleUnitSummary[] = "%s% 6lu error%s in unit test '%s' in file '%s'%s (%lu test%s run)\n%s";
static const char kqzConsoleSummary[] = "\nUnit test summary: %lu tests run for a total of %lu error%s\n";
static const char kqzConsoleRule[] = "------------------------------------------------------------------\n\n";

// A unit's first few failing lines are found by walking its list; beyond
// them a hash index keeps recording a failure O(1).
static const uint32 kqzLineIndexFrom = 8;
// The crash line, in pieces, since it is put together in signal context:
// "*** SIGSEGV in unit test 'Inner' in file 'f.cpp', nested in 'Middle' in
// 'Outer'\n", or "*** SIGSEGV outside any unit test\n".
static const char kqzConsoleCrashHead[] = "*** ";
static const char kqzConsoleCrashUnit[] = " in unit test '";
static const char kqzConsoleCrashFile[] = "' in file '";
static const char kqzConsoleCrashNested[] = "', nested in '";
static const char kqzConsoleCrashEnclosing[] = "' in '";
static const char kqzConsoleCrashUnitEnd[] = "'";
static const char kqzConsoleCrashNoUnit[] = " outside any unit test";
static const char kqzConsoleCrashLineEnd[] = "\n";
// Enclosing units named in the crash line at most; a stack broken by the
// crash cannot make the walk run on.
static const int kqzCrashMaxNesting = 64;

qzTestUnitManager* qzTestUnitManager::mInstance = NULL;

// Returns "" for exactly one, "s" otherwise.
static const char* Suffix(uint32 aCount)
{
    return aCount == 1 ? "" : "s";
}

// Returns aText, or the visible marker when it is missing.
static const char* Shown(const char* aText)
{
    return aText != NULL ? aText : kqzTestUnit_NullText;
}

// ---------------------------------------------------------------- outputs

// Hands one event to aManager's output, then to the outputs added to it;
// while another thread reports a crash, waits for the end instead.
#define QZ_TO_EVERY_OUTPUT(aManager, aCall) \
    do { \
        qzTestCrash::Checkpoint(); \
        if ((aManager)->mOutput != NULL) \
            (aManager)->mOutput->aCall; \
        if ((aManager)->mExtraOutput != NULL) \
            (aManager)->mExtraOutput->aCall; \
    } while (0)

// The outputs added with AddOutput, behind one output that hands each event
// to all of them in the order they were added; owns them.
class qzTestUnitOutputChain : public qzTestUnitOutput
{
public:
    qzTestUnitOutputChain() : mOutputs(NULL), mCount(0) {}
    virtual ~qzTestUnitOutputChain()
    {
        for (uint32 i = 0; i < mCount; ++i)
            delete mOutputs[i];
        qzSafeFree(mOutputs);
    }

    // Returns true when anOutput was added (and is now owned); false when
    // memory is short, and then the caller keeps it.
    bool Add(qzTestUnitOutput* anOutput)
    {
        qzTestUnitOutput** theOutputs =
            static_cast<qzTestUnitOutput**>(qzMalloc((mCount + 1) * sizeof(qzTestUnitOutput*)));
        if (theOutputs == NULL)
            return false;
        if (mCount > 0)
            memcpy(theOutputs, mOutputs, mCount * sizeof(qzTestUnitOutput*));
        theOutputs[mCount++] = anOutput;
        qzSafeFree(mOutputs);
        mOutputs = theOutputs;
        return true;
    }

    virtual void Start()
    {
        for (uint32 i = 0; i < mCount; ++i)
            mOutputs[i]->Start();
    }
    virtual void Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount)
    {
        for (uint32 i = 0; i < mCount; ++i)
            mOutputs[i]->Summary(aTotalTestCount, aTotalErrorCount);
    }
    virtual void UnitSummary(qzTestUnitManager::qzTestResult* aTestResult)
    {
        for (uint32 i = 0; i < mCount; ++i)
            mOutputs[i]->UnitSummary(aTestResult);
    }
    virtual void End()
    {
        for (uint32 i = 0; i < mCount; ++i)
            mOutputs[i]->End();
    }
    virtual void UnitStart(const char* aUnitName, const char* aUnitDescription)
    {
        for (uint32 i = 0; i < mCount; ++i)
            mOutputs[i]->UnitStart(aUnitName, aUnitDescription);
    }
    virtual void UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount)
    {
        for (uint32 i = 0; i < mCount; ++i)
            mOutputs[i]->UnitEnd(aUnitName, aUnitTestCount, aUnitErrorCount);
    }
    virtual void Error(const char* aFileName, int aLineNumber, const char* aTest)
    {
        for (uint32 i = 0; i < mCount; ++i)
            mOutputs[i]->Error(aFileName, aLineNumber, aTest);
    }
    virtual void ErrorMessage(const char* aStr)
    {
        for (uint32 i = 0; i < mCount; ++i)
            mOutputs[i]->ErrorMessage(aStr);
    }
    virtual void InfoMessage(const char* aStr)
    {
        for (uint32 i = 0; i < mCount; ++i)
            mOutputs[i]->InfoMessage(aStr);
    }
    virtual void UnitCrash(const char* aUnitName, const char* aFileName, const char* aReason)
    {
        for (uint32 i = 0; i < mCount; ++i)
            mOutputs[i]->UnitCrash(aUnitName, aFileName, aReason);
    }

private:
    qzTestUnitOutputChain(const qzTestUnitOutputChain&);
    qzTestUnitOutputChain& operator=(const qzTestUnitOutputChain&);

    qzTestUnitOutput** mOutputs; // owned (free), each output owned (delete)
    uint32 mCount;               // outputs in mOutputs
};

// ---------------------------------------------------------------- lines

qzTestUnitLine::qzTestUnitLine(uint32 aLine) : mNext(NULL), mLine(aLine)
{
}

qzTestUnitLine::~qzTestUnitLine()
{
    // Releases the tail node by node, so a long list needs no deep recursion.
    qzTestUnitLine* theNode = mNext;
    mNext = NULL;
    while (theNode != NULL)
    {
        qzTestUnitLine* theNext = theNode->mNext;
        theNode->mNext = NULL;
        delete theNode;
        theNode = theNext;
    }
}

// ---------------------------------------------------------------- units

qzTestUnit::qzTestUnit(const char* aFileName, const char* aUnitTestName, const char* aUnitTestDescription)
    : mParentUnit(NULL), mFirst(NULL), mLast(NULL), mNextSibling(NULL), mPrevSibling(NULL),
      mUnitTestName(NULL), mUnitTestDescription(NULL), mFileName(NULL), mfMasterUnit(false),
      mFirstLine(NULL), mLastLine(NULL), mErrorCount(0), mTestCount(0),
      mCumulativeErrorCount(0), mCumulativeTestCount(0), mLineSet(NULL), mLineSetSize(0), mLineCount(0)
{
    mUnitTestName = qzStrdup(aUnitTestName);
    mFileName = qzStrdup(aFileName);
    mUnitTestDescription = qzStrdup(aUnitTestDescription);
    if (aFileName != NULL)
    {
        qzTestUnitManager* theManager = qzTestUnitManager::GetInstance();
        if (theManager != NULL)
            theManager->AttachUnit(this);
    }
    qzTestUnitManager* theManager = mUnitTestName != NULL ? qzTestUnitManager::GetInstance() : NULL;
    if (theManager != NULL)
        QZ_TO_EVERY_OUTPUT(theManager, UnitStart(mUnitTestName, mUnitTestDescription));
}

qzTestUnit::~qzTestUnit()
{
    // Attached exactly when it stands on a live manager's stack: a unit cut
    // loose by the deletion of its manager has a null parent and ends quietly.
    if (mParentUnit != NULL)
    {
        qzTestUnitManager* theManager = qzTestUnitManager::GetInstance();
        if (theManager != NULL)
            theManager->DetachUnit(this);
    }
    qzSafeFree(mUnitTestName);
    qzSafeFree(mUnitTestDescription);
    qzSafeFree(mFileName);
    qzSafeDelete(mFirstLine);
    mLastLine = NULL;
    qzSafeFree(mLineSet);
    mLineSetSize = 0;
    mLineCount = 0;
}

// Returns the slot of aLine in aSet: the node holding it, or the empty slot
// where it belongs. The set is never more than half full.
static qzTestUnitLine** LineSlot(qzTestUnitLine** aSet, uint32 aSize, uint32 aLine)
{
    uint32 theMask = aSize - 1;
    uint32 theHash = aLine * 2654435761u; // Knuth's multiplicative hash
    for (uint32 i = (theHash ^ (theHash >> 16)) & theMask;; i = (i + 1) & theMask)
        if (aSet[i] == NULL || aSet[i]->mLine == aLine)
            return &aSet[i];
}

bool qzTestUnit::IndexLines()
{
    if (mLineSet != NULL && (mLineCount + 1) * 2 <= mLineSetSize)
        return true;
    uint32 theSize = mLineSetSize != 0 ? mLineSetSize : 16;
    while (theSize != 0 && (mLineCount + 1) * 2 > theSize)
        theSize *= 2;
    qzSafeFree(mLineSet);
    mLineSetSize = 0;
    if (theSize == 0 || theSize > static_cast<size_t>(-1) / sizeof(qzTestUnitLine*))
        return false;
    qzTestUnitLine** theSet = static_cast<qzTestUnitLine**>(qzMallocZeroed(theSize * sizeof(qzTestUnitLine*)));
    if (theSet == NULL)
        return false;
    for (qzTestUnitLine* theNode = mFirstLine; theNode != NULL; theNode = theNode->mNext)
        *LineSlot(theSet, theSize, theNode->mLine) = theNode;
    mLineSet = theSet;
    mLineSetSize = theSize;
    return true;
}

void qzTestUnit::RecordLine(uint32 aLine)
{
    // A failure repeated in a loop hits the tail; look there first.
    if (mLastLine != NULL && mLastLine->mLine == aLine)
        return;
    qzTestUnitLine** theSlot = NULL;
    if (mLineCount >= kqzLineIndexFrom && IndexLines())
    {
        theSlot = LineSlot(mLineSet, mLineSetSize, aLine);
        if (*theSlot != NULL)
            return;
    }
    else
    {
        for (qzTestUnitLine* theNode = mFirstLine; theNode != NULL; theNode = theNode->mNext)
            if (theNode->mLine == aLine)
                return;
    }
    qzTestUnitLine* theLine = new (std::nothrow) qzTestUnitLine(aLine);
    if (theLine == NULL)
        return;
    if (mFirstLine == NULL)
        mFirstLine = theLine;
    else
        mLastLine->mNext = theLine;
    mLastLine = theLine;
    ++mLineCount;
    if (theSlot != NULL)
        *theSlot = theLine;
}

void qzTestUnit::Error(const char* aFileName, int aLineNumber, const char* aTest)
{
    qzTestUnitManager* theManager = qzTestUnitManager::GetInstance();
    if (theManager == NULL)
        return;
    theManager->AddError(static_cast<uint32>(aLineNumber));
    QZ_TO_EVERY_OUTPUT(theManager, Error(aFileName, aLineNumber, aTest));
}

// Returns the formatted message, or null after the assertion when it cannot
// be formatted (then no output call is made).
static char* FormatMessage(const char* aFormat, va_list anArgs)
{
    char* theStr = qz_vmnprintf(aFormat, anArgs);
    if (theStr == NULL)
        _qzAssert("theStr != NULL", __FILE__, __LINE__);
    return theStr;
}

void qzTestUnit::ErrorMessageF(const char* aFormat, ...)
{
    va_list theArgs;
    va_start(theArgs, aFormat);
    char* theStr = FormatMessage(aFormat, theArgs);
    va_end(theArgs);
    qzTestUnitManager* theManager = theStr != NULL ? qzTestUnitManager::GetInstance() : NULL;
    if (theManager != NULL)
        QZ_TO_EVERY_OUTPUT(theManager, ErrorMessage(theStr));
    free(theStr);
}

void qzTestUnit::InfoF(const char* aFormat, ...)
{
    va_list theArgs;
    va_start(theArgs, aFormat);
    char* theStr = FormatMessage(aFormat, theArgs);
    va_end(theArgs);
    qzTestUnitManager* theManager = theStr != NULL ? qzTestUnitManager::GetInstance() : NULL;
    if (theManager != NULL)
        QZ_TO_EVERY_OUTPUT(theManager, InfoMessage(theStr));
    free(theStr);
}

// ---------------------------------------------------------------- manager

qzTestUnitManager::qzTestUnitManager(bool afAutomatedTest, bool afOutputHTML)
    : mCurrentUnit(NULL), mFirstResult(NULL), mLastResult(NULL), mTotalErrorCount(0),
      mfAutomatedTest(afAutomatedTest), mCurrentDepth(0), mTotalTestCount(0), mOutput(NULL),
      mExtraOutput(NULL)
{
    if (afOutputHTML)
        mOutput = new (std::nothrow) qzTestUnitHTMLOutput();
    else
        mOutput = new (std::nothrow) qzTestUnitOutput_Console();
    mCurrentUnit = new (std::nothrow) qzTestUnit(NULL, NULL, NULL);
}

qzTestUnitManager::~qzTestUnitManager()
{
    qzTestResult* theResult = mFirstResult;
    bool thefAnyResult = theResult != NULL;
    mFirstResult = NULL;
    mLastResult = NULL;
    while (theResult != NULL)
    {
        qzTestResult* theNext = theResult->mNextResult;
        if (mfAutomatedTest)
            QZ_TO_EVERY_OUTPUT(this, UnitSummary(theResult));
        qzSafeFree(theResult->mErrorLinesStr);
        qzSafeFree(theResult->mStr);
        qzSafeFree(theResult->mUnitName);
        qzSafeFree(theResult->mFileName);
        free(theResult);
        theResult = theNext;
    }
    if (thefAnyResult && mfAutomatedTest && mOutput != NULL)
    {
        mOutput->Summary(mTotalTestCount, mTotalErrorCount);
        mOutput->End();
    }
    if (thefAnyResult && mfAutomatedTest && mExtraOutput != NULL)
    {
        mExtraOutput->Summary(mTotalTestCount, mTotalErrorCount);
        mExtraOutput->End();
    }
    if (mCurrentUnit != NULL)
    {
        // Units still open are cut loose, so their later end touches nothing
        // of this manager.
        qzTestUnit* theUnit = mCurrentUnit->mFirst;
        while (theUnit != NULL)
        {
            qzTestUnit* theNext = theUnit->mNextSibling;
            theUnit->mParentUnit = NULL;
            theUnit->mNextSibling = NULL;
            theUnit->mPrevSibling = NULL;
            qzSafeFree(theUnit->mFileName);
            theUnit = theNext;
        }
        mCurrentUnit->mFirst = NULL;
        mCurrentUnit->mLast = NULL;
    }
    qzSafeDelete(mCurrentUnit);
    if (mInstance == this)
        mInstance = NULL;
    qzSafeDelete(mOutput);
    qzSafeDelete(mExtraOutput);
}

// Managers replaced by a second CreateInstance, kept until DeleteInstance.
struct ReplacedManager
{
    qzTestUnitManager* mManager; // owned
    ReplacedManager* mNext;      // owned
};
static ReplacedManager* sReplacedManagers = NULL;

void qzTestUnitManager::CreateInstance(bool afAutomatedTest, bool afOutputHTML)
{
    if (mInstance != NULL)
        _qzAssert("mInstance == NULL", __FILE__, __LINE__);
    qzTestUnitManager* theManager = new (std::nothrow) qzTestUnitManager(afAutomatedTest, afOutputHTML);
    if (theManager == NULL)
        return;
    if (mInstance != NULL)
    {
        // The replaced manager stays alive, unsummarised, so units still open
        // in it end safely (reported to the new one); DeleteInstance
        // releases it later without output.
        ReplacedManager* theReplaced = new (std::nothrow) ReplacedManager;
        if (theReplaced != NULL)
        {
            theReplaced->mManager = mInstance;
            theReplaced->mNext = sReplacedManagers;
            sReplacedManagers = theReplaced;
        }
        else
        {
            mInstance->mfAutomatedTest = false;
            delete mInstance;
        }
    }
    mInstance = theManager;
}

void qzTestUnitManager::DeleteInstance()
{
    if (mInstance != NULL)
    {
        delete mInstance;
        mInstance = NULL;
    }
    while (sReplacedManagers != NULL)
    {
        ReplacedManager* theReplaced = sReplacedManagers;
        sReplacedManagers = theReplaced->mNext;
        theReplaced->mManager->mfAutomatedTest = false;
        delete theReplaced->mManager;
        delete theReplaced;
    }
}

int qzTestUnitManager::GetTotalErrorCount()
{
    return mInstance != NULL ? static_cast<int>(mInstance->mTotalErrorCount) : 0;
}

bool qzTestUnitManager::AutomatedTest()
{
    if (mInstance == NULL || !mInstance->mfAutomatedTest)
        return false;
    QZ_TO_EVERY_OUTPUT(mInstance, Start());
    return true;
}

void qzTestUnitManager::AddOutput(qzTestUnitOutput* anOutput)
{
    qzTestUnitManager* theManager = anOutput != NULL ? GetInstance() : NULL;
    if (theManager == NULL)
    {
        delete anOutput;
        return;
    }
    if (theManager->mExtraOutput == NULL)
        theManager->mExtraOutput = new (std::nothrow) qzTestUnitOutputChain();
    qzTestUnitOutputChain* theChain = static_cast<qzTestUnitOutputChain*>(theManager->mExtraOutput);
    if (theChain == NULL || !theChain->Add(anOutput))
        delete anOutput; // owned from the call on, even when it cannot be kept
}

// Appends what fits of aText behind *aLength in aBuffer, which holds
// aLimit bytes; signal-safe.
static void CrashAppend(char* aBuffer, size_t aLimit, size_t* aLength, const char* aText)
{
    if (aText == NULL)
        aText = kqzTestUnit_NullText;
    while (*aText != '\0' && *aLength < aLimit)
        aBuffer[(*aLength)++] = *aText++;
}

size_t qzTestUnitManager::DescribeCrash(char* aBuffer, size_t aSize, const char* aReason)
{
    if (aBuffer == NULL || aSize < 2)
        return 0;
    // The line end always fits: the pieces fill at most aSize - 2 bytes.
    size_t theLimit = aSize - 2;
    size_t theLength = 0;
    CrashAppend(aBuffer, theLimit, &theLength, kqzConsoleCrashHead);
    CrashAppend(aBuffer, theLimit, &theLength, aReason);
    qzTestUnit* theRoot = mInstance != NULL ? mInstance->mCurrentUnit : NULL;
    qzTestUnit* theUnit = theRoot != NULL ? theRoot->mLast : NULL;
    if (theUnit == NULL)
        CrashAppend(aBuffer, theLimit, &theLength, kqzConsoleCrashNoUnit);
    else
    {
        CrashAppend(aBuffer, theLimit, &theLength, kqzConsoleCrashUnit);
        CrashAppend(aBuffer, theLimit, &theLength, theUnit->mUnitTestName);
        CrashAppend(aBuffer, theLimit, &theLength, kqzConsoleCrashFile);
        CrashAppend(aBuffer, theLimit, &theLength, theUnit->mFileName);
        const char* theSeparator = kqzConsoleCrashNested;
        qzTestUnit* theEnclosing = theUnit->mPrevSibling;
        for (int i = 0; theEnclosing != NULL && i < kqzCrashMaxNesting; ++i)
        {
            CrashAppend(aBuffer, theLimit, &theLength, theSeparator);
            CrashAppend(aBuffer, theLimit, &theLength, theEnclosing->mUnitTestName);
            theSeparator = kqzConsoleCrashEnclosing;
            theEnclosing = theEnclosing->mPrevSibling;
        }
        CrashAppend(aBuffer, theLimit, &theLength, kqzConsoleCrashUnitEnd);
    }
    CrashAppend(aBuffer, aSize - 1, &theLength, kqzConsoleCrashLineEnd);
    aBuffer[theLength] = '\0';
    return theLength;
}

void qzTestUnitManager::Crash(const char* aReason)
{
    qzTestUnitManager* theManager = mInstance;
    if (theManager == NULL || theManager->mCurrentUnit == NULL)
        return;
    qzTestUnit* theRoot = theManager->mCurrentUnit;
    qzTestUnit* theUnit = theRoot->mLast;
    if (theUnit != NULL)
        ++theUnit->mErrorCount;
    else
        ++theManager->mTotalErrorCount;
    // Every output gets it, in the order of the other events.
    const char* theName = theUnit != NULL ? theUnit->mUnitTestName : NULL;
    const char* theFile = theUnit != NULL ? theUnit->mFileName : NULL;
    QZ_TO_EVERY_OUTPUT(theManager, UnitCrash(theName, theFile, aReason));
    // Each end pops the innermost unit, until none is open or a broken
    // stack stops giving way.
    for (qzTestUnit* theEnding = theRoot->mLast; theEnding != NULL;)
    {
        theManager->DetachUnit(theEnding);
        qzTestUnit* theNext = theRoot->mLast;
        theEnding = theNext != theEnding ? theNext : NULL;
    }
    DeleteInstance();
}

qzTestUnitManager* qzTestUnitManager::GetInstance()
{
    if (mInstance == NULL)
        mInstance = new (std::nothrow) qzTestUnitManager(false, false);
    return mInstance;
}

qzTestUnitOutput* qzTestUnitManager::GetOutput()
{
    qzTestUnitManager* theManager = GetInstance();
    return theManager != NULL ? theManager->mOutput : NULL;
}

void qzTestUnitManager::AttachUnit(qzTestUnit* aNewUnit)
{
    if (aNewUnit == NULL || mCurrentUnit == NULL)
        return;
    aNewUnit->mParentUnit = mCurrentUnit;
    qzTestCrash::InnermostChanged();
    if (mCurrentUnit->mFirst == NULL)
    {
        mCurrentUnit->mFirst = aNewUnit;
        mCurrentUnit->mLast = aNewUnit;
        return;
    }
    qzTestUnit* theTop = mCurrentUnit->mLast;
    if (!theTop->mfMasterUnit)
    {
        theTop->mfMasterUnit = true;
        ++mCurrentDepth;
    }
    theTop->mNextSibling = aNewUnit;
    aNewUnit->mPrevSibling = theTop;
    mCurrentUnit->mLast = aNewUnit;
}

void qzTestUnitManager::DetachUnit(qzTestUnit* aUnit)
{
    if (aUnit != NULL && aUnit->mfMasterUnit && mCurrentDepth > 0)
        --mCurrentDepth;
    ReportErrorCount(aUnit);
    if (aUnit == NULL)
        return;
    qzTestUnit* theRoot = aUnit->mParentUnit;
    if (aUnit->mNextSibling != NULL)
        _qzAssert("aUnit->mNextSibling == NULL", __FILE__, __LINE__);
    if (theRoot == NULL || theRoot->mLast != aUnit)
        _qzAssert("aUnit->mParentUnit->mLast == aUnit", __FILE__, __LINE__);
    if (theRoot != mCurrentUnit)
        _qzAssert("aUnit->mParentUnit == mCurrentUnit", __FILE__, __LINE__);

    // Unlinks the unit from wherever it stands; in order this pops the top.
    qzTestUnit* thePrev = aUnit->mPrevSibling;
    qzTestUnit* theNext = aUnit->mNextSibling;
    if (thePrev != NULL)
        thePrev->mNextSibling = theNext;
    else if (theRoot != NULL && theRoot->mFirst == aUnit)
        theRoot->mFirst = theNext;
    if (theNext != NULL)
        theNext->mPrevSibling = thePrev;
    else if (theRoot != NULL && theRoot->mLast == aUnit)
        theRoot->mLast = thePrev;
    aUnit->mPrevSibling = NULL;
    aUnit->mNextSibling = NULL;
    aUnit->mParentUnit = NULL;
    qzTestCrash::InnermostChanged();

    if (mCurrentUnit == NULL)
        _qzAssert("mCurrentUnit != NULL", __FILE__, __LINE__);
}

void qzTestUnitManager::AddTest()
{
    qzTestUnit* theUnit = mCurrentUnit != NULL ? mCurrentUnit->mLast : NULL;
    if (theUnit == NULL)
    {
        // No unit to count into: the check goes straight into the totals.
        _qzAssert("mCurrentUnit->mLast != NULL", __FILE__, __LINE__);
        ++mTotalTestCount;
        return;
    }
    ++theUnit->mTestCount;
}

void qzTestUnitManager::AddError(uint32 aLineNumber)
{
    qzTestUnit* theUnit = mCurrentUnit != NULL ? mCurrentUnit->mLast : NULL;
    if (theUnit == NULL)
    {
        // No unit to count into: the failure goes straight into the totals.
        _qzAssert("mCurrentUnit->mLast != NULL", __FILE__, __LINE__);
        ++mTotalErrorCount;
        return;
    }
    ++theUnit->mErrorCount;
    theUnit->RecordLine(aLineNumber);
}

// Returns the decimal digits of aNumber.
static size_t DigitCount(uint32 aNumber)
{
    size_t theCount = 1;
    while (aNumber >= 10)
    {
        aNumber /= 10;
        ++theCount;
    }
    return theCount;
}

// Returns the lines of the list from aFirst in decimal, joined by "," in
// list order ("30,12,45"), built in one buffer sized beforehand; null when
// the list is empty or memory is short (a partial list would mislead).
static char* LinesText(const qzTestUnitLine* aFirst)
{
    size_t theSize = 0;
    for (const qzTestUnitLine* theNode = aFirst; theNode != NULL; theNode = theNode->mNext)
        theSize += DigitCount(theNode->mLine) + 1; // the number and its "," or the NUL
    if (theSize == 0)
        return NULL;
    char* theText = static_cast<char*>(qzMalloc(theSize));
    if (theText == NULL)
        return NULL;
    char* theEnd = theText;
    for (const qzTestUnitLine* theNode = aFirst; theNode != NULL; theNode = theNode->mNext)
    {
        uint32 theNumber = theNode->mLine;
        theEnd += DigitCount(theNumber);
        char* theDigit = theEnd;
        do
        {
            *--theDigit = static_cast<char>('0' + theNumber % 10);
            theNumber /= 10;
        } while (theNumber != 0);
        *theEnd++ = theNode->mNext != NULL ? ',' : '\0';
    }
    return theText;
}

void qzTestUnitManager::ReportErrorCount(qzTestUnit* aUnit)
{
    if (aUnit == NULL)
    {
        _qzAssert("aUnit != NULL", __FILE__, __LINE__);
        return;
    }
    // A unit's end line and record cover its whole subtree; the grand
    // totals take only its own counts, so nothing is counted twice.
    uint32 theTestCount = aUnit->mTestCount + aUnit->mCumulativeTestCount;
    uint32 theErrorCount = aUnit->mErrorCount + aUnit->mCumulativeErrorCount;
    QZ_TO_EVERY_OUTPUT(this, UnitEnd(aUnit->mUnitTestName, theTestCount, theErrorCount));

    qzTestResult* theResult = static_cast<qzTestResult*>(qzMallocZeroed(sizeof(qzTestResult)));
    if (theResult != NULL)
    {
        if (mFirstResult == NULL)
            mFirstResult = theResult;
        else
            mLastResult->mNextResult = theResult;
        mLastResult = theResult;

        theResult->mErrorLinesStr = LinesText(aUnit->mFirstLine);
        theResult->mErrorCount = theErrorCount;
        theResult->mTestCount = theTestCount;
        theResult->mDepth = mCurrentDepth;
        theResult->mUnitName = qzStrdup(aUnit->mUnitTestName);
        theResult->mFileName = qzStrdup(aUnit->mFileName);
    }
    if (aUnit->mPrevSibling != NULL)
    {
        aUnit->mPrevSibling->mCumulativeErrorCount += theErrorCount;
        aUnit->mPrevSibling->mCumulativeTestCount += theTestCount;
    }
    mTotalErrorCount += aUnit->mErrorCount;
    mTotalTestCount += aUnit->mTestCount;
}

// ---------------------------------------------------------------- strings

int qzTest_strcmpex(const char* aStr1, const char* aStr2)
{
    if (aStr1 == NULL)
        return aStr2 == NULL ? 0 : -1;
    if (aStr2 == NULL)
        return 1;
    return strcmp(aStr1, aStr2);
}

int qzTest_strncmpex(const char* aStr1, const char* aStr2, size_t aCount)
{
    if (aCount == 0)
        return 0;
    if (aStr1 == NULL)
        return aStr2 == NULL ? 1 : -1;
    if (aStr2 == NULL)
        return 1;
    return strncmp(aStr1, aStr2, aCount);
}

// ---------------------------------------------------------------- console

void qzTestUnitOutput_Console::Start()
{
}

void qzTestUnitOutput_Console::Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount)
{
    qzConsole_Printf(kqzConsoleSummary, static_cast<unsigned long>(aTotalTestCount),
        static_cast<unsigned long>(aTotalErrorCount), Suffix(aTotalErrorCount));
    qzConsole_Printf(kqzConsoleRule);
}

void qzTestUnitOutput_Console::UnitSummary(qzTestUnitManager::qzTestResult* aTestResult)
{
    if (aTestResult == NULL)
        return;
    char* theLinesText = aTestResult->mErrorLinesStr != NULL
        ? qz_mnprintf(kqzConsoleLinesText, aTestResult->mErrorLinesStr) : qzStrdup("");
    size_t theIndentLength = 4 * static_cast<size_t>(aTestResult->mDepth);
    char* theIndent = static_cast<char*>(qzMallocZeroed(theIndentLength + 1));
    if (theIndent != NULL)
        memset(theIndent, ' ', theIndentLength);
    char* theLine = NULL;
    // "% 6lu" is the summary line's exact format; GCC flags the space flag on an
    // unsigned conversion, where it is valid and adds nothing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    if (theLinesText != NULL && theIndent != NULL)
        theLine = qz_mnprintf(kqzConsoleUnitSummary, theIndent,
            static_cast<unsigned long>(aTestResult->mErrorCount), Suffix(aTestResult->mErrorCount),
            Shown(aTestResult->mUnitName), Shown(aTestResult->mFileName), theLinesText,
            static_cast<unsigned long>(aTestResult->mTestCount), Suffix(aTestResult->mTestCount),
            aTestResult->mDepth == 0 ? "\n" : "");
#pragma GCC diagnostic pop
    qzSafeFree(theIndent);
    if (theLine != NULL)
        qzConsole_Printf(kqzConsoleMessage, theLine);
    qzSafeFree(theLine);
    qzSafeFree(theLinesText);
}

void qzTestUnitOutput_Console::End()
{
    qzConsole_Flush();
}

// Output a crash must not lose: a line that ends is delivered at once.
static void FlushEndedLine(const char* aStr)
{
    size_t theLength = aStr != NULL ? strlen(aStr) : 0;
    if (theLength > 0 && aStr[theLength - 1] == '\n')
        qzConsole_Flush();
}

void qzTestUnitOutput_Console::UnitStart(const char* aUnitName, const char*)
{
    if (aUnitName == NULL)
        return;
    qzConsole_Printf(kqzConsoleUnitStart, aUnitName);
    qzConsole_Flush();
}

void qzTestUnitOutput_Console::UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount)
{
    if (aUnitErrorCount == 0)
        qzConsole_Printf(kqzConsoleUnitEnd, static_cast<unsigned long>(aUnitTestCount), Shown(aUnitName));
    else
        qzConsole_Printf(kqzConsoleUnitEndErrors, static_cast<unsigned long>(aUnitTestCount), Shown(aUnitName),
            static_cast<unsigned long>(aUnitErrorCount), Suffix(aUnitErrorCount));
    qzConsole_Flush();
}

void qzTestUnitOutput_Console::Error(const char* aFileName, int aLineNumber, const char* aTest)
{
    qzConsole_Printf(kqzConsoleError, Shown(aFileName), aLineNumber, Shown(aTest));
}

void qzTestUnitOutput_Console::ErrorMessage(const char* aStr)
{
    qzConsole_Printf(kqzConsoleMessage, Shown(aStr));
    FlushEndedLine(aStr);
}

void qzTestUnitOutput_Console::InfoMessage(const char* aStr)
{
    qzConsole_Printf(kqzConsoleMessage, Shown(aStr));
    FlushEndedLine(aStr);
}
