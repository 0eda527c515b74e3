// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/termiosbackend.h"

#include "serial/global.h"
#include "serial/linerate.h"
#include "serial/portnames.h"
#include "serial/transports.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

bool retried(int result) {
    return result < 0 && errno == EINTR;
}

// Raw bytes both ways, no modem control: as a port opens here. VMIN 1 with O_NONBLOCK makes an
// empty read EAGAIN, so that a read of 0 bytes means a hang-up (VMIN 0 would give 0 for both).
bool makeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | PARODD | CRTSCTS);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}
// The exclusive mode belongs to the terminal, not to our descriptor: it outlives a close while
// the other side of a pty is still open, and would keep every later opener but root out.
void release(int fd) {
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}
} // namespace

std::unique_ptr<PComm::Backend> Transports::makePlatformDevices() {
    return std::make_unique<TermiosBackend>();
}

TermiosBackend::~TermiosBackend() {
    for (auto& [number, port] : m_ports)
        if (port.fd >= 0)
            release(port.fd);
}

TermiosBackend::Port* TermiosBackend::find(int port, int& failure) {
    auto it = m_ports.find(port);
    if (it == m_ports.end()) {
        failure = PComm::kBadPort;
        return nullptr;
    }
    if (it->second.fd < 0) {
        failure = PComm::kDeviceGone;
        return nullptr;
    }
    failure = PComm::kOk;
    return &it->second;
}

int TermiosBackend::lose(Port& p) {
    if (p.fd >= 0)
        release(p.fd);
    p.fd = -1;
    return PComm::kDeviceGone;
}

int TermiosBackend::sio_open(int port) {
    if (m_ports.count(port))
        return PComm::kOpenFail; // held open here already
    const QString name = PortNames::deviceForPort(port);
    if (name.isEmpty())
        return PComm::kBadPort;
    const QString device = QFileInfo(name).canonicalFilePath();
    if (device.isEmpty())
        return PComm::kOpenFail; // a link to nothing

    int fd = -1;
    do
        fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (retried(fd));
    if (fd < 0)
        return PComm::kOpenFail;
    // Exclusive: another holder of the lock (vt36ctl, or any program that locks so) or of TIOCEXCL
    // (the window) keeps us out, and we keep them out.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !::isatty(fd) || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd); // the exclusive mode, if any, is another holder's
        return PComm::kOpenFail;
    }
    if (!makeRaw(fd) || !LineRate::set(fd, 9600)) {
        release(fd);
        return PComm::kOpenFail;
    }
    Port entry;
    entry.fd = fd;
    entry.pty = PortNames::isPseudoTerminal(device);
    m_ports.emplace(port, entry);
    return PComm::kOk;
}

int TermiosBackend::sio_close(int port) {
    auto it = m_ports.find(port);
    if (it == m_ports.end())
        return PComm::kBadPort;
    if (it->second.fd >= 0)
        release(it->second.fd);
    m_ports.erase(it);
    return PComm::kOk;
}

int TermiosBackend::sio_ioctl(int port, int baud, int mode) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    const long rate = Global::BaudRateOfCode(baud);
    const int parity = mode & 0x38;
    if (rate <= 0 || (mode & ~0x3F) != 0 ||
        (parity != PComm::kParityNone && parity != PComm::kParityOdd && parity != PComm::kParityEven))
        return PComm::kBadParam;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    const tcflag_t size = kSizes[mode & 0x03];

    termios tio{};
    if (::tcgetattr(p->fd, &tio) != 0)
        return errno == EIO ? lose(*p) : PComm::kOsFail;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
    tio.c_cflag |= size;
    if (mode & PComm::kStop2)
        tio.c_cflag |= CSTOPB;
    // A pty has no parity bit to send: the C library refuses PARENB on one (the kernel would drop
    // it), so there parity is a no-op, as in the window's backend.
    if (parity != PComm::kParityNone && !p->pty)
        tio.c_cflag |= PARENB | (parity == PComm::kParityOdd ? PARODD : 0);
    if (::tcsetattr(p->fd, TCSANOW, &tio) != 0 || !LineRate::set(p->fd, rate))
        return PComm::kOsFail;
    // What the driver kept: the rate and the stop bits hold on a pty too, the framing only on a
    // real device.
    termios now{};
    if (::tcgetattr(p->fd, &now) != 0 || (now.c_cflag & CSTOPB) != (tio.c_cflag & CSTOPB))
        return PComm::kOsFail;
    const tcflag_t framing = CSIZE | PARENB | (parity != PComm::kParityNone ? PARODD : 0);
    if (!p->pty && (now.c_cflag & framing) != (tio.c_cflag & framing))
        return PComm::kOsFail;
    p->baud = rate;
    return PComm::kOk;
}

