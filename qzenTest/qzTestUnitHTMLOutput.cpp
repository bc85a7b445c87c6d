// qzTestUnitHTMLOutput.cpp - the HTML report: fixed markup pieces written
// verbatim, texts of the run formatted and HTML-escaped, nothing in between.
// Each piece is one qzFile::Write the moment it is made; the file buffers
// them, and the report is flushed at each unit's end and at its end mark.
#include <qzenTest/qzTestUnitHTMLOutput.h>

#include <qz/qzFile.h>
#include <qz/qzLog.h>
#include <qz/qzTools.h>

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

// Markup pieces.
static const char kqzHTMLHead[] = "<HTML><HEAD>";
static const char kqzHTMLTitle[] = "<TITLE>Unit test results</TITLE></HEAD><BODY>";
static const char kqzHTMLTail[] = "</BODY></HTML>";
static const char kqzHTMLH1[] = "<H1>";
static const char kqzHTMLH1End[] = "</H1>";
static const char kqzHTMLPDesc[] = "<pdesc>";
static const char kqzHTMLPDescEnd[] = "</pdesc>";
static const char kqzHTMLBR[] = "<BR>";
static const char kqzHTMLPOk[] = "<pok>";
static const char kqzHTMLDL[] = "<DL>";
static const char kqzHTMLDD[] = "<DD>";
static const char kqzHTMLDDEnd[] = "</DD>";
static const char kqzHTMLDivError[] = "<div_error>";
static const char kqzHTMLDivInfo[] = "<div_info>";
static const char kqzHTMLDiv[] = "<DIV>";
static const char kqzHTMLUnitEnd[] = "</DD><DIV>";
static const char kqzHTMLUnitEndOk[] = "<br><pok>";
static const char kqzHTMLUnitEndError[] = "<br><perror>";
static const char kqzHTMLHR[] = "<HR>";
static const char kqzHTMLPError[] = "<perror>";
static const char kqzHTMLPInfo[] = "<pinfo>";
static const char kqzHTMLTopLevelGap[] = "<DD>&nbsp;</DD>";
static const char kqzHTMLSummary[] = "<BR><H1>";

// Texts of the run.
static const char kqzHTMLText[] = "%s";
static const char kqzHTMLStarting[] = "Starting tests for: '%s'";
static const char kqzHTMLError[] = "%s(%d) : error: %s : ";
static const char kqzHTMLTerminated[] = "Terminated %lu test%s for: '%s'";
static const char kqzHTMLTerminatedErrors[] = "Terminated %lu test%s for: '%s' : found %lu error%s";
static const char kqzHTMLLinesText[] = " at line: %s";
static const char kqzHTMLUnitSummary[] = "% 6lu error%s in unit test '%s' in file '%s'%s (%lu test%s run)";
static const char kqzHTMLGrandTotal[] = "Unit test summary: %lu tests run for a total of %lu error%s";
static const char kqzHTMLCrash[] = "*** %s in unit test '%s' in file '%s'";
static const char kqzHTMLCrashNoUnit[] = "*** %s outside any unit test";

// What a skip adds, in a colour of its own; the style sheet of a run without
// skips stays as it is, so the pieces carry their style.
static const char kqzHTMLDivSkip[] =
    "<div_skip style=\"font-family: 'Courier New', monospace; color:darkorange; font-size:11px;\">";
#define kqzHTMLStyle_PSKIP " style=\"font-family: 'arial'; color:darkorange; font-size:10px;\">"
static const char kqzHTMLSkippedEnd[] = "<br><pskip" kqzHTMLStyle_PSKIP;
static const char kqzHTMLPSkip[] = "<pskip" kqzHTMLStyle_PSKIP;
static const char kqzHTMLSkip[] = "*** Skipped unit test '%s': %s\n";
static const char kqzHTMLSkipNoUnit[] = "*** Skipped outside any unit test: %s\n";
static const char kqzHTMLSkippedAfter[] = "Skipped after %lu test%s for: '%s'";
static const char kqzHTMLSkippedAfterErrors[] = "Skipped after %lu test%s for: '%s' : found %lu error%s";
static const char kqzHTMLUnitSummarySkipped[] = "% 6lu error%s in unit test '%s' in file '%s'%s (%lu test%s run), skipped: %s";
static const char kqzHTMLGrandTotalSkips[] = "Unit test summary: %lu tests run for a total of %lu error%s, %lu skipped";

