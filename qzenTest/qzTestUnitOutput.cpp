// qzTestUnitOutput.cpp - the console output and the chain of added outputs.
// The console prints through the platform console only; the chain hands each
// event on in the order the outputs were added.
#include <qzenTest/qzTestUnitOutput.h>

#include "qzTestUnitEvents.h"
#include "qzTestUnitOutputChain.h"

#include <qz/qzConsole.h>
#include <qz/qzTools.h>
#include <qzenTest/qzTestChecks.h>

#include <stdlib.h>
#include <string.h>

// A console line put together without the printf family, which costs a unit
// more than the rest of its lines: texts and unsigned numbers, in a buffer of
// the stack, or of the heap for a longer line. Short of memory, it writes what
// fitted, as qzConsole_Printf does.
class qzConsoleLine
{
public:
    qzConsoleLine() : mText(mBuffer), mLength(0), mCapacity(sizeof mBuffer) {}
    ~qzConsoleLine()
    {
        if (mText != mBuffer)
            free(mText);
    }
    qzConsoleLine& Text(const char* aText) { return Put(aText, strlen(aText)); }
    // aValue in decimal, right-aligned in aWidth places.
    qzConsoleLine& Number(unsigned long aValue, size_t aWidth = 0);
    qzConsoleLine& Blanks(size_t aCount);
    void Write() const { qzConsole_Write(mText, mLength); }
    // Written with the console's next write, or at once (qzConsole_WriteHeld).
    void WriteHeld() const { qzConsole_WriteHeld(mText, mLength); }

private:
    // Inline while the line fits its buffer: a unit's lines are built of these.
    qzConsoleLine& Put(const char* aText, size_t aLength)
    {
        if (mLength + aLength > mCapacity)
            return Grow(aText, aLength);
        memcpy(mText + mLength, aText, aLength);
        mLength += aLength;
        return *this;
    }
    qzConsoleLine& Grow(const char* aText, size_t aLength);
    qzConsoleLine(const qzConsoleLine&);
    qzConsoleLine& operator=(const qzConsoleLine&);

    char mBuffer[512];
    char* mText;      // mBuffer, or owned (free) when the line outgrew it
    size_t mLength;   // bytes in mText
    size_t mCapacity; // bytes mText holds
};

qzConsoleLine& qzConsoleLine::Number(unsigned long aValue, size_t aWidth)
{
    char theDigits[24];
    size_t theCount = 0;
    do
        theDigits[sizeof theDigits - ++theCount] = static_cast<char>('0' + aValue % 10);
    while ((aValue /= 10) != 0);
    Blanks(aWidth > theCount ? aWidth - theCount : 0);
    return Put(theDigits + sizeof theDigits - theCount, theCount);
}

qzConsoleLine& qzConsoleLine::Blanks(size_t aCount)
{
    static const char kBlanks[] = "                ";
    for (size_t theStep; aCount > 0; aCount -= theStep)
    {
        theStep = aCount < sizeof kBlanks - 1 ? aCount : sizeof kBlanks - 1;
        Put(kBlanks, theStep);
    }
    return *this;
}

qzConsoleLine& qzConsoleLine::Grow(const char* aText, size_t aLength)
{
    // grows to twice what is needed; short of memory, keeps what fits
    size_t theCapacity = 2 * (mLength + aLength);
    char* theText = static_cast<char*>(qzMalloc(theCapacity));
    if (theText != NULL)
    {
        memcpy(theText, mText, mLength);
        if (mText != mBuffer)
            free(mText);
        mText = theText;
        mCapacity = theCapacity;
    }
    else
        aLength = mCapacity - mLength;
    memcpy(mText + mLength, aText, aLength);
    mLength += aLength;
    return *this;
}

