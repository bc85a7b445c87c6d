// qzTestUnit.cpp - the unit-test engine (units, stack, records, totals, the
// events it sends to the outputs) and the null-tolerant string comparisons;
// qzTestUnitEnding.cpp ends the units and runs that a longjmp, a crash or
// the process's end cuts short.
// Memory that cannot be had skips the step that needed it; broken internal
// rules go to _qzAssert and the engine carries on.
#include <qzenTest/qzTestUnit.h>
#include <qzenTest/qzTestUnitHTMLOutput.h>

#include "qzTestUnitEvents.h"

#include <qz/qzConsole.h>
#include <qz/qzFile.h>
#include <qz/qzStack.h>
#include <qz/qzTools.h>

#include <limits.h>
#include <new>
#include <stdarg.h>
#include <string.h>

// A unit's first few failing lines are found by walking its list; beyond
// them a hash index keeps recording a failure O(1).
static const uint32 kqzLineIndexFrom = 8;

qzTestUnitManager* qzTestUnitManager::mInstance = NULL;
qzInnermostChangedFunc qzTestUnitManager::cInnermostChanged = NULL;
qzInnermostChangedFunc qzTestUnitManager::cCheckpoint = NULL;
uint32 qzTestUnitManager::cLastSequence = 0;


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
      mSequence(0), mScope(NULL), mStackLow(0), mStackHigh(0), mfSkipped(false), mSkipReason(NULL)
{
    uintptr_t thePosition = QZ_STACK_CALLER_POSITION();
    mUnitTestName = qzStrdup(aUnitTestName);
    mFileName = qzStrdup(aFileName);
    mUnitTestDescription = qzStrdup(aUnitTestDescription);
    // An attached unit's texts are its node's from here on.
    const qzTestUnit* theShown = this;
    if (aFileName != NULL)
    {
        qzTestUnitManager* theManager = qzTestUnitManager::GetInstance();
        qzTestUnit* theNode = theManager != NULL ? theManager->AttachUnit(this, thePosition) : NULL;
        if (theNode != NULL)
            theShown = theNode;
    }
    qzTestUnitManager* theManager = theShown->mUnitTestName != NULL ? qzTestUnitManager::GetInstance() : NULL;
    if (theManager != NULL)
        QZ_TO_EVERY_OUTPUT(theManager, UnitStart(theShown->mUnitTestName, theShown->mUnitTestDescription));
}

qzTestUnit::qzTestUnit()
    : mParentUnit(NULL), mFirst(NULL), mLast(NULL), mNextSibling(NULL), mPrevSibling(NULL),
      mUnitTestName(NULL), mUnitTestDescription(NULL), mFileName(NULL), mfMasterUnit(false),
      mFirstLine(NULL), mLastLine(NULL), mErrorCount(0), mTestCount(0),
      mCumulativeErrorCount(0), mCumulativeTestCount(0), mLineSet(NULL), mLineSetSize(0), mLineCount(0),
      mSequence(0), mScope(NULL), mStackLow(0), mStackHigh(0), mfSkipped(false), mSkipReason(NULL)
{
}

