// fuzz_tokenizer.cpp - GetCommand and the argument tokenizer on any line,
// checked against a plain model of the line syntax: the command word before
// the first blank, then up to ten plain, 'single' or "double" quoted arguments.
#include <qzenTest/qzCommandLine.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>

namespace {

// One expected argument. mType is compared directly with the tokenizer's own type number, so 0, 1
// and 2 must keep matching its plain, single-quoted and double-quoted types; mText excludes the
// quotes.
struct ModelArgument
{
    int mType;
    std::string mText;
};

// Returns false when the arguments are more than ten; else fills anArgs.
bool ModelTokenize(const std::string& aText, ModelArgument anArgs[10], int* aCount)
{
    *aCount = 0;
    std::string theToken;
    int theKind = 0; // 0 outside quotes, 1 in single, 2 in double quotes
    // Runs one step past the last byte, where the '\0' supplied below closes a pending token
    // through the same code as a blank does.
    for (size_t i = 0;; ++i)
    {
        char theChar = i < aText.size() ? aText[i] : '\0';
        // These end the line inside quotes too, so an unclosed 'ab still yields the text ab with
        // type 1.
        bool thefEnd = theChar == '\0' || theChar == '\n' || theChar == '\r';
        // A quote opens only at the start of a token: ab'c is one plain argument. A closing quote
        // ends its token without needing a blank, so "a b"c gives a b with type 2, then c with
        // type 0.
        bool thefBoundary = thefEnd;
        if (thefEnd)
            ;
        else if (theKind == 0 && (theChar == ' ' || theChar == '\t'))
            thefBoundary = true;
        else if (theKind == 0 && (theChar == '\'' || theChar == '"') && theToken.empty())
            theKind = theChar == '\'' ? 1 : 2;
        else if ((theKind == 1 && theChar == '\'') || (theKind == 2 && theChar == '"'))
            thefBoundary = true;
        else
            theToken += theChar;
        if (thefBoundary)
        {
            // Tested at every boundary, before knowing whether a token waits: ten plain arguments
            // ending with the line fit, but a blank after the tenth makes the next boundary return
            // false. It also keeps the store below inside the array.
            if (*aCount == 10)
                return false;
            // Repeated blanks add nothing, while an empty pair of quotes counts as an argument
            // with an empty text.
            if (!theToken.empty() || theKind != 0)
            {
                anArgs[*aCount].mType = theKind;
                anArgs[*aCount].mText = theToken;
                ++*aCount;
            }
            theToken.clear();
            theKind = 0;
        }
        if (thefEnd)
            return true;
    }
}

// Gathers the text of successive print calls; it is cleared just before GetCommand so that it then
// holds that call's messages alone.
std::string sPrinted;

void CapturePrint(const char* aFormat, ...)
{
    char theBuffer[256];
    va_list theArgs;
    va_start(theArgs, aFormat);
    vsnprintf(theBuffer, sizeof theBuffer, aFormat, theArgs);
    va_end(theArgs);
    sPrinted += theBuffer;
}

void DoNothing(qzCommandLine*, const qzCommandInfo&) {}

// The second "go" shows that the first matching row wins, and "x\ty" that a tab belongs to the
// command word. The null name ends the model's search.
qzCommandLineInfo sTable[] = {
    {"a", DoNothing, "a"}, {"go", DoNothing, NULL}, {"go", DoNothing, "second go"}, {"x\ty", DoNothing, "tab"},
    {NULL, NULL, NULL}};

// Exposes the tokenizer.
struct Interpreter : public qzCommandLine
{
    Interpreter() : qzCommandLine(sTable, static_cast<FILE*>(NULL)) {}
    using qzCommandLine::GetOption;
};

void Check(bool aCondition, const char* aWhat, const std::string& aLine)
{
    if (aCondition)
        return;
    fprintf(stderr, "fuzz_tokenizer: %s for the line '%s'\n", aWhat, aLine.c_str());
    abort();
}

void CheckArguments(const qzCommandInfo& anInfo, const ModelArgument* anArgs, int aCount, const std::string& aLine)
{
    Check(anInfo.count == aCount, "wrong argument count", aLine);
    for (int i = 0; i < aCount && i < kqzCommandLineMaxOption; ++i)
    {
        Check(anInfo.option[i].type == anArgs[i].mType, "wrong argument type", aLine);
        Check(anArgs[i].mText == anInfo.option[i].data.c_str(), "wrong argument text", aLine);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    std::string theLine(reinterpret_cast<const char*>(aData), aSize);
    theLine = theLine.c_str(); // a line is a C text
    // Built on the first input and kept for all later ones, so whatever state it holds carries
    // over between inputs.
    static Interpreter* sInterpreter = NULL;
    if (sInterpreter == NULL)
    {
        sInterpreter = new Interpreter;
        sInterpreter->SetPrintFunc(CapturePrint);
    }

    // The tokenizer alone, on the whole line.
    ModelArgument theArgs[10];
    int theCount = 0;
    bool thefFits = ModelTokenize(theLine, theArgs, &theCount);
    {
        qzCommandInfo theInfo;
        bool thefResult = sInterpreter->GetOption(qzCString(theLine.c_str()), theInfo);
        Check(thefResult == thefFits, "wrong verdict", theLine);
        if (thefFits)
            CheckArguments(theInfo, theArgs, theCount, theLine);
    }

    // The whole line: word, lookup, arguments and the messages printed.
    size_t theBlank = theLine.find(' ');
    // Without a blank the whole line is the word. A leading blank makes the word empty, which
    // matches no row and expects no message.
    std::string theWord = theLine.substr(0, theBlank);
    std::string theRest = theBlank == std::string::npos ? "" : theLine.substr(theBlank + 1);
    const qzCommandLineInfo* theRow = NULL;
    for (const qzCommandLineInfo* r = sTable; r->name != NULL && theRow == NULL; ++r)
        if (theWord == r->name)
            theRow = r;
    thefFits = ModelTokenize(theRest, theArgs, &theCount);
    // An unknown word is reported before its arguments matter: with eleven arguments it still
    // expects "Unknown command", and only a known word can expect "Parameters too complex".
    const char* theMessage = theWord.empty() || theRow == NULL ? (theWord.empty() ? "" : "Unknown command\n")
                             : thefFits ? "" : "Parameters too complex\n";

    qzCommandInfo theInfo;
    qzCommandLineInfo* theFound = NULL;
    sPrinted.clear();
    bool thefCommand = sInterpreter->GetCommand(qzCString(theLine.c_str()), theInfo, &theFound);
    Check(thefCommand == (theRow != NULL && thefFits), "wrong GetCommand verdict", theLine);
    Check(sPrinted == theMessage, "wrong message", theLine);
    if (thefCommand)
    {
        // Compares row addresses, not names, so finding the second "go" would fail.
        Check(theFound == theRow, "wrong row", theLine);
        CheckArguments(theInfo, theArgs, theCount, theLine);
    }
    return 0;
}
