// fuzzStreamLines.h - the model of how the console read splits an input
// stream into lines, shared by the fuzz targets that read through it: LF or
// CR LF ends a line, a last line without end counts, and each line is what
// the caller's buffer shows (cut to aLimit bytes, then read as a C text).
#ifndef FUZZSTREAMLINES_H
#define FUZZSTREAMLINES_H

#include <string>
#include <vector>

// Returns the line as the caller's buffer shows it: cut, then read as a C text.
inline std::string Cut(const std::string& aLine, size_t aLimit)
{
    return std::string((aLine.size() > aLimit ? aLine.substr(0, aLimit) : aLine).c_str());
}

// Returns the lines the console read gives for aData, each cut to aLimit.
inline std::vector<std::string> StreamLines(const std::string& aData, size_t aLimit)
{
    std::vector<std::string> theLines;
    std::string theLine;
    for (size_t i = 0; i < aData.size(); ++i)
    {
        if (aData[i] != '\n')
        {
            theLine += aData[i];
            continue;
        }
        if (!theLine.empty() && theLine[theLine.size() - 1] == '\r' && theLine.size() <= aLimit)
            theLine.erase(theLine.size() - 1);
        theLines.push_back(Cut(theLine, aLimit));
        theLine.clear();
    }
    if (!theLine.empty())
        theLines.push_back(Cut(theLine, aLimit));
    return theLines;
}

#endif