// Console texts, byte for byte.
// The unit's own lines go through qzConsoleLine, in these pieces.
static const char kqzConsoleUnitStart[] = "===> Starting tests for: '";
static const char kqzConsoleUnitEnd[] = "<=== Terminated ";
static const char kqzConsoleUnitEndTests[] = " tests for: '";
static const char kqzConsoleUnitEndFound[] = "' : found ";
static const char kqzConsoleError_[] = " error";
static const char kqzConsoleUnitSummaryUnit[] = " in unit test '";
static const char kqzConsoleUnitSummaryFile[] = "' in file '";
static const char kqzConsoleUnitSummaryRun[] = " test";
static const char kqzConsoleUnitSummarySkipped[] = " run), skipped: ";
// A failure: "file(line) : error: test : ", its message following; a check
// without a message has no " : ", its text ends the line.
static const char kqzConsoleErrorLine[] = "(";
static const char kqzConsoleErrorTest[] = ") : error: ";
static const char kqzConsoleErrorMessage[] = " : ";
// A unit's summary line: 4 blanks a level, the errors in 6 places, " at
// line: " and the failing lines when it has any.
static const char kqzConsoleLinesText[] = " at line: ";
static const char kqzConsoleSummary[] = "\nUnit test summary: %lu tests run for a total of %lu error%s\n";
static const char kqzConsoleRule[] = "------------------------------------------------------------------\n\n";
// What a skip adds; a run without one prints none of it.
static const char kqzConsoleSkip[] = "*** Skipped unit test '%s': %s\n";
static const char kqzConsoleSkipNoUnit[] = "*** Skipped outside any unit test: %s\n";
static const char kqzConsoleSkippedEnd[] = "<=== Skipped after %lu tests for: '%s'\n\n";
static const char kqzConsoleSkippedEndErrors[] = "<=== Skipped after %lu tests for: '%s' : found %lu error%s\n\n";
static const char kqzConsoleSummarySkips[] = "\nUnit test summary: %lu tests run for a total of %lu error%s, %lu skipped\n";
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
    char theLine[1024];
    size_t theLength = 0;
    if (sProgramName != NULL)
    {
        qzTest_AppendFitting(theLine, sizeof theLine - 1, &theLength, sProgramName);
        qzTest_AppendFitting(theLine, sizeof theLine - 1, &theLength, kqzReportNotWrittenAfterProgram);
    }
    qzTest_AppendFitting(theLine, sizeof theLine - 1, &theLength, kqzReportNotWrittenHead);
    qzTest_AppendFitting(theLine, sizeof theLine - 1, &theLength, aKind);
    qzTest_AppendFitting(theLine, sizeof theLine - 1, &theLength, kqzReportNotWrittenPath);
    qzTest_AppendFitting(theLine, sizeof theLine - 1, &theLength, aPath);
    qzTest_AppendFitting(theLine, sizeof theLine - 1, &theLength, kqzReportNotWrittenReason);
    qzTest_AppendFitting(theLine, sizeof theLine - 1, &theLength, aReason);
    theLine[theLength++] = kqzReportNotWrittenEnd[0];
    qzConsole_ErrorWrite(theLine, theLength);
}

uint32 qzTestUnitOutput::ReportsNotWritten()
{
    return sReportsNotWritten;
}

void qzTestUnitOutput::SetProgramName(const char* aName)
{
    sProgramName = aName;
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

void qzTestUnitOutput_Console::RunEnd(const qzTestRunRecord* aRun)
{
    if (aRun == NULL || !aRun->mfSummary || aRun->mSkippedCount == 0)
    {
        qzTestUnitOutput::RunEnd(aRun);
        return;
    }
    qzConsole_Printf(kqzConsoleSummarySkips, static_cast<unsigned long>(aRun->mTestCount),
        static_cast<unsigned long>(aRun->mErrorCount), Suffix(aRun->mErrorCount),
        static_cast<unsigned long>(aRun->mSkippedCount));
    qzConsole_Printf(kqzConsoleRule);
    End();
}

void qzTestUnitOutput_Console::UnitSummary(qzTestUnitResult* aTestResult)
{
    if (aTestResult == NULL)
        return;
    qzConsoleLine theLine;
    theLine.Blanks(4 * static_cast<size_t>(aTestResult->mDepth))
        .Number(aTestResult->mErrorCount, 6).Text(kqzConsoleError_).Text(Suffix(aTestResult->mErrorCount))
        .Text(kqzConsoleUnitSummaryUnit).Text(Shown(aTestResult->mUnitName))
        .Text(kqzConsoleUnitSummaryFile).Text(Shown(aTestResult->mFileName)).Text("'");
    if (aTestResult->mErrorLinesStr != NULL)
        theLine.Text(kqzConsoleLinesText).Text(aTestResult->mErrorLinesStr);
    theLine.Text(" (").Number(aTestResult->mTestCount).Text(kqzConsoleUnitSummaryRun)
        .Text(Suffix(aTestResult->mTestCount));
    if (aTestResult->mfSkipped)
        theLine.Text(kqzConsoleUnitSummarySkipped).Text(Shown(aTestResult->mSkipReason)).Text("\n");
    else
        theLine.Text(" run)\n");
    theLine.Text(aTestResult->mDepth == 0 ? "\n" : "").Write();
}

void qzTestUnitOutput_Console::End()
{
    qzConsole_Flush();
}

// Writes a message as it is; output a crash must not lose: a line that ends
// is delivered at once.
static void WriteMessage(const char* aStr)
{
    const char* theText = qzTestUnitOutput::Shown(aStr);
    size_t theLength = strlen(theText);
    qzConsole_Write(theText, theLength);
    if (aStr != NULL && theLength > 0 && theText[theLength - 1] == '\n')
        qzConsole_Flush();
}

void qzTestUnitOutput_Console::UnitStart(const char* aUnitName, const char*)
{
    if (aUnitName == NULL)
        return;
    qzConsoleLine().Text(kqzConsoleUnitStart).Text(aUnitName).Text("'\n").Write();
    qzConsole_Flush();
}

void qzTestUnitOutput_Console::UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount)
{
    qzConsoleLine theLine;
    theLine.Text(kqzConsoleUnitEnd).Number(aUnitTestCount).Text(kqzConsoleUnitEndTests).Text(Shown(aUnitName));
    if (aUnitErrorCount != 0)
        theLine.Text(kqzConsoleUnitEndFound).Number(aUnitErrorCount).Text(kqzConsoleError_)
            .Text(Suffix(aUnitErrorCount)).Text("\n\n");
    else
        theLine.Text("'\n\n");
    // Goes out with the next unit's start line: one write per unit.
    theLine.WriteHeld();
}

