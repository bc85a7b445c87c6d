// qzCommandLine.cpp - the command interpreter: the read-parse-dispatch loop,
// the argument tokenizer, typed argument access and the help handler.
// Lines come through the console read without their line end.
#include <qzenTest/qzCommandLine.h>

#include <string.h>

#include <qz/qzConsole.h>
#include <qz/qzFile.h>
#include <qz/qzLog.h>
#include <qz/qzTools.h>

// Every text the interpreter prints or logs.
static const char kqzCommandPrompt[] = ">";
static const char kqzCommandLogLine[] = "COMMAND = '%s'\n";
static const char kqzCommandDataLogLine[] = "DATA = '%s'\n";
static const char kqzCommandOpenFailed[] = "qzCommandLine: Could not open input file '%s'\n";
static const char kqzCommandUnknown[] = "Unknown command\n";
static const char kqzCommandTooComplex[] = "Parameters too complex\n";
static const char kqzCommandHelpLine[] = "%s\n";
static const char kqzCommandNoHelp[] = "No help for this topic\n";
static const char kqzCommandSeparator[] = "------------------------\n";

// One line is read into this many bytes, the terminating NUL included.
static const size_t kqzCommandLineBufferSize = 512;

// Argument kinds, as stored in qzCommandInfoOption::type.
enum
{
    kqzCommandOption_Plain = 0,
    kqzCommandOption_SingleQuoted = 1,
    kqzCommandOption_DoubleQuoted = 2
};

qzCommandInfoOption::qzCommandInfoOption() : type(kqzCommandOption_Plain), data()
{
}

qzCommandInfoOption::~qzCommandInfoOption()
{
}

qzCommandInfo::qzCommandInfo() : count(0)
{
}

qzCommandInfo::~qzCommandInfo()
{
}

// The stream stays the caller's and is not closed here. The table is kept by pointer, so it must
// outlive this object, and it must end with a row whose name is null.
qzCommandLine::qzCommandLine(qzCommandLineInfo* aCommandLine, FILE* anInput)
    : mCommandLine(aCommandLine),
      mfExit(false),
      mInput(anInput),
      mIdleFunc(NULL),
      mIdleFuncUserData(NULL),
      mPrintFunc(qzConsole_Printf),
      mfOwnsInput(false)
{
}

qzCommandLine::qzCommandLine(qzCommandLineInfo* aCommandLine, const char* aFilename)
    : mCommandLine(aCommandLine),
      mfExit(false),
      mInput(qzFile_OpenStream(aFilename)),
      mIdleFunc(NULL),
      mIdleFuncUserData(NULL),
      mPrintFunc(qzConsole_Printf),
      mfOwnsInput(true)
{
    // A failed open is only logged: the object is still constructed, with mInput null.
    if (mInput == NULL)
        Log_Error(kqzCommandOpenFailed, aFilename != NULL ? aFilename : "");
}

qzCommandLine::~qzCommandLine()
{
    if (mfOwnsInput)
        qzFile_CloseStream(mInput);
    mInput = NULL;
}

void qzCommandLine::Run()
{
    // Cleared here so that Run can be called again after an earlier run has ended.
    mfExit = false;
    while (!mfExit)
    {
        // Made anew on each pass, so a handler does not see arguments left from the previous line.
        qzCommandInfo theOption;
        qzCommandLineInfo* theCommand = NULL;
        // Called once before the read and once more between the read and the handler, so a pass
        // that yields no command calls it a single time.
        if (mIdleFunc != NULL)
            mIdleFunc(mIdleFuncUserData);
        // The read may set mfExit and still leave a valid command in the buffer; that command is
        // run before the loop condition ends the loop.
        if (NextCommand(&theCommand, theOption))
        {
            if (mIdleFunc != NULL)
                mIdleFunc(mIdleFuncUserData);
            // A named row without a handler breaks the table's rule.
            if (theCommand->func != NULL)
                theCommand->func(this, theOption);
            else
                _qzAssert("theCommand->func != NULL", __FILE__, __LINE__);
        }
    }
}

bool qzCommandLine::NextCommand(qzCommandLineInfo** aCommand, qzCommandInfo& anOption)
{
    qzCString theLine;
    GetTextCommand(theLine);
    return GetCommand(theLine, anOption, aCommand);
}

// Reads one line from anInput into aLine after aPrompt; *afEnded tells
// whether the input has ended.
static void ReadLine(const char* aPrompt, FILE* anInput, bool* afEnded, qzCString& aLine)
{
    char theBuffer[kqzCommandLineBufferSize];
    theBuffer[0] = '\0';
    *afEnded = qzConsole_GetInput(aPrompt, theBuffer, sizeof theBuffer, anInput) != 0;
    aLine = theBuffer;
}

