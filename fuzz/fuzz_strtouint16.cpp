// fuzz_strtouint16.cpp - qzConvert_strtouint16 and the string class's number
// conversions against a plain model of what each accepts.
#include <qz/qzCString.h>
#include <qz/qzTools.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>

// Returns true when aText is one or more decimal digits and nothing else.
static bool AllDigits(const std::string& aText)
{
    // The loop below would accept an empty text without looking at a byte, so it is refused here;
    // a lone "-" or "+" reaches this point as "" once its sign is cut off.
    if (aText.empty())
        return false;
    for (size_t i = 0; i < aText.size(); ++i)
        if (aText[i] < '0' || aText[i] > '9')
            return false;
    return true;
}

// Returns the value of a digit string, saturated just above aLimit.
static uint64_t DigitValue(const std::string& aDigits, uint64_t aLimit)
{
    uint64_t theValue = 0;
    for (size_t i = 0; i < aDigits.size(); ++i)
    {
        theValue = theValue * 10 + static_cast<uint64_t>(aDigits[i] - '0');
        // Stopping at the first value above aLimit keeps the sum from wrapping: the largest limit
        // passed is 0xffffffff, and ten times that plus nine still fits 64 bits. With the limit
        // 65535, "70000" gives 65536, and so does a text of a hundred nines.
        if (theValue > aLimit)
            return aLimit + 1;
    }
    return theValue;
}

static void Check(bool aCondition, const char* aWhat, const std::string& aText)
{
    if (aCondition)
        return;
    fprintf(stderr, "fuzz_strtouint16: %s fails for '%s'\n", aWhat, aText.c_str());
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    // The conversions see a C text: the input up to its first NUL.
    std::string theText(reinterpret_cast<const char*>(aData), aSize);
    theText = theText.c_str();

    // An arbitrary start value that must survive a refusal, since this conversion has to leave its
    // output alone where the string class stores 0.
    uint16 theValue16 = 4321;
    int theResult = qzConvert_strtouint16(theText.c_str(), &theValue16);
    bool thefValid16 = AllDigits(theText) && DigitValue(theText, 65535) <= 65535;
    Check((theResult == 0) == thefValid16, "strtouint16 verdict", theText);
    Check(thefValid16 ? theValue16 == DigitValue(theText, 65535) : theValue16 == 4321,
          "strtouint16 value", theText);

    qzCString theString(theText.c_str());
    // Starts at 1 so that the 0 expected after a refusal can only come from the call.
    uint32 theUnsigned = 1;
    bool thefUnsigned = theString.ToUInt32(&theUnsigned, 10);
    // AllDigits has to come first, because DigitValue subtracts '0' from whatever byte it gets.
    bool thefValidUnsigned = AllDigits(theText) && DigitValue(theText, 0xffffffffu) <= 0xffffffffu;
    Check(thefUnsigned == thefValidUnsigned, "ToUInt32 verdict", theText);
    Check(theUnsigned == (thefValidUnsigned ? DigitValue(theText, 0xffffffffu) : 0), "ToUInt32 value", theText);

    int32 theSigned = 1;
    bool thefSigned = theString.ToInt32(&theSigned, 10);
    bool thefNegative = !theText.empty() && theText[0] == '-';
    // Just one sign is cut off, so "+-5" leaves "-5", which AllDigits refuses.
    std::string theDigits = !theText.empty() && (theText[0] == '-' || theText[0] == '+') ? theText.substr(1) : theText;
    // The negative side reaches one further: "-2147483648" is valid, "2147483648" is not.
    uint64_t theLimit = thefNegative ? 0x80000000u : 0x7fffffffu;
    bool thefValidSigned = AllDigits(theDigits) && DigitValue(theDigits, theLimit) <= theLimit;
    Check(thefSigned == thefValidSigned, "ToInt32 verdict", theText);
    if (thefValidSigned)
    {
        // Held in 64 bits because 2147483648 must be representable before it is negated.
        int64_t theExpected = static_cast<int64_t>(DigitValue(theDigits, theLimit));
        Check(theSigned == (thefNegative ? -theExpected : theExpected), "ToInt32 value", theText);
    }
    else
        Check(theSigned == 0, "ToInt32 zero on refusal", theText);

    double theReal = 1;
    // Either verdict is taken as given; what is checked is the value stored with it.
    if (theString.ToDouble(&theReal))
        Check(isfinite(theReal) && theReal == strtod(theText.c_str(), NULL), "ToDouble value", theText);
    else
        Check(theReal == 0, "ToDouble zero on refusal", theText);
    return 0;
}
