// SPDX-License-Identifier: GPL-3.0-or-later
// The devices' backends (Qt SerialPort, the window's; termios, vt36ctl's on Unix) and cComm on real
// pseudo-terminals, in real time: each case runs on both.
#include "serial/ccomm.h"
#include "serial/global.h"
#include "serial/pcomm.h"
#include "serial/qtbackend.h"
#include "serial/termiosbackend.h"
#include "tests/support/cputime.h"
#include "tests/support/pty.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    return waitUntil(done, timeoutMs, 5);
}
} // namespace

enum class Devices { Qt, Termios };
// Test listings (ctest -N) name the backend, not its bytes.
void PrintTo(Devices d, std::ostream* os) {
    *os << (d == Devices::Qt ? "Qt" : "Termios");
}

class PtyTest : public ::testing::TestWithParam<Devices> {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(ports.ok());
        ASSERT_TRUE(ports.link(7, pty.slavePath()));
        if (GetParam() == Devices::Qt)
            previous = PComm::setBackend(std::make_unique<QtBackend>());
        else
            previous = PComm::setBackend(std::make_unique<TermiosBackend>());
    }
    void TearDown() override { PComm::setBackend(std::move(previous)); }

    PtyPair pty;
    TempPortDir ports;
    std::unique_ptr<PComm::Backend> previous;
};

