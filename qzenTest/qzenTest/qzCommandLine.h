// qzCommandLine.h - a table-driven command interpreter: reads lines at the
// prompt ">", splits each into a command word and up to ten plain or quoted
// arguments, and calls the handler of the matching table row.
// Handlers read their arguments through typed accessors; DoHelp and DoExit
// are ready-made handlers. An interpreter belongs to one thread at a time.
#ifndef QZCOMMANDLINE_H
#define QZCOMMANDLINE_H

#include <qz/qzExport.h>
#include <stdio.h>

#include <qz/qzCString.h>
#include <qz/qzTypes.h>

struct qzCommandLine;

// The most arguments one command line may carry.
static const int16 kqzCommandLineMaxOption = 10;

// One parsed argument.
struct QZ_API qzCommandInfoOption
{
    qzCommandInfoOption();
    ~qzCommandInfoOption();

    int16 type;     // how it was written: 0 plain, 1 in single quotes, 2 in double quotes
    qzCString data; // its text without the quotes; owned; may be empty when quoted
};

// The parsed arguments of one command line.
struct QZ_API qzCommandInfo
{
    qzCommandInfo();
    ~qzCommandInfo();

    int16 count;                                        // arguments stored, 0 to 10
    qzCommandInfoOption option[kqzCommandLineMaxOption]; // in line order; from count on unused
};

// Command handler: receives the interpreter and the arguments, borrowed for the call.
typedef void (*qzCmdFunc)(qzCommandLine*, const qzCommandInfo&);
// Idle callback: receives the user data registered with it.
typedef void (*qzIdleFunc)(void*);
// printf-like output of the interpreter's messages and help texts.
typedef void (*qzPrintFunc)(const char*, ...);

// One row of a command table. The table is owned by the program, must live
// as long as the interpreter, and ends with the row {NULL, NULL, NULL}.
struct QZ_API qzCommandLineInfo
{
    const char* name; // the command word, compared whole and case-sensitively; null ends the table
    qzCmdFunc func;   // the handler; required in every row that has a name
    const char* help; // help text for DoHelp, borrowed; null lists as a separator line
};

struct QZ_API qzCommandLine
{
public:
    // An interpreter over aCommandLine reading anInput (stdin, or a stream
    // the program opened); the stream is not owned and never closed here.
    qzCommandLine(qzCommandLineInfo* aCommandLine, FILE* anInput);
    // An interpreter over aCommandLine reading the file aFilename. When the
    // file cannot be opened the error is logged and the interpreter reads
    // nothing: Run makes one pass and returns.
    qzCommandLine(qzCommandLineInfo* aCommandLine, const char* aFilename);
    // Closes the stream the file-name constructor opened.
    ~qzCommandLine();

    // Reads, parses and dispatches lines until a console read reports the
    // end of input (that last line is still handled) or a handler calls DoExit.
    void Run();
    // Returns true, with *aCommand set to the row and anOption filled, when
    // the line read names a command and its arguments fit; false otherwise,
    // after printing why when the word is unknown or the line too complex.
    bool NextCommand(qzCommandLineInfo** aCommand, qzCommandInfo& anOption);

    // Typed access to argument anIndex, counted from 1. Each returns false,
    // leaving the result untouched, when anIndex is not between 1 and count
    // or the text is not accepted.
    // Returns true for a text of exactly 4 bytes, with its decimal value
    // (0 when it is not a number).
    bool GetType(const qzCommandInfo& anOption, int16 anIndex, int32* aType);
    // Returns true with a copy of the text.
    bool GetString(const qzCommandInfo& anOption, int16 anIndex, qzCString& aStr);
    // Returns true with the value when the text is an unsigned decimal
    // number that fits in 32 bits.
    bool GetIndex(const qzCommandInfo& anOption, int16 anIndex, size_t* aSizeT);
    // Returns true with the value for an optional leading '-' followed by
    // digits that fit in 32 bits; false for a lone '-' or an overflow.
    bool GetNum(const qzCommandInfo& anOption, int16 anIndex, int32* anID);
    // Returns true with the value for an optional leading '-', digits and at
    // most one '.', read with '.' as the decimal mark whatever the locale;
    // false for "-", ".", "-." or a value too large for a double.
    bool GetDouble(const qzCommandInfo& anOption, int16 anIndex, double* aValue);

    // Stores the idle callback run before every read and every dispatch;
    // a null anIdleFunc switches it off.
    void SetIdleFunc(qzIdleFunc anIdleFunc, void* anIdleFuncUserData);
    // Stores the print function; a null one is refused through _qzAssert.
    void SetPrintFunc(qzPrintFunc aPrintFunc);

    // Help handler: no argument lists every row's help (a separator line for
    // rows without); one argument shows the help of that command, or of every
    // command beginning with it when it ends in '*'; more are ignored.
    static void DoHelp(qzCommandLine* aCommandLine, const qzCommandInfo& anOption);
    // Exit handler: Run returns after the pass in hand.
    static void DoExit(qzCommandLine* aCommandLine, const qzCommandInfo& anOption);
    // Called by DoHelp when given too many arguments; does nothing.
    static void BadParameters();

    // Returns the line read at aPrompt, without its line end ("" when none);
    // records whether the input has ended.
    qzCString GetUserInput(const qzCString& aPrompt);
    // Returns true, with *aCommandLine set to the row and anOptionInfo
    // filled, when the line aCommandName names a command and its arguments
    // fit; false for an empty word (silently), an unknown word or too many
    // arguments (after printing why).
    bool GetCommand(const qzCString& aCommandName, qzCommandInfo& anOptionInfo,
                    qzCommandLineInfo** aCommandLine);

protected:
    // Reads one line at the prompt ">" and logs it.
    void GetTextCommand(qzCString& aTextCommand);
    // Returns true with the arguments of aCommandLine stored in anOption;
    // false when they are more than kqzCommandLineMaxOption.
    bool GetOption(const qzCString& aCommandLine, qzCommandInfo& anOption);
    // Returns true with *aCommandLine set to the first row named
    // aCommandName; false, leaving it unchanged, when there is none.
    bool FindCommandProc(const qzCString& aCommandName, qzCommandLineInfo** aCommandLine);

    qzCommandLineInfo* mCommandLine; // first row of the command table; borrowed
    bool mfExit;                     // true when Run is to end after the pass in hand
    FILE* mInput;                    // the input stream; null when the named file failed to open
    qzIdleFunc mIdleFunc;            // idle callback, or null
    void* mIdleFuncUserData;         // passed to mIdleFunc; borrowed
    qzPrintFunc mPrintFunc;          // where messages go; qzConsole_Printf at first; never null
    bool mfOwnsInput;                // true when mInput was opened here and is closed on destruction

private:
    QZ_LOCAL qzCommandLine();
    QZ_LOCAL qzCommandLine(const qzCommandLine&);
    QZ_LOCAL qzCommandLine& operator=(const qzCommandLine&);
};

#endif
