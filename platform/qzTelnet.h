// qzTelnet.h - the console's telnet server, as the console calls it: text
// out to the client, the client's lines in, its sockets for the console's
// poll. Not installed: programs reach it through qz/qzConsole.h
// (qzConsole_Telnet_Listen and qzConsole_Telnet_Delete, defined in qzTelnet.cpp).
#ifndef QZTELNET_H
#define QZTELNET_H

#include <poll.h>
#include <stddef.h>

// The library's own: kept out of the symbols it exports, and called
// directly.
#pragma GCC visibility push(hidden)

// Whether the server has a socket open, read by every console write: kept
// here so that the read costs no call.
class qzTelnetServer
{
public:
    static bool cfOn; // a listener or a client is open; kept by qzTelnet.cpp
};

// Returns true while a listener or a client is open.
inline bool qzTelnet_IsOn()
{
    return qzTelnetServer::cfOn;
}

// Queues console text for the client, each LF as CR LF (unless CR is
// already before it) and 0xFF doubled, and sends what the client takes
// without waiting; every few writes it also serves the listener and the
// client. Nothing while telnet is off.
void qzTelnet_Write(const char* aText, size_t aLength);
// Serves the listener and the client without waiting and sends what the
// client takes of the waiting output. Nothing while telnet is off.
void qzTelnet_Flush();

// Sets the prompt of the read in progress, shown to a client that connects
// while it waits; aPrompt is borrowed until the next call, null between reads.
void qzTelnet_SetPendingPrompt(const char* aPrompt);
// Returns true, after copying it into aBuffer without its line end (at most
// aSize - 1 bytes, NUL-terminated; aSize at least 1), when a whole client
// line was waiting; false when none waits.
bool qzTelnet_TakeLine(char* aBuffer, size_t aSize);

// Fills aFds (room for 2) with the telnet sockets to watch for the console's
// poll; returns how many.
nfds_t qzTelnet_PollFds(struct pollfd* aFds);
// Acts on what poll reported for the sockets of qzTelnet_PollFds: the client
// first, so that one who left makes room for the next.
void qzTelnet_Serve(const struct pollfd* aFds, nfds_t aCount);

// For a crash report, in signal context: queues aText behind the client's
// pending output (on a new line when the client's screen stands inside one)
// and sends what the client takes without waiting. Takes no lock and
// allocates nothing; nothing without a client.
void qzTelnet_CrashWrite(const char* aText, size_t aLength);

#pragma GCC visibility pop

#endif