qzTestUnit::~qzTestUnit()
{
    // A unit object that was attached ends its node, if the manager still
    // has it: one found lost, or whose manager has gone, ends quietly.
    if (mScope == NULL && mSequence != 0)
    {
        qzTestUnitManager* theManager = qzTestUnitManager::mInstance;
        if (theManager != NULL)
            theManager->EndUnit(this);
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
    uintptr_t thePosition = QZ_STACK_CALLER_POSITION();
    qzTestUnitManager* theManager = qzTestUnitManager::GetInstance();
    if (theManager == NULL)
        return;
    theManager->AddError(static_cast<uint32>(aLineNumber), thePosition);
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
    uintptr_t thePosition = QZ_STACK_CALLER_POSITION();
    va_list theArgs;
    va_start(theArgs, aFormat);
    char* theStr = FormatMessage(aFormat, theArgs);
    va_end(theArgs);
    qzTestUnitManager* theManager = theStr != NULL ? qzTestUnitManager::GetInstance() : NULL;
    if (theManager != NULL)
    {
        theManager->EndLostUnits(thePosition, NULL);
        QZ_TO_EVERY_OUTPUT(theManager, ErrorMessage(theStr));
    }
    free(theStr);
}

void qzTestUnit::InfoF(const char* aFormat, ...)
{
    uintptr_t thePosition = QZ_STACK_CALLER_POSITION();
    va_list theArgs;
    va_start(theArgs, aFormat);
    char* theStr = FormatMessage(aFormat, theArgs);
    va_end(theArgs);
    qzTestUnitManager* theManager = theStr != NULL ? qzTestUnitManager::GetInstance() : NULL;
    if (theManager != NULL)
    {
        theManager->EndLostUnits(thePosition, NULL);
        QZ_TO_EVERY_OUTPUT(theManager, InfoMessage(theStr));
    }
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
    : mCurrentUnit(NULL), mInnermostTestCount(NULL), mFirstResult(NULL), mLastResult(NULL), mTotalErrorCount(0),
      mfAutomatedTest(afAutomatedTest), mCurrentDepth(0), mTotalTestCount(0), mOutput(NULL),
      mExtraOutput(NULL), mTotalSkippedCount(0), mRanCount(0), mOwnerProcess(qzProcess_Id())
{
    if (afOutputHTML)
        mOutput = new (std::nothrow) qzTestUnitHTMLOutput();
    else
        mOutput = new (std::nothrow) qzTestUnitOutput_Console();
    mCurrentUnit = new (std::nothrow) qzTestUnit(NULL, NULL, NULL);
    // From the first manager on, the process's end ends a run still open.
    static bool sfHooked = false;
    if (!sfHooked)
        sfHooked = qzProcess_SetEndingHook(ProcessEnding);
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
            QZ_TO_EVERY_OUTPUT(this, SummaryWithSkips(qzTestUnitOutput::Saturated(mTotalTestCount),
                qzTestUnitOutput::Saturated(mTotalErrorCount), mTotalSkippedCount));
        else
            QZ_TO_EVERY_OUTPUT(this, Summary(qzTestUnitOutput::Saturated(mTotalTestCount),
                qzTestUnitOutput::Saturated(mTotalErrorCount)));
        QZ_TO_EVERY_OUTPUT(this, End());
    }
    if (mCurrentUnit != NULL)
    {
        // The nodes of units still open go: their unit objects, finding no
        // node when they end, end quietly.
        qzTestUnit* theNode = mCurrentUnit->mFirst;
        while (theNode != NULL)
        {
            qzTestUnit* theNext = theNode->mNextSibling;
            delete theNode;
            theNode = theNext;
        }
        mCurrentUnit->mFirst = NULL;
        mCurrentUnit->mLast = NULL;
    }
    mInnermostTestCount = NULL;
    qzSafeDelete(mCurrentUnit);
    if (mInstance == this)
        mInstance = NULL;
    qzSafeDelete(mOutput);
    qzSafeDelete(mExtraOutput);
}

void qzTestUnitManager::CreateInstance(bool afAutomatedTest, bool afOutputHTML)
{
    if (mInstance != NULL)
        _qzAssert("mInstance == NULL", __FILE__, __LINE__);
    qzTestUnitManager* theManager = new (std::nothrow) qzTestUnitManager(afAutomatedTest, afOutputHTML);
    if (theManager == NULL)
        return;
    qzTestUnitManager* theReplaced = mInstance;
    mInstance = theManager;
    if (theReplaced != NULL)
        theManager->Adopt(theReplaced);
}

void qzTestUnitManager::Adopt(qzTestUnitManager* anOld)
{
    // What was counted and recorded before (checks made ahead of the main
    // menu, say) is part of this run.
    mTotalErrorCount += anOld->mTotalErrorCount;
    mTotalTestCount += anOld->mTotalTestCount;
    mTotalSkippedCount += anOld->mTotalSkippedCount;
    mRanCount += anOld->mRanCount;
    if (mFirstResult == NULL)
    {
        mFirstResult = anOld->mFirstResult;
        mLastResult = anOld->mLastResult;
        anOld->mFirstResult = NULL;
        anOld->mLastResult = NULL;
    }
    qzTestUnit* theOldRoot = anOld->mCurrentUnit;
    if (mCurrentUnit != NULL && mCurrentUnit->mFirst == NULL && theOldRoot != NULL)
    {
        mCurrentUnit->mFirst = theOldRoot->mFirst;
        mCurrentUnit->mLast = theOldRoot->mLast;
        for (qzTestUnit* theNode = mCurrentUnit->mFirst; theNode != NULL; theNode = theNode->mNextSibling)
            theNode->mParentUnit = mCurrentUnit;
        theOldRoot->mFirst = NULL;
        theOldRoot->mLast = NULL;
        anOld->mInnermostTestCount = NULL;
        mCurrentDepth = anOld->mCurrentDepth;
        mInnermostTestCount = mCurrentUnit->mLast != NULL ? &mCurrentUnit->mLast->mTestCount : NULL;
    }
    if (mExtraOutput == NULL)
    {
        mExtraOutput = anOld->mExtraOutput;
        anOld->mExtraOutput = NULL;
    }
    anOld->mfAutomatedTest = false;
    delete anOld;
    // The added outputs have seen it all; the new primary one learns of it.
    if (mOutput != NULL)
        Introduce(mOutput);
}

void qzTestUnitManager::DeleteInstance()
{
    if (mInstance != NULL)
    {
        delete mInstance;
        mInstance = NULL;
    }
}

int qzTestUnitManager::GetTotalErrorCount()
{
    if (mInstance == NULL)
        return 0;
    const uint64 kIntMax = INT_MAX;
    return static_cast<int>(mInstance->mTotalErrorCount < kIntMax ? mInstance->mTotalErrorCount : kIntMax);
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

bool qzTestUnitManager::AddOutput(qzTestUnitOutput* anOutput)
{
    qzTestUnitManager* theManager = anOutput != NULL ? GetInstance() : NULL;
    if (theManager == NULL)
    {
        delete anOutput;
        return false;
    }
    if (theManager->mExtraOutput == NULL)
        theManager->mExtraOutput = new (std::nothrow) qzTestUnitOutputChain();
    qzTestUnitOutputChain* theChain = theManager->mExtraOutput;
    if (theChain == NULL || !theChain->Add(anOutput))
    {
        delete anOutput; // owned from the call on, even when it cannot be kept
        return false;
    }
    theManager->Introduce(anOutput);
    return true;
}

void qzTestUnitManager::Introduce(qzTestUnitOutput* anOutput)
{
    if (mTotalTestCount > 0 || mTotalErrorCount > 0)
        anOutput->CountedBefore(qzTestUnitOutput::Saturated(mTotalTestCount),
            qzTestUnitOutput::Saturated(mTotalErrorCount));
    // It learns of the units open now, as the others did.
    for (qzTestUnit* theNode = mCurrentUnit != NULL ? mCurrentUnit->mFirst : NULL; theNode != NULL;
         theNode = theNode->mNextSibling)
    {
        qzTestUnitRecord theRecord;
        DescribeUnit(theNode, &theRecord);
        anOutput->UnitOpen(&theRecord);
    }
}

void qzTestUnitManager::MenuStart(const char* aTitle)
{
    uintptr_t thePosition = QZ_STACK_CALLER_POSITION();
    if (mInstance == NULL)
        return;
    mInstance->EndLostUnits(thePosition, NULL);
    QZ_TO_EVERY_OUTPUT(mInstance, MenuStart(aTitle));
}

void qzTestUnitManager::MenuEnd(const char* aTitle)
{
    uintptr_t thePosition = QZ_STACK_CALLER_POSITION();
    if (mInstance == NULL)
        return;
    // The units the menu left behind are its own.
    mInstance->EndLostUnits(thePosition, NULL);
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

void qzTestUnitManager::Abandon(qzTestUnit* aNode, const char* aReason)
{
    if (aNode != NULL)
        ++aNode->mErrorCount;
    ++mTotalErrorCount;
    char theLine[kqzAbandonedLineSize];
    DescribeUnitLine(theLine, sizeof theLine, aReason, aNode);
    qzTestUnitRecord theRecord;
    if (aNode != NULL)
        DescribeUnit(aNode, &theRecord);
    QZ_TO_EVERY_OUTPUT(this, UnitAbandoned(aNode != NULL ? &theRecord : NULL, aReason, theLine));
}

qzTestUnit* qzTestUnitManager::FindNode(const qzTestUnit* aUnit) const
{
    for (qzTestUnit* theNode = mCurrentUnit != NULL ? mCurrentUnit->mLast : NULL; theNode != NULL;
         theNode = theNode->mPrevSibling)
        if (theNode->mScope == aUnit && theNode->mSequence == aUnit->mSequence)
            return theNode;
    return NULL;
}

void qzTestUnitManager::EndUnit(const qzTestUnit* aUnit)
{
    qzTestUnit* theNode = FindNode(aUnit);
    if (theNode == NULL)
        return;
    // Units opened after it on its own stack were inside its scope: ending
    // now, it outlives them, so they were left without their end.
    while (theNode->mStackHigh != 0 && mCurrentUnit->mLast != theNode &&
           mCurrentUnit->mLast->mStackHigh == theNode->mStackHigh && EndLostUnit(mCurrentUnit->mLast))
    {
    }
    if (cUnitBoundary != NULL && mCurrentUnit->mLast == theNode)
        cUnitBoundary(theNode->mSequence, aUnit, theNode->mFileName);
    DetachUnit(theNode);
    delete theNode;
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
    aRecord->mOwnTestCount = qzTestUnitOutput::Saturated(aUnit->mTestCount);
    aRecord->mOwnErrorCount = qzTestUnitOutput::Saturated(aUnit->mErrorCount);
    aRecord->mTestCount = qzTestUnitOutput::Saturated(aUnit->mTestCount + aUnit->mCumulativeTestCount);
    aRecord->mErrorCount = qzTestUnitOutput::Saturated(aUnit->mErrorCount + aUnit->mCumulativeErrorCount);
    // A failure of its own wins over a skip, before it or after it.
    aRecord->mfSkipped = aUnit->mfSkipped && aUnit->mErrorCount == 0;
    aRecord->mSkipReason = aRecord->mfSkipped ? aUnit->mSkipReason : NULL;
}

qzTestUnit* qzTestUnitManager::AttachUnit(qzTestUnit* aUnit, uintptr_t aPosition)
{
    if (aUnit == NULL || mCurrentUnit == NULL)
        return NULL;
    EndLostUnits(aPosition, aUnit);
    qzTestUnit* theNode = new (std::nothrow) qzTestUnit();
    if (theNode == NULL)
        return NULL;
    theNode->mUnitTestName = aUnit->mUnitTestName;
    theNode->mUnitTestDescription = aUnit->mUnitTestDescription;
    theNode->mFileName = aUnit->mFileName;
    aUnit->mUnitTestName = NULL;
    aUnit->mUnitTestDescription = NULL;
    aUnit->mFileName = NULL;
    theNode->mScope = aUnit;
    // Only a unit object on this thread's stack can be found lost.
    uintptr_t theLow = 0, theHigh = 0;
    uintptr_t theAddress = reinterpret_cast<uintptr_t>(aUnit);
    if (qzStack_Bounds(&theLow, &theHigh) && theLow <= theAddress && theAddress < theHigh)
    {
        theNode->mStackLow = theLow;
        theNode->mStackHigh = theHigh;
    }
    theNode->mParentUnit = mCurrentUnit;
    if (++cLastSequence == 0)
        cLastSequence = 1; // 0 stands for no unit
    theNode->mSequence = cLastSequence;
    aUnit->mSequence = cLastSequence;
    if (mCurrentUnit->mFirst == NULL)
    {
        mCurrentUnit->mFirst = theNode;
        mCurrentUnit->mLast = theNode;
    }
    else
    {
        qzTestUnit* theTop = mCurrentUnit->mLast;
        if (!theTop->mfMasterUnit)
        {
            theTop->mfMasterUnit = true;
            ++mCurrentDepth;
        }
        theTop->mNextSibling = theNode;
        theNode->mPrevSibling = theTop;
        mCurrentUnit->mLast = theNode;
    }
    InnermostChanged();
    qzTestUnitRecord theRecord;
    DescribeUnit(theNode, &theRecord);
    QZ_TO_EVERY_OUTPUT(this, UnitOpen(&theRecord));
    return theNode;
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
    InnermostChanged();

    if (mCurrentUnit == NULL)
        _qzAssert("mCurrentUnit != NULL", __FILE__, __LINE__);
}

void qzTestUnitManager::InnermostChanged()
{
    qzTestUnit* theTop = mCurrentUnit != NULL ? mCurrentUnit->mLast : NULL;
    mInnermostTestCount = theTop != NULL ? &theTop->mTestCount : NULL;
    if (cInnermostChanged != NULL)
        cInnermostChanged();
    if (cUnitBoundary != NULL)
        cUnitBoundary(theTop != NULL ? theTop->mSequence : 0, NULL, NULL);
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
        QZ_TO_EVERY_OUTPUT(this, CheckOutsideUnit());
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

void qzTestUnitManager::AddError(uint32 aLineNumber, uintptr_t aPosition)
{
    EndLostUnits(aPosition, NULL);
    ++mTotalErrorCount;
    qzTestUnit* theUnit = mCurrentUnit != NULL ? mCurrentUnit->mLast : NULL;
    if (theUnit == NULL)
    {
        // No unit to count into: the failure goes straight into the totals.
        _qzAssert("mCurrentUnit->mLast != NULL", __FILE__, __LINE__);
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
    // total of checks takes only its own, so nothing is counted twice (its
    // failures were counted when they were made).
    uint64 theTestCount = aUnit->mTestCount + aUnit->mCumulativeTestCount;
    uint64 theErrorCount = aUnit->mErrorCount + aUnit->mCumulativeErrorCount;
    bool thefSkipped = aUnit->mfSkipped && aUnit->mErrorCount == 0;
    if (thefSkipped)
    {
        qzTestUnitRecord theRecord;
        DescribeUnit(aUnit, &theRecord);
        QZ_TO_EVERY_OUTPUT(this, UnitEndSkipped(&theRecord));
    }
    else
        QZ_TO_EVERY_OUTPUT(this, UnitEnd(aUnit->mUnitTestName, qzTestUnitOutput::Saturated(theTestCount),
            qzTestUnitOutput::Saturated(theErrorCount)));

    qzTestResult* theResult = static_cast<qzTestResult*>(qzMallocZeroed(sizeof(qzTestResult)));
    if (theResult != NULL)
    {
        if (mFirstResult == NULL)
            mFirstResult = theResult;
        else
            mLastResult->mNextResult = theResult;
        mLastResult = theResult;

        theResult->mErrorLinesStr = LinesText(aUnit->mFirstLine);
        theResult->mErrorCount = qzTestUnitOutput::Saturated(theErrorCount);
        theResult->mTestCount = qzTestUnitOutput::Saturated(theTestCount);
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
