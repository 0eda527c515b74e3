// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/netbackend.h"

#include "serial/global.h"
#include "serial/keepalive.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostInfo>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cctype>

namespace {
// The first bytes a server sends are kept this far, for its own words if it closes behind them.
constexpr qsizetype kHeardBytes = 256;

int remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, 1 << 30));
}

int systemLookup(const QString& host, QObject* context, NetBackend::LookupDone done) {
    // Qt's own lookup threads; the result comes back through context's event queue.
    return QHostInfo::lookupHost(host, context, [done = std::move(done)](const QHostInfo& info) {
        done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{},
             info.error() != QHostInfo::HostNotFound);
    });
}

NetBackend::Lookup& lookupInUse() {
    static NetBackend::Lookup lookup;
    return lookup;
}

// A server's words: printable text of some length with a letter in it. A Modbus reply never looks
// like that, and nothing else closes the connection right behind such a line.
bool looksLikeText(const QByteArray& bytes) {
    if (bytes.trimmed().size() < 4)
        return false;
    bool letter = false;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\r' && b != '\n' && b != '\t') || b >= 0x7F)
            return false;
        letter = letter || std::isalpha(b);
    }
    return letter;
}

Net::Fault faultOf(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return Net::Fault::Refused;
    case QAbstractSocket::HostNotFoundError:
        return Net::Fault::NameNotFound;
    case QAbstractSocket::NetworkError:
        return Net::Fault::Unreachable;
    case QAbstractSocket::SocketTimeoutError:
        return Net::Fault::TimedOut;
    default:
        return Net::Fault::Closed;
    }
}
} // namespace

void NetBackend::setLookup(Lookup lookup) {
    lookupInUse() = std::move(lookup);
}

NetBackend::NetBackend() = default;

NetBackend::~NetBackend() {
    closeAll();
}

void NetBackend::closeAll() {
    for (auto& [number, port] : m_ports) {
        if (port.lookupId >= 0)
            QHostInfo::abortHostLookup(port.lookupId);
        if (port.socket)
            port.socket->abort();
    }
    m_ports.clear();
}

NetBackend::Port* NetBackend::find(int port, int& failure) {
    auto it = m_ports.find(port);
    if (it == m_ports.end() || it->second.stage != Stage::Open) {
        failure = PComm::kBadPort;
        return nullptr;
    }
    failure = PComm::kOk;
    return &it->second;
}

Net::Failure NetBackend::netFailure(int port) const {
    if (const auto it = m_ports.find(port); it != m_ports.end())
        return it->second.failure;
    const auto last = m_lastFailure.find(port);
    return last != m_lastFailure.end() ? last->second : Net::Failure{};
}

qintptr NetBackend::descriptor(int port) const {
    const auto it = m_ports.find(port);
    return it != m_ports.end() && it->second.socket ? it->second.socket->socketDescriptor() : -1;
}

int NetBackend::sio_open(int port) {
    const auto target = PortNames::targetForPort(port);
    if (!target || !target->remote())
        return PComm::kBadPort;
    return openTarget(port, *target);
}

int NetBackend::sio_openAsync(int port) {
    const auto target = PortNames::targetForPort(port);
    if (!target || !target->remote())
        return PComm::kBadPort;
    const int result = beginOpen(port, *target);
    if (auto it = m_ports.find(port); it != m_ports.end())
        it->second.eventDriven = true;
    return result;
}

int NetBackend::openTarget(int number, const PortNames::Target& target) {
    int result = beginOpen(number, target);
    while (result == PComm::kPending) {
        Port& p = m_ports.at(number);
        // The lookup answers through the event queue; the socket's stages can be waited on.
        switch (p.stage) {
        case Stage::Lookup: {
            QEventLoop loop;
            QTimer::singleShot(std::min(5, remaining(p.deadline)), &loop, &QEventLoop::quit);
            loop.exec();
            break;
        }
        case Stage::Connect:
            // Once, to the end: a wait for the connection that times out abandons it.
            p.socket->waitForConnected(std::max(remaining(p.deadline), 1));
            break;
        case Stage::Negotiate:
            pump(p, std::min(20, remaining(p.deadline)));
            break;
        default:
            break;
        }
        result = sio_openresult(number);
    }
    return result;
}