// Returns the escape of aByte, or null when it stands for itself.
static inline const char* EscapeOf(unsigned char aByte)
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

// Returns the length the first aDataLength bytes of aData take once escaped.
static size_t HTMLEscapeLength(const char* aData, size_t aDataLength)
{
    size_t theLength = 0;
    for (size_t i = 0; i < aDataLength; ++i)
    {
        switch (static_cast<unsigned char>(aData[i]))
        {
        case ' ': case '"': case '\'': theLength += 6; break;
        case '<': case '>': theLength += 4; break;
        case '&': theLength += 5; break;
        default: theLength += 1; break;
        }
    }
    return theLength;
}

// Writes the escaped aInData and a NUL into aOutData (escaped length plus
// one byte); returns the bytes written before the NUL.
static size_t HTMLEscapeData(char* aOutData, const char* aInData)
{
    size_t theInLength = strlen(aInData);
    char* theOut = aOutData;
    for (size_t i = 0; i < theInLength; ++i)
    {
        const char* theEscape = EscapeOf(static_cast<unsigned char>(aInData[i]));
        if (theEscape == NULL)
        {
            *theOut++ = aInData[i];
            continue;
        }
        while (*theEscape != '\0')
            *theOut++ = *theEscape++;
    }
    *theOut = '\0';
    return static_cast<size_t>(theOut - aOutData);
}

// Takes aStr (released with free) and returns its escaped form, owned by the
// caller: aStr itself when nothing needs escaping; null, with aStr released,
// when the escaped copy cannot be had.
static char* HTMLEscape(char* aStr)
{
    if (aStr == NULL)
        return NULL;
    size_t theLength = strlen(aStr);
    size_t theEscapedLength = HTMLEscapeLength(aStr, theLength);
    if (theEscapedLength == theLength)
        return aStr;
    char* theEscaped = static_cast<char*>(qzMalloc(theEscapedLength + 1));
    if (theEscaped != NULL)
        HTMLEscapeData(theEscaped, aStr);
    free(aStr);
    return theEscaped;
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
    theText = HTMLEscape(theText);
    if (theText == NULL)
        return;
    if (mFile != NULL)
        mFile->Write(theText, strlen(theText));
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
    OutputHTML(kqzHTMLStyle_Start);
    OutputHTML(kqzHTMLStyle_H1);
    OutputHTML(kqzHTMLStyle_P);
    OutputHTML(kqzHTMLStyle_PDESC);
    OutputHTML(kqzHTMLStyle_POK);
    OutputHTML(kqzHTMLStyle_PError);
    OutputHTML(kqzHTMLStyle_DIV_INFO);
    OutputHTML(kqzHTMLStyle_DIV_ERROR);
    OutputHTML(kqzHTMLStyle_DIV_NONE);
    OutputHTML(kqzHTMLStyle_PERROR);
    OutputHTML(kqzHTMLStyle_PINFO);
    OutputHTML(kqzHTMLStyle_End);
    OutputHTML(kqzHTMLTitle);
}

void qzTestUnitHTMLOutput::Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount)
{
    OutputHTML(kqzHTMLSummary);
    Output(kqzHTMLGrandTotal, static_cast<unsigned long>(aTotalTestCount),
        static_cast<unsigned long>(aTotalErrorCount), Suffix(aTotalErrorCount));
    OutputHTML(kqzHTMLHR);
    OutputHTML(kqzHTMLDL);
}

