// cmdtool.cpp - an interactive tool built on the command interpreter: four
// channels of a test signal source, each with a name, a mode code, a level
// and a gain, set and shown by commands typed at the prompt ">".
// Usage: cmdtool [SCRIPT] - reads SCRIPT, or standard input when none is given.
#include <qzenTest/qzCommandLine.h>

#include <qz/qzConsole.h>

#include <stdio.h>
#include <string.h>

namespace {

const size_t kChannelCount = 4;

struct Channel
{
    char name[32]; // shown by "show"
    int32 mode;    // four-digit mode code
    int32 level;   // in dB
    double gain;   // linear factor
};

Channel sChannels[kChannelCount];

// Reads the channel number of argument 1; prints why and returns false
// when it is missing or out of range.
bool TakeChannel(qzCommandLine* aCommandLine, const qzCommandInfo& anOption, size_t* aChannel)
{
    if (!aCommandLine->GetIndex(anOption, 1, aChannel) || *aChannel >= kChannelCount)
    {
        qzConsole_Printf("Channel must be 0 to %lu\n", static_cast<unsigned long>(kChannelCount - 1));
        return false;
    }
    return true;
}

void ShowChannel(size_t aChannel)
{
    const Channel& theChannel = sChannels[aChannel];
    qzConsole_Printf("%lu '%s' mode %04d level %d dB gain %g\n", static_cast<unsigned long>(aChannel),
                     theChannel.name, static_cast<int>(theChannel.mode), static_cast<int>(theChannel.level),
                     theChannel.gain);
}

void DoLevel(qzCommandLine* aCommandLine, const qzCommandInfo& anOption)
{
    size_t theChannel = 0;
    int32 theLevel = 0;
    if (!TakeChannel(aCommandLine, anOption, &theChannel))
        return;
    if (anOption.count != 2 || !aCommandLine->GetNum(anOption, 2, &theLevel))
    {
        qzConsole_Printf("Usage: level CHANNEL DB (a whole number)\n");
        return;
    }
    sChannels[theChannel].level = theLevel;
    ShowChannel(theChannel);
}

void DoGain(qzCommandLine* aCommandLine, const qzCommandInfo& anOption)
{
    size_t theChannel = 0;
    double theGain = 0;
    if (!TakeChannel(aCommandLine, anOption, &theChannel))
        return;
    if (anOption.count != 2 || !aCommandLine->GetDouble(anOption, 2, &theGain))
    {
        qzConsole_Printf("Usage: gain CHANNEL FACTOR (like 0.5)\n");
        return;
    }
    sChannels[theChannel].gain = theGain;
    ShowChannel(theChannel);
}

void DoMode(qzCommandLine* aCommandLine, const qzCommandInfo& anOption)
{
    size_t theChannel = 0;
    int32 theMode = 0;
    if (!TakeChannel(aCommandLine, anOption, &theChannel))
        return;
    if (anOption.count != 2 || !aCommandLine->GetType(anOption, 2, &theMode))
    {
        qzConsole_Printf("Usage: mode CHANNEL CODE (four digits)\n");
        return;
    }
    sChannels[theChannel].mode = theMode;
    ShowChannel(theChannel);
}

void DoName(qzCommandLine* aCommandLine, const qzCommandInfo& anOption)
{
    size_t theChannel = 0;
    qzCString theName;
    if (!TakeChannel(aCommandLine, anOption, &theChannel))
        return;
    if (anOption.count != 2 || !aCommandLine->GetString(anOption, 2, theName)
        || theName.length() >= sizeof sChannels[theChannel].name)
    {
        qzConsole_Printf("Usage: name CHANNEL TEXT (quoted when it holds blanks, at most %lu bytes)\n",
                         static_cast<unsigned long>(sizeof sChannels[theChannel].name - 1));
        return;
    }
    strcpy(sChannels[theChannel].name, theName.c_str());
    ShowChannel(theChannel);
}

void DoShow(qzCommandLine* aCommandLine, const qzCommandInfo& anOption)
{
    size_t theChannel = 0;
    if (anOption.count == 0)
    {
        for (size_t i = 0; i < kChannelCount; ++i)
            ShowChannel(i);
    }
    else if (TakeChannel(aCommandLine, anOption, &theChannel))
        ShowChannel(theChannel);
}

// Rows without help show as separator lines in the list of "help".
qzCommandLineInfo sCommands[] = {
    {"help", qzCommandLine::DoHelp, "help [COMMAND|PREFIX*]   show the help of every, one or some commands"},
    {"exit", qzCommandLine::DoExit, "exit                     leave the tool"},
    {"quit", qzCommandLine::DoExit, NULL},
    {"show", DoShow, "show [CHANNEL]           show one channel or all"},
    {"name", DoName, "name CHANNEL TEXT        name a channel"},
    {"mode", DoMode, "mode CHANNEL CODE        set the four-digit mode code"},
    {"level", DoLevel, "level CHANNEL DB         set the level in whole dB"},
    {"gain", DoGain, "gain CHANNEL FACTOR      set the gain factor"},
    {"list", DoShow, NULL},
    {NULL, NULL, NULL},
};

// The interpreter, telling whether its input could be opened.
struct Tool : public qzCommandLine
{
    Tool(const char* aScript) : qzCommandLine(sCommands, aScript) {}
    Tool(FILE* anInput) : qzCommandLine(sCommands, anInput) {}
    bool HasInput() const { return mInput != NULL; }
};

} // namespace

int main(int anArgc, char** anArgv)
{
    for (size_t i = 0; i < kChannelCount; ++i)
    {
        snprintf(sChannels[i].name, sizeof sChannels[i].name, "ch%lu", static_cast<unsigned long>(i));
        sChannels[i].gain = 1;
    }
    if (anArgc > 2)
    {
        fprintf(stderr, "Usage: %s [SCRIPT]\n", anArgv[0]);
        return 2;
    }
    if (anArgc == 2)
    {
        Tool theTool(anArgv[1]);
        if (!theTool.HasInput())
        {
            fprintf(stderr, "%s: cannot read '%s'\n", anArgv[0], anArgv[1]);
            return 1;
        }
        theTool.Run();
    }
    else
    {
        Tool theTool(stdin);
        theTool.Run();
    }
    qzConsole_Printf("\n");
    return 0;
}