int TermiosBackend::sio_flowctrl(int port, int mode) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    if (mode != 0 && mode != PComm::kFlowHardware && mode != PComm::kFlowSoftware)
        return PComm::kBadParam; // no mix of the two, as on the window's ports
    termios tio{};
    if (::tcgetattr(p->fd, &tio) != 0)
        return PComm::kOsFail;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (mode == PComm::kFlowHardware)
        tio.c_cflag |= CRTSCTS;
    if (mode == PComm::kFlowSoftware)
        tio.c_iflag |= IXON | IXOFF;
    // The rate is set again after: tcsetattr does not carry a rate without a B-constant everywhere.
    if (::tcsetattr(p->fd, TCSANOW, &tio) != 0 || !LineRate::set(p->fd, p->baud))
        return PComm::kOsFail;
    if (mode == PComm::kFlowHardware && !p->pty) {
        termios now{};
        if (::tcgetattr(p->fd, &now) != 0 || !(now.c_cflag & CRTSCTS))
            return PComm::kOsFail;
    }
    return PComm::kOk;
}

int TermiosBackend::modemLine(Port& p, int line, int mode) {
    if (p.pty)
        return PComm::kOk; // no modem lines to set
    if (::ioctl(p.fd, mode != 0 ? TIOCMBIS : TIOCMBIC, &line) != 0)
        return PComm::kOsFail;
    return PComm::kOk;
}

int TermiosBackend::sio_DTR(int port, int mode) {
    int failure = 0;
    Port* p = find(port, failure);
    return p ? modemLine(*p, TIOCM_DTR, mode) : failure;
}

int TermiosBackend::sio_RTS(int port, int mode) {
    int failure = 0;
    Port* p = find(port, failure);
    return p ? modemLine(*p, TIOCM_RTS, mode) : failure;
}

long TermiosBackend::sio_getbaud(int port) {
    int failure = 0;
    Port* p = find(port, failure);
    return p ? p->baud : failure;
}

int TermiosBackend::sio_read(int port, char* buf, int len) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    if (!buf || len < 0)
        return PComm::kBadParam;
    if (len == 0)
        return 0;
    ssize_t n = 0;
    do
        n = ::read(p->fd, buf, static_cast<size_t>(len));
    while (retried(static_cast<int>(n)));
    if (n > 0)
        return static_cast<int>(n);
    // Nothing yet (EAGAIN) is no error, even after poll said there was something: another user
    // of the line may have flushed it. An end of file or EIO is the device gone (a hang-up, the
    // far side of a pty closed, an adapter unplugged).
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    return lose(*p);
}

int TermiosBackend::sio_waitread(int port, int timeoutMs) {
    return sio_waitreadUs(port, 1000LL * std::max(timeoutMs, 0));
}

int TermiosBackend::sio_waitreadUs(int port, long long timeoutUs) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    pollfd fds{p->fd, POLLIN, 0};
    const long long us = std::max(timeoutUs, 0LL);
#ifdef __linux__
    // ppoll: a frame's silence is timed to the microsecond, where poll rounds up to milliseconds.
    const timespec wait{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    const int n = ::ppoll(&fds, 1, &wait, nullptr);
#else
    const int n = ::poll(&fds, 1, static_cast<int>(std::min((us + 999) / 1000, 1LL << 30)));
#endif
    if (n <= 0)
        return 0; // the time ran out, or a signal came: the caller looks at its own clock
    if (fds.revents & POLLIN)
        return 1;
    return lose(*p); // POLLHUP, POLLERR or POLLNVAL without data
}

int TermiosBackend::sio_write(int port, const char* buf, int len) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    if (len < 0 || (!buf && len > 0))
        return PComm::kBadParam;
    if (len == 0)
        return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(p->writeTimeoutMs);
    int done = 0;
    while (done < len) {
        const ssize_t n = ::write(p->fd, buf + done, static_cast<size_t>(len - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return errno == EIO || errno == ENXIO ? lose(*p) : PComm::kOsFail;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd fds{p->fd, POLLOUT, 0};
        if (::poll(&fds, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) > 0 &&
            (fds.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds.revents & POLLOUT))
            return lose(*p);
    }
    if (done < len) {
        // What did not go out in time is dropped, so that no stale tail follows a later frame.
        ::tcflush(p->fd, TCOFLUSH);
        return PComm::kWriteTimeout;
    }
    return len;
}

int TermiosBackend::sio_SetWriteTimeouts(int port, std::uint32_t totalMs) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    p->writeTimeoutMs = totalMs;
    return PComm::kOk;
}

int TermiosBackend::sio_GetWriteTimeouts(int port, std::uint32_t& totalMs) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    totalMs = p->writeTimeoutMs;
    return PComm::kOk;
}
