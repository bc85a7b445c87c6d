// qzTestUnit.cpp - the unit-test engine (units, stack, records, totals, the
// events it sends to the outputs, the ends of units and runs that a longjmp,
// a crash or the process's end cuts short). Memory that cannot be had
// skips the step that needed it; broken internal rules go to _qzAssert and
// the engine carries on.
#include <qzenTest/qzTestUnit.h>
#include <qzenTest/qzTestUnitHTMLOutput.h>

#include "qzTestUnitEvents.h"
#include "qzTestUnitHelpers.h"
#include "qzTestUnitOutputChain.h"

#include <qz/qzConsole.h>
#include <qz/qzFile.h>
#include <qz/qzStack.h>
#include <qz/qzTools.h>

#include <new>
#include <stdarg.h>
#include <string.h>


qzTestUnitManager* qzTestUnitManager::mInstance = NULL;
qzInnermostChangedFunc qzTestUnitManager::cInnermostChanged = NULL;
qzInnermostChangedFunc qzTestUnitManager::cCheckpoint = NULL;
qzOutputMakerFunc qzTestUnitManager::cOutputMaker = NULL;
uint32 qzTestUnitManager::cLastSequence = 0;

// Reports the broken rule aCondition, at aLine of this file.
static void Broken(const char* aCondition, int aLine)
{
    _qzAssert(aCondition, __FILE__, aLine);
}

// ---------------------------------------------------------------- events

// Hands the event to anOutput as its call of that name.
static QZ_INLINE_FOR_SPEED void TellOne(
    qzTestUnitOutput* anOutput, uint32 anEvent, const void* anArg, const char* aText)
{
    const char* theText = static_cast<const char*>(anArg);
    switch (anEvent)
    {
    case kqzTestEvent_Start: anOutput->Start(); break;
    case kqzTestEvent_UnitStart: anOutput->UnitStart(theText, aText); break;
    case kqzTestEvent_Error:
        anOutput->Error(static_cast<const qzTestErrorEvent*>(anArg)->mFileName,
            static_cast<const qzTestErrorEvent*>(anArg)->mLineNumber, aText);
        break;
    case kqzTestEvent_ErrorMessage: anOutput->ErrorMessage(theText); break;
    case kqzTestEvent_InfoMessage: anOutput->InfoMessage(theText); break;
    case kqzTestEvent_UnitSummary:
        anOutput->UnitSummary(static_cast<qzTestUnitResult*>(const_cast<void*>(anArg)));
        break;
    case kqzTestEvent_RunEnd: anOutput->RunEnd(static_cast<const qzTestRunRecord*>(anArg)); break;
    case kqzTestEvent_MenuChanged: anOutput->MenuChanged(static_cast<const qzTestMenuRecord*>(anArg)); break;
    case kqzTestEvent_UnitOpen: anOutput->UnitOpen(static_cast<const qzTestUnitRecord*>(anArg)); break;
    case kqzTestEvent_UnitClose: anOutput->UnitClose(static_cast<const qzTestUnitRecord*>(anArg)); break;
    default: anOutput->Verdict(static_cast<const qzTestVerdictRecord*>(anArg)); break;
    }
}

QZ_INLINE_FOR_SPEED void qzTestUnitManager::Tell(uint32 anEvent, const void* anArg, const char* aText)
{
    // An open failure's verdict comes before every event but a piece of its
    // message; then the checkpoint hook (while another thread reports a
    // crash this one waits), the primary output, the outputs added to it.
    if (mfFailureOpen && anEvent != kqzTestEvent_ErrorMessage)
        SendFailure();
    if (cCheckpoint != NULL)
        cCheckpoint();
    if (mOutput != NULL)
        TellOne(mOutput, anEvent, anArg, aText);
    if (mExtraOutput != NULL)
        TellOne(mExtraOutput, anEvent, anArg, aText);
}

// ---------------------------------------------------------------- units

qzTestUnit::qzTestUnit(const char* aFileName, const char* aUnitTestName, const char* aUnitTestDescription)
    : qzTestUnit()
{
    uintptr_t thePosition = QZ_STACK_CALLER_POSITION();
    mUnitTestName = qzStrdup(aUnitTestName);
    mFileName = qzStrdup(aFileName);
    mUnitTestDescription = qzStrdup(aUnitTestDescription);
    qzTestUnitManager* theManager =
        aFileName != NULL || mUnitTestName != NULL ? qzTestUnitManager::GetInstance() : NULL;
    if (theManager == NULL)
        return;
    // An attached unit's texts are its node's from here on.
    const qzTestUnit* theShown = this;
    if (aFileName != NULL)
    {
        qzTestUnit* theNode = theManager->AttachUnit(this, thePosition);
        if (theNode != NULL)
            theShown = theNode;
    }
    if (theShown->mUnitTestName != NULL)
        theManager->Tell(kqzTestEvent_UnitStart, theShown->mUnitTestName, theShown->mUnitTestDescription);
}

