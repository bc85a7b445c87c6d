// qzTestUnitOutput.cpp - the console output and the chain of added outputs.
// The console prints through the platform console only; the chain hands each
// event on in the order the outputs were added.
#include <qzenTest/qzTestUnitOutput.h>

#include "qzTestUnitEvents.h"
#include "qzTestUnitHelpers.h"
#include "qzTestUnitOutputChain.h"

#include <qz/qzConsole.h>
#include <qz/qzTools.h>
#include <qzenTest/qzTestChecks.h>

#include <string.h>

// Console texts, byte for byte; the unit's own lines are put together in
// qzTestLine, which makes most of them as the report does (qzTestLine_*).
static const char kqzConsoleUnitStart[] = "===> Starting tests for: '";
static const char kqzConsoleUnitEnd[] = "<=== Terminated ";
static const char kqzConsoleUnitSkipped[] = "<=== Skipped after %u tests for: '%s";
static const char kqzConsoleUnitEndTests[] = " tests for: '";
static const char kqzConsoleRule[] = "------------------------------------------------------------------\n\n";
// A report that cannot be written: program: cannot write the JUnit report 'r.xml': reason
static const char kqzReportNotWrittenAfterProgram[] = ": ";
static const char kqzReportNotWrittenHead[] = "cannot write the ";
static const char kqzReportNotWrittenPath[] = " report '";
static const char kqzReportNotWrittenReason[] = "': ";
static const char kqzReportNotWrittenEnd[] = "\n";

void qzTestUnitOutput::RunStart(const qzTestRunRecord*) {}

// ---------------------------------------------------------------- reports

static uint32 sReportsNotWritten = 0;
static const char* sProgramName = NULL; // borrowed

void qzTestUnitOutput::ReportNotWritten(const char* aKind, const char* aPath, const char* aReason)
{
    ++sReportsNotWritten;
    const char* const thePieces[] = {sProgramName, kqzReportNotWrittenAfterProgram, kqzReportNotWrittenHead, aKind,
        kqzReportNotWrittenPath, aPath, kqzReportNotWrittenReason, aReason};
    char theLine[1024];
    size_t theLength = 0;
    for (size_t i = sProgramName != NULL ? 0 : 2; i < sizeof thePieces / sizeof thePieces[0]; ++i)
        qzTest_AppendFitting(theLine, sizeof theLine - 1, &theLength, thePieces[i]);
    theLine[theLength++] = kqzReportNotWrittenEnd[0];
    qzConsole_ErrorWrite(theLine, theLength);
}

uint32 qzTestUnitOutput::ReportsNotWritten()
{
    return sReportsNotWritten;
}

void qzTestUnitOutput::SetProgramName(const char* aName)
{
    // Only the pointer is kept, so the text must outlive every later ReportNotWritten. Null leaves
    // the program's name and its colon out of the line.
    sProgramName = aName;
}

// ---------------------------------------------------------------- console

void qzTestUnitOutput_Console::Start()
{
}

// How a text goes out: as it is, held for the next write, delivered at
// once, or delivered at once when it ends a line (output a crash must not
// lose).
enum qzConsoleWriting
{
    kqzConsoleWriting_Plain,
    kqzConsoleWriting_Held,
    kqzConsoleWriting_Now,
    kqzConsoleWriting_NowWhenEnded
};

static void WriteOut(const char* aText, size_t aLength, qzConsoleWriting aWriting)
{
    if (aWriting == kqzConsoleWriting_Held)
        qzConsole_WriteHeld(aText, aLength);
    else
        qzConsole_Write(aText, aLength);
    if (aWriting == kqzConsoleWriting_Now ||
        (aWriting == kqzConsoleWriting_NowWhenEnded && aLength > 0 && aText[aLength - 1] == '\n'))
        qzConsole_Flush();
}

// Writes aLine out, then releases it.
static void WriteLine(qzTestLine& aLine, qzConsoleWriting aWriting)
{
    WriteOut(aLine.Data(), aLine.Length(), aWriting);
    aLine.Release();
}

// Writes a message as it is.
static void WriteMessage(const char* aStr, qzConsoleWriting aWriting)
{
    const char* theText = qzTestUnitOutput::Shown(aStr);
    WriteOut(theText, strlen(theText), aWriting);
}

// The summary line between its blank line and the rule; a run that skipped
// something ends it with the skips.
static void WriteSummary(uint32 aTests, uint32 aErrors, uint32 aSkipped)
{
    qzTestLine theLine;
    qzTestLine_Summary(theLine.Put("\n", 1), aTests, aErrors, aSkipped);
    WriteLine(theLine.Put("\n", 1), kqzConsoleWriting_Plain);
    qzConsole_Write(kqzConsoleRule, sizeof kqzConsoleRule - 1);
}

