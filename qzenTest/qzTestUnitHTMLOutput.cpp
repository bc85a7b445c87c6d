// qzTestUnitHTMLOutput.cpp - the HTML report: fixed markup pieces written
// verbatim, texts of the run formatted and HTML-escaped, nothing in between.
// Each piece is one qzFile::Write the moment it is made; the file buffers
// them, and the report is flushed at each unit's end and at its end mark.
#include <qzenTest/qzTestUnitHTMLOutput.h>

#include "qzTestUnitHelpers.h"
#include "qzXmlText.h"

#include <qz/qzFile.h>
#include <qz/qzLog.h>
#include <qz/qzTools.h>
#include <qzenTest/qzTestChecks.h>

#include <new>
#include <stdarg.h>
#include <string.h>

// The style sheet, a rule a row: "<selector> {font-family:<family>; color:
// <colour>; font-size:<size>px;}", the selector with the blanks after it.
enum qzHTMLFamily { kqzHTMLFamily_Verdana, kqzHTMLFamily_Courier, kqzHTMLFamily_Arial };
enum qzHTMLColour { kqzHTMLColour_Black, kqzHTMLColour_Green, kqzHTMLColour_Red, kqzHTMLColour_None };
struct qzHTMLRule
{
    char mSelector[11];
    unsigned char mFamily; // qzHTMLFamily
    unsigned char mColour; // qzHTMLColour
    unsigned char mSize;   // px
};
static const qzHTMLRule kqzHTMLRules[] = {
    {"h1", kqzHTMLFamily_Verdana, kqzHTMLColour_Black, 14},
    {"p ", kqzHTMLFamily_Courier, kqzHTMLColour_Black, 11},
    {"pdesc\t ", kqzHTMLFamily_Arial, kqzHTMLColour_Black, 12},
    {"pok\t ", kqzHTMLFamily_Arial, kqzHTMLColour_Green, 10},
    {"perror ", kqzHTMLFamily_Courier, kqzHTMLColour_Red, 11},
    {"div_info ", kqzHTMLFamily_Courier, kqzHTMLColour_Black, 11},
    {"div_error ", kqzHTMLFamily_Courier, kqzHTMLColour_Red, 11},
    {"div_enone ", kqzHTMLFamily_Courier, kqzHTMLColour_None, 11},
    {"perror  ", kqzHTMLFamily_Arial, kqzHTMLColour_Red, 10},
    {"pinfo   ", kqzHTMLFamily_Arial, kqzHTMLColour_Black, 10},
};
static const char kqzHTMLFamilies[][26] = {"verdana", " 'Courier New', monospace", " 'arial'"};
static const char kqzHTMLColours[][14] = {"color:black; ", "color:green; ", "color:red; ", ""};
static const char kqzHTMLRuleText[] = "%s {font-family:%s; %sfont-size:%upx;}";

// Relative to the working directory at the time the output is constructed. With the truncating
// mode below, constructing the output already empties the report of an earlier run.
static const char kqzHTMLReportPath[] = "./UnitTestResults.html";
static const qzFileOpenMode kqzHTMLReportMode = qzFileOpenMode_Write | qzFileOpenMode_Create | qzFileOpenMode_Truncate;
static const char kqzHTMLReportWarning[] = "cannot create report '%s': %s";
static const char kqzHTMLKind[] = "HTML";

