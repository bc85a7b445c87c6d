// qzTestUnit.cpp - the unit-test engine (units, stack, records, totals, the
// events it sends to the outputs) and the null-tolerant string comparisons.
// Memory that cannot be had skips the step that needed it; broken internal
// rules go to _qzAssert and the engine carries on.
#include <qzenTest/qzTestUnit.h>
#include <qzenTest/qzTestUnitHTMLOutput.h>

#include <qz/qzTools.h>

#include <new>
#include <stdarg.h>
#include <string.h>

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
qzInnermostChangedFunc qzTestUnitManager::cInnermostChanged = NULL;
qzInnermostChangedFunc qzTestUnitManager::cCheckpoint = NULL;
uint32 qzTestUnitManager::cLastSequence = 0;

// ---------------------------------------------------------------- outputs

// Hands one event to aManager's output, then to the outputs added to it:
// the one place that fixes the order every output sees. The checkpoint hook
// comes first, so that while another thread reports a crash this one waits.
#define QZ_TO_EVERY_OUTPUT(aManager, aCall) \
    do { \
        if (qzTestUnitManager::cCheckpoint != NULL) \
            qzTestUnitManager::cCheckpoint(); \
        if ((aManager)->mOutput != NULL) \
            (aManager)->mOutput->aCall; \
        if ((aManager)->mExtraOutput != NULL) \
            (aManager)->mExtraOutput->aCall; \
    } while (0)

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
      mCumulativeErrorCount(0), mCumulativeTestCount(0), mLineSet(NULL), mLineSetSize(0), mLineCount(0),
      mSequence(0), mfSkipped(false), mSkipReason(NULL)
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
    qzSafeFree(mSkipReason);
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

void qzTestUnit::SkipF(const char* aFormat, ...)
{
    va_list theArgs;
    va_start(theArgs, aFormat);
    char* theReason = FormatMessage(aFormat, theArgs);
    va_end(theArgs);
    // The skip's line is one line: a line end the reason brings is the line's own.
    size_t theLength = theReason != NULL ? strlen(theReason) : 0;
    if (theLength > 0 && theReason[theLength - 1] == '\n')
        theReason[theLength - 1] = '\0';
    // Without its reason the skip still counts: the caller leaves anyway.
    qzTestUnitManager* theManager = qzTestUnitManager::GetInstance();
    if (theManager != NULL)
        theManager->AddSkip(theReason);
    else
        free(theReason);
}

// ---------------------------------------------------------------- manager

