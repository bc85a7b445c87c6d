// qzConsole.h - the console the library prints to and reads from, shared
// with at most one telnet client. No thread is started: the listener and the
// client are served with poll inside these calls.
#ifndef QZCONSOLE_H
#define QZCONSOLE_H

#include <qz/qzExport.h>
#include <stdio.h>
#include <qz/qzTools.h>

enum
{
    kqzConsoleMode_Default = 0,
    kqzConsoleMode_NoPassThrough = 1,
    kqzConsoleMode_NoConsoleForGUI = 2
};

// The TCP port of the test console.
static const uint16 kqzTelnetPort_qzenTest = 12204;

// Prepares the console; every mode is accepted.
QZ_API void qzConsole_OpenConsole(int aMode);

// Prints exactly what it formats to standard output and the same text to the
// telnet client, where each line end goes out as CR LF.
QZ_API void qzConsole_Printf(const char* aFormat, ...) QZ_PRINTF_FORMAT(1, 2);
// Prints the aLength bytes of aText as qzConsole_Printf prints what it formats.
QZ_API void qzConsole_Write(const char* aText, size_t aLength);
// Delivers pending console output to both.
QZ_API void qzConsole_Flush();

// Lines a test process leaves in standard output's buffer for its next
// write, copied to memory shared with the supervisor, which writes them out
// when that process ends without writing them (SIGKILL, _exit).
struct qzConsoleHeld;
// Returns memory for them shared with the processes forked after this
// call; null when it cannot be mapped. Never released: a run makes one.
qzConsoleHeld* qzConsole_CreateHeld();
// From now on qzConsole_WriteHeld may leave lines in aHeld (null: never).
void qzConsole_HoldInto(qzConsoleHeld* aHeld);
// Prints aText as qzConsole_Write, and delivers it with the next flush when
// standard output's buffer holds nothing else unwritten but held lines and
// it fits beside them in the memory given to qzConsole_HoldInto; otherwise
// (or without that memory, with telnet on, with an output hook) at once.
void qzConsole_WriteHeld(const char* aText, size_t aLength);
// Writes on standard output what the ended process that held lines in aHeld
// left unwritten, and empties it.
void qzConsole_WriteLeftHeld(qzConsoleHeld* aHeld);

// Shows aPrompt on both, then waits for one whole line from anInput or the
// telnet client, whichever comes first, and leaves it without its line end
// in aBuffer (at most aSize - 1 bytes; the rest of a longer line is dropped).
// A client that connects while it waits is shown aPrompt. Returns 0 when a
// line was read; non-zero, with an empty buffer, when input has ended:
// anInput is null (never read), at end of file, or in error. A signal that
// interrupts the wait, or a non-blocking anInput, only makes it wait on.
QZ_API int qzConsole_GetInput(const char* aPrompt, char* aBuffer, size_t aSize, FILE* anInput);

// Starts accepting one telnet client at a time on aPort, on the loopback
// address unless QZ_TELNET_ADDRESS names another; QZ_TELNET_PORT replaces
// the port and QZ_TELNET_PORT=0 turns telnet off. A listener and client of
// an earlier call are closed first. Returns 0 when listening; 1, saying
// nothing, when the port is 0 (telnet off); a negative number, after one
// warning line on standard error, when a setting is not a port or a numeric
// address or the port cannot be listened on.
QZ_API int qzConsole_Telnet_Listen(int aReserved, uint16 aPort, int aFlags);
// Closes the client and the listener.
QZ_API void qzConsole_Telnet_Delete();

// Test seam: while set, console output goes to aHook instead of standard
// output (the telnet client still gets it). Null restores standard output.
typedef void (*qzConsoleOutputHook)(const char* aData, size_t aLength, void* aUserData);
QZ_API void qzConsole_SetOutputHook(qzConsoleOutputHook aHook, void* aUserData);

// Prints what it formats on standard error only (never to the telnet
// client): for refusals a script must see apart from the run's output.
QZ_API void qzConsole_ErrorPrintf(const char* aFormat, ...) QZ_PRINTF_FORMAT(1, 2);
// Writes the aLength bytes of aText on standard error with write(2): no
// lock, no allocation, so a fatal-signal handler may call it.
QZ_API void qzConsole_ErrorWrite(const char* aText, size_t aLength);

// For a crash report, in signal context: writes aText, after what standard
// output's buffer still holds (on a new line when that ends inside one),
// with write(2) on standard output (on standard error when that write
// fails: the reader has gone, the disk is full), and queues it behind the
// client's pending output, sending what the client takes without waiting.
// Takes no lock and allocates nothing.
QZ_API void qzConsole_CrashWrite(const char* aText, size_t aLength);

#endif