TEST_P(PtyTest, RoundTripThroughCommOnALinkedPty) {
    QTimer timerPCComm;
    cComm comm;
    comm.InitObject(&timerPCComm);
    int onComm = 0;
    QObject::connect(&comm, &cComm::OnComm, [&] { ++onComm; });

    std::vector<std::int32_t> list;
    EXPECT_EQ(comm.GetComPortList(list), 1);
    EXPECT_EQ(list[0], 7);

    ASSERT_EQ(comm.OpenComm(7, 9600, 0, 0), 0);
    EXPECT_TRUE(timerPCComm.isActive());
    EXPECT_EQ(pty.slaveBaud(), 9600);
    EXPECT_EQ(PComm::sio_getbaud(7), 9600);

    const vt36::Bytes request{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    comm.SendData(request);
    EXPECT_EQ(pty.readMaster(request.size(), 1000), request);
    std::uint32_t standing = 0;
    EXPECT_EQ(PComm::sio_GetWriteTimeouts(7, standing), 0);
    EXPECT_EQ(standing, 100u);

    const vt36::Bytes reply{0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x07};
    QElapsedTimer sinceReply;
    ASSERT_TRUE(pty.writeMaster(reply));
    sinceReply.start();
    ASSERT_TRUE(spinUntil([&] { return onComm > 0; }, 2000));
    // The frame ends only after more than the gap with no new byte, and at the latest at the
    // third poll after the one that read the last byte (200 ms), with room for a loaded machine.
    EXPECT_GE(sinceReply.elapsed(), 100);
    EXPECT_LE(sinceReply.elapsed(), 350);
    EXPECT_EQ(comm.GetData(), reply);
    EXPECT_EQ(onComm, 1);

    comm.CloseComm();
    EXPECT_FALSE(comm.PortOpen());
}

TEST_P(PtyTest, RateAndStopBitsReachThePtyWhileParityAndLinesAreAccepted) {
    ASSERT_EQ(PComm::sio_open(7), 0);
    EXPECT_EQ(PComm::sio_ioctl(7, 13, PComm::kBit8 | PComm::kStop2 | PComm::kParityEven), 0);
    const auto tio = pty.slaveSettings();
    ASSERT_TRUE(tio);
    EXPECT_EQ(pty.slaveBaud(), 19200);
    EXPECT_TRUE(tio->c_cflag & CSTOPB);
    EXPECT_EQ(PComm::sio_getbaud(7), 19200);
    EXPECT_EQ(PComm::sio_flowctrl(7, 0), 0);
    EXPECT_EQ(PComm::sio_DTR(7, 1), 0);
    EXPECT_EQ(PComm::sio_RTS(7, 1), 0);

    EXPECT_EQ(PComm::sio_ioctl(7, 5, PComm::kBit8 | PComm::kStop1 | PComm::kParityOdd), 0);
    EXPECT_EQ(pty.slaveBaud(), 300);
    EXPECT_FALSE(pty.slaveSettings()->c_cflag & CSTOPB);
    EXPECT_EQ(PComm::sio_getbaud(7), 300);

    // Codes the library does not know change nothing.
    EXPECT_EQ(PComm::sio_ioctl(7, 20, PComm::kBit8), PComm::kBadParam);
    EXPECT_EQ(PComm::sio_ioctl(7, 12, 0x28), PComm::kBadParam);
    EXPECT_EQ(PComm::sio_flowctrl(7, 15), PComm::kBadParam);
    EXPECT_EQ(PComm::sio_getbaud(7), 300);
    EXPECT_EQ(PComm::sio_close(7), 0);
}

TEST_P(PtyTest, EveryRateOfTheTableReachesThePty) {
    ASSERT_EQ(PComm::sio_open(7), 0);
    for (int code = 0; code < 20; ++code) {
        const long rate = Global::BaudRateOfCode(code);
        EXPECT_EQ(PComm::sio_ioctl(7, code, PComm::kBit8), 0) << rate;
        EXPECT_EQ(pty.slaveBaud(), rate);
        EXPECT_EQ(PComm::sio_getbaud(7), rate);
    }
    EXPECT_EQ(PComm::sio_close(7), 0);
}

TEST_P(PtyTest, PortsThatCannotBeOpenedAreRefused) {
    ASSERT_TRUE(ports.link(8, QStringLiteral("/nowhere/ttyX")));
    EXPECT_EQ(PComm::sio_open(8), PComm::kOpenFail);
    EXPECT_EQ(PComm::sio_open(9), PComm::kBadPort); // no link, defaults off
    EXPECT_EQ(PComm::sio_open(0), PComm::kBadPort);
    EXPECT_EQ(PComm::sio_open(101), PComm::kBadPort);

    ASSERT_EQ(PComm::sio_open(7), 0);
    EXPECT_EQ(PComm::sio_open(7), PComm::kOpenFail); // in use
    EXPECT_EQ(PComm::sio_close(7), 0);
    EXPECT_EQ(PComm::sio_close(7), PComm::kBadPort);

    char buf[16];
    EXPECT_LT(PComm::sio_read(7, buf, sizeof buf), 0);
    EXPECT_LT(PComm::sio_write(7, buf, 1), 0);
}

TEST_P(PtyTest, ReadsWithoutAnEventLoopNeverBlockAndKeepChunkLimits) {
    ASSERT_EQ(PComm::sio_open(7), 0);
    char buf[4];
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(PComm::sio_read(7, buf, sizeof buf), 0);
    EXPECT_LT(clock.elapsed(), 50);

    ASSERT_TRUE(pty.writeMaster({1, 2, 3, 4, 5, 6}));
    QDeadlineTimer deadline(1000);
    vt36::Bytes got;
    while (got.size() < 6 && !deadline.hasExpired()) {
        const int n = PComm::sio_read(7, buf, sizeof buf);
        ASSERT_LE(n, 4);
        if (n > 0)
            got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, (vt36::Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(PComm::sio_close(7), 0);
}

TEST_P(PtyTest, AWriteThatCannotGoOutEndsAtTheWriteTimeout) {
    ASSERT_EQ(PComm::sio_open(7), 0);
    ASSERT_EQ(PComm::sio_SetWriteTimeouts(7, 200), 0);
    // No one reads the master side: the pty's buffer fills and the rest cannot go out.
    const std::vector<char> big(1 << 20, 'x');
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(PComm::sio_write(7, big.data(), static_cast<int>(big.size())), PComm::kWriteTimeout);
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(PComm::sio_close(7), 0);
}

TEST_P(PtyTest, TheFarEndGoingAwayNeitherSpinsNorCrashes) {
    QTimer timerPCComm;
    cComm comm;
    comm.InitObject(&timerPCComm);
    ASSERT_EQ(comm.OpenComm(7, 9600, 0, 0), 0);
    int lost = 0;
    QObject::connect(&comm, &cComm::portLost, [&] { ++lost; });
    pty.closeMaster();

    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    spinUntil([&] { return wall.elapsed() >= 1000; }, 1500);
    const double cpu = processCpuSeconds() - cpuBefore;
    RecordProperty("cpu_seconds_in_one_second", std::to_string(cpu));
    EXPECT_LT(cpu, 0.2);

    // The polls saw the device gone: the port is closed once and nothing more goes out.
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(comm.SendData({0x01, 0x02}));
    comm.CloseComm();
    EXPECT_EQ(lost, 1);
    // The link now points at nothing, unless a test running beside this one has already been given
    // the freed pty number.
    if (!QFileInfo::exists(pty.slavePath())) {
        EXPECT_EQ(PComm::sio_open(7), PComm::kOpenFail);
    }
}

TEST_P(PtyTest, AWriteToAVanishedDeviceIsReportedAndClosesThePort) {
    QTimer timerPCComm;
    cComm comm;
    comm.InitObject(&timerPCComm);
    ASSERT_EQ(comm.OpenComm(7, 9600, 0, 0), 0);
    int lost = 0;
    QObject::connect(&comm, &cComm::portLost, [&] { ++lost; });
    pty.closeMaster();
    // No poll has run since: the write itself finds the device gone.
    EXPECT_FALSE(comm.SendData({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(comm.PortOpen());
}

TEST_P(PtyTest, TheFarEndGoingAwayWithoutAnEventLoopIsSeenByRead) {
    ASSERT_EQ(PComm::sio_open(7), 0);
    pty.closeMaster();
    char buf[8];
    int last = 0;
    for (int i = 0; i < 1000; ++i)
        last = PComm::sio_read(7, buf, sizeof buf);
    EXPECT_LT(last, 0);
    EXPECT_EQ(PComm::sio_close(7), 0);
}

// Opt-in: VT36_TEST_DEVICE=/dev/ttyUSB0 (a real adapter, nothing else on it) runs the set-up on
// real hardware, where every refused setting counts.
TEST(HardwareTest, SetsUpARealAdapter) {
    const QString device = qEnvironmentVariable("VT36_TEST_DEVICE");
    if (device.isEmpty())
        GTEST_SKIP() << "set VT36_TEST_DEVICE to a real serial adapter to run this";
    TempPortDir ports;
    ASSERT_TRUE(ports.link(5, device));
    auto previous = PComm::setBackend(std::make_unique<QtBackend>());
    {
        cComm comm;
        QTimer timer;
        comm.InitObject(&timer);
        EXPECT_EQ(comm.OpenComm(5, 9600, 1, 2), 0);
        EXPECT_EQ(PComm::sio_getbaud(5), 9600);
        comm.SendData({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A});
        comm.CloseComm();
        EXPECT_EQ(comm.OpenComm(5, 115200, 0, 1), 0);
        comm.CloseComm();
    }
    PComm::setBackend(std::move(previous));
}

TEST_P(PtyTest, WaitReadBlocksUntilBytesOrTheTimeOut) {
    ASSERT_EQ(PComm::sio_open(7), 0);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(PComm::sio_waitread(7, 150), 0);
    EXPECT_GE(clock.elapsed(), 140);
    EXPECT_LT(clock.elapsed(), 1000);

    ASSERT_TRUE(pty.writeMaster({0x01, 0x03}));
    clock.restart();
    EXPECT_GT(PComm::sio_waitread(7, 2000), 0);
    EXPECT_LT(clock.elapsed(), 1000);
    char buf[4] = {};
    EXPECT_EQ(PComm::sio_read(7, buf, 4), 2);
    EXPECT_EQ(PComm::sio_waitread(99, 10), PComm::kBadPort);
    PComm::sio_close(7);
}

INSTANTIATE_TEST_SUITE_P(Backends, PtyTest, ::testing::Values(Devices::Qt, Devices::Termios),
                         [](const auto& row) { return row.param == Devices::Qt ? "Qt" : "Termios"; });

// vt36ctl's devices: one holder per device, by a lock on the device itself rather than a lock
// file, and let go with the port.
TEST(TermiosBackendTest, ADeviceHasOneHolderAndNoLockFile) {
    PtyPair pty;
    TempPortDir ports;
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(ports.ok());
    ASSERT_TRUE(ports.link(7, pty.slavePath()));
    const QString device = QFileInfo(pty.slavePath()).canonicalFilePath();
    const QString lockName =
        QStringLiteral("LCK..") + device.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));

    // Whether the terminal is in exclusive mode, seen through a descriptor of our own (root may
    // open it all the same).
    auto exclusive = [&] {
        const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        int on = -1;
        if (fd >= 0) {
            ::ioctl(fd, TIOCGEXCL, &on);
            ::close(fd);
        }
        return on;
    };

    TermiosBackend first, second;
    ASSERT_EQ(first.sio_open(7), 0);
    EXPECT_EQ(second.sio_open(7), PComm::kOpenFail);
    if (::geteuid() == 0) {
        EXPECT_EQ(exclusive(), 1);
    }
    for (const char* folder : {"/var/lock", "/run/lock", "/tmp"})
        EXPECT_FALSE(QFileInfo::exists(QString::fromLatin1(folder) + "/" + lockName)) << folder;
    EXPECT_EQ(first.sio_close(7), 0);
    // Let go with the port: the pty's other side is still open, and the mode would outlive us.
    EXPECT_EQ(exclusive(), 0);
    EXPECT_EQ(second.sio_open(7), 0);
    EXPECT_EQ(second.sio_close(7), 0);
}
