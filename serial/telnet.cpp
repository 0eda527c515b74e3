// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/telnet.h"

namespace Telnet {

namespace {
// Turns the server's byte stream into data bytes and replies, and builds the commands the client
// sends. Session::receive runs a state machine over single bytes; it hands a complete option
// request to negotiate and a finished subnegotiation to subnegotiation. What the client enables on
// its own side and what it lets the server enable are separate choices. Session::greeting marks
// its requests as asked, and negotiate uses those marks to tell an answer from a fresh request.
bool weOffer(std::uint8_t option) {
    return option == kBinary || option == kComPort || option == kSuppressGoAhead;
}
// COM-PORT-OPTION is left out: it runs on the client's side only, so a server's own WILL for it
// gets DONT.
bool weAccept(std::uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead;
}
void command(QByteArray& out, std::uint8_t verb, std::uint8_t option) {
    out.append(char(kIac)).append(char(verb)).append(char(option));
}
} // namespace

void Session::answer(QByteArray& out, std::uint8_t verb, std::uint8_t option) {
    // Only replies are counted; greeting calls command directly, so its requests do not show in
    // answers().
    ++m_answers;
    command(out, verb, option);
}

QByteArray escape(const QByteArray& data) {
    QByteArray out;
    // Room for one extra byte per 0xFF, so the appends below need no reallocation.
    out.reserve(data.size() + data.count(char(kIac)));
    for (char c : data) {
        out.append(c);
        if (std::uint8_t(c) == kIac)
            out.append(c);
    }
    return out;
}

QByteArray comPortCommand(std::uint8_t cmd, const QByteArray& value) {
    QByteArray out;
    out.append(char(kIac)).append(char(kSb)).append(char(kComPort)).append(char(cmd));
    // Only the value is escaped; the IAC bytes that frame the command must stay single to be read
    // as commands.
    out.append(escape(value));
    out.append(char(kIac)).append(char(kSe));
    return out;
}

QByteArray setBaudRate(std::uint32_t rate) {
    QByteArray value;
    // Highest byte first: 9600 is 0x2580 and gives 00 00 25 80.
    for (int shift = 24; shift >= 0; shift -= 8)
        value.append(char((rate >> shift) & 0xFF));
    return comPortCommand(ComPort::kSetBaudRate, value);
}

QByteArray Session::greeting() {
    QByteArray out;
    for (std::uint8_t option : {kBinary, kComPort, kSuppressGoAhead}) {
        m_localAsked[option] = true;
        command(out, kWill, option);
    }
    for (std::uint8_t option : {kBinary, kSuppressGoAhead}) {
        m_remoteAsked[option] = true;
        command(out, kDo, option);
    }
    return out;
}

// Answers in the manner of RFC 1143: only a change of state is answered, so that two peers
// never bounce the same request back and forth.
void Session::negotiate(std::uint8_t verb, std::uint8_t option, QByteArray& reply) {
    switch (verb) {
    case kDo:
        if (option == kComPort)
            m_comPortAnswered = true;
        if (!weOffer(option)) {
            answer(reply, kWont, option);
        } else if (!m_local[option]) {
            // After the greeting, DO BINARY only switches the option on, since our WILL is already
            // out. Without that earlier offer the same DO is answered with WILL. A repeated DO
            // finds the option on and gets no reply.
            m_local[option] = true;
            if (!m_localAsked[option])
                answer(reply, kWill, option);
        }
        // The request is settled now; a DO that follows a later DONT counts as new and is
        // answered.
        m_localAsked[option] = false;
        break;
    case kDont:
        if (option == kComPort)
            m_comPortAnswered = true;
        // A DONT for an option that is off, such as the refusal of our offer, needs no reply.
        if (m_local[option])
            answer(reply, kWont, option);
        m_local[option] = false;
        m_localAsked[option] = false;
        break;
    case kWill:
        if (!weAccept(option)) {
            answer(reply, kDont, option);
        } else if (!m_remote[option]) {
            m_remote[option] = true;
            if (!m_remoteAsked[option])
                answer(reply, kDo, option);
        }
        m_remoteAsked[option] = false;
        break;
    case kWont:
        if (m_remote[option])
            answer(reply, kDont, option);
        m_remote[option] = false;
        m_remoteAsked[option] = false;
        break;
    default:
        break;
    }
}

void Session::subnegotiation() {
    if (m_sub.size() < 2 || std::uint8_t(m_sub[0]) != kComPort)
        return;
    const std::uint8_t cmd = std::uint8_t(m_sub[1]);
    // Six bytes are the option, the command (100 + 1 = 101) and four rate bytes, doubled 0xFF
    // already reduced to one by receive. Any other length is ignored and the last confirmed rate
    // stays.
    if (cmd == ComPort::kServerOffset + ComPort::kSetBaudRate && m_sub.size() == 6) {
        std::uint32_t rate = 0;
        for (int i = 2; i < 6; ++i)
            rate = (rate << 8) | std::uint8_t(m_sub[i]);
        m_confirmedBaud = rate;
    }
    // Other confirmations and the modem/line state notices change nothing here.
}

void Session::receive(const char* bytes, qsizetype length, QByteArray& data, QByteArray& reply) {
    for (qsizetype i = 0; i < length; ++i) {
        const std::uint8_t b = std::uint8_t(bytes[i]);
        switch (m_state) {
        case State::Data:
            if (b == kIac)
                m_state = State::Iac;
            else
                data.append(char(b));
            break;
        case State::Iac:
            if (b == kIac) {
                data.append(char(b)); // a doubled 0xFF is one data byte
                m_state = State::Data;
            } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                // Kept in the session, as the option byte may only come with the next call.
                m_verb = b;
                m_state = State::Verb;
            } else if (b == kSb) {
                m_sub.clear();
                m_state = State::Sub;
            } else {
                m_state = State::Data; // NOP, GA, DM and the like carry nothing for us
            }
            break;
        case State::Verb:
            negotiate(m_verb, b, reply);
            m_state = State::Data;
            break;
        case State::Sub:
            if (b == kIac) {
                m_state = State::SubIac;
            } else if (m_sub.size() < kMaxSub) {
                m_sub.append(char(b));
            } else {
                // No SE in sight: the line is not left deaf behind a subnegotiation without end.
                m_sub.clear();
                m_state = State::Data;
                // The collected bytes are dropped, but the one that no longer fitted is passed on
                // as the first data byte.
                data.append(char(b));
            }
            break;
        case State::SubIac:
            if (b == kIac) {
                m_state = State::Sub;
                // A doubled 0xFF counts as one byte towards the limit.
                if (m_sub.size() < kMaxSub) {
                    m_sub.append(char(b));
                } else {
                    m_sub.clear();
                    m_state = State::Data;
                    data.append(char(b));
                }
            } else if (b == kSe) {
                subnegotiation();
                m_state = State::Data;
            } else {
                // A subnegotiation cut short by another command: drop it and read the command.
                m_sub.clear();
                m_state = State::Iac;
                // Steps back so that the loop reads this byte again in state Iac: in IAC SB 44 IAC
                // WILL 1 the WILL is then handled as a normal request. At the start of a call i
                // becomes -1 for a moment, which the signed qsizetype allows.
                --i;
            }
            break;
        }
    }
}

} // namespace Telnet