void qzTestUnitOutput_Console::Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount)
{
    WriteSummary(aTotalTestCount, aTotalErrorCount, 0);
}

void qzTestUnitOutput_Console::RunEnd(const qzTestRunRecord* aRun)
{
    if (aRun == NULL || !aRun->mfSummary || aRun->mSkippedCount == 0)
    {
        qzTestUnitOutput::RunEnd(aRun);
        return;
    }
    WriteSummary(aRun->mTestCount, aRun->mErrorCount, aRun->mSkippedCount);
    End();
}

void qzTestUnitOutput_Console::UnitSummary(qzTestUnitResult* aTestResult)
{
    if (aTestResult == NULL)
        return;
    // 4 blanks a level; a unit at the top is followed by a blank line.
    qzTestLine theLine;
    qzTestLine_UnitSummary(theLine.Blanks(4 * static_cast<size_t>(aTestResult->mDepth)), aTestResult);
    WriteLine(theLine.Put("\n\n", aTestResult->mDepth == 0 ? 2 : 1), kqzConsoleWriting_Plain);
}

void qzTestUnitOutput_Console::End()
{
    // Neither the summaries nor the unit lines flush by themselves, so this is what delivers them.
    qzConsole_Flush();
}

void qzTestUnitOutput_Console::UnitStart(const char* aUnitName, const char*)
{
    if (aUnitName == NULL)
        return;
    qzTestLine theLine;
    WriteLine(theLine.Text(kqzConsoleUnitStart).Text(aUnitName).Put("'\n", 2), kqzConsoleWriting_Now);
}

void qzTestUnitOutput_Console::UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount)
{
    qzTestLine theLine;
    theLine.Text(kqzConsoleUnitEnd).Number(aUnitTestCount).Text(kqzConsoleUnitEndTests).Text(Shown(aUnitName));
    if (aUnitErrorCount != 0)
        qzTestLine_Found(theLine, aUnitErrorCount).Put("\n\n", 2);
    else
        theLine.Put("'\n\n", 3);
    // Goes out with the next unit's start line: one write per unit.
    WriteLine(theLine, kqzConsoleWriting_Held);
}

void qzTestUnitOutput_Console::UnitClose(const qzTestUnitRecord* aUnit)
{
    if (aUnit == NULL || aUnit->mEnd != kqzTestEnd_Skipped)
    {
        qzTestUnitOutput::UnitClose(aUnit);
        return;
    }
    qzTestLine theLine;
    theLine.Format(kqzConsoleUnitSkipped, aUnit->mTestCount, aUnit->mUnitName);
    WriteLine(qzTestLine_Found(theLine, aUnit->mErrorCount).Put("\n\n", 2), kqzConsoleWriting_Now);
}

void qzTestUnitOutput_Console::Verdict(const qzTestVerdictRecord* aVerdict)
{
    // A failure is on the console already, through Error and ErrorMessage;
    // a crash's line was written before anything that could block.
    if (aVerdict == NULL || aVerdict->mKind == kqzTestVerdict_Failed)
        return;
    if (aVerdict->mKind == kqzTestVerdict_Skipped)
    {
        qzTestLine theLine;
        qzTestLine_Verdict(theLine, aVerdict);
        WriteLine(theLine, kqzConsoleWriting_Now);
    }
    else if (aVerdict->mKind == kqzTestVerdict_Abandoned)
        WriteMessage(aVerdict->mText, kqzConsoleWriting_Now);
}

void qzTestUnitOutput_Console::Error(const char* aFileName, int aLineNumber, const char* aTest)
{
    // Put together as the unit's lines are: no printf on a failure's way.
    qzTestLine theLine;
    qzTestLine_Error(theLine, aFileName, aLineNumber, aTest);
    WriteLine(theLine, kqzConsoleWriting_NowWhenEnded);
}

void qzTestUnitOutput_Console::ErrorMessage(const char* aStr)
{
    WriteMessage(aStr, kqzConsoleWriting_NowWhenEnded);
}

void qzTestUnitOutput_Console::InfoMessage(const char* aStr)
{
    WriteMessage(aStr, kqzConsoleWriting_NowWhenEnded);
}

// ---------------------------------------------------------------- chain

qzTestUnitOutputChain::qzTestUnitOutputChain() : mOutputs(NULL), mCount(0)
{
}