void qzCommandLine::GetTextCommand(qzCString& aTextCommand)
{
    ReadLine(kqzCommandPrompt, mInput, &mfExit, aTextCommand);
    Log_Info(kqzCommandLogLine, aTextCommand.c_str());
}

qzCString qzCommandLine::GetUserInput(const qzCString& aPrompt)
{
    qzCString theLine;
    ReadLine(aPrompt.c_str(), mInput, &mfExit, theLine);
    return theLine;
}

bool qzCommandLine::GetCommand(const qzCString& aCommandName, qzCommandInfo& anOptionInfo,
                               qzCommandLineInfo** aCommandLine)
{
    // Only a blank ends the command word; a tab stays part of it.
    qzCString theWord = aCommandName.BeforeFirst(' ');
    // An empty line, or one that starts with a blank, is passed over silently and not reported as
    // unknown.
    if (theWord.IsEmpty())
        return false;
    if (!FindCommandProc(theWord, aCommandLine))
    {
        mPrintFunc(kqzCommandUnknown);
        return false;
    }
    // Reached only for a known command, so the arguments of an unknown one are neither parsed nor
    // logged.
    if (!GetOption(aCommandName.AfterFirst(' '), anOptionInfo))
    {
        mPrintFunc(kqzCommandTooComplex);
        return false;
    }
    return true;
}

bool qzCommandLine::FindCommandProc(const qzCString& aCommandName, qzCommandLineInfo** aCommandLine)
{
    // The row with a null name ends the search. Names must match whole and in case, and of two
    // equal names the first row wins.
    for (qzCommandLineInfo* theRow = mCommandLine; theRow->name != NULL; ++theRow)
    {
        if (strcmp(theRow->name, aCommandName.c_str()) == 0)
        {
            *aCommandLine = theRow;
            return true;
        }
    }
    return false;
}

bool qzCommandLine::GetOption(const qzCString& aCommandLine, qzCommandInfo& anOption)
{
    Log_Info(kqzCommandDataLogLine, aCommandLine.c_str());
    anOption.count = 0;
    qzCString theOption;
    int16 theDataType = kqzCommandOption_Plain;
    char theQuote = '\0'; // the quote that ends the argument being read, if any
    const char* theText = aCommandLine.c_str();
    for (size_t i = 0;; ++i)
    {
        char theChar = theText[i];
        // Everything after the first line end is ignored.
        bool thefEnd = theChar == '\0' || theChar == '\n' || theChar == '\r';
        bool thefBoundary =
            thefEnd || (theQuote == '\0' ? theChar == ' ' || theChar == '\t' : theChar == theQuote);
        if (thefBoundary)
            theQuote = '\0';
        else if (theQuote == '\0' && (theChar == '\'' || theChar == '"') && theOption.IsEmpty())
        {
            theQuote = theChar;
            theDataType = theChar == '\'' ? kqzCommandOption_SingleQuoted : kqzCommandOption_DoubleQuoted;
        }
        else
            theOption += theChar;

        if (thefBoundary)
        {
            // Once ten arguments are stored, any further boundary fails the line.
            if (anOption.count == kqzCommandLineMaxOption)
                return false;
            if (!theOption.IsEmpty() || theDataType != kqzCommandOption_Plain)
            {
                qzCommandInfoOption& theEntry = anOption.option[anOption.count];
                theEntry.type = theDataType;
                theEntry.data = theOption;
                ++anOption.count;
            }
            theOption = "";
            theDataType = kqzCommandOption_Plain;
        }
        if (thefEnd)
            return true;
    }
}

// Returns the argument numbered anIndex (from 1), or null when there is none.
static const qzCString* ArgumentText(const qzCommandInfo& anOption, int16 anIndex)
{
    // Tested against count, not the size of the array, so entries that the line did not fill are
    // not handed out.
    if (anIndex > anOption.count || anIndex <= 0)
        return NULL;
    // Points into anOption, so it is valid only as long as that object is. Number 1 is option[0].
    return &anOption.option[anIndex - 1].data;
}

// Returns true when aText is an optional leading '-' and digits; with
// afPoint, one '.' is allowed anywhere too. An empty text fails.
static bool PassesNumberTest(const qzCString& aText, bool afPoint)
{
    const char* theText = aText.c_str();
    size_t theLength = aText.length();
    bool thefPointSeen = !afPoint;
    for (size_t i = 0; i < theLength; ++i)
    {
        char theChar = theText[i];
        if (i == 0 && theChar == '-')
            continue;
        if (theChar == '.' && !thefPointSeen)
            thefPointSeen = true;
        else if (theChar < '0' || theChar > '9')
            return false;
    }
    return theLength != 0;
}