int NetBackend::beginOpen(int number, const PortNames::Target& target) {
    if (m_ports.count(number))
        return PComm::kOpenFail; // held open here already
    if (!target.remote())
        return PComm::kBadPort;
    m_lastFailure.erase(number);
    Port& p = m_ports[number];
    p.target = target;
    p.telnet = target.transport == PortNames::Transport::Rfc2217;
    p.deadline = QDeadlineTimer(kConnectTimeoutMs);
    if (const auto literal = PortNames::literalAddress(target.host)) {
        connectTo(p, *literal);
    } else if (!PortNames::isHostName(target.host)) {
        fail(p, Net::Fault::NameNotFound); // never handed to a resolver that reads numbers
    } else {
        p.stage = Stage::Lookup;
        p.context = std::make_unique<QObject>();
        auto done = [this, number](const QList<QHostAddress>& addresses, bool found) {
            auto it = m_ports.find(number);
            if (it == m_ports.end() || it->second.stage != Stage::Lookup)
                return;
            Port& q = it->second;
            q.lookupId = -1;
            QHostAddress chosen;
            // An IPv4 address first: serial servers rarely listen on IPv6.
            for (const QHostAddress& a : addresses)
                if (chosen.isNull() || (a.protocol() == QAbstractSocket::IPv4Protocol &&
                                        chosen.protocol() != QAbstractSocket::IPv4Protocol))
                    chosen = a;
            if (chosen.isNull())
                fail(q, found ? Net::Fault::Unreachable : Net::Fault::NameNotFound);
            else
                connectTo(q, chosen);
        };
        const Lookup& lookup = lookupInUse();
        const int id = lookup ? lookup(target.host, p.context.get(), done)
                              : systemLookup(target.host, p.context.get(), done);
        // The lookup may have answered already.
        if (auto it = m_ports.find(number); it != m_ports.end() && it->second.stage == Stage::Lookup)
            it->second.lookupId = lookup ? -1 : id;
    }
    return sio_openresult(number);
}

void NetBackend::connectTo(Port& p, const QHostAddress& address) {
    p.stage = Stage::Connect;
    p.context.reset();
    p.socket = std::make_unique<QTcpSocket>();
    p.socket->setReadBufferSize(kReadBufferBytes);
    p.socket->connectToHost(address, p.target.tcpPort);
}

void NetBackend::fail(Port& p, Net::Fault fault, const QString& detail) {
    if (p.lookupId >= 0)
        QHostInfo::abortHostLookup(p.lookupId);
    p.lookupId = -1;
    p.context.reset();
    if (p.socket)
        p.socket->abort();
    p.stage = Stage::Failed;
    p.gone = true;
    if (!p.failure)
        p.failure = Net::Failure{fault, detail};
}

int NetBackend::sio_openresult(int number) {
    auto it = m_ports.find(number);
    if (it == m_ports.end())
        return PComm::kBadPort;
    const int result = advance(number, it->second);
    if (result != PComm::kPending && result != PComm::kOk) {
        // A failed open holds nothing; why it failed stays to be asked.
        m_lastFailure[number] = it->second.failure;
        m_ports.erase(it);
    }
    return result;
}

int NetBackend::advance(int, Port& p) {
    if (p.stage == Stage::Lookup && p.deadline.hasExpired())
        fail(p, Net::Fault::LookupTimedOut);
    if (p.stage == Stage::Connect) {
        // The connection is carried on by the event loop, or by openTarget's wait.
        QTcpSocket& s = *p.socket;
        if (s.state() == QAbstractSocket::ConnectedState) {
            // A request is a handful of bytes: it must leave at once, not wait for the last one's ACK.
            s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            s.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
            Net::tuneKeepAlive(s.socketDescriptor(), kKeepAliveIdleS, kKeepAliveIntervalS, kKeepAliveProbes);
            if (p.telnet) {
                // Only the offer goes out before the server shows it speaks telnet: a raw port
                // would put every byte of ours on the line.
                p.stage = Stage::Negotiate;
                p.deadline = QDeadlineTimer(kNegotiationWaitMs);
                send(p, p.session.greeting());
            } else {
                p.stage = Stage::Open;
            }
        } else if (s.state() == QAbstractSocket::UnconnectedState &&
                   s.error() == QAbstractSocket::RemoteHostClosedError) {
            // Connected and closed again before we looked: what it said first is why.
            pump(p, 0);
            noteLoss(p);
            fail(p, Net::Fault::Closed);
        } else if (s.state() == QAbstractSocket::UnconnectedState) {
            fail(p, faultOf(s.error()), s.errorString());
        } else if (p.deadline.hasExpired()) {
            fail(p, Net::Fault::TimedOut);
        }
    }
    if (p.stage == Stage::Negotiate) {
        pump(p, 0);
        if (p.gone) {
            p.stage = Stage::Failed;
        } else if (p.session.comPortAnswered()) {
            if (!p.session.comPortAccepted()) {
                fail(p, Net::Fault::NoComPort);
            } else {
                // Nothing queued for an earlier user of the server's port is an answer to us.
                p.stage = Stage::Open;
                send(p, Telnet::comPortCommand(Telnet::ComPort::kPurgeData,
                                               QByteArray(1, char(Telnet::ComPort::kPurgeBoth))));
                if (p.gone)
                    p.stage = Stage::Failed;
            }
        } else if (p.deadline.hasExpired()) {
            fail(p, Net::Fault::NotTelnet, Net::printable(p.heard));
        }
    }
    switch (p.stage) {
    case Stage::Open:
        return PComm::kOk;
    case Stage::Failed:
        return PComm::kOpenFail;
    default:
        return PComm::kPending;
    }
}

