// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a serial server could not be reached or was lost, kept apart so that each program can say it
// in its own words: a name that does not resolve, a refused connection, a server that refuses the
// COM-PORT-OPTION, a server's own error text.
#include <QString>

#include <string>

namespace Net {

enum class Fault {
    None,
    NameNotFound,    // the host name does not resolve
    LookupTimedOut,  // the name lookup gave no answer in time
    Refused,         // nothing listens at that address and port
    Unreachable,     // no route to the host or its network
    TimedOut,        // the connection was not made in time
    NoComPort,       // a telnet server that refuses the COM-PORT-OPTION (RFC 2217)
    NotTelnet,       // no answer to the telnet negotiation: a raw TCP server behind rfc2217://
    ServerMessage,   // the server closed the connection with words of its own (detail)
    Closed,          // the server closed or reset the connection
    NotReading,      // the server takes nothing of what we send: the connection was dropped
    TelnetFlood,     // the server sent more telnet requests than any negotiation needs: dropped
    Cancelled,       // the user stopped the connecting
    NoNetworkModule, // the program's network code could not be loaded (detail says why)
};

struct Failure {
    Fault fault = Fault::None;
    QString detail; // the server's own words, or the system's text for the error
    explicit operator bool() const { return fault != Fault::None; }
};

// The server's words as one printable line: control characters shown as \xNN, at most 160 of them.
QString printable(const QByteArray& text);

// English, for vt36ctl: "the name does not resolve", "the server says: Port's device already in use".
std::string describe(const Failure& failure);
// The window's words (Chinese source text, translated through Qt Linguist).
QString describeForWindow(const Failure& failure);

} // namespace Net
