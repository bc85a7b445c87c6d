// qzTestUnitHTMLOutput.cpp - the HTML report: fixed markup pieces written
// verbatim, texts of the run formatted and HTML-escaped, nothing in between.
// Each piece is one qzFile::Write the moment it is made; the file buffers
// them, and the report is flushed at each unit's end and at its end mark.
#include <qzenTest/qzTestUnitHTMLOutput.h>

#include "qzTestUnitHelpers.h"

#include <qz/qzFile.h>
#include <qz/qzLog.h>
#include <qz/qzTools.h>
#include <qzenTest/qzTestChecks.h>

#include <new>
#include <stdarg.h>
#include <string.h>

#define kqzHTMLStyle_Start "<style type=\"text/css\">"
#define kqzHTMLStyle_H1 "h1 {font-family:verdana; color:black; font-size:14px;}"
#define kqzHTMLStyle_P "p  {font-family: 'Courier New', monospace; color:black; font-size:11px;}"
#define kqzHTMLStyle_PDESC "pdesc\t  {font-family: 'arial'; color:black; font-size:12px;}"
#define kqzHTMLStyle_POK "pok\t  {font-family: 'arial'; color:green; font-size:10px;}"
#define kqzHTMLStyle_PError "perror  {font-family: 'Courier New', monospace; color:red; font-size:11px;}"
#define kqzHTMLStyle_DIV_INFO "div_info  {font-family: 'Courier New', monospace; color:black; font-size:11px;}"
#define kqzHTMLStyle_DIV_ERROR "div_error  {font-family: 'Courier New', monospace; color:red; font-size:11px;}"
#define kqzHTMLStyle_DIV_NONE "div_enone  {font-family: 'Courier New', monospace; font-size:11px;}"
#define kqzHTMLStyle_PERROR "perror   {font-family: 'arial'; color:red; font-size:10px;}"
#define kqzHTMLStyle_PINFO "pinfo    {font-family: 'arial'; color:black; font-size:10px;}"
#define kqzHTMLStyle_End "</style>"

static const char kqzHTMLReportPath[] = "./UnitTestResults.html";
static const qzFileOpenMode kqzHTMLReportMode = qzFileOpenMode_Write | qzFileOpenMode_Create | qzFileOpenMode_Truncate;
static const char kqzHTMLReportWarning[] = "cannot create report '%s': %s";
static const char kqzHTMLKind[] = "HTML";

// Markup pieces, each written as one.
static const char kqzHTMLHead[] = "<HTML><HEAD>" kqzHTMLStyle_Start kqzHTMLStyle_H1 kqzHTMLStyle_P kqzHTMLStyle_PDESC
    kqzHTMLStyle_POK kqzHTMLStyle_PError kqzHTMLStyle_DIV_INFO kqzHTMLStyle_DIV_ERROR kqzHTMLStyle_DIV_NONE
    kqzHTMLStyle_PERROR kqzHTMLStyle_PINFO kqzHTMLStyle_End "<TITLE>Unit test results</TITLE></HEAD><BODY>";
static const char kqzHTMLTail[] = "</BODY></HTML>";
static const char kqzHTMLUnitName[] = "<H1>";
static const char kqzHTMLUnitDescription[] = "</H1><pdesc>";
static const char kqzHTMLUnitStarting[] = "<BR></pdesc><BR><pok>";
static const char kqzHTMLUnitBody[] = "<DL><DD>";
static const char kqzHTMLDD[] = "<DD>";
static const char kqzHTMLDDEnd[] = "</DD>";
static const char kqzHTMLDivError[] = "<div_error>";
static const char kqzHTMLDivInfo[] = "<div_info>";
static const char kqzHTMLDiv[] = "<DIV>";
static const char kqzHTMLUnitEndOk[] = "</DD><DIV><br><pok>";
static const char kqzHTMLUnitEndError[] = "</DD><DIV><br><perror>";
static const char kqzHTMLHR[] = "<HR>";
static const char kqzHTMLPError[] = "<perror>";
static const char kqzHTMLPInfo[] = "<pinfo>";
static const char kqzHTMLTopLevelGap[] = "<DD>&nbsp;</DD>";
static const char kqzHTMLSummary[] = "<BR><H1>";
static const char kqzHTMLSummaryEnd[] = "<HR><DL>";

// Texts of the run; the rest are the console's (qzTestLine_*).
static const char kqzHTMLText[] = "%s";
static const char kqzHTMLStarting[] = "Starting tests for: '%s'";
static const char kqzHTMLUnitEnd[] = "%s %u test%p for: '%s";

// What a skip adds, in a colour of its own; the style sheet of a run without
// skips stays as it is, so the pieces carry their style.
static const char kqzHTMLDivSkip[] =
    "<div_skip style=\"font-family: 'Courier New', monospace; color:darkorange; font-size:11px;\">";