qzTestUnit::qzTestUnit()
    : mParentUnit(NULL), mFirst(NULL), mLast(NULL), mNextSibling(NULL), mPrevSibling(NULL),
      mUnitTestName(NULL), mUnitTestDescription(NULL), mFileName(NULL), mfMasterUnit(false),
      mFirstLine(NULL), mLastLine(NULL), mErrorCount(0), mTestCount(0),
      mCumulativeErrorCount(0), mCumulativeTestCount(0), mLineSet(NULL), mLineSetSize(0), mLineCount(0),
      mSequence(0), mScope(NULL), mStackLow(0), mStackHigh(0), mfSkipped(false), mSkipReason(NULL), mEnd(0),
      mEndReason(NULL)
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

// ---------------------------------------------------------------- failures

// Inline, as JoinMessage: on every failure's way.
inline void qzTestUnitManager::OpenFailure(const char* aFileName, int aLineNumber, const char* aTest)
{
    qzTestUnit* theUnit = mCurrentUnit != NULL ? mCurrentUnit->mLast : NULL;
    mfFailureOpen = true;
    mFailureLine = aLineNumber;
    mFailureUnit = theUnit != NULL ? theUnit->mSequence : 0;
    mFailureUnitName = theUnit != NULL ? theUnit->mUnitTestName : NULL;
    // The Error just sent has closed the one before, if any.
    qzTestFailure_Open(&mFailure, aFileName, aTest);
}

inline void qzTestUnitManager::JoinMessage(char* aPiece)
{
    if (mfFailureOpen)
        qzTestFailure_Join(&mFailure, aPiece);
    else
        free(aPiece);
}

void qzTestUnitManager::SendFailure()
{
    if (!mfFailureOpen)
        return;
    mfFailureOpen = false;
    qzTestVerdictRecord theVerdict = {kqzTestVerdict_Failed, mFailureUnit, mFailureUnitName, NULL, mFailureLine, NULL,
        NULL, NULL};
    qzTestFailure_Describe(&mFailure, &theVerdict);
    Tell(kqzTestEvent_Verdict, &theVerdict);
    qzTestFailure_Close(&mFailure);
    // The unit's name dies with its node: a copy left here would dangle,
    // and the leak checks' scan would take it for a pointer to whatever
    // block is made at that address next.
    mFailureUnit = 0;
    mFailureUnitName = NULL;
}

// ---------------------------------------------------------------- checks

void qzTestUnit::Error(const char* aFileName, int aLineNumber, const char* aTest)
{
    uintptr_t thePosition = QZ_STACK_CALLER_POSITION();
    qzTestUnitManager* theManager = qzTestUnitManager::GetInstance();
    if (theManager == NULL)
        return;
    theManager->AddError(static_cast<uint32>(aLineNumber), thePosition);
    qzTestErrorEvent theEvent = {aFileName, aLineNumber};
    theManager->Tell(kqzTestEvent_Error, &theEvent, aTest);
    theManager->OpenFailure(aFileName, aLineNumber, aTest);
}

