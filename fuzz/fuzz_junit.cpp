// fuzz_junit.cpp - the JUnit report fed with any texts: each input is a
// script of operations (menus start and end, units open and end, checks pass
// or fail with messages, information, a crash, a skip) whose names and texts
// come from the input, run unattended with the report beside the console. The
// report must be one well-formed XML 1.0 document (checked here by a strict
// reader of the subset the report uses), and nothing may crash or leak.
#include <qzenTest/qzTestUnitJUnitOutput.h>
#include <qzenTest/qzTestUnit.h>
#include <qz/qzConsole.h>
#include <qz/qzTools.h>
#include "fuzzScript.h"

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// In memory where the system has such a folder: each input puts two
// documents in place, each synced to the disk.
char sPath[32];

void RemoveReport()
{
    unlink(sPath);
}

void Discard(const char*, size_t, void*) {}

// Returns the code point at aText[aPos] and moves past it; -1 when the bytes
// there are not UTF-8 of an XML 1.0 character.
long NextCharacter(const std::string& aText, size_t& aPos)
{
    unsigned char theLead = static_cast<unsigned char>(aText[aPos]);
    size_t theLength = theLead < 0x80 ? 1 : theLead >= 0xF0 ? 4 : theLead >= 0xE0 ? 3 : theLead >= 0xC0 ? 2 : 0;
    if (theLength == 0 || aPos + theLength > aText.size())
        return -1;
    long theCode = theLength == 1 ? theLead : theLead & (0x7F >> theLength);
    for (size_t i = 1; i < theLength; ++i)
    {
        unsigned char theByte = static_cast<unsigned char>(aText[aPos + i]);
        if ((theByte & 0xC0) != 0x80)
            return -1;
        theCode = (theCode << 6) | (theByte & 0x3F);
    }
    static const long kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (theCode < kMinimum[theLength])
        return -1;
    aPos += theLength;
    bool thefChar = theCode == 0x9 || theCode == 0xA || theCode == 0xD || (theCode >= 0x20 && theCode <= 0xD7FF) ||
        (theCode >= 0xE000 && theCode <= 0xFFFD) || (theCode >= 0x10000 && theCode <= 0x10FFFF);
    return thefChar ? theCode : -1;
}

