// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The client side of a telnet session with the COM-PORT-OPTION (RFC 2217), as bytes in and bytes
// out: no sockets here, so that every split of the stream can be tested without a network.
//
// Data bytes 0xFF travel doubled (IAC IAC) in both directions. The session asks for BINARY both
// ways (no CR/NUL stuffing) and offers COM-PORT-OPTION; it answers every other request with a
// refusal. A server's confirmations of line settings are noted, never waited for: a server in
// front of a pseudo-terminal confirms no modem-line change at all.
#include <QByteArray>

#include <cstdint>
#include <optional>

namespace Telnet {

inline constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251;
inline constexpr std::uint8_t kSb = 250, kSe = 240;
inline constexpr std::uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kComPort = 44;

// COM-PORT-OPTION commands from the client; the server answers a command c with c + 100.
namespace ComPort {
inline constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5, kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;
// SET-PARITY values.
inline constexpr std::uint8_t kParityNone = 1, kParityOdd = 2, kParityEven = 3;
// SET-STOPSIZE values.
inline constexpr std::uint8_t kStop1 = 1, kStop2 = 2;
// SET-CONTROL values.
inline constexpr std::uint8_t kFlowNone = 1, kFlowXonXoff = 2, kFlowHardware = 3;
inline constexpr std::uint8_t kDtrOn = 8, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12;
// PURGE-DATA value: both the receive and the transmit buffer of the server's port.
inline constexpr std::uint8_t kPurgeBoth = 3;
} // namespace ComPort

// Data bytes as they go on the wire: every 0xFF doubled.
QByteArray escape(const QByteArray& data);

// IAC SB COM-PORT-OPTION command value IAC SE, with 0xFF in the value doubled.
QByteArray comPortCommand(std::uint8_t command, const QByteArray& value);
QByteArray setBaudRate(std::uint32_t rate); // four bytes, network order

class Session {
public:
    // What the client sends first: WILL/DO BINARY, WILL COM-PORT-OPTION, WILL/DO SUPPRESS-GO-AHEAD.
    QByteArray greeting();

    // Takes bytes from the server in whatever pieces they come: appends the data bytes to data
    // and the answers the server is owed to reply. A sequence split between two calls is held
    // until its end arrives.
    void receive(const char* bytes, qsizetype length, QByteArray& data, QByteArray& reply);
    void receive(const QByteArray& bytes, QByteArray& data, QByteArray& reply) {
        receive(bytes.constData(), bytes.size(), data, reply);
    }

    // The server has answered our offer of COM-PORT-OPTION: accepted (DO) or refused (DONT).
    bool comPortAnswered() const { return m_comPortAnswered; }
    bool comPortAccepted() const { return m_local[kComPort]; }
    // The rate the server last confirmed, if any.
    std::optional<std::uint32_t> confirmedBaud() const { return m_confirmedBaud; }
    // How many of the server's requests have been answered: a sane server makes a handful.
    long answers() const { return m_answers; }
    void forgetConfirmedBaud() { m_confirmedBaud.reset(); }

private:
    enum class State { Data, Iac, Verb, Sub, SubIac };
    void negotiate(std::uint8_t verb, std::uint8_t option, QByteArray& reply);
    void answer(QByteArray& out, std::uint8_t verb, std::uint8_t option);
    void subnegotiation();

public:
    // Longest subnegotiation: past it the session gives up waiting for its SE and takes what
    // follows as data again.
    static constexpr qsizetype kMaxSub = 256;

private:
    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    QByteArray m_sub;
    // Options enabled on our side (we WILL) and on the server's (it WILL), and our own
    // pending requests, so that an answer to a request is not answered again.
    bool m_local[256] = {};
    bool m_remote[256] = {};
    bool m_localAsked[256] = {};
    bool m_remoteAsked[256] = {};
    bool m_comPortAnswered = false;
    std::optional<std::uint32_t> m_confirmedBaud;
    long m_answers = 0;
};

} // namespace Telnet