// Returns the formatted message, or null after the assertion when it cannot
// be formatted (then no output call is made).
static char* FormatMessage(const char* aFormat, va_list anArgs)
{
    char* theStr = qz_vmnprintf(aFormat, anArgs);
    if (theStr == NULL)
        Broken("theStr != NULL", __LINE__);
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
        // A failure's message comes from where its Error looked already.
        if (!theManager->mfFailureOpen)
            theManager->EndLostUnits(thePosition, NULL);
        // A piece of the open failure's message, or a message alone.
        theManager->Tell(kqzTestEvent_ErrorMessage, theStr);
        theManager->JoinMessage(theStr);
        theStr = NULL;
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
        theManager->Tell(kqzTestEvent_InfoMessage, theStr);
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
      mExtraOutput(NULL), mTotalSkippedCount(0), mRanCount(0), mOwnerProcess(qzProcess_Id()), mLooseTestCount(0),
      mRunEnd(0), mRunEndReason(NULL), mfSilent(false), mfFailureOpen(false), mFailureLine(0),
      mFailureUnit(0), mFailureUnitName(NULL)
{
    mFailure = qzTestFailureText();
    if (cOutputMaker != NULL)
        mOutput = cOutputMaker(afOutputHTML);
    else if (afOutputHTML)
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
        if (mfAutomatedTest && !mfSilent)
            Tell(kqzTestEvent_UnitSummary, theResult);
        qzSafeFree(theResult->mErrorLinesStr);
        qzSafeFree(theResult->mStr);
        qzSafeFree(theResult->mUnitName);
        qzSafeFree(theResult->mFileName);
        qzSafeFree(theResult->mSkipReason);
        free(theResult);
        theResult = theNext;
    }
    if (!mfSilent)
    {
        qzTestRunRecord theRun;
        DescribeRun(&theRun, mRunEnd != 0 ? mRunEnd : static_cast<uint32>(mTotalErrorCount > 0 ? kqzTestEnd_Failed : kqzTestEnd_Passed));
        // A run that only skipped, outside any unit, has its summary too.
        theRun.mfSummary = (thefAnyResult || mTotalSkippedCount > 0) && mfAutomatedTest;
        Tell(kqzTestEvent_RunEnd, &theRun);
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
    qzTestFailure_Free(&mFailure);
}

void qzTestUnitManager::CreateInstance(bool afAutomatedTest, bool afOutputHTML)
{
    if (mInstance != NULL)
        Broken("mInstance == NULL", __LINE__);
    Install(afAutomatedTest, afOutputHTML);
}

void qzTestUnitManager::Install(bool afAutomatedTest, bool afOutputHTML)
{
    qzTestUnitManager* theManager = new (std::nothrow) qzTestUnitManager(afAutomatedTest, afOutputHTML);
    if (theManager == NULL)
        return;
    qzTestUnitManager* theReplaced = mInstance;
    mInstance = theManager;
    if (theReplaced != NULL)
        theManager->Adopt(theReplaced);
    // The added outputs of the one replaced have seen it all; the primary
    // one learns of it.
    if (theManager->mOutput != NULL)
        theManager->Introduce(theManager->mOutput);
}

// Inline: Install is its one caller.
inline void qzTestUnitManager::Adopt(qzTestUnitManager* anOld)
{
    // What was counted and recorded before (checks made ahead of the main
    // menu, say) is part of this run.
    if (anOld->mfFailureOpen)
        anOld->SendFailure();
    mTotalErrorCount += anOld->mTotalErrorCount;
    mLooseTestCount += anOld->mLooseTestCount;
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
    anOld->mfSilent = true;
    delete anOld;
}

bool qzTestUnitManager::AutomatedTest()
{
    if (mInstance == NULL || !mInstance->mfAutomatedTest)
        return false;
    mInstance->Tell(kqzTestEvent_Start, NULL);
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
    // A failure being made is the others' only: its Error came before this one.
    if (theManager->mfFailureOpen)
        theManager->SendFailure();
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

void qzTestUnitManager::DescribeRun(qzTestRunRecord* aRun, uint32 anEnd) const
{
    *aRun = qzTestRunRecord();
    aRun->mTestCount = qzTestUnitOutput::Saturated(mTotalTestCount);
    aRun->mErrorCount = qzTestUnitOutput::Saturated(mTotalErrorCount);
    aRun->mSkippedCount = mTotalSkippedCount;
    aRun->mLooseTestCount = qzTestUnitOutput::Saturated(mLooseTestCount);
    aRun->mEnd = anEnd;
    aRun->mEndReason = anEnd == kqzTestEnd_Crashed || anEnd == kqzTestEnd_Abandoned ? mRunEndReason : NULL;
}

void qzTestUnitManager::Introduce(qzTestUnitOutput* anOutput)
{
    qzTestRunRecord theRun;
    DescribeRun(&theRun, kqzTestEnd_Open);
    anOutput->RunStart(&theRun);
    // It learns of the units open now, as the others did.
    for (qzTestUnit* theNode = mCurrentUnit != NULL ? mCurrentUnit->mFirst : NULL; theNode != NULL;
         theNode = theNode->mNextSibling)
    {
        qzTestUnitRecord theRecord;
        DescribeUnit(theNode, &theRecord, false);
        anOutput->UnitOpen(&theRecord);
    }
}

void qzTestUnitManager::MenuStart(const char* aTitle)
{
    uintptr_t thePosition = QZ_STACK_CALLER_POSITION();
    if (mInstance == NULL)
        return;
    mInstance->EndLostUnits(thePosition, NULL);
    qzTestMenuRecord theMenu = {qzTestUnitOutput::Shown(aTitle), qzTestUnitOutput::Saturated(mInstance->mLooseTestCount)};
    mInstance->Tell(kqzTestEvent_MenuChanged, &theMenu);
}

void qzTestUnitManager::MenuEnd(const char*)
{
    uintptr_t thePosition = QZ_STACK_CALLER_POSITION();
    if (mInstance == NULL)
        return;
    // The units the menu left behind are its own.
    mInstance->EndLostUnits(thePosition, NULL);
    qzTestMenuRecord theMenu = {NULL, qzTestUnitOutput::Saturated(mInstance->mLooseTestCount)};
    mInstance->Tell(kqzTestEvent_MenuChanged, &theMenu);
}

void qzTestUnitManager::Abandon(qzTestUnit* aNode, uint32 anEnd, const char* aReason)
{
    if (aNode != NULL)
    {
        ++aNode->mErrorCount;
        aNode->mEnd = anEnd;
        aNode->mEndReason = aReason;
    }
    ++mTotalErrorCount;
    // A crash's line is on the console already; the others have theirs here.
    char theLine[kqzTestEnding_LineSize];
    if (anEnd == kqzTestEnd_Abandoned)
        DescribeUnitLine(theLine, sizeof theLine, aReason, aNode);
    qzTestVerdictRecord theVerdict = qzTestVerdictRecord();
    theVerdict.mKind = anEnd == kqzTestEnd_Crashed ? kqzTestVerdict_Crashed : kqzTestVerdict_Abandoned;
    theVerdict.mUnitSequence = aNode != NULL ? aNode->mSequence : 0;
    theVerdict.mUnitName = aNode != NULL ? aNode->mUnitTestName : NULL;
    theVerdict.mFileName = aNode != NULL ? aNode->mFileName : NULL;
    theVerdict.mMessage = aReason;
    theVerdict.mText = anEnd == kqzTestEnd_Abandoned ? theLine : NULL;
    Tell(kqzTestEvent_Verdict, &theVerdict);
}

// Inline: its one caller is on every unit's way.
inline qzTestUnit* qzTestUnitManager::FindNode(const qzTestUnit* aUnit) const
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
        Install(false, false);
    return mInstance;
}

// Inline: it runs twice per unit.
inline void qzTestUnitManager::DescribeUnit(const qzTestUnit* aUnit, qzTestUnitRecord* aRecord, bool afEnded)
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
    if (!afEnded)
        aRecord->mEnd = kqzTestEnd_Open;
    else if (aUnit->mEnd != 0)
    {
        aRecord->mEnd = aUnit->mEnd;
        aRecord->mEndReason = aUnit->mEndReason;
    }
    // A failure of its own wins over a skip, before it or after it.
    else if (aUnit->mfSkipped && aUnit->mErrorCount == 0)
    {
        aRecord->mEnd = kqzTestEnd_Skipped;
        aRecord->mEndReason = aUnit->mSkipReason;
    }
    else
        aRecord->mEnd = aRecord->mErrorCount > 0 ? kqzTestEnd_Failed : kqzTestEnd_Passed;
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
    DescribeUnit(theNode, &theRecord, false);
    Tell(kqzTestEvent_UnitOpen, &theRecord);
    return theNode;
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
        Broken("aUnit->mNextSibling == NULL", __LINE__);
    if (theRoot == NULL || theRoot->mLast != aUnit)
        Broken("aUnit->mParentUnit->mLast == aUnit", __LINE__);
    if (theRoot != mCurrentUnit)
        Broken("aUnit->mParentUnit == mCurrentUnit", __LINE__);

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
        Broken("mCurrentUnit != NULL", __LINE__);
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
        Broken("mCurrentUnit->mLast != NULL", __LINE__);
        ++mTotalTestCount;
        ++mLooseTestCount;
        ++mRanCount;
        return;
    }
    ++theUnit->mTestCount;
}