#define kqzHTMLStyle_PSKIP "<pskip style=\"font-family: 'arial'; color:darkorange; font-size:10px;\">"
static const char kqzHTMLSkippedEnd[] = "</DD><DIV><br>" kqzHTMLStyle_PSKIP;
static const char kqzHTMLPSkip[] = kqzHTMLStyle_PSKIP;

// Returns the escape of aByte, or null when it stands for itself.
static inline const char* EscapeOf(char aByte)
{
    switch (aByte)
    {
    case ' ': return "&nbsp;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    default: return NULL;
    }
}

// Returns the length aLength bytes of aText take once escaped; writes them
// escaped into anOut too unless it is null.
static size_t Escape(const char* aText, size_t aLength, char* anOut)
{
    size_t theLength = 0;
    for (size_t i = 0; i < aLength; ++i)
    {
        const char* theEscape = EscapeOf(aText[i]);
        size_t thePiece = theEscape != NULL ? strlen(theEscape) : 1;
        if (anOut != NULL)
            memcpy(anOut + theLength, theEscape != NULL ? theEscape : aText + i, thePiece);
        theLength += thePiece;
    }
    return theLength;
}

// Writes aLength bytes of aText to aFile (null: nowhere) HTML-escaped; an
// escaped copy that cannot be had is left out.
static void WriteEscaped(qzFile* aFile, const char* aText, size_t aLength)
{
    if (aFile == NULL)
        return;
    size_t theLength = Escape(aText, aLength, NULL);
    if (theLength == aLength)
    {
        aFile->Write(aText, aLength);
        return;
    }
    char* theEscaped = static_cast<char*>(qzMalloc(theLength));
    if (theEscaped == NULL)
        return;
    Escape(aText, aLength, theEscaped);
    aFile->Write(theEscaped, theLength);
    free(theEscaped);
}

// Writes aText escaped, then the markup anAfter, and releases aText; a text
// that memory cut short is left out, not shown cut.
static void WriteText(qzFile* aFile, qzTestLine& aText, const char* anAfter)
{
    if (!aText.IsCut())
        WriteEscaped(aFile, aText.Data(), aText.Length());
    aText.Release();
    if (aFile != NULL)
        aFile->Write(anAfter, strlen(anAfter));
}

qzTestUnitHTMLOutput::qzTestUnitHTMLOutput() : mFile(NULL)
{
    mFile = new (std::nothrow) qzFile(kqzHTMLReportPath, kqzHTMLReportMode);
    if (mFile == NULL)
        Log_Warning(kqzHTMLReportWarning, kqzHTMLReportPath, "out of memory");
    else if (!mFile->IsOpen())
        Log_Warning(kqzHTMLReportWarning, kqzHTMLReportPath, mFile->ErrorText());
}

qzTestUnitHTMLOutput::~qzTestUnitHTMLOutput()
{
    // A report that lost bytes (a full disk, an I/O error) is said once, at
    // its end, and the run's exit value is then not 0.
    if (mFile != NULL && mFile->IsOpen() && !mFile->Close())
        qzTestUnitOutput::ReportNotWritten(kqzHTMLKind, kqzHTMLReportPath, mFile->ErrorText());
    qzSafeDelete(mFile);
}

void qzTestUnitHTMLOutput::Output(const char* aFormat, ...)
{
    va_list theArgs;
    va_start(theArgs, aFormat);
    char* theText = qz_vmnprintf(aFormat, theArgs);
    va_end(theArgs);
    if (theText == NULL)
        return;
    WriteEscaped(mFile, theText, strlen(theText));
    free(theText);
}

void qzTestUnitHTMLOutput::OutputHTML(const char* aStr)
{
    if (mFile != NULL && aStr != NULL)
        mFile->Write(aStr, strlen(aStr));
}

void qzTestUnitHTMLOutput::Start()
{
    OutputHTML(kqzHTMLHead);
}

// The grand total, with the skips when aSkipped is not 0.
static void WriteSummary(qzFile* aFile, uint32 aTests, uint32 aErrors, uint32 aSkipped)
{
    qzTestLine theText;
    qzTestLine_Summary(theText, aTests, aErrors, aSkipped);
    WriteText(aFile, theText, kqzHTMLSummaryEnd);
}

void qzTestUnitHTMLOutput::Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount)
{
    OutputHTML(kqzHTMLSummary);
    WriteSummary(mFile, aTotalTestCount, aTotalErrorCount, 0);
}

void qzTestUnitHTMLOutput::RunEnd(const qzTestRunRecord* aRun)
{
    if (aRun == NULL || !aRun->mfSummary || aRun->mSkippedCount == 0)
    {
        qzTestUnitOutput::RunEnd(aRun);
        return;
    }
    OutputHTML(kqzHTMLSummary);
    WriteSummary(mFile, aRun->mTestCount, aRun->mErrorCount, aRun->mSkippedCount);
    End();
}