// Markup pieces, each written as one.
static const char kqzHTMLHead[] = "<HTML><HEAD><style type=\"text/css\">";
static const char kqzHTMLTitle[] = "</style><TITLE>Unit test results</TITLE></HEAD><BODY>";
static const char kqzHTMLTail[] = "</BODY></HTML>";
static const char kqzHTMLUnitName[] = "<H1>";
static const char kqzHTMLUnitDescription[] = "</H1><pdesc>";
// The unit's start line, escaped: "Starting tests for: 'u'".
static const char kqzHTMLUnitStarting[] = "<BR></pdesc><BR><pok>Starting&nbsp;tests&nbsp;for:&nbsp;&apos;";
static const char kqzHTMLUnitBody[] = "&apos;<DL><DD>";
static const char kqzHTMLDD[] = "<DD>";
static const char kqzHTMLDDEnd[] = "</DD>";
static const char kqzHTMLDivError[] = "<div_error>";
static const char kqzHTMLDivInfo[] = "<div_info>";
static const char kqzHTMLDiv[] = "<DIV>";
static const char kqzHTMLUnitEnd[] = "</DD><DIV><br>";
static const char kqzHTMLHR[] = "<HR>";
static const char kqzHTMLPOk[] = "<pok>";
static const char kqzHTMLPError[] = "<perror>";
static const char kqzHTMLPInfo[] = "<pinfo>";
static const char kqzHTMLTopLevelGap[] = "<DD>&nbsp;</DD>";
static const char kqzHTMLSummary[] = "<BR><H1>";
static const char kqzHTMLSummaryEnd[] = "<HR><DL>";

// Texts of the run; the rest are the console's (qzTestLine_*).
static const char kqzHTMLUnitEndLine[] = "%s %u test%p for: '%s";
static const char kqzHTMLTerminated[] = "Terminated";
static const char kqzHTMLSkippedAfter[] = "Skipped after";

// What a skip adds, in a colour of its own; the style sheet of a run without
// skips stays as it is, so the pieces carry their style.
static const char kqzHTMLDivSkip[] =
    "<div_skip style=\"font-family: 'Courier New', monospace; color:darkorange; font-size:11px;\">";
static const char kqzHTMLPSkip[] = "<pskip style=\"font-family: 'arial'; color:darkorange; font-size:10px;\">";

// The six bytes that do not stand for themselves, each escaped as the XML
// text escapes it (qzXmlText_EscapeOf); all six lie in ' ' to '?', one bit
// each of kqzHTMLEscapedSet, so that most bytes are told apart without a
// search.
#define QZ_HTML_ESCAPED_BIT(c) (1u << ((c) - ' '))
static const uint32 kqzHTMLEscapedSet = QZ_HTML_ESCAPED_BIT(' ') | QZ_HTML_ESCAPED_BIT('"') |
    QZ_HTML_ESCAPED_BIT('\'') | QZ_HTML_ESCAPED_BIT('<') | QZ_HTML_ESCAPED_BIT('>') | QZ_HTML_ESCAPED_BIT('&');

