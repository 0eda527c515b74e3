// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/hostilepeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;

// The values are ints because a literal such as 0xFF does not fit a signed char, and a braced list
// of chars would refuse it as narrowing.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}
} // namespace

// The zeroed address leaves port 0, so the kernel picks a free one and getsockname() reads it
// back. The socket already listens when this returns, so a client may connect at once and wait in
// the backlog. If setup fails, no thread starts and port() stays 0.
HostilePeer::HostilePeer(Kind kind, qsizetype noiseBytes, bool telnet)
    : m_kind(kind), m_noise(noiseBytes), m_telnet(telnet) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(m_listen, 4) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    m_port = ntohs(addr.sin_port);
    // Started last, and not in the initializer list: the thread uses m_stop, m_sent and m_mutex,
    // which are declared after m_thread and so constructed after it.
    m_thread = std::thread([this] { run(); });
}

// The loops look at m_stop after each poll of at most 20 ms, so the join is short. The listener is
// closed only afterwards because run() still uses it.
HostilePeer::~HostilePeer() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listen);
}

QString HostilePeer::url(bool telnet) const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(telnet ? "rfc2217" : "tcp").arg(m_port);
}

// A Modbus answer from address 1, function 3, with two data bytes: 0x00EB is 235, in tenths 23.5.
// The last two bytes are the CRC, low byte first.
QByteArray HostilePeer::reply() {
    return bytes({0x01, 0x03, 0x02, 0x00, 0xEB, 0xF8, 0x0B});
}

// Returns a copy taken under the lock, since the server thread may be appending.
QByteArray HostilePeer::received() {
    std::lock_guard lock(m_mutex);
    return m_received;
}

void HostilePeer::run() {
    const auto end = Clock::now() + std::chrono::milliseconds(kLifetimeMs);
    while (!m_stop && Clock::now() < end) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        serve(fd);
        ::close(fd);
    }
}

// The socket is non-blocking: a write to a client that does not read gives EAGAIN instead of
// holding the thread, which would hold the destructor too.
void HostilePeer::serve(int fd) {
    const auto end = Clock::now() + std::chrono::milliseconds(kLifetimeMs);
    const QByteArray doRequest = bytes({0xFF, 0xFD, 0x18}); // DO TERMINAL-TYPE, refused each time
    QByteArray chunk;
    bool reads = false;
    switch (m_kind) {
    case Kind::SilentAccept:
        break;
    case Kind::NoReadFlood:
        chunk = QByteArray(4096, '\x5A');
        break;
    case Kind::IacFlood:
        for (int i = 0; i < 1024; ++i)
            chunk += doRequest;
        break;
    case Kind::ConfirmOneBit:
    case Kind::Noise:
        reads = true;
        break;
    case Kind::InUse: {
        // ser2net 4.3.11's bytes, recorded: its telnet opening, then the words, then the close.
        QByteArray words = m_telnet ? bytes({0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE,
                                             0x01, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C})
                                    : QByteArray();
        words += m_telnet ? "Port's device already in use\r\n" : "Port already in use\r\n";
        m_sent += ::write(fd, words.constData(), size_t(words.size()));
        return;
    }
    }
    // Bytes that must go out once, whole and in order; they go before chunk, which is sent again
    // and again.
    QByteArray pending;
    bool greeted = false;
    qsizetype noiseLeft = m_noise;
    while (!m_stop && Clock::now() < end) {
        // POLLOUT is asked for only with something to send; an idle socket is nearly always
        // writable, and poll would return at once each time.
        pollfd p{fd, short(POLLIN | (chunk.isEmpty() && pending.isEmpty() ? 0 : POLLOUT)), 0};
        if (::poll(&p, 1, 20) < 0)
            return;
        if ((p.revents & POLLIN) && (reads || !greeted)) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n == 0)
                return; // the client went away: wait for the next one
            if (n > 0) {
                std::lock_guard lock(m_mutex);
                // The size is tested before the append, so the record can pass 1 MiB by up to 4095
                // bytes.
                if (m_received.size() < (1 << 20))
                    m_received.append(buf, n);
            }
            if (greeted && m_kind == Kind::Noise && n >= 8)
                pending += reply();
            if (!greeted &&
                (m_kind == Kind::ConfirmOneBit || m_kind == Kind::Noise || m_kind == Kind::IacFlood)) {
                greeted = true;
                pending +=
                    bytes({0xFF, 0xFD, 0x2C, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00}); // DO COM-PORT, binary
                if (m_kind == Kind::IacFlood) {
                    reads = false; // and the flood follows
                } else if (m_kind == Kind::ConfirmOneBit) {
                    // Confirms 1 bit/s, then never reads again.
                    pending += bytes({0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xF0});
                    reads = false;
                } else {
                    // Queued behind the greeting, once per connection.
                    QByteArray noise(noiseLeft, '\x11');
                    pending += noise;
                    noiseLeft = 0;
                }
            } else if (!greeted) {
                greeted = true; // the others take the offer in and say nothing to it
            }
        }
        if (!pending.isEmpty()) {
            // A short write leaves the rest in pending for the next pass.
            const ssize_t n = ::write(fd, pending.constData(), size_t(pending.size()));
            if (n > 0) {
                pending.remove(0, n);
                m_sent += n;
            } else if (n < 0 && errno != EAGAIN) {
                return;
            }
        } else if (!chunk.isEmpty() && (p.revents & POLLOUT) && (greeted || m_kind == Kind::NoReadFlood)) {
            const ssize_t n = ::write(fd, chunk.constData(), size_t(chunk.size()));
            if (n > 0)
                m_sent += n;
            else if (n < 0 && errno != EAGAIN)
                return;
        }
        if (p.revents & (POLLHUP | POLLERR))
            return;
    }
}
