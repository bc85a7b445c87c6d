// fuzzScript.h - how the fuzz targets that run scripts of operations take the
// texts of an operation from their input: each text ends at a NUL byte or at
// the end of the input.
#ifndef FUZZSCRIPT_H
#define FUZZSCRIPT_H

#include <stdint.h>
#include <string>

// Takes the next text of the script: up to a NUL byte or the end.
inline std::string NextText(const uint8_t*& aData, const uint8_t* anEnd)
{
    std::string theText;
    while (aData < anEnd && *aData != 0)
        theText += static_cast<char>(*aData++);
    if (aData < anEnd)
        ++aData;
    return theText;
}

#endif