// Returns true when a reference starts at aText[aPos] (moved past it).
bool Reference(const std::string& aText, size_t& aPos)
{
    static const char* const kNames[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#9;", "&#10;", "&#13;"};
    for (const char* theName : kNames)
        if (aText.compare(aPos, strlen(theName), theName) == 0)
        {
            aPos += strlen(theName);
            return true;
        }
    return false;
}

std::string Name(const std::string& aText, size_t& aPos)
{
    size_t theStart = aPos;
    while (aPos < aText.size() && (islower(static_cast<unsigned char>(aText[aPos])) || aText[aPos] == '-'))
        ++aPos;
    return aText.substr(theStart, aPos - theStart);
}

// Returns true when aText is one document: the declaration, one root
// element, tags that nest, attributes quoted, text of XML characters only,
// '<' and '&' only as markup, no "]]>".
bool WellFormed(const std::string& aText)
{
    static const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (aText.compare(0, strlen(kDeclaration), kDeclaration) != 0 || aText.find("]]>") != std::string::npos)
        return false;
    std::vector<std::string> theOpen;
    int theRoots = 0;
    size_t thePos = strlen(kDeclaration);
    while (thePos < aText.size())
    {
        if (aText[thePos] == '&')
        {
            if (!Reference(aText, thePos))
                return false;
            continue;
        }
        if (aText[thePos] != '<')
        {
            if (NextCharacter(aText, thePos) < 0 || (theOpen.empty() && aText[thePos - 1] != '\n'))
                return false;
            continue;
        }
        ++thePos;
        if (thePos < aText.size() && aText[thePos] == '/')
        {
            ++thePos;
            if (theOpen.empty() || Name(aText, thePos) != theOpen.back() || aText.compare(thePos, 1, ">") != 0)
                return false;
            theOpen.pop_back();
            ++thePos;
            continue;
        }
        std::string theTag = Name(aText, thePos);
        if (theTag.empty() || (theOpen.empty() && ++theRoots > 1))
            return false;
        for (;;)
        {
            if (aText.compare(thePos, 2, "/>") == 0)
            {
                thePos += 2;
                break;
            }
            if (aText.compare(thePos, 1, ">") == 0)
            {
                ++thePos;
                theOpen.push_back(theTag);
                break;
            }
            if (aText.compare(thePos, 1, " ") != 0)
                return false;
            ++thePos;
            if (Name(aText, thePos).empty() || aText.compare(thePos, 2, "=\"") != 0)
                return false;
            thePos += 2;
            while (thePos < aText.size() && aText[thePos] != '"')
            {
                if (aText[thePos] == '<' || aText[thePos] == '\n' || aText[thePos] == '\t' || aText[thePos] == '\r')
                    return false; // an attribute keeps these only as references
                if (aText[thePos] == '&' ? !Reference(aText, thePos) : NextCharacter(aText, thePos) < 0)
                    return false;
            }
            if (thePos >= aText.size())
                return false;
            ++thePos;
        }
    }
    return theOpen.empty() && theRoots == 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    strcpy(sPath, "/dev/shm/qzFuzzJUnitXXXXXX");
    int theFile = mkstemp(sPath);
    if (theFile < 0)
    {
        strcpy(sPath, "/tmp/qzFuzzJUnitXXXXXX");
        theFile = mkstemp(sPath);
    }
    if (theFile < 0)
        abort();
    close(theFile);
    atexit(RemoveReport);
    qzConsole_SetOutputHook(Discard, NULL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    const uint8_t* theEnd = aData + aSize;
    qzTestUnitManager::CreateInstance(true, false);
    qzTestUnitJUnitOutput* theOutput = new qzTestUnitJUnitOutput(sPath, "fuzz");
    qzTestUnitManager::AddOutput(theOutput);
    qzTestUnitManager::AutomatedTest();
    std::vector<qzTestUnit*> theUnits;
    std::vector<std::string> theTexts;
    std::string theMenu;
    while (aData < theEnd)
    {
        switch (*aData++ % 9)
        {
        case 0:
        {
            std::string theName = NextText(aData, theEnd);
            std::string theFile = NextText(aData, theEnd);
            theUnits.push_back(new qzTestUnit(theFile.c_str(), theName.c_str(), ""));
            break;
        }
        case 1:
            qzTestUnit::TestDone();
            break;
        case 2:
        {
            std::string theFile = NextText(aData, theEnd);
            std::string theTest = NextText(aData, theEnd);
            std::string theMessage = NextText(aData, theEnd);
            qzTestUnit::TestDone();
            qzTestUnit::Error(theFile.c_str(), static_cast<int>(theFile.size()) - 3, theTest.c_str());
            qzTestUnit::ErrorMessageF("%s", theMessage.c_str());
            break;
        }
        case 3:
            qzTestUnit::InfoF("%s", NextText(aData, theEnd).c_str());
            break;
        case 4:
            if (!theUnits.empty())
            {
                delete theUnits.back();
                theUnits.pop_back();
            }
            break;
        case 5:
            theMenu = NextText(aData, theEnd);
            qzTestUnitManager::MenuStart(theMenu.c_str());
            break;
        case 6:
            qzTestUnitManager::MenuEnd(theMenu.c_str());
            break;
        case 7:
            // As the crash handling does: the crash, then the open units end.
            if (!theUnits.empty())
            {
                std::string theReason = NextText(aData, theEnd);
                const qzTestVerdictRecord theCrash = {kqzTestVerdict_Crashed, 1, "unit", "file", 0, NULL,
                    theReason.c_str(), NULL};
                theOutput->Verdict(&theCrash);
            }
            while (!theUnits.empty())
            {
                delete theUnits.back();
                theUnits.pop_back();
            }
            break;
        default:
            // The innermost unit, or the run outside any unit, skips.
            qzTestUnit::SkipF("%s", NextText(aData, theEnd).c_str());
            break;
        }
    }
    while (!theUnits.empty())
    {
        delete theUnits.back();
        theUnits.pop_back();
    }
    qzTestUnitManager::DeleteInstance();

    std::string theReport;
    FILE* theFile = fopen(sPath, "rb");
    if (theFile == NULL)
        abort();
    char theBuffer[4096];
    size_t theCount;
    while ((theCount = fread(theBuffer, 1, sizeof theBuffer, theFile)) > 0)
        theReport.append(theBuffer, theCount);
    fclose(theFile);
    if (!WellFormed(theReport))
    {
        fprintf(stderr, "fuzz_junit: the report is not well-formed:\n%s\n", theReport.c_str());
        abort();
    }
    return 0;
}
