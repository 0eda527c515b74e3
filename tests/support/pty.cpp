// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/pty.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Gives a test the far end of a serial line and a private folder of port names. The pair opens a
// pseudo-terminal master without blocking, so reads and writes return at once and poll does the
// bounded waiting. A master descriptor of -1 marks a pair that failed or was closed, and the
// methods check it before use. The port folder works through two environment variables, which are
// set while the object lives and put back afterwards.
PtyPair::PtyPair() {
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    char name[128];
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
        ::close(fd);
        return;
    }
    // Raw mode keeps the line discipline from echoing or translating bytes, such as 0x0D into
    // 0x0A, which would damage binary data.
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    // Set last, so ok() is true only when the slave path is known too.
    m_master = fd;
    m_slavePath = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair() {
    closeMaster();
}

void PtyPair::closeMaster() {
    if (m_master >= 0)
        ::close(m_master);
    // Makes a second close, such as the destructor's, do nothing; the old number may belong to
    // another file by then.
    m_master = -1;
}

bool PtyPair::writeMaster(const vt36::Bytes& bytes) {
    std::size_t done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // No room in the pty: wait up to 100 ms, then retry from the first unwritten byte.
            pollfd pfd{m_master, POLLOUT, 0};
            ::poll(&pfd, 1, 100);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return m_master >= 0;
}

vt36::Bytes PtyPair::readMaster(std::size_t maxBytes, int timeoutMs) {
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(timeoutMs);
    vt36::Bytes out;
    while (m_master >= 0 && out.size() < maxBytes) {
        std::uint8_t buf[256];
        // Keeps the result within maxBytes: for 300 the reads ask for at most 256 and then 44, and
        // later bytes stay queued.
        const std::size_t want = std::min(sizeof buf, maxBytes - out.size());
        const ssize_t n = ::read(m_master, buf, want);
        if (n > 0) {
            out.insert(out.end(), buf, buf + n);
            continue;
        }
        // EAGAIN: nothing yet; EIO: no one holds the slave open right now.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        if (left <= 0)
            break;
        pollfd pfd{m_master, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 20))) < 0 && errno != EINTR)
            break;
    }
    return out;
}

vt36::Bytes PtyPair::drainMaster() {
    // With a timeout of 0 the first read that brings nothing ends the loop; the result is capped
    // at 1048576 bytes.
    return readMaster(1 << 20, 0);
}

std::optional<termios> PtyPair::slaveSettings() const {
    termios tio{};
    if (m_master < 0 || ::tcgetattr(m_master, &tio) != 0)
        return std::nullopt;
    return tio;
}

long vt36TestOutputRate(int fd); // termios2_linux.cpp

long PtyPair::slaveBaud() const {
#ifdef __linux__
    if (m_master >= 0)
        return vt36TestOutputRate(m_master);
    return -1;
#else
    const auto tio = slaveSettings();
    if (!tio)
        return -1;
    const speed_t speed = ::cfgetospeed(&*tio);
    return speed > 0 ? static_cast<long>(speed) : -1; // BSDs keep the rate itself
#endif
}

TempPortDir::TempPortDir() {
    // An empty optional means the variable was unset, so the destructor removes it rather than
    // leaving it empty.
    if (qEnvironmentVariableIsSet("VT36_PORT_DIR"))
        m_oldDir = qgetenv("VT36_PORT_DIR");
    if (qEnvironmentVariableIsSet("VT36_PORT_DEFAULTS"))
        m_oldDefaults = qgetenv("VT36_PORT_DEFAULTS");
    qputenv("VT36_PORT_DIR", QFile::encodeName(m_dir.path()));
    qputenv("VT36_PORT_DEFAULTS", "0");
}

TempPortDir::~TempPortDir() {
    if (m_oldDir)
        qputenv("VT36_PORT_DIR", *m_oldDir);
    else
        qunsetenv("VT36_PORT_DIR");
    if (m_oldDefaults)
        qputenv("VT36_PORT_DEFAULTS", *m_oldDefaults);
    else
        qunsetenv("VT36_PORT_DEFAULTS");
}

bool TempPortDir::link(int n, const QString& target) {
    const QString name = m_dir.path() + QStringLiteral("/COM%1").arg(n);
    // symlink fails if the name exists. This removes the link itself, not the device it points to.
    QFile::remove(name);
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()) == 0;
}

void TempPortDir::unlink(int n) {
    QFile::remove(m_dir.path() + QStringLiteral("/COM%1").arg(n));
}