// The chain owns its outputs and deletes them in the order they were added. A JUnit output that
// has heard an event but not yet written its final report does so in its destructor.
qzTestUnitOutputChain::~qzTestUnitOutputChain()
{
    for (uint32 i = 0; i < mCount; ++i)
        delete mOutputs[i];
    qzSafeFree(mOutputs);
    mCount = 0;
}

// On success the chain takes ownership; on false the caller still has it. anOutput must not be
// null, since events are handed on without a check.
bool qzTestUnitOutputChain::Add(qzTestUnitOutput* anOutput)
{
    qzTestUnitOutput** theOutputs =
        static_cast<qzTestUnitOutput**>(qzMalloc((mCount + 1) * sizeof(qzTestUnitOutput*)));
    if (theOutputs == NULL)
        return false;
    // The old array is freed only after its pointers are copied, so a failed allocation leaves the
    // chain as it was.
    if (mCount > 0)
        memcpy(theOutputs, mOutputs, mCount * sizeof(qzTestUnitOutput*));
    theOutputs[mCount++] = anOutput;
    qzSafeFree(mOutputs);
    mOutputs = theOutputs;
    return true;
}

// Hands one call to every output of the chain, first added first.
#define QZ_TO_EACH_OUTPUT(aCall) \
    do { \
        for (uint32 i = 0; i < mCount; ++i) \
            mOutputs[i]->aCall; \
    } while (0)

void qzTestUnitOutputChain::Start()
{
    QZ_TO_EACH_OUTPUT(Start());
}

void qzTestUnitOutputChain::Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount)
{
    QZ_TO_EACH_OUTPUT(Summary(aTotalTestCount, aTotalErrorCount));
}

void qzTestUnitOutputChain::UnitSummary(qzTestUnitResult* aTestResult)
{
    QZ_TO_EACH_OUTPUT(UnitSummary(aTestResult));
}

// The console flushes here and the JUnit output writes its final report, so with the console added
// first its text is out before that write starts.
void qzTestUnitOutputChain::End()
{
    QZ_TO_EACH_OUTPUT(End());
}

void qzTestUnitOutputChain::UnitStart(const char* aUnitName, const char* aUnitDescription)
{
    QZ_TO_EACH_OUTPUT(UnitStart(aUnitName, aUnitDescription));
}

void qzTestUnitOutputChain::UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount)
{
    QZ_TO_EACH_OUTPUT(UnitEnd(aUnitName, aUnitTestCount, aUnitErrorCount));
}

// Must be followed by its ErrorMessage before any other event: the JUnit output keeps the failure
// pending and adds message text to it until something else arrives.
void qzTestUnitOutputChain::Error(const char* aFileName, int aLineNumber, const char* aTest)
{
    QZ_TO_EACH_OUTPUT(Error(aFileName, aLineNumber, aTest));
}

void qzTestUnitOutputChain::ErrorMessage(const char* aStr)
{
    QZ_TO_EACH_OUTPUT(ErrorMessage(aStr));
}

void qzTestUnitOutputChain::InfoMessage(const char* aStr)
{
    QZ_TO_EACH_OUTPUT(InfoMessage(aStr));
}

void qzTestUnitOutputChain::RunStart(const qzTestRunRecord* aRun)
{
    QZ_TO_EACH_OUTPUT(RunStart(aRun));
}

void qzTestUnitOutputChain::RunEnd(const qzTestRunRecord* aRun)
{
    QZ_TO_EACH_OUTPUT(RunEnd(aRun));
}

void qzTestUnitOutputChain::MenuChanged(const qzTestMenuRecord* aMenu)
{
    QZ_TO_EACH_OUTPUT(MenuChanged(aMenu));
}

// Every output gets the same record. The JUnit output keeps its mUnitName pointer until the unit
// closes, so the name must stay valid that long.
void qzTestUnitOutputChain::UnitOpen(const qzTestUnitRecord* aUnit)
{
    QZ_TO_EACH_OUTPUT(UnitOpen(aUnit));
}

// The JUnit output finds the open unit by mSequence, which must therefore be the same as at
// UnitOpen, and reads the counts and skip reason from the record now.
void qzTestUnitOutputChain::UnitClose(const qzTestUnitRecord* aUnit)
{
    QZ_TO_EACH_OUTPUT(UnitClose(aUnit));
}

void qzTestUnitOutputChain::Verdict(const qzTestVerdictRecord* aVerdict)
{
    QZ_TO_EACH_OUTPUT(Verdict(aVerdict));
}
