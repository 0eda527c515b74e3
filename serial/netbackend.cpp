#include "serial/netbackend.h"

#include "serial/global.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
// As the Qt SerialPort backend: more than the port object can have pending.
constexpr qint64 kReadBufferBytes = 32 * 1024;

// The address of host, looked up within the deadline. The system's resolver has no time limit
// of its own, so it runs on a thread of its own that is left behind when the deadline passes.
QHostAddress resolve(const QString& host, const QDeadlineTimer& deadline) {
    if (QHostAddress literal(host); !literal.isNull())
        return literal;
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        QHostAddress address;
    };
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host] {
        const QHostInfo info = QHostInfo::fromName(host);
        QHostAddress found;
        // An IPv4 address first: serial servers rarely listen on IPv6.
        for (const QHostAddress& a : info.addresses()) {
            if (found.isNull() || (a.protocol() == QAbstractSocket::IPv4Protocol &&
                                   found.protocol() != QAbstractSocket::IPv4Protocol))
                found = a;
        }
        std::lock_guard lock(lookup->mutex);
        lookup->address = found;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    lookup->done.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()),
                          [&] { return lookup->finished; });
    return lookup->finished ? lookup->address : QHostAddress();
}

int remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
}
} // namespace

NetBackend::NetBackend() = default;

NetBackend::~NetBackend() {
    closeAll();
}

void NetBackend::closeAll() {
    for (auto& [number, port] : m_ports)
        port.socket->abort();
    m_ports.clear();
}

NetBackend::Port* NetBackend::find(int port, int& failure) {
    auto it = m_ports.find(port);
    if (it == m_ports.end()) {
        failure = PComm::kBadPort;
        return nullptr;
    }
    failure = PComm::kOk;
    return &it->second;
}

int NetBackend::sio_open(int port) {
    const auto target = PortNames::targetForPort(port);
    if (!target || !target->remote())
        return PComm::kBadPort;
    return openTarget(port, *target);
}

int NetBackend::openTarget(int port, const PortNames::Target& target) {
    if (m_ports.count(port))
        return PComm::kOpenFail; // held open here already
    if (!target.remote())
        return PComm::kBadPort;
    const QDeadlineTimer deadline(kConnectTimeoutMs);
    const QHostAddress address = resolve(target.host, deadline);
    if (address.isNull())
        return PComm::kOpenFail;

    Port entry;
    entry.telnet = target.transport == PortNames::Transport::Rfc2217;
    entry.socket = std::make_unique<QTcpSocket>();
    QTcpSocket& s = *entry.socket;
    s.connectToHost(address, target.tcpPort);
    if (!s.waitForConnected(remaining(deadline))) {
        s.abort();
        return PComm::kOpenFail;
    }
    // A request is a handful of bytes: it must leave at once, not wait for the last one's ACK.
    s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    s.setReadBufferSize(kReadBufferBytes);

    if (entry.telnet) {
        // Nothing queued for an earlier user of the server's port is an answer to us.
        QByteArray hello = entry.session.greeting();
        hello += Telnet::comPortCommand(Telnet::ComPort::kPurgeData,
                                        QByteArray(1, char(Telnet::ComPort::kPurgeBoth)));
        if (!send(entry, hello)) {
            s.abort();
            return PComm::kOpenFail;
        }
        // A server that says nothing is not waited for past a short bound; one that refuses the
        // COM-PORT-OPTION cannot carry the line settings, so the port does not open.
        const QDeadlineTimer answer(std::min(kNegotiationWaitMs, remaining(deadline)));
        while (!entry.session.comPortAnswered() && !entry.gone && !answer.hasExpired())
            pump(entry, remaining(answer));
        if (entry.gone || (entry.session.comPortAnswered() && !entry.session.comPortAccepted())) {
            s.abort();
            return PComm::kOpenFail;
        }
    }
    m_ports.emplace(port, std::move(entry));
    return PComm::kOk;
}

int NetBackend::sio_close(int port) {
    auto it = m_ports.find(port);
    if (it == m_ports.end())
        return PComm::kBadPort;
    it->second.socket->abort();
    m_ports.erase(it);
    return PComm::kOk;
}

void NetBackend::pump(Port& p, int waitMs) {
    QTcpSocket& s = *p.socket;
    // Data not yet read is held here up to the same bound as in the socket; beyond it the
    // connection's own window holds the server back.
    if (p.gone || p.data.size() >= kReadBufferBytes)
        return;
    if (s.bytesAvailable() == 0 && s.state() == QAbstractSocket::ConnectedState)
        s.waitForReadyRead(std::max(waitMs, 0));
    const QByteArray raw = s.readAll();
    if (p.telnet) {
        QByteArray reply;
        p.session.receive(raw, p.data, reply);
        if (!reply.isEmpty())
            send(p, reply);
    } else {
        p.data += raw;
    }
    if (s.state() != QAbstractSocket::ConnectedState && s.bytesAvailable() == 0)
        p.gone = true;
}

bool NetBackend::send(Port& p, const QByteArray& bytes) {
    QTcpSocket& s = *p.socket;
    if (p.gone || s.state() != QAbstractSocket::ConnectedState) {
        p.gone = true;
        return false;
    }
    if (s.write(bytes) != bytes.size())
        return false;
    s.flush();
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
    if (p->telnet) {
        pump(*p, -1);
        if (const auto confirmed = p->session.confirmedBaud(); confirmed && *confirmed > 0)
            return static_cast<long>(*confirmed);
    }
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
    const QDeadlineTimer deadline(static_cast<qint64>(p->writeTimeoutMs));
    while (s.bytesToWrite() > 0 && s.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
        s.waitForBytesWritten(remaining(deadline));
    if (s.state() != QAbstractSocket::ConnectedState) {
        p->gone = true;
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