// Returns the length aLength bytes of aText take once escaped; writes them
// escaped into anOut too unless it is null.
static size_t Escape(const char* aText, size_t aLength, char* anOut)
{
    size_t theLength = 0;
    for (size_t i = 0; i < aLength; ++i)
    {
        uint32 theBit = static_cast<unsigned char>(aText[i]) - static_cast<uint32>(' ');
        if (theBit >= 32 || (kqzHTMLEscapedSet >> theBit & 1) == 0)
        {
            if (anOut != NULL)
                anOut[theLength] = aText[i];
            ++theLength;
            continue;
        }
        const char* theEscape = qzXmlText_EscapeOf(static_cast<unsigned char>(aText[i]));
        size_t theSize = strlen(theEscape);
        if (anOut != NULL)
            memcpy(anOut + theLength, theEscape, theSize);
        theLength += theSize;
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

// Writes the markup aBefore, then aText escaped; a null aFile is nowhere.
static void WritePiece(qzFile* aFile, const char* aBefore, const char* aText)
{
    if (aFile == NULL)
        return;
    aFile->Write(aBefore, strlen(aBefore));
    WriteEscaped(aFile, aText, strlen(aText));
}

// Writes the markup aBefore, aText escaped and the markup anAfter, and
// releases aText; a text that memory cut short is left out, not shown cut.
static void WriteText(qzFile* aFile, const char* aBefore, qzTestLine& aText, const char* anAfter)
{
    if (aFile != NULL)
    {
        aFile->Write(aBefore, strlen(aBefore));
        if (!aText.IsCut())
            WriteEscaped(aFile, aText.Data(), aText.Length());
        aFile->Write(anAfter, strlen(anAfter));
    }
    aText.Release();
}

// Writes aText (released with free) escaped; a text that could not be
// formatted (null) is left out.
static void WriteFormatted(qzFile* aFile, char* aText)
{
    if (aText == NULL)
        return;
    WriteEscaped(aFile, aText, strlen(aText));
    free(aText);
}

qzTestUnitHTMLOutput::qzTestUnitHTMLOutput() : mFile(NULL)
{
    mFile = new (std::nothrow) qzFile(kqzHTMLReportPath, kqzHTMLReportMode);
    const char* theReason = mFile == NULL ? "out of memory" : mFile->IsOpen() ? NULL : mFile->ErrorText();
    if (theReason != NULL)
        Log_Warning(kqzHTMLReportWarning, kqzHTMLReportPath, theReason);
}

qzTestUnitHTMLOutput::~qzTestUnitHTMLOutput()
{
    // A report that lost bytes (a full disk, an I/O error) is said once, at
    // its end, and the run's exit value is then not 0.
    if (mFile != NULL && mFile->IsOpen() && !mFile->Close())
        qzTestUnitOutput::ReportNotWritten(kqzHTMLKind, kqzHTMLReportPath, mFile->ErrorText());
    // Comes last because the message above still reads ErrorText from the file object after the
    // failed Close.
    qzSafeDelete(mFile);
}

void qzTestUnitHTMLOutput::Output(const char* aFormat, ...)
{
    va_list theArgs;
    va_start(theArgs, aFormat);
    char* theText = qz_vmnprintf(aFormat, theArgs);
    va_end(theArgs);
    WriteFormatted(mFile, theText);
}

// Writes the string as it is, without formatting or escaping, so it is meant for the fixed markup
// pieces; text from a run belongs in Output.
void qzTestUnitHTMLOutput::OutputHTML(const char* aStr)
{
    if (mFile != NULL && aStr != NULL)
        mFile->Write(aStr, strlen(aStr));
}

void qzTestUnitHTMLOutput::Start()
{
    OutputHTML(kqzHTMLHead);
    for (size_t i = 0; mFile != NULL && i < sizeof kqzHTMLRules / sizeof kqzHTMLRules[0]; ++i)
    {
        const qzHTMLRule& theRule = kqzHTMLRules[i];
        qzTestLine theText;
        theText.Format(kqzHTMLRuleText, theRule.mSelector, kqzHTMLFamilies[theRule.mFamily],
            kqzHTMLColours[theRule.mColour], static_cast<uint32>(theRule.mSize));
        mFile->Write(theText.Data(), theText.Length());
        theText.Release();
    }
    OutputHTML(kqzHTMLTitle);
}

// The grand total, with the skips when aSkipped is not 0.
static void WriteSummary(qzFile* aFile, uint32 aTests, uint32 aErrors, uint32 aSkipped)
{
    qzTestLine theText;
    qzTestLine_Summary(theText, aTests, aErrors, aSkipped);
    WriteText(aFile, kqzHTMLSummary, theText, kqzHTMLSummaryEnd);
}

void qzTestUnitHTMLOutput::Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount)
{
    WriteSummary(mFile, aTotalTestCount, aTotalErrorCount, 0);
}

void qzTestUnitHTMLOutput::RunEnd(const qzTestRunRecord* aRun)
{
    if (aRun == NULL || !aRun->mfSummary || aRun->mSkippedCount == 0)
    {
        qzTestUnitOutput::RunEnd(aRun);
        return;
    }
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
    WriteText(mFile, "", theText, aTestResult->mDepth == 0 ? kqzHTMLTopLevelGap : "");
    for (uint32 i = 0; i < aTestResult->mDepth; ++i)
        OutputHTML(kqzHTMLDDEnd);
}

// Completes the document and flushes it, but leaves the file open; the destructor closes it and
// reports bytes that were lost.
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
    WritePiece(mFile, kqzHTMLUnitName, aUnitName);
    WritePiece(mFile, kqzHTMLUnitDescription, Shown(aUnitDescription));
    WritePiece(mFile, kqzHTMLUnitStarting, aUnitName);
    OutputHTML(kqzHTMLUnitBody);
}