qzTestUnitManager::qzTestUnitManager(bool afAutomatedTest, bool afOutputHTML)
    : mCurrentUnit(NULL), mFirstResult(NULL), mLastResult(NULL), mTotalErrorCount(0),
      mfAutomatedTest(afAutomatedTest), mCurrentDepth(0), mTotalTestCount(0), mOutput(NULL),
      mExtraOutput(NULL), mTotalSkippedCount(0), mRanCount(0)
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
        qzSafeFree(theResult->mSkipReason);
        free(theResult);
        theResult = theNext;
    }
    // A run that only skipped, outside any unit, has its summary too.
    if ((thefAnyResult || mTotalSkippedCount > 0) && mfAutomatedTest)
    {
        if (mTotalSkippedCount > 0)
            QZ_TO_EVERY_OUTPUT(this, SummaryWithSkips(mTotalTestCount, mTotalErrorCount, mTotalSkippedCount));
        else
            QZ_TO_EVERY_OUTPUT(this, Summary(mTotalTestCount, mTotalErrorCount));
        QZ_TO_EVERY_OUTPUT(this, End());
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

int qzTestUnitManager::GetTotalSkippedCount()
{
    return mInstance != NULL ? static_cast<int>(mInstance->mTotalSkippedCount) : 0;
}

bool qzTestUnitManager::AllSkipped()
{
    return mInstance != NULL && mInstance->mTotalSkippedCount > 0 && mInstance->mTotalErrorCount == 0 &&
        mInstance->mRanCount == 0;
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
    qzTestUnitOutputChain* theChain = theManager->mExtraOutput;
    if (theChain == NULL || !theChain->Add(anOutput))
    {
        delete anOutput; // owned from the call on, even when it cannot be kept
        return;
    }
    // The new output learns of the units open now, as the others did.
    qzTestUnit* theRoot = theManager->mCurrentUnit;
    for (qzTestUnit* theUnit = theRoot != NULL ? theRoot->mFirst : NULL; theUnit != NULL;
         theUnit = theUnit->mNextSibling)
    {
        qzTestUnitRecord theRecord;
        DescribeUnit(theUnit, &theRecord);
        anOutput->UnitOpen(&theRecord);
    }
}

void qzTestUnitManager::MenuStart(const char* aTitle)
{
    if (mInstance != NULL)
        QZ_TO_EVERY_OUTPUT(mInstance, MenuStart(aTitle));
}

void qzTestUnitManager::MenuEnd(const char* aTitle)
{
    if (mInstance != NULL)
        QZ_TO_EVERY_OUTPUT(mInstance, MenuEnd(aTitle));
}

void qzTestUnitManager::SetInnermostChangedHook(qzInnermostChangedFunc aHook)
{
    cInnermostChanged = aHook;
}

void qzTestUnitManager::SetCheckpointHook(qzInnermostChangedFunc aHook)
{
    cCheckpoint = aHook;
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

// Inline: it runs twice per unit.
inline void qzTestUnitManager::DescribeUnit(const qzTestUnit* aUnit, qzTestUnitRecord* aRecord)
{
    *aRecord = qzTestUnitRecord(); // zero: fields added later start so
    aRecord->mSequence = aUnit->mSequence;
    aRecord->mUnitName = aUnit->mUnitTestName;
    aRecord->mDescription = aUnit->mUnitTestDescription;
    aRecord->mFileName = aUnit->mFileName;
    for (const qzTestUnit* theEnclosing = aUnit->mPrevSibling; theEnclosing != NULL;
         theEnclosing = theEnclosing->mPrevSibling)
    {
        if (aRecord->mDepth == 0)
            aRecord->mEnclosingSequence = theEnclosing->mSequence;
        ++aRecord->mDepth;
    }
    aRecord->mOwnTestCount = aUnit->mTestCount;
    aRecord->mOwnErrorCount = aUnit->mErrorCount;
    aRecord->mTestCount = aUnit->mTestCount + aUnit->mCumulativeTestCount;
    aRecord->mErrorCount = aUnit->mErrorCount + aUnit->mCumulativeErrorCount;
    // A failure of its own wins over a skip, before it or after it.
    aRecord->mfSkipped = aUnit->mfSkipped && aUnit->mErrorCount == 0;
    aRecord->mSkipReason = aRecord->mfSkipped ? aUnit->mSkipReason : NULL;
}

void qzTestUnitManager::AttachUnit(qzTestUnit* aNewUnit)
{
    if (aNewUnit == NULL || mCurrentUnit == NULL)
        return;
    aNewUnit->mParentUnit = mCurrentUnit;
    if (++cLastSequence == 0)
        cLastSequence = 1; // 0 stands for no unit
    aNewUnit->mSequence = cLastSequence;
    if (mCurrentUnit->mFirst == NULL)
    {
        mCurrentUnit->mFirst = aNewUnit;
        mCurrentUnit->mLast = aNewUnit;
    }
    else
    {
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
    if (cInnermostChanged != NULL)
        cInnermostChanged();
    qzTestUnitRecord theRecord;
    DescribeUnit(aNewUnit, &theRecord);
    QZ_TO_EVERY_OUTPUT(this, UnitOpen(&theRecord));
}

void qzTestUnitManager::DetachUnit(qzTestUnit* aUnit)
{
    if (aUnit != NULL && aUnit->mfMasterUnit && mCurrentDepth > 0)
        --mCurrentDepth;
    ReportErrorCount(aUnit);
    if (aUnit == NULL)
        return;
    qzTestUnitRecord theRecord;
    DescribeUnit(aUnit, &theRecord);
    QZ_TO_EVERY_OUTPUT(this, UnitClose(&theRecord));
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
    if (cInnermostChanged != NULL)
        cInnermostChanged();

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
        ++mRanCount;
        return;
    }
    ++theUnit->mTestCount;
}

void qzTestUnitManager::AddSkip(char* aReason)
{
    qzTestUnit* theUnit = mCurrentUnit != NULL ? mCurrentUnit->mLast : NULL;
    if (theUnit == NULL)
    {
        // A menu that skips before any unit opens skips all it would test.
        ++mTotalSkippedCount;
        QZ_TO_EVERY_OUTPUT(this, UnitSkip(NULL, aReason));
        free(aReason);
        return;
    }
    theUnit->mfSkipped = true;
    if (theUnit->mSkipReason == NULL)
    {
        theUnit->mSkipReason = aReason; // the first reason is the unit's
        aReason = NULL;
    }
    qzTestUnitRecord theRecord;
    DescribeUnit(theUnit, &theRecord);
    QZ_TO_EVERY_OUTPUT(this, UnitSkip(&theRecord, aReason != NULL ? aReason : theUnit->mSkipReason));
    free(aReason);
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
    bool thefSkipped = aUnit->mfSkipped && aUnit->mErrorCount == 0;
    if (thefSkipped)
    {
        qzTestUnitRecord theRecord;
        DescribeUnit(aUnit, &theRecord);
        QZ_TO_EVERY_OUTPUT(this, UnitEndSkipped(&theRecord));
    }
    else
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
        theResult->mfSkipped = thefSkipped;
        theResult->mSkipReason = thefSkipped ? qzStrdup(aUnit->mSkipReason) : NULL;
    }
    if (aUnit->mPrevSibling != NULL)
    {
        aUnit->mPrevSibling->mCumulativeErrorCount += theErrorCount;
        aUnit->mPrevSibling->mCumulativeTestCount += theTestCount;
    }
    mTotalErrorCount += aUnit->mErrorCount;
    mTotalTestCount += aUnit->mTestCount;
    if (thefSkipped)
        ++mTotalSkippedCount;
    else if (aUnit->mTestCount > 0 || aUnit->mErrorCount > 0 || !aUnit->mfMasterUnit)
        ++mRanCount;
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