int NetBackend::sio_close(int port) {
    auto it = m_ports.find(port);
    if (it == m_ports.end())
        return PComm::kBadPort;
    Port& p = it->second;
    if (p.stage != Stage::Open && p.stage != Stage::Failed && !p.failure)
        p.failure = Net::Failure{Net::Fault::Cancelled, {}};
    if (p.lookupId >= 0)
        QHostInfo::abortHostLookup(p.lookupId);
    if (p.socket)
        p.socket->abort();
    if (p.failure)
        m_lastFailure[port] = p.failure;
    else
        m_lastFailure.erase(port);
    m_ports.erase(it);
    return PComm::kOk;
}

void NetBackend::noteLoss(Port& p) {
    if (p.gone)
        return;
    p.gone = true;
    if (p.failure)
        return;
    // A server that closes right behind a line of text (ser2net: "Port's device already in use")
    // has said why; its words are no data from the line.
    // Everything it ever sent must be that text, so that no reply is taken for words.
    if (p.heard.size() < kHeardBytes && looksLikeText(p.heard)) {
        p.failure = Net::Failure{Net::Fault::ServerMessage, Net::printable(p.heard)};
        p.data.clear();
        return;
    }
    p.failure = Net::Failure{Net::Fault::Closed, p.socket ? p.socket->errorString() : QString()};
}

QByteArray NetBackend::decode(Port& p, const QByteArray& raw, QByteArray& reply) {
    if (!p.telnet)
        return raw;
    QByteArray data;
    p.session.receive(raw, data, reply);
    if (p.session.answers() > kMaxTelnetAnswers) {
        // Answering without end would cost what the server chooses; it is no serial server.
        p.failure = Net::Failure{Net::Fault::TelnetFlood, {}};
        p.socket->abort();
        p.gone = true;
        return {};
    }
    return data;
}

void NetBackend::pump(Port& p, int waitMs) {
    if (p.gone || !p.socket)
        return;
    QTcpSocket& s = *p.socket;
    // Data not yet read is held here up to the same bound as in the socket; beyond it the
    // connection's own window holds the server back.
    if (p.data.size() >= kReadBufferBytes)
        return;
    if (s.bytesAvailable() == 0 && s.state() == QAbstractSocket::ConnectedState)
        s.waitForReadyRead(std::max(waitMs, 0));
    QByteArray reply;
    QByteArray received = decode(p, s.readAll(), reply);
    if (!received.isEmpty() && p.heard.size() < kHeardBytes) {
        p.heard += received.left(kHeardBytes - p.heard.size());
        // A server's words are often followed at once by its close: look for that now, so that
        // the words are not passed on as data first.
        if (looksLikeText(p.heard) && s.state() == QAbstractSocket::ConnectedState) {
            s.waitForReadyRead(0);
            const QByteArray more = decode(p, s.readAll(), reply);
            p.heard += more.left(std::max<qsizetype>(kHeardBytes - p.heard.size(), 0));
            received += more;
        }
    }
    p.data += received;
    // Answered only now, so that a close found on the way is understood with the words in hand.
    if (!reply.isEmpty() && !p.gone && s.state() == QAbstractSocket::ConnectedState)
        send(p, reply);
    if (s.state() != QAbstractSocket::ConnectedState && s.bytesAvailable() == 0)
        noteLoss(p); // drops the server's words from the data
}

bool NetBackend::send(Port& p, const QByteArray& bytes) {
    if (p.gone || !p.socket)
        return false;
    QTcpSocket& s = *p.socket;
    if (s.state() != QAbstractSocket::ConnectedState) {
        noteLoss(p);
        return false;
    }
    if (s.write(bytes) != bytes.size())
        return false;
    s.flush();
    // A server that takes nothing (or makes us answer a flood of telnet commands it never reads)
    // would grow this queue without end.
    if (s.bytesToWrite() > kMaxUnsentBytes) {
        p.failure = Net::Failure{Net::Fault::NotReading, {}};
        s.abort();
        p.gone = true;
        return false;
    }
    return true;
}

