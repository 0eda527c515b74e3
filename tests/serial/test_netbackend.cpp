// SPDX-License-Identifier: GPL-3.0-or-later
// The network backend without an event loop, as vt36ctl drives it, against a scripted peer on
// 127.0.0.1: waits that neither spin nor miss bytes, the telnet layer under real sockets, line
// settings that need no confirmation, and a peer that goes away.
#include "serial/global.h"
#include "serial/netbackend.h"
#include "serial/telnet.h"
#include "tests/support/cputime.h"
#include "tests/support/hostilepeer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

template <typename Pred> bool eventually(Pred pred, int timeoutMs = 2000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One TCP peer on its own thread: accepts one connection, then plays its steps (wait, send,
// or hang up), and records everything the client sent. Bounded: it gives up after 5 s.
class Peer {
public:
    struct Step {
        int delayMs;
        QByteArray bytes;
        bool hangUp = false;
    };

    explicit Peer(std::vector<Step> steps) : m_steps(std::move(steps)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(m_listen, 1) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Peer() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }

    std::uint16_t port() const { return m_port; }
    QByteArray received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    PortNames::Target target(PortNames::Transport transport) const {
        PortNames::Target t;
        t.transport = transport;
        t.host = QStringLiteral("127.0.0.1");
        t.tcpPort = m_port;
        return t;
    }

private:
    // Reads what comes for up to ms milliseconds.
    void gather(int fd, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            pollfd p{fd, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (::poll(&p, 1, int(std::clamp<long>(left.count(), 0, 20))) > 0) {
                char buf[512];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    return;
                std::lock_guard lock(m_mutex);
                m_received.append(buf, n);
            }
        } while (std::chrono::steady_clock::now() < end && !m_stop);
    }

    void run() {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        for (const Step& step : m_steps) {
            gather(fd, step.delayMs);
            if (step.hangUp) {
                ::close(fd);
                return;
            }
            (void)!::write(fd, step.bytes.constData(), size_t(step.bytes.size()));
        }
        gather(fd, 5000);
        ::close(fd);
    }

    std::vector<Step> m_steps;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QByteArray m_received;
};

constexpr int kPort = 200;
const QByteArray kSer2netHello = hex("FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C");

// Reads until count bytes have come, waiting with sio_waitread; the time taken in ms, or -1.
int readAll(NetBackend& b, QByteArray& out, int count, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (out.size() < count && clock.elapsed() < timeoutMs) {
        const int ready = b.sio_waitread(kPort, int(timeoutMs - clock.elapsed()));
        if (ready < 0)
            return -1;
        char buf[64];
        const int n = b.sio_read(kPort, buf, sizeof buf);
        if (n > 0)
            out.append(buf, n);
    }
    return out.size() >= count ? int(clock.elapsed()) : -1;
}

TEST(NetBackendTest, RawWaitsWithoutSpinningAndTakesASplitReplyWhole) {
    Peer peer({{300, hex("01 03 02")}, {60, hex("00 FF F8 45")}});
    NetBackend b;
    ASSERT_EQ(b.openTarget(kPort, peer.target(PortNames::Transport::RawTcp)), PComm::kOk);
    ASSERT_EQ(b.sio_ioctl(kPort, Global::GetBaudCode(57600), PComm::kBit8), PComm::kOk);
    EXPECT_EQ(b.sio_getbaud(kPort), 57600);

    // Nothing for 100 ms: the wait runs its time, sleeping, not spinning.
    const double cpu = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(b.sio_waitread(kPort, 100), 0);
    EXPECT_GE(clock.elapsed(), 90);
    EXPECT_LT(processCpuSeconds() - cpu, 0.05);
    char none[8];
    EXPECT_EQ(b.sio_read(kPort, none, sizeof none), 0);

    QByteArray got;
    const int ms = readAll(b, got, 7, 2000);
    EXPECT_GE(ms, 0);
    EXPECT_EQ(got.toHex(' ').toUpper(), QByteArray("01 03 02 00 FF F8 45"));
    // Raw: the bytes go out as they are.
    ASSERT_EQ(b.sio_write(kPort, "\x01\xFF", 2), 2);
    EXPECT_TRUE(eventually([&] { return peer.received() == hex("01 FF"); }))
        << peer.received().toHex(' ').data();
}

TEST(NetBackendTest, TelnetCarriesSettingsAndDataUnchangedWithoutConfirmations) {
    // ser2net's opening, then a reply whose doubled 0xFF is split between two sends, with a
    // notice in the middle; no DTR/RTS confirmation ever.
    Peer peer({{0, kSer2netHello}, {400, hex("01 03 02 00 FF")}, {50, hex("FF FF FA 2C 6B 00 FF F0 F8 45")}});
    NetBackend b;
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(b.openTarget(kPort, peer.target(PortNames::Transport::Rfc2217)), PComm::kOk);
    ASSERT_EQ(
        b.sio_ioctl(kPort, Global::GetBaudCode(19200), PComm::kBit8 | PComm::kParityEven | PComm::kStop2),
        PComm::kOk);
    EXPECT_EQ(b.sio_flowctrl(kPort, 0), PComm::kOk);
    EXPECT_EQ(b.sio_DTR(kPort, 1), PComm::kOk);
    EXPECT_EQ(b.sio_RTS(kPort, 0), PComm::kOk);
    EXPECT_LT(clock.elapsed(), 300) << "waited for a confirmation";
    ASSERT_EQ(b.sio_write(kPort, "\x01\x06\x00\x9B\x00\xFF", 6), 6);

    QByteArray got;
    EXPECT_GE(readAll(b, got, 7, 2000), 0);
    EXPECT_EQ(got.toHex(' ').toUpper(), QByteArray("01 03 02 00 FF F8 45"));

    const QByteArray sent = peer.received();
    const QByteArray expected = hex("FF FB 00 FF FB 2C FF FB 03 FF FD 00 FF FD 03" // greeting
                                    "FF FE 01"                                     // DONT ECHO
                                    "FF FA 2C 0C 03 FF F0" // purge both, once the server has answered
                                    "FF FA 2C 01 00 00 4B 00 FF F0 FF FA 2C 02 08 FF F0"
                                    "FF FA 2C 03 03 FF F0 FF FA 2C 04 02 FF F0" // 19200 8E2
                                    "FF FA 2C 05 01 FF F0 FF FA 2C 05 08 FF F0 FF FA 2C 05 0C FF F0"
                                    "01 06 00 9B 00 FF FF"); // data, FF doubled
    EXPECT_EQ(sent.toHex(' ').toUpper(), expected.toHex(' ').toUpper());
}

// A server behind rfc2217:// that never answers the offer is a raw port: the open fails within
// the negotiation's wait, and nothing but the offer went onto its line. One that refuses the
// COM-PORT-OPTION fails with its own reason.
TEST(NetBackendTest, OpenBoundsTheWaitForASilentServerAndFailsARefusal) {
    {
        Peer silent({});
        NetBackend b;
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(b.openTarget(kPort, silent.target(PortNames::Transport::Rfc2217)), PComm::kOpenFail);
        EXPECT_LT(clock.elapsed(), NetBackend::kNegotiationWaitMs + 300);
        EXPECT_EQ(b.netFailure(kPort).fault, Net::Fault::NotTelnet);
        EXPECT_EQ(silent.received(), Telnet::Session().greeting()) << "more than the offer reached the line";
    }
    {
        Peer refusing({{0, hex("FF FE 2C")}});
        NetBackend b;
        EXPECT_EQ(b.openTarget(kPort, refusing.target(PortNames::Transport::Rfc2217)), PComm::kOpenFail);
        EXPECT_EQ(b.sio_read(kPort, nullptr, 0), PComm::kBadPort) << "nothing is left open";
        EXPECT_EQ(b.netFailure(kPort).fault, Net::Fault::NoComPort);
    }
    {
        std::uint16_t unused = 0;
        {
            Peer gone({});
            unused = gone.port();
            // Connect once so that the peer's thread ends at once.
            NetBackend b;
            b.openTarget(kPort, gone.target(PortNames::Transport::RawTcp));
        }
        PortNames::Target t;
        t.transport = PortNames::Transport::RawTcp;
        t.host = QStringLiteral("127.0.0.1");
        t.tcpPort = unused;
        NetBackend b;
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(b.openTarget(kPort, t), PComm::kOpenFail);
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_EQ(b.netFailure(kPort).fault, Net::Fault::Refused);
    }
}

TEST(NetBackendTest, APeerThatHangsUpIsADeviceGone) {
    Peer peer({{100, hex("01 02")}, {0, {}, true}});
    NetBackend b;
    ASSERT_EQ(b.openTarget(kPort, peer.target(PortNames::Transport::RawTcp)), PComm::kOk);
    // What came before the hang-up is still read; then the port is gone, at once and for good.
    QByteArray got;
    EXPECT_GE(readAll(b, got, 2, 2000), 0);
    EXPECT_EQ(got, hex("01 02"));
    ASSERT_TRUE(eventually([&] { return b.sio_waitread(kPort, 50) == PComm::kDeviceGone; }));
    const double cpu = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(b.sio_waitread(kPort, 500), PComm::kDeviceGone);
    EXPECT_LT(clock.elapsed(), 100);
    char buf[4];
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(b.sio_read(kPort, buf, sizeof buf), PComm::kDeviceGone);
    EXPECT_LT(processCpuSeconds() - cpu, 0.2);
    EXPECT_EQ(b.sio_write(kPort, "\x01", 1), PComm::kDeviceGone);
    EXPECT_EQ(b.sio_close(kPort), PComm::kOk);

    // The same number opens again on a server that is back.
    Peer back({{0, hex("07")}});
    ASSERT_EQ(b.openTarget(kPort, back.target(PortNames::Transport::RawTcp)), PComm::kOk);
    got.clear();
    EXPECT_GE(readAll(b, got, 1, 2000), 0);
    EXPECT_EQ(got, hex("07"));
}

} // namespace

namespace {
// A server that takes nothing: no write waits past the cap, whatever timeout is asked for, and
// once 64 KiB wait untaken the connection is dropped with the reason. A rate the server confirms
// (1 bit/s) is never the one the timeouts follow.
TEST(NetBackendTest, AServerThatNeverReadsCostsBoundedTimeAndMemory) {
    HostilePeer peer(HostilePeer::Kind::ConfirmOneBit);
    PortNames::Target t;
    t.transport = PortNames::Transport::Rfc2217;
    t.host = QStringLiteral("127.0.0.1");
    t.tcpPort = peer.port();
    NetBackend b;
    ASSERT_EQ(b.openTarget(kPort, t), PComm::kOk);
    ASSERT_EQ(b.sio_ioctl(kPort, Global::GetBaudCode(9600), PComm::kBit8), PComm::kOk);
    QByteArray got;
    readAll(b, got, 1, 200); // takes in the confirmation of 1 bit/s
    EXPECT_EQ(b.sio_getbaud(kPort), 9600);
    ASSERT_EQ(b.sio_SetWriteTimeouts(kPort, 512000), PComm::kOk);
    const QByteArray block(96 * 1024, '\x01');
    int result = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 2000 && result != PComm::kDeviceGone && clock.elapsed() < 20000; ++i) {
        QElapsedTimer one;
        one.start();
        result = b.sio_write(kPort, block.constData(), int(block.size()));
        EXPECT_LE(one.elapsed(), NetBackend::kMaxWriteWaitMs + 300);
    }
    EXPECT_EQ(result, PComm::kDeviceGone);
    EXPECT_EQ(b.netFailure(kPort).fault, Net::Fault::NotReading);
}

// A server that dies without closing is found by keepalive, on our timing, on every connection.
TEST(NetBackendTest, EveryConnectionKeepsItselfAlive) {
    for (const auto transport : {PortNames::Transport::RawTcp, PortNames::Transport::Rfc2217}) {
        Peer peer({{0, kSer2netHello}});
        NetBackend b;
        ASSERT_EQ(b.openTarget(kPort, peer.target(transport)), PComm::kOk);
        const int fd = static_cast<int>(b.descriptor(kPort));
        ASSERT_GE(fd, 0);
        auto option = [fd](int level, int name) {
            int value = -1;
            socklen_t len = sizeof value;
            return ::getsockopt(fd, level, name, &value, &len) == 0 ? value : -1;
        };
        EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
        EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), NetBackend::kKeepAliveIdleS);
        EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), NetBackend::kKeepAliveIntervalS);
        EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), NetBackend::kKeepAliveProbes);
        EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1);
    }
}