void qzTestUnitOutput_Console::UnitClose(const qzTestUnitRecord* aUnit)
{
    if (aUnit == NULL || aUnit->mEnd != kqzTestEnd_Skipped)
    {
        qzTestUnitOutput::UnitClose(aUnit);
        return;
    }
    if (aUnit->mErrorCount == 0)
        qzConsole_Printf(kqzConsoleSkippedEnd, static_cast<unsigned long>(aUnit->mTestCount), Shown(aUnit->mUnitName));
    else
        qzConsole_Printf(kqzConsoleSkippedEndErrors, static_cast<unsigned long>(aUnit->mTestCount),
            Shown(aUnit->mUnitName), static_cast<unsigned long>(aUnit->mErrorCount), Suffix(aUnit->mErrorCount));
    qzConsole_Flush();
}

void qzTestUnitOutput_Console::Verdict(const qzTestVerdictRecord* aVerdict)
{
    // A failure is on the console already, through Error and ErrorMessage.
    if (aVerdict == NULL || aVerdict->mKind == kqzTestVerdict_Failed)
        return;
    if (aVerdict->mKind == kqzTestVerdict_Skipped && aVerdict->mUnitSequence != 0)
        qzConsole_Printf(kqzConsoleSkip, Shown(aVerdict->mUnitName), Shown(aVerdict->mMessage));
    else if (aVerdict->mKind == kqzTestVerdict_Skipped)
        qzConsole_Printf(kqzConsoleSkipNoUnit, Shown(aVerdict->mMessage));
    else if (aVerdict->mKind == kqzTestVerdict_Abandoned)
    {
        const char* theText = Shown(aVerdict->mText);
        qzConsole_Write(theText, strlen(theText));
    }
    else
        return;
    qzConsole_Flush();
}

void qzTestUnitOutput_Console::Error(const char* aFileName, int aLineNumber, const char* aTest)
{
    bool thefAlone = qzTest_EndsLine(aTest);
    // Put together as the unit's lines are: no printf on a failure's way.
    qzConsoleLine theLine;
    theLine.Text(Shown(aFileName)).Text(kqzConsoleErrorLine);
    if (aLineNumber < 0)
        theLine.Text("-");
    unsigned long theMagnitude = static_cast<unsigned long>(static_cast<long>(aLineNumber));
    theLine.Number(aLineNumber < 0 ? 0ul - theMagnitude : theMagnitude).Text(kqzConsoleErrorTest).Text(Shown(aTest));
    if (!thefAlone)
        theLine.Text(kqzConsoleErrorMessage);
    theLine.Write();
    if (thefAlone)
        qzConsole_Flush();
}

void qzTestUnitOutput_Console::ErrorMessage(const char* aStr)
{
    WriteMessage(aStr);
}

void qzTestUnitOutput_Console::InfoMessage(const char* aStr)
{
    WriteMessage(aStr);
}

// ---------------------------------------------------------------- chain

qzTestUnitOutputChain::qzTestUnitOutputChain() : mOutputs(NULL), mCount(0)
{
}

qzTestUnitOutputChain::~qzTestUnitOutputChain()
{
    for (uint32 i = 0; i < mCount; ++i)
        delete mOutputs[i];
    qzSafeFree(mOutputs);
    mCount = 0;
}

bool qzTestUnitOutputChain::Add(qzTestUnitOutput* anOutput)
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

void qzTestUnitOutputChain::UnitOpen(const qzTestUnitRecord* aUnit)
{
    QZ_TO_EACH_OUTPUT(UnitOpen(aUnit));
}

void qzTestUnitOutputChain::UnitClose(const qzTestUnitRecord* aUnit)
{
    QZ_TO_EACH_OUTPUT(UnitClose(aUnit));
}

void qzTestUnitOutputChain::Verdict(const qzTestVerdictRecord* aVerdict)
{
    QZ_TO_EACH_OUTPUT(Verdict(aVerdict));
}