int NetBackend::sio_ioctl(int port, int baud, int mode) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    const long rate = Global::BaudRateOfCode(baud);
    const int parityBits = mode & 0x38;
    if (rate <= 0 || (mode & ~0x3F) != 0 ||
        (parityBits != PComm::kParityNone && parityBits != PComm::kParityOdd &&
         parityBits != PComm::kParityEven))
        return PComm::kBadParam;
    if (p->telnet) {
        using namespace Telnet::ComPort;
        const std::uint8_t parity = parityBits == PComm::kParityOdd    ? kParityOdd
                                    : parityBits == PComm::kParityEven ? kParityEven
                                                                       : kParityNone;
        QByteArray settings = Telnet::setBaudRate(static_cast<std::uint32_t>(rate));
        settings += Telnet::comPortCommand(kSetDataSize, QByteArray(1, char((mode & 0x03) + 5)));
        settings += Telnet::comPortCommand(kSetParity, QByteArray(1, char(parity)));
        settings += Telnet::comPortCommand(kSetStopSize,
                                           QByteArray(1, char((mode & PComm::kStop2) ? kStop2 : kStop1)));
        p->session.forgetConfirmedBaud();
        if (!send(*p, settings))
            return PComm::kDeviceGone;
    } else if (p->gone) {
        return PComm::kDeviceGone;
    }
    p->baud = rate;
    return PComm::kOk;
}

int NetBackend::control(int port, std::uint8_t value) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    if (p->telnet) {
        if (!send(*p, Telnet::comPortCommand(Telnet::ComPort::kSetControl, QByteArray(1, char(value)))))
            return PComm::kDeviceGone;
    } else if (p->gone) {
        return PComm::kDeviceGone;
    }
    return PComm::kOk;
}

int NetBackend::sio_flowctrl(int port, int mode) {
    using namespace Telnet::ComPort;
    switch (mode) {
    case 0:
        return control(port, kFlowNone);
    case PComm::kFlowHardware:
        return control(port, kFlowHardware);
    case PComm::kFlowSoftware:
        return control(port, kFlowXonXoff);
    default: {
        int failure = 0;
        return find(port, failure) ? int(PComm::kBadParam) : failure; // no mix of the two
    }
    }
}

int NetBackend::sio_DTR(int port, int mode) {
    return control(port, mode ? Telnet::ComPort::kDtrOn : Telnet::ComPort::kDtrOff);
}

int NetBackend::sio_RTS(int port, int mode) {
    return control(port, mode ? Telnet::ComPort::kRtsOn : Telnet::ComPort::kRtsOff);
}

long NetBackend::sio_getbaud(int port) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    // The rate we asked for, never one the server claims: the write timeouts follow it, and a
    // server confirming 1 bit/s must not make a write wait minutes.
    return p->baud;
}

int NetBackend::sio_read(int port, char* buf, int len) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    if (!buf || len < 0)
        return PComm::kBadParam;
    if (len == 0)
        return 0;
    if (p->data.isEmpty())
        pump(*p, 0);
    if (p->data.isEmpty())
        return p->gone ? PComm::kDeviceGone : 0;
    const int n = static_cast<int>(std::min<qsizetype>(len, p->data.size()));
    std::copy_n(p->data.constData(), n, buf);
    p->data.remove(0, n);
    return n;
}

int NetBackend::sio_waitread(int port, int timeoutMs) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    // Telnet commands alone are no bytes to read: wait on until data or the time is up.
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    pump(*p, 0);
    while (p->data.isEmpty() && !p->gone && !deadline.hasExpired())
        pump(*p, remaining(deadline));
    if (!p->data.isEmpty())
        return 1;
    return p->gone ? PComm::kDeviceGone : 0;
}

int NetBackend::sio_write(int port, const char* buf, int len) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    if (len < 0 || (!buf && len > 0))
        return PComm::kBadParam;
    if (len == 0)
        return 0;
    const QByteArray data(buf, len);
    if (!send(*p, p->telnet ? Telnet::escape(data) : data))
        return p->gone ? PComm::kDeviceGone : PComm::kOsFail;
    QTcpSocket& s = *p->socket;
    // Opened for an event loop (the window) the socket sends in the background and the queue is
    // bounded by send(); otherwise (vt36ctl) the bytes are pushed out here, within the write
    // timeout but never longer than a few seconds.
    if (p->eventDriven)
        return len;
    const QDeadlineTimer deadline(std::min<qint64>(p->writeTimeoutMs, kMaxWriteWaitMs));
    while (s.bytesToWrite() > 0 && s.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
        s.waitForBytesWritten(remaining(deadline));
    if (s.state() != QAbstractSocket::ConnectedState) {
        noteLoss(*p);
        return PComm::kDeviceGone;
    }
    // What the server has not taken in time stays queued in the connection: a stream cannot drop
    // a tail the way a serial driver's buffer can.
    return s.bytesToWrite() > 0 ? int(PComm::kWriteTimeout) : len;
}

int NetBackend::sio_SetWriteTimeouts(int port, std::uint32_t totalMs) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    p->writeTimeoutMs = totalMs;
    return PComm::kOk;
}

int NetBackend::sio_GetWriteTimeouts(int port, std::uint32_t& totalMs) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    totalMs = p->writeTimeoutMs;
    return PComm::kOk;
}
