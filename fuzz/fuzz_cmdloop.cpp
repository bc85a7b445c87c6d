// fuzz_cmdloop.cpp - the whole command loop on any script: Run reads the
// lines from a stream (cut to 511 bytes), and each one must lead to exactly
// what the line syntax asks for: nothing for an empty word, "Unknown
// command", "Parameters too complex", or one call of the row's handler with
// the arguments; the exit handler ends the loop after its pass.
#include <qzenTest/qzCommandLine.h>
#include <qz/qzConsole.h>

#include "fuzzStreamLines.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const size_t kLineMax = 511; // the loop's 512-byte buffer less the NUL

std::vector<std::string> sEvents;

void Record(const char* aFormat, ...)
{
    // Only the loop's own messages are events; help texts are not.
    if (strcmp(aFormat, "Unknown command\n") == 0)
        sEvents.push_back("unknown");
    else if (strcmp(aFormat, "Parameters too complex\n") == 0)
        sEvents.push_back("complex");
}

void DoCount(qzCommandLine*, const qzCommandInfo& anOption)
{
    sEvents.push_back("x" + std::to_string(anOption.count));
}

void DoLoggedHelp(qzCommandLine* aCommandLine, const qzCommandInfo& anOption)
{
    sEvents.push_back("help");
    qzCommandLine::DoHelp(aCommandLine, anOption);
}

void DoLoggedExit(qzCommandLine* aCommandLine, const qzCommandInfo& anOption)
{
    sEvents.push_back("exit");
    qzCommandLine::DoExit(aCommandLine, anOption);
}

qzCommandLineInfo sTable[] = {
    {"x", DoCount, "x [args] - counts its arguments"}, {"help", DoLoggedHelp, "help [topic|prefix*]"},
    {"e", DoLoggedExit, NULL}, {"xy", DoCount, NULL}, {NULL, NULL, NULL}};

// Returns the number of arguments, or -1 when they are more than ten.
int ModelArguments(const std::string& aText)
{
    int theCount = 0, theKind = 0;
    std::string theToken;
    for (size_t i = 0;; ++i)
    {
        char c = i < aText.size() ? aText[i] : '\0';
        bool thefEnd = c == '\0' || c == '\n' || c == '\r';
        bool thefBoundary = thefEnd || (theKind == 0 && (c == ' ' || c == '\t')) ||
                            (theKind == 1 && c == '\'') || (theKind == 2 && c == '"');
        if (!thefBoundary)
        {
            if (theKind == 0 && theToken.empty() && (c == '\'' || c == '"'))
                theKind = c == '\'' ? 1 : 2;
            else
                theToken += c;
            continue;
        }
        if (theCount == 10)
            return -1;
        if (!theToken.empty() || theKind != 0)
            ++theCount;
        theToken.clear();
        theKind = 0;
        if (thefEnd)
            return theCount;
    }
}

// Appends the events of one line; returns false when it ends the loop.
bool ModelLine(const std::string& aLine, std::vector<std::string>* anEvents)
{
    size_t theBlank = aLine.find(' ');
    std::string theWord = aLine.substr(0, theBlank);
    if (theWord.empty())
        return true;
    const qzCommandLineInfo* theRow = sTable;
    while (theRow->name != NULL && theWord != theRow->name)
        ++theRow;
    if (theRow->name == NULL)
    {
        anEvents->push_back("unknown");
        return true;
    }
    int theCount = ModelArguments(theBlank == std::string::npos ? "" : aLine.substr(theBlank + 1));
    if (theCount < 0)
        anEvents->push_back("complex");
    else if (theRow->func == DoCount)
        anEvents->push_back("x" + std::to_string(theCount));
    else if (theRow->func == DoLoggedHelp)
        anEvents->push_back("help");
    else
    {
        anEvents->push_back("exit");
        return false;
    }
    return true;
}

void Discard(const char*, size_t, void*) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qzConsole_SetOutputHook(Discard, NULL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    std::string theData(reinterpret_cast<const char*>(aData), aSize);
    std::vector<std::string> theLines = StreamLines(theData, kLineMax);
    std::vector<std::string> theExpected;
    for (size_t i = 0; i < theLines.size() && ModelLine(theLines[i], &theExpected); ++i)
    {
    }

    int thePipe[2];
    if (pipe(thePipe) != 0 || write(thePipe[1], aData, aSize) != static_cast<ssize_t>(aSize))
        abort();
    close(thePipe[1]);
    FILE* theStream = fdopen(thePipe[0], "r");
    sEvents.clear();
    {
        qzCommandLine theCommandLine(sTable, theStream);
        theCommandLine.SetPrintFunc(Record);
        theCommandLine.Run();
    }
    fclose(theStream);
    if (sEvents != theExpected)
    {
        fprintf(stderr, "fuzz_cmdloop: events");
        for (size_t i = 0; i < sEvents.size(); ++i)
            fprintf(stderr, " %s", sEvents[i].c_str());
        fprintf(stderr, "\nfuzz_cmdloop: expected");
        for (size_t i = 0; i < theExpected.size(); ++i)
            fprintf(stderr, " %s", theExpected[i].c_str());
        fprintf(stderr, "\n");
        abort();
    }
    return 0;
}