void qzTestUnitHTMLOutput::RunEnd(const qzTestRunRecord* aRun)
{
    if (aRun == NULL || !aRun->mfSummary || aRun->mSkippedCount == 0)
    {
        qzTestUnitOutput::RunEnd(aRun);
        return;
    }
    OutputHTML(kqzHTMLSummary);
    Output(kqzHTMLGrandTotalSkips, static_cast<unsigned long>(aRun->mTestCount),
        static_cast<unsigned long>(aRun->mErrorCount), Suffix(aRun->mErrorCount),
        static_cast<unsigned long>(aRun->mSkippedCount));
    OutputHTML(kqzHTMLHR);
    OutputHTML(kqzHTMLDL);
    End();
}

void qzTestUnitHTMLOutput::UnitSummary(qzTestUnitResult* aTestResult)
{
    if (aTestResult == NULL)
        return;
    char* theLinesText = aTestResult->mErrorLinesStr != NULL
        ? qz_mnprintf(kqzHTMLLinesText, aTestResult->mErrorLinesStr) : qzStrdup("");
    char* theSummary = NULL;
    // "% 6lu" is the summary line's exact format; GCC flags the space flag on an
    // unsigned conversion, where it is valid and adds nothing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    if (theLinesText != NULL && !aTestResult->mfSkipped)
        theSummary = qz_mnprintf(kqzHTMLUnitSummary,
            static_cast<unsigned long>(aTestResult->mErrorCount), Suffix(aTestResult->mErrorCount),
            Shown(aTestResult->mUnitName), Shown(aTestResult->mFileName), theLinesText,
            static_cast<unsigned long>(aTestResult->mTestCount), Suffix(aTestResult->mTestCount));
    else if (theLinesText != NULL)
        theSummary = qz_mnprintf(kqzHTMLUnitSummarySkipped,
            static_cast<unsigned long>(aTestResult->mErrorCount), Suffix(aTestResult->mErrorCount),
            Shown(aTestResult->mUnitName), Shown(aTestResult->mFileName), theLinesText,
            static_cast<unsigned long>(aTestResult->mTestCount), Suffix(aTestResult->mTestCount),
            Shown(aTestResult->mSkipReason));
#pragma GCC diagnostic pop
    // Red for any failure under it, skipped or not.
    if (aTestResult->mErrorCount != 0)
        OutputHTML(kqzHTMLPError);
    else
        OutputHTML(aTestResult->mfSkipped ? kqzHTMLPSkip : kqzHTMLPInfo);
    for (uint32 i = 0; i < aTestResult->mDepth; ++i)
        OutputHTML(kqzHTMLDD);
    if (theSummary != NULL)
        Output(kqzHTMLText, theSummary);
    for (uint32 i = 0; i < aTestResult->mDepth; ++i)
        OutputHTML(kqzHTMLDDEnd);
    if (aTestResult->mDepth == 0)
        OutputHTML(kqzHTMLTopLevelGap);
    qzSafeFree(theSummary);
    qzSafeFree(theLinesText);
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
    OutputHTML(kqzHTMLH1);
    Output(kqzHTMLText, aUnitName);
    OutputHTML(kqzHTMLH1End);
    OutputHTML(kqzHTMLPDesc);
    Output(kqzHTMLText, Shown(aUnitDescription));
    OutputHTML(kqzHTMLBR);
    OutputHTML(kqzHTMLPDescEnd);
    OutputHTML(kqzHTMLBR);
    OutputHTML(kqzHTMLPOk);
    Output(kqzHTMLStarting, aUnitName);
    OutputHTML(kqzHTMLDL);
    OutputHTML(kqzHTMLDD);
}

