// qzLog.cpp - the logging library: each entry becomes one line on standard
// error, "qzenTest <LEVEL> <file>(<line>): <text>". One entry is built at a
// time (the library runs on one thread).
#include <qz/qzLog.h>

#include <qz/qzConsole.h>

#include <stdio.h>
#include <string.h>

static const char kqzLogLineFormat[] = "qzenTest %s %s(%lu): %s\n";
static const char kqzLogLevelNames[][8] = {"NONE", "ERROR", "WARNING", "INFO", "DEBUG"};
static const uint16 kqzLogDefaultLevel = 3;

// Returns the threshold from QZ_LOG_LEVEL, or the default when it is unset
// or not a number.
static uint16 InitialLogLevel()
{
    uint16 theLevel = kqzLogDefaultLevel;
    const char* theSetting = getenv("QZ_LOG_LEVEL");
    if (theSetting != NULL && qzConvert_strtouint16(theSetting, &theLevel) < 0)
        theLevel = kqzLogDefaultLevel;
    return theLevel;
}

uint16 _qzLog_Level = InitialLogLevel();

// The entry being built and its text, in one record so that a function
// reaches all of it from one address.
struct qzLogState
{
    qzLogData mEntry;
    size_t mTextLength;
    char mText[1024];
};
static qzLogState sState;

qzLogData* qzLog_Begin(qzLogLevel aLevel, qzLogModule aModule)
{
    if (aLevel == QZLOGLEVEL_NONE || !(aLevel < _qzLog_Level))
        return NULL;
    sState.mEntry.mLevel = aLevel;
    sState.mEntry.mModule = aModule;
    sState.mEntry.mFile = "";
    sState.mEntry.mLine = 0;
    sState.mTextLength = 0;
    sState.mText[0] = '\0';
    return &sState.mEntry;
}

void qzLog_Append_VF(const char* aFormat, va_list anArgs)
{
    if (aFormat == NULL || sState.mTextLength + 1 >= sizeof sState.mText)
        return;
    size_t theLength = sState.mTextLength;
    int theCount = vsnprintf(sState.mText + theLength, sizeof sState.mText - theLength, aFormat, anArgs);
    if (theCount < 0)
        return;
    sState.mTextLength += static_cast<size_t>(theCount);
    if (sState.mTextLength >= sizeof sState.mText)
        sState.mTextLength = sizeof sState.mText - 1; // cut: an entry stays one bounded line
}

void qzLog_End(qzLogData* aData)
{
    if (aData == NULL)
        return;
    // One entry, one line: drop trailing line ends, fold inner ones.
    char* theText = sState.mText;
    size_t theLength = sState.mTextLength;
    while (theLength > 0 && (theText[theLength - 1] == '\n' || theText[theLength - 1] == '\r'))
        --theLength;
    theText[theLength] = '\0';
    for (size_t i = 0; i < theLength; ++i)
        if (theText[i] == '\n' || theText[i] == '\r')
            theText[i] = ' ';
    const char* theFile = aData->mFile != NULL ? aData->mFile : "";
    const char* theSlash = strrchr(theFile, '/');
    if (theSlash != NULL)
        theFile = theSlash + 1;
    const char* theLevel = aData->mLevel < sizeof kqzLogLevelNames / sizeof kqzLogLevelNames[0]
        ? kqzLogLevelNames[aData->mLevel] : "LOG";
    qzConsole_ErrorPrintf(kqzLogLineFormat, theLevel, theFile, static_cast<unsigned long>(aData->mLine), theText);
    sState.mTextLength = 0;
    sState.mText[0] = '\0';
}

void qzLog_Write(qzLogLevel aLevel, const char* aFile, uint32 aLine, const char* aFormat, ...)
{
    qzLogData* theData = qzLog_Begin(aLevel, 0);
    if (theData == NULL)
        return;
    theData->mFile = aFile;
    theData->mLine = aLine;
    va_list theArgs;
    va_start(theArgs, aFormat);
    qzLog_Append_VF(aFormat, theArgs);
    va_end(theArgs);
    qzLog_End(theData);
}