bool qzCommandLine::GetType(const qzCommandInfo& anOption, int16 anIndex, int32* aType)
{
    const qzCString* theText = ArgumentText(anOption, anIndex);
    // Exactly four characters are required: 12 is refused, 0012 gives 12.
    if (theText == NULL || theText->length() != 4)
        return false;
    theText->ToInt32(aType, 10); // a text that is no number answers 0
    return true;
}

bool qzCommandLine::GetString(const qzCommandInfo& anOption, int16 anIndex, qzCString& aStr)
{
    const qzCString* theText = ArgumentText(anOption, anIndex);
    if (theText == NULL)
        return false;
    aStr = *theText;
    return true;
}

bool qzCommandLine::GetIndex(const qzCommandInfo& anOption, int16 anIndex, size_t* aSizeT)
{
    const qzCString* theText = ArgumentText(anOption, anIndex);
    uint32 theValue = 0;
    // No character test comes first here; ToUInt32 alone decides what counts as a number. On
    // failure *aSizeT is left as it was.
    if (theText == NULL || !theText->ToUInt32(&theValue, 10))
        return false;
    *aSizeT = theValue;
    return true;
}

bool qzCommandLine::GetNum(const qzCommandInfo& anOption, int16 anIndex, int32* anID)
{
    const qzCString* theText = ArgumentText(anOption, anIndex);
    // Converted into a local first, so the caller's variable keeps its value when the argument is
    // refused.
    int32 theValue = 0;
    // A lone '-' or a value beyond 32 bits passes the character test but
    // does not convert: refused, not read as 0.
    if (theText == NULL || !PassesNumberTest(*theText, false) || !theText->ToInt32(&theValue, 10))
        return false;
    *anID = theValue;
    return true;
}

bool qzCommandLine::GetDouble(const qzCommandInfo& anOption, int16 anIndex, double* aValue)
{
    const qzCString* theText = ArgumentText(anOption, anIndex);
    double theValue = 0;
    // ".", "-", "-." and reals too large for a double pass the character
    // test but do not convert: refused, not read as 0.
    if (theText == NULL || !PassesNumberTest(*theText, true) || !theText->ToDouble(&theValue))
        return false;
    *aValue = theValue;
    return true;
}

void qzCommandLine::SetIdleFunc(qzIdleFunc anIdleFunc, void* anIdleFuncUserData)
{
    // Null turns the idle calls off. The user data is handed back as given, so it must stay valid
    // while the function is set.
    mIdleFunc = anIdleFunc;
    mIdleFuncUserData = anIdleFuncUserData;
}

void qzCommandLine::SetPrintFunc(qzPrintFunc aPrintFunc)
{
    // mPrintFunc is called elsewhere without a null check, so it must never become null; the
    // function set before stays in use.
    if (aPrintFunc == NULL)
    {
        _qzAssert("aPrintFunc != NULL", __FILE__, __LINE__);
        return;
    }
    mPrintFunc = aPrintFunc;
}

void qzCommandLine::DoHelp(qzCommandLine* aCommandLine, const qzCommandInfo& anOption)
{
    if (anOption.count > 1)
    {
        BadParameters();
        return;
    }
    // No topic lists every row, a row without help as a separator; a topic
    // prints the help of the first row of that name, a topic ending in '*'
    // that of every row that it begins.
    bool thefTopic = anOption.count == 1;
    const char* theTopic = anOption.option[0].data.c_str();
    size_t theLength = anOption.option[0].data.length();
    bool thefWildcard = theLength != 0 && theTopic[theLength - 1] == '*';
    // A whole name is compared with its NUL, a prefix without the '*'.
    size_t theCompared = thefWildcard ? theLength - 1 : theLength + 1;
    bool thefPrinted = false;
    for (const qzCommandLineInfo* theRow = aCommandLine->mCommandLine; theRow->name != NULL; ++theRow)
    {
        if (thefTopic && (strncmp(theTopic, theRow->name, theCompared) != 0 || theRow->help == NULL))
            continue;
        aCommandLine->mPrintFunc(theRow->help != NULL ? kqzCommandHelpLine : kqzCommandSeparator, theRow->help);
        if (thefTopic && !thefWildcard)
            return;
        thefPrinted = true;
    }
    if (thefTopic && !thefPrinted)
        aCommandLine->mPrintFunc(kqzCommandNoHelp);
}

void qzCommandLine::DoExit(qzCommandLine* aCommandLine, const qzCommandInfo& anOption)
{
    (void)anOption;
    // Only sets the flag: Run leaves its loop once this handler has returned.
    aCommandLine->mfExit = true;
}

void qzCommandLine::BadParameters()
{
}