void qzTestUnitHTMLOutput::UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount)
{
    OutputHTML(kqzHTMLUnitEnd);
    if (aUnitErrorCount == 0)
    {
        OutputHTML(kqzHTMLUnitEndOk);
        Output(kqzHTMLTerminated, static_cast<unsigned long>(aUnitTestCount), Suffix(aUnitTestCount),
            Shown(aUnitName));
    }
    else
    {
        OutputHTML(kqzHTMLUnitEndError);
        Output(kqzHTMLTerminatedErrors, static_cast<unsigned long>(aUnitTestCount), Suffix(aUnitTestCount),
            Shown(aUnitName), static_cast<unsigned long>(aUnitErrorCount), Suffix(aUnitErrorCount));
    }
    OutputHTML(kqzHTMLHR);
    if (mFile != NULL)
        mFile->Flush(); // a finished unit is on disk, whatever comes next
}

void qzTestUnitHTMLOutput::UnitClose(const qzTestUnitRecord* aUnit)
{
    if (aUnit == NULL || aUnit->mEnd != kqzTestEnd_Skipped)
    {
        qzTestUnitOutput::UnitClose(aUnit);
        return;
    }
    OutputHTML(kqzHTMLUnitEnd);
    if (aUnit->mErrorCount == 0)
    {
        OutputHTML(kqzHTMLSkippedEnd);
        Output(kqzHTMLSkippedAfter, static_cast<unsigned long>(aUnit->mTestCount), Suffix(aUnit->mTestCount),
            Shown(aUnit->mUnitName));
    }
    else
    {
        OutputHTML(kqzHTMLUnitEndError);
        Output(kqzHTMLSkippedAfterErrors, static_cast<unsigned long>(aUnit->mTestCount), Suffix(aUnit->mTestCount),
            Shown(aUnit->mUnitName), static_cast<unsigned long>(aUnit->mErrorCount), Suffix(aUnit->mErrorCount));
    }
    OutputHTML(kqzHTMLHR);
    if (mFile != NULL)
        mFile->Flush();
}

void qzTestUnitHTMLOutput::Verdict(const qzTestVerdictRecord* aVerdict)
{
    if (aVerdict == NULL || aVerdict->mKind == kqzTestVerdict_Failed)
        return;
    bool thefInUnit = aVerdict->mUnitSequence != 0;
    if (aVerdict->mKind == kqzTestVerdict_Skipped)
    {
        OutputHTML(kqzHTMLDivSkip);
        if (thefInUnit)
            Output(kqzHTMLSkip, Shown(aVerdict->mUnitName), Shown(aVerdict->mMessage));
        else
            Output(kqzHTMLSkipNoUnit, Shown(aVerdict->mMessage));
    }
    else
    {
        // A crash, an exit or a lost scope, in a unit or outside any.
        OutputHTML(kqzHTMLDivError);
        if (!thefInUnit)
            Output(kqzHTMLCrashNoUnit, Shown(aVerdict->mMessage));
        else
            Output(kqzHTMLCrash, Shown(aVerdict->mMessage), Shown(aVerdict->mUnitName), Shown(aVerdict->mFileName));
    }
    OutputHTML(kqzHTMLDiv);
}

void qzTestUnitHTMLOutput::Error(const char* aFileName, int aLineNumber, const char* aTest)
{
    OutputHTML(kqzHTMLDivError);
    Output(kqzHTMLError, Shown(aFileName), aLineNumber, Shown(aTest));
}

void qzTestUnitHTMLOutput::ErrorMessage(const char* aStr)
{
    size_t theLength = aStr != NULL ? strlen(aStr) : 0;
    OutputHTML(kqzHTMLDivError);
    Output(kqzHTMLText, Shown(aStr));
    if (theLength > 0 && aStr[theLength - 1] == '\n')
        OutputHTML(kqzHTMLDiv);
}

void qzTestUnitHTMLOutput::InfoMessage(const char* aStr)
{
    size_t theLength = aStr != NULL ? strlen(aStr) : 0;
    OutputHTML(kqzHTMLDivInfo);
    Output(kqzHTMLText, Shown(aStr));
    if (theLength > 0 && aStr[theLength - 1] == '\n')
        OutputHTML(kqzHTMLDiv);
}