// A unit's end, "Terminated" or "Skipped after", in green (anOk) or red;
// a finished unit is on disk, whatever comes next.
static void WriteUnitEnd(qzFile* aFile, const char* anOk, const char* aVerb, const char* aUnitName, uint32 aTests,
    uint32 aErrors)
{
    if (aFile == NULL)
        return;
    aFile->Write(kqzHTMLUnitEnd, sizeof kqzHTMLUnitEnd - 1);
    qzTestLine theText;
    qzTestLine_Found(theText.Format(kqzHTMLUnitEndLine, aVerb, aTests, aUnitName), aErrors);
    WriteText(aFile, aErrors == 0 ? anOk : kqzHTMLPError, theText, kqzHTMLHR);
    aFile->Flush();
}

void qzTestUnitHTMLOutput::UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount)
{
    WriteUnitEnd(mFile, kqzHTMLPOk, kqzHTMLTerminated, aUnitName, aUnitTestCount, aUnitErrorCount);
}

void qzTestUnitHTMLOutput::UnitClose(const qzTestUnitRecord* aUnit)
{
    if (aUnit == NULL || aUnit->mEnd != kqzTestEnd_Skipped)
    {
        qzTestUnitOutput::UnitClose(aUnit);
        return;
    }
    WriteUnitEnd(mFile, kqzHTMLPSkip, kqzHTMLSkippedAfter, aUnit->mUnitName, aUnit->mTestCount,
        aUnit->mErrorCount);
}

void qzTestUnitHTMLOutput::Verdict(const qzTestVerdictRecord* aVerdict)
{
    if (aVerdict == NULL || aVerdict->mKind == kqzTestVerdict_Failed)
        return;
    // A skip, or a crash, an exit or a lost scope, in a unit or outside any.
    qzTestLine theText;
    qzTestLine_Verdict(theText, aVerdict);
    WriteText(mFile, aVerdict->mKind == kqzTestVerdict_Skipped ? kqzHTMLDivSkip : kqzHTMLDivError, theText, kqzHTMLDiv);
}

void qzTestUnitHTMLOutput::Error(const char* aFileName, int aLineNumber, const char* aTest)
{
    qzTestLine theText;
    qzTestLine_Error(theText, aFileName, aLineNumber, aTest);
    WriteText(mFile, kqzHTMLDivError, theText, qzTest_EndsLine(aTest) ? kqzHTMLDiv : "");
}

// A message in its colour (aDiv), written from a copy, as Output writes
// what it formats (a copy that cannot be had is left out); a message that
// ends a line ends the block.
static void WriteMessage(qzFile* aFile, const char* aDiv, const char* aStr)
{
    if (aFile != NULL)
        aFile->Write(aDiv, strlen(aDiv));
    WriteFormatted(aFile, qzStrdup(qzTestUnitOutput::Shown(aStr)));
    if (aFile != NULL && qzTest_EndsLine(aStr))
        aFile->Write(kqzHTMLDiv, sizeof kqzHTMLDiv - 1);
}

void qzTestUnitHTMLOutput::ErrorMessage(const char* aStr)
{
    WriteMessage(mFile, kqzHTMLDivError, aStr);
}

void qzTestUnitHTMLOutput::InfoMessage(const char* aStr)
{
    WriteMessage(mFile, kqzHTMLDivInfo, aStr);
}
