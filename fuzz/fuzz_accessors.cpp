// fuzz_accessors.cpp - the typed argument accessors on the arguments of any
// line, for every argument number from -1 to 12, checked against the
// character tests they promise: exactly four bytes (GetType), an optional
// '-' then digits that fit in 32 bits (GetNum), and that with at most one
// '.' read as a finite double (GetDouble).
#include <qzenTest/qzCommandLine.h>

#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>

namespace {

qzCommandLineInfo sTable[] = {{NULL, NULL, NULL}};

struct Interpreter : public qzCommandLine
{
    Interpreter() : qzCommandLine(sTable, static_cast<FILE*>(NULL)) {}
    using qzCommandLine::GetOption;
};

// Returns true when aText passes the integer (aPoints 0) or real (aPoints 1) test.
bool PassesCharacterTest(const std::string& aText, int aPoints)
{
    if (aText.empty())
        return false;
    for (size_t i = 0; i < aText.size(); ++i)
    {
        char c = aText[i];
        if (i == 0 && c == '-')
            continue;
        if (c == '.' && aPoints > 0)
        {
            --aPoints;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Returns true when aText, which passed the integer test, names a 32-bit value.
bool FitsInt32(const std::string& aText)
{
    char* theEnd = NULL;
    errno = 0;
    long long theValue = strtoll(aText.c_str(), &theEnd, 10);
    return theEnd != aText.c_str() && *theEnd == '\0' && errno == 0 && theValue >= INT32_MIN
        && theValue <= INT32_MAX;
}

// Returns true when aText, which passed the real test, reads as a finite double.
bool ConvertsToDouble(const std::string& aText)
{
    char* theEnd = NULL;
    errno = 0;
    double theValue = strtod(aText.c_str(), &theEnd);
    return theEnd != aText.c_str() && *theEnd == '\0' && errno != ERANGE && isfinite(theValue);
}

void Check(bool aCondition, const char* aWhat, int anIndex, const std::string& aText)
{
    if (aCondition)
        return;
    fprintf(stderr, "fuzz_accessors: %s for argument %d '%s'\n", aWhat, anIndex, aText.c_str());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    std::string theLine(reinterpret_cast<const char*>(aData), aSize);
    static Interpreter sInterpreter;
    qzCommandInfo theInfo;
    sInterpreter.GetOption(qzCString(theLine.c_str()), theInfo);
    for (int16 i = -1; i <= 12; ++i)
    {
        bool thefValid = i >= 1 && i <= theInfo.count;
        std::string theText = thefValid ? theInfo.option[i - 1].data.c_str() : "";
        int32 theType = 77, theNum = 77;
        size_t theIndex = 77;
        double theReal = 77;
        qzCString theString("untouched");

        bool thefType = sInterpreter.GetType(theInfo, i, &theType);
        Check(thefType == (thefValid && theText.size() == 4), "GetType verdict", i, theText);
        Check(thefType || theType == 77, "GetType touched its result", i, theText);

        bool thefString = sInterpreter.GetString(theInfo, i, theString);
        Check(thefString == thefValid, "GetString verdict", i, theText);
        Check(thefString ? theText == theString.c_str() : theString.c_str() == std::string("untouched"),
              "GetString text", i, theText);

        bool thefNum = sInterpreter.GetNum(theInfo, i, &theNum);
        Check(thefNum == (thefValid && PassesCharacterTest(theText, 0) && FitsInt32(theText)), "GetNum verdict", i,
              theText);
        Check(thefNum || theNum == 77, "GetNum touched its result", i, theText);
        if (thefNum)
            Check(theNum == strtoll(theText.c_str(), NULL, 10), "GetNum value", i, theText);

        bool thefDouble = sInterpreter.GetDouble(theInfo, i, &theReal);
        Check(thefDouble == (thefValid && PassesCharacterTest(theText, 1) && ConvertsToDouble(theText)),
              "GetDouble verdict", i, theText);
        Check(thefDouble ? theReal == strtod(theText.c_str(), NULL) : theReal == 77, "GetDouble result", i, theText);

        bool thefIndex = sInterpreter.GetIndex(theInfo, i, &theIndex);
        bool thefDigits = PassesCharacterTest(theText, 0) && theText[0] != '-';
        Check(!thefIndex || (thefValid && thefDigits), "GetIndex verdict", i, theText);
        if (thefValid && thefDigits && theText.size() < 10)
            Check(thefIndex && theIndex == strtoul(theText.c_str(), NULL, 10), "GetIndex value", i, theText);
        Check(thefIndex || theIndex == 77, "GetIndex touched its result", i, theText);
    }
    return 0;
}