TEST(NetBackendTest, AHostNameIsLookedUpWithinTheConnectBound) {
    Peer peer({{0, hex("2A")}});
    PortNames::Target t = peer.target(PortNames::Transport::RawTcp);
    t.host = QStringLiteral("localhost"); // the peer listens on IPv4 only: that address is taken first
    NetBackend b;
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(b.openTarget(kPort, t), PComm::kOk);
    EXPECT_LT(clock.elapsed(), NetBackend::kConnectTimeoutMs);
    QByteArray got;
    EXPECT_GE(readAll(b, got, 1, 2000), 0);
    EXPECT_EQ(got, hex("2A"));
}
} // namespace

namespace {
// A listener whose accept queue is full drops further SYNs: a connect there hangs, as one to an
// unreachable host does, and the open gives up at its bound.
TEST(NetBackendTest, AConnectThatHangsIsGivenUpAtTheBound) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    PortNames::Target t;
    t.transport = PortNames::Transport::Rfc2217;
    t.host = QStringLiteral("127.0.0.1");
    t.tcpPort = ntohs(addr.sin_port);
    NetBackend b;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(b.openTarget(kPort, t), PComm::kOpenFail);
    EXPECT_GE(clock.elapsed(), NetBackend::kConnectTimeoutMs - 100);
    EXPECT_LT(clock.elapsed(), NetBackend::kConnectTimeoutMs + 1000);
    EXPECT_EQ(b.netFailure(kPort).fault, Net::Fault::TimedOut);
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
}
} // namespace