void qzTestUnitManager::AddSkip(char* aReason)
{
    qzTestUnit* theUnit = mCurrentUnit != NULL ? mCurrentUnit->mLast : NULL;
    qzTestVerdictRecord theVerdict = qzTestVerdictRecord();
    theVerdict.mKind = kqzTestVerdict_Skipped;
    theVerdict.mMessage = aReason;
    if (theUnit == NULL)
        ++mTotalSkippedCount; // a menu that skips before any unit opens skips all it would test
    else
    {
        theUnit->mfSkipped = true;
        if (theUnit->mSkipReason == NULL)
        {
            theUnit->mSkipReason = aReason; // the first reason is the unit's
            aReason = NULL;
        }
        theVerdict.mUnitSequence = theUnit->mSequence;
        theVerdict.mUnitName = theUnit->mUnitTestName;
        theVerdict.mFileName = theUnit->mFileName;
        if (theVerdict.mMessage == NULL)
            theVerdict.mMessage = theUnit->mSkipReason;
    }
    Tell(kqzTestEvent_Verdict, &theVerdict);
    free(aReason);
}

// Inline: Error is its one caller.
inline void qzTestUnitManager::AddError(uint32 aLineNumber, uintptr_t aPosition)
{
    EndLostUnits(aPosition, NULL);
    ++mTotalErrorCount;
    qzTestUnit* theUnit = mCurrentUnit != NULL ? mCurrentUnit->mLast : NULL;
    if (theUnit == NULL)
    {
        // No unit to count into: the failure goes straight into the totals.
        Broken("mCurrentUnit->mLast != NULL", __LINE__);
        return;
    }
    ++theUnit->mErrorCount;
    theUnit->RecordLine(aLineNumber);
}

