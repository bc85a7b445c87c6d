// fuzz_menu.cpp - a menu with a sub-menu driven by any standard input,
// checked against a model of what its procedures must receive: -1, then
// -3 -4 per screen and the chosen entry's number, -2 on leaving; a line that
// is no number up to 65535 (of its first 9 bytes) asks again, a number that
// no entry bears is unknown, 0 and the end of input leave the menu.
#include <qzenTest/qzTestMenu.h>
#include <qz/qzConsole.h>

#include <stdint.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int kSubEntry = 7;   // the outer entry that opens the sub-menu
const int kSubOffset = 100; // added to what the sub-menu's procedure receives

std::vector<int> sEvents;

qzTestMenuEntry sSubEntries[] = {{1, "x"}, {3, "y"}, {3, "twin"}, {0, ""}};
void SubProc(int16 aChoice) { sEvents.push_back(kSubOffset + aChoice); }
qzTestMenuDisplay sSubMenu(sSubEntries, "Sub", SubProc, false);

qzTestMenuEntry sEntries[] = {{1, "A"}, {2, "B"}, {kSubEntry, "Sub"}, {-1, "negative"}, {0, "zero"},
                              {30000, "big"}, {0, ""}};
void OuterProc(int16 aChoice)
{
    sEvents.push_back(aChoice);
    if (aChoice == kSubEntry)
        sSubMenu.MenuChoice();
}
qzTestMenuDisplay sMenu(sEntries, "Outer", OuterProc, false);

void Discard(const char*, size_t, void*) {}

// The model: the lines of the input as the menu's read of 9 bytes sees them.
struct Input
{
    std::vector<std::string> mLines;
    size_t mNext;
    bool Read(std::string* aLine)
    {
        if (mNext >= mLines.size())
            return false;
        *aLine = mLines[mNext++];
        return true;
    }
};

// Blanks and tabs around the number are allowed, as the menu trims them.
bool Convert(std::string aText, unsigned* aValue)
{
    if (aText.size() > 9)
        return false;
    size_t theStart = aText.find_first_not_of(" \t");
    if (theStart == std::string::npos)
        return false;
    aText = aText.substr(theStart, aText.find_last_not_of(" \t") - theStart + 1);
    unsigned theValue = 0;
    for (size_t i = 0; i < aText.size(); ++i)
    {
        if (aText[i] < '0' || aText[i] > '9')
            return false;
        theValue = theValue * 10 + static_cast<unsigned>(aText[i] - '0');
    }
    *aValue = theValue;
    return theValue <= 65535;
}

void ModelMenu(Input* anInput, const qzTestMenuEntry* anEntries, int anOffset, std::vector<int>* anEvents)
{
    anEvents->push_back(anOffset - 1);
    for (;;)
    {
        anEvents->push_back(anOffset - 3);
        anEvents->push_back(anOffset - 4);
        std::string theLine;
        unsigned theNumber = 0;
        bool thefEnded = false;
        for (;;)
        {
            if (!anInput->Read(&theLine))
            {
                thefEnded = true;
                break;
            }
            if (Convert(theLine, &theNumber))
                break;
        }
        if (thefEnded || theNumber == 0)
            break;
        const qzTestMenuEntry* theEntry = anEntries;
        while (theEntry->title[0] != '\0' && theEntry->num != static_cast<int>(theNumber))
            ++theEntry;
        if (theEntry->title[0] == '\0')
            continue; // unknown
        anEvents->push_back(anOffset + static_cast<int>(theNumber));
        if (anOffset == 0 && theNumber == kSubEntry)
            ModelMenu(anInput, sSubEntries, kSubOffset, anEvents);
    }
    anEvents->push_back(anOffset - 2);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qzConsole_SetOutputHook(Discard, NULL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    std::string theData(reinterpret_cast<const char*>(aData), aSize);
    Input theInput;
    theInput.mNext = 0;
    std::string theLine;
    for (size_t i = 0; i < theData.size(); ++i)
    {
        if (theData[i] != '\n')
        {
            theLine += theData[i];
            continue;
        }
        if (!theLine.empty() && theLine[theLine.size() - 1] == '\r' && theLine.size() <= 9)
            theLine.erase(theLine.size() - 1);
        theInput.mLines.push_back(std::string(theLine.substr(0, 9).c_str()));
        theLine.clear();
    }
    if (!theLine.empty())
        theInput.mLines.push_back(std::string(theLine.substr(0, 9).c_str()));
    std::vector<int> theExpected;
    ModelMenu(&theInput, sEntries, 0, &theExpected);

    int thePipe[2];
    if (pipe(thePipe) != 0 || write(thePipe[1], aData, aSize) != static_cast<ssize_t>(aSize))
        abort();
    close(thePipe[1]);
    __fpurge(stdin); // what the last input left unread when its menu ended
    clearerr(stdin);
    dup2(thePipe[0], 0);
    close(thePipe[0]);
    sEvents.clear();
    sMenu.MenuChoice();
    if (sEvents != theExpected)
    {
        fprintf(stderr, "fuzz_menu: the procedures received");
        for (size_t i = 0; i < sEvents.size(); ++i)
            fprintf(stderr, " %d", sEvents[i]);
        fprintf(stderr, "\nfuzz_menu: expected");
        for (size_t i = 0; i < theExpected.size(); ++i)
            fprintf(stderr, " %d", theExpected[i]);
        fprintf(stderr, "\n");
        abort();
    }
    return 0;
}
