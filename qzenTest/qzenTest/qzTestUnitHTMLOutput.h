// qzTestUnitHTMLOutput.h - the result output that writes the HTML report
// "./UnitTestResults.html" in the working directory instead of the console.
// Creating it creates or empties the file; every piece is written at once,
// through the file's buffer, which is flushed at each unit's end.
#ifndef QZTESTUNITHTMLOUTPUT_H
#define QZTESTUNITHTMLOUTPUT_H

#include <qz/qzExport.h>
#include <qzenTest/qzTestUnit.h>

class qzFile;

class QZ_API qzTestUnitHTMLOutput : public qzTestUnitOutput
{
public:
    // Creates or empties the report; when it cannot be created, one warning
    // line on standard error says why and the operations write nothing.
    qzTestUnitHTMLOutput();
    // Closes the report; nothing is added to it.
    virtual ~qzTestUnitHTMLOutput();

    virtual void Start();
    virtual void Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount);
    virtual void UnitSummary(qzTestUnitResult* aTestResult);
    virtual void End();
    virtual void UnitStart(const char* aUnitName, const char* aUnitDescription);
    virtual void UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount);
    virtual void Error(const char* aFileName, int aLineNumber, const char* aTest);
    virtual void ErrorMessage(const char* aStr);
    virtual void InfoMessage(const char* aStr);
    // A crash or an abandonment is written, as a failure message, into the
    // open unit's section; a skip, a skipped unit's end and a grand total
    // with skips as the console shows them, in a colour of their own
    // (styled in place).
    virtual void Verdict(const qzTestVerdictRecord* aVerdict);
    virtual void UnitClose(const qzTestUnitRecord* aUnit);
    virtual void RunEnd(const qzTestRunRecord* aRun);

protected:
    // Writes a text of the run: formatted, HTML-escaped, then one write.
    void Output(const char* aFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // Writes a fixed markup piece unchanged.
    void OutputHTML(const char* aStr);

    qzFile* mFile; // owned (delete): the report file, null when it could not be had

private:
    QZ_LOCAL qzTestUnitHTMLOutput(const qzTestUnitHTMLOutput&);
    QZ_LOCAL qzTestUnitHTMLOutput& operator=(const qzTestUnitHTMLOutput&);
};

#endif