void qzTestUnitManager::ReportErrorCount(qzTestUnit* aUnit)
{
    if (aUnit == NULL)
    {
        Broken("aUnit != NULL", __LINE__);
        return;
    }
    // A unit's end line and record cover its whole subtree; the grand
    // total of checks takes only its own, so nothing is counted twice (its
    // failures were counted when they were made).
    uint64 theTestCount = aUnit->mTestCount + aUnit->mCumulativeTestCount;
    uint64 theErrorCount = aUnit->mErrorCount + aUnit->mCumulativeErrorCount;
    qzTestUnitRecord theRecord;
    DescribeUnit(aUnit, &theRecord, true);
    Tell(kqzTestEvent_UnitClose, &theRecord);
    bool thefSkipped = theRecord.mEnd == kqzTestEnd_Skipped;

    qzTestResult* theResult = static_cast<qzTestResult*>(qzMallocZeroed(sizeof(qzTestResult)));
    if (theResult != NULL)
    {
        if (mFirstResult == NULL)
            mFirstResult = theResult;
        else
            mLastResult->mNextResult = theResult;
        mLastResult = theResult;

        theResult->mErrorLinesStr = qzTestLines_Text(aUnit->mFirstLine);
        theResult->mErrorCount = qzTestUnitOutput::Saturated(theErrorCount);
        theResult->mTestCount = qzTestUnitOutput::Saturated(theTestCount);
        theResult->mDepth = mCurrentDepth;
        // A unit that leaves the stack now gives its record its texts.
        qzTestUnit* theParent = aUnit->mParentUnit;
        bool thefLeaves = theParent != NULL && (aUnit->mPrevSibling != NULL || theParent->mFirst == aUnit) &&
            (aUnit->mNextSibling != NULL || theParent->mLast == aUnit);
        theResult->mUnitName = thefLeaves ? aUnit->mUnitTestName : qzStrdup(aUnit->mUnitTestName);
        theResult->mFileName = thefLeaves ? aUnit->mFileName : qzStrdup(aUnit->mFileName);
        if (thefLeaves)
            aUnit->mUnitTestName = aUnit->mFileName = NULL;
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

// ---------------------------------------------------------------- lost units
// The run's own end (its totals, the manager's deletion, a crash, the
// process's end) and the line of a unit that ends without its end are in
// qzTestUnitEnding.cpp.

inline void qzTestUnitManager::EndLostUnits(uintptr_t aPosition, const qzTestUnit* aNewUnit)
{
    // Only the innermost units: a unit left below one still open is found
    // once that one has ended.
    while (mCurrentUnit != NULL && mCurrentUnit->mLast != NULL)
    {
        qzTestUnit* theTop = mCurrentUnit->mLast;
        if (!qzTestEnding_IsLost(reinterpret_cast<uintptr_t>(theTop->mScope), sizeof(qzTestUnit), theTop->mStackLow,
                theTop->mStackHigh, aPosition, reinterpret_cast<uintptr_t>(aNewUnit)) ||
            !EndLostUnit(theTop))
            return;
    }
}

bool qzTestUnitManager::EndLostUnit(qzTestUnit* aTop)
{
    Abandon(aTop, kqzTestEnd_Abandoned, kqzTestEnding_LostReason);
    DetachUnit(aTop);
    if (mCurrentUnit->mLast == aTop)
        return false;
    delete aTop;
    return true;
}