void qzTestUnitHTMLOutput::UnitSummary(qzTestUnitResult* aTestResult)
{
    if (aTestResult == NULL)
        return;
    // Red for any failure under it, skipped or not.
    if (aTestResult->mErrorCount != 0)
        OutputHTML(kqzHTMLPError);
    else
        OutputHTML(aTestResult->mfSkipped ? kqzHTMLPSkip : kqzHTMLPInfo);
    for (uint32 i = 0; i < aTestResult->mDepth; ++i)
        OutputHTML(kqzHTMLDD);
    qzTestLine theText;
    qzTestLine_UnitSummary(theText, aTestResult);
    WriteText(mFile, theText, "");
    for (uint32 i = 0; i < aTestResult->mDepth; ++i)
        OutputHTML(kqzHTMLDDEnd);
    if (aTestResult->mDepth == 0)
        OutputHTML(kqzHTMLTopLevelGap);
}

void qzTestUnitHTMLOutput::End()
{
    OutputHTML(kqzHTMLTail);
    if (mFile != NULL)
        mFile->Flush();
}

void qzTestUnitHTMLOutput::UnitStart(const char* aUnitName, const char* aUnitDescription)
{
    if (aUnitName == NULL)
        return;
    OutputHTML(kqzHTMLUnitName);
    Output(kqzHTMLText, aUnitName);
    OutputHTML(kqzHTMLUnitDescription);
    Output(kqzHTMLText, Shown(aUnitDescription));
    OutputHTML(kqzHTMLUnitStarting);
    qzTestLine theText;
    theText.Format(kqzHTMLStarting, aUnitName);
    WriteText(mFile, theText, kqzHTMLUnitBody);
}

// A unit's end, "Terminated" or "Skipped after", in green (anOk) or red;
// a finished unit is on disk, whatever comes next.
static void WriteUnitEnd(qzFile* aFile, const char* anOk, const char* aVerb, const char* aUnitName, uint32 aTests,
    uint32 aErrors)
{
    if (aFile == NULL)
        return;
    const char* theStart = aErrors == 0 ? anOk : kqzHTMLUnitEndError;
    aFile->Write(theStart, strlen(theStart));
    qzTestLine theText;
    qzTestLine_UnitEnd(theText, kqzHTMLUnitEnd, aVerb, aTests, aUnitName, aErrors);
    WriteText(aFile, theText, kqzHTMLHR);
    aFile->Flush();
}

void qzTestUnitHTMLOutput::UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount)
{
    WriteUnitEnd(mFile, kqzHTMLUnitEndOk, kqzTestLine_Terminated, aUnitName, aUnitTestCount, aUnitErrorCount);
}

void qzTestUnitHTMLOutput::UnitClose(const qzTestUnitRecord* aUnit)
{
    if (aUnit == NULL || aUnit->mEnd != kqzTestEnd_Skipped)
    {
        qzTestUnitOutput::UnitClose(aUnit);
        return;
    }
    WriteUnitEnd(mFile, kqzHTMLSkippedEnd, kqzTestLine_SkippedAfter, aUnit->mUnitName, aUnit->mTestCount,
        aUnit->mErrorCount);
}

void qzTestUnitHTMLOutput::Verdict(const qzTestVerdictRecord* aVerdict)
{
    if (aVerdict == NULL || aVerdict->mKind == kqzTestVerdict_Failed)
        return;
    qzTestLine theText;
    if (aVerdict->mKind == kqzTestVerdict_Skipped)
    {
        OutputHTML(kqzHTMLDivSkip);
        qzTestLine_Skip(theText, aVerdict);
    }
    else
    {
        // A crash, an exit or a lost scope, in a unit or outside any.
        OutputHTML(kqzHTMLDivError);
        qzTestLine_Crash(theText, aVerdict);
    }
    WriteText(mFile, theText, kqzHTMLDiv);
}

void qzTestUnitHTMLOutput::Error(const char* aFileName, int aLineNumber, const char* aTest)
{
    OutputHTML(kqzHTMLDivError);
    qzTestLine theText;
    qzTestLine_Error(theText, aFileName, aLineNumber, aTest);
    WriteText(mFile, theText, qzTest_EndsLine(aTest) ? kqzHTMLDiv : "");
}

void qzTestUnitHTMLOutput::ErrorMessage(const char* aStr)
{
    // A message that ends a line ends the block.
    OutputHTML(kqzHTMLDivError);
    Output(kqzHTMLText, Shown(aStr));
    if (qzTest_EndsLine(aStr))
        OutputHTML(kqzHTMLDiv);
}

void qzTestUnitHTMLOutput::InfoMessage(const char* aStr)
{
    OutputHTML(kqzHTMLDivInfo);
    Output(kqzHTMLText, Shown(aStr));
    if (qzTest_EndsLine(aStr))
        OutputHTML(kqzHTMLDiv);
}
