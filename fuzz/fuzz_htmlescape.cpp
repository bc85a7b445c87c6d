// fuzz_htmlescape.cpp - the report's escaping of run texts: any text written
// through Output must reach the file with exactly the six bytes blank, ", ',
// <, > and & replaced and every other byte unchanged. Runs in a private
// temporary directory, where the report is created for each input.
#include <qzenTest/qzTestUnitHTMLOutput.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>

namespace {

const char* Escape(char aChar)
{
    switch (aChar)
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

struct Report : public qzTestUnitHTMLOutput
{
    void Write(const char* aText) { Output("%s", aText); }
};

std::string ReadReport()
{
    std::string theText;
    FILE* theFile = fopen("UnitTestResults.html", "rb");
    if (theFile == NULL)
        return "<missing>";
    char theBuffer[4096];
    size_t theCount;
    while ((theCount = fread(theBuffer, 1, sizeof theBuffer, theFile)) > 0)
        theText.append(theBuffer, theCount);
    fclose(theFile);
    return theText;
}

char sDirectory[] = "/tmp/qzFuzzHTMLXXXXXX";

void RemoveDirectory()
{
    unlink("UnitTestResults.html");
    if (chdir("/") == 0)
        rmdir(sDirectory);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (mkdtemp(sDirectory) == NULL || chdir(sDirectory) != 0)
        abort();
    atexit(RemoveDirectory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    std::string theText(reinterpret_cast<const char*>(aData), aSize);
    theText = theText.c_str();
    std::string theExpected;
    for (size_t i = 0; i < theText.size(); ++i)
    {
        const char* theEscape = Escape(theText[i]);
        if (theEscape != NULL)
            theExpected += theEscape;
        else
            theExpected += theText[i];
    }
    {
        Report theReport;
        theReport.Write(theText.c_str());
    }
    if (ReadReport() != theExpected)
    {
        fprintf(stderr, "fuzz_htmlescape: wrong report for '%s'\n", theText.c_str());
        abort();
    }
    return 0;
}
