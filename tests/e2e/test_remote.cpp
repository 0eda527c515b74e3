// SPDX-License-Identifier: GPL-3.0-or-later
// The real window, offscreen, on a COM7 entry that names ser2net in front of the simulated
// module's pty, as raw TCP and as RFC 2217. Loopback only; every wait is bounded.
#include "detect/detecthandlers.h"
#include "device/engine.h"
#include "device/registers.h"
#include "serial/ccomm.h"
#include "serial/netbackend.h"
#include "serial/pcomm.h"
#include "sim/simulator.h"
#include "tests/support/cputime.h"
#include "tests/support/pty.h"
#include "tests/support/sandbox.h"
#include "tests/support/ser2net.h"
#include "ui/frmmain.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

// Readable modes in the cases' names and failure messages.
void PrintTo(Ser2net::Mode mode, std::ostream* os) {
    *os << (mode == Ser2net::Mode::RawTcp ? "raw TCP" : "RFC 2217");
}

namespace {

using namespace std::chrono_literals;
namespace reg = vt36::reg;
using Mode = Ser2net::Mode;

constexpr int kComPort = 7;
// An upper bound, not a delay: qWaitFor returns as soon as its condition holds, so just a missing
// reply costs the full three seconds.
constexpr int kReplyTimeoutMs = 3000;

// The simulator takes its rate as a position in kModuleBaudRates, not as a number. A rate that is
// not in the table gives the table's size, one past the last position, so callers must pass a
// listed rate.
int baudPosition(int rate) {
    const auto& rates = reg::kModuleBaudRates;
    return int(std::find(rates.begin(), rates.end(), rate) - rates.begin());
}

// The module's rate and stop bits differ between tests, so SetUp just checks the surroundings and
// the tests call startAll themselves. A failed ASSERT inside startAll returns from startAll alone,
// which is why the callers wrap it in ASSERT_NO_FATAL_FAILURE.
class WindowOnServer : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        ASSERT_TRUE(Ser2net::installed()) << "ser2net is on scripts/packages.txt";
        ASSERT_TRUE(box.ok());
    }

    void TearDown() override {
        // Taken down in the reverse of the order they were built: the window while its server
        // still runs, then the server while the pty behind it still exists.
        window.reset();
        server.reset();
        sim.reset();
    }

    // The module at rate behind ser2net, COM7 naming the server, and the window loaded.
    void startAll(int moduleRate = 9600, int moduleStopBitsPosition = 0) {
        vt36::sim::Options options;
        options.baudPosition = baudPosition(moduleRate);
        options.stopBitsPosition = moduleStopBitsPosition;
        options.drift = false;
        options.replyDelay = 1ms;
        sim = std::make_unique<vt36::sim::Simulator>(options);
        std::string error;
        // The steps below hang on each other: the started simulator gives the pty path, the server
        // is started on that path, its URL goes into the COM7 entry, and the entry must be in the
        // folder before the window is built and lists it.
        ASSERT_TRUE(sim->start(&error)) << error;
        server = std::make_unique<Ser2net>(GetParam());
        ASSERT_TRUE(server->start(QString::fromStdString(sim->slavePath()))) << server->error().toStdString();
        ASSERT_TRUE(writePortEntry(ports.path(), kComPort, server->url()));

        window = std::make_unique<frmMain>();
        // The tests type and compare numbers such as 25.5 as text, so the decimal point must not
        // depend on the locale of the machine.
        window->engine()->setLocale(QLocale::c());
        ASSERT_EQ(combo("ComboPort")->findText(QStringLiteral("COM7")), 0);
        window->setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    }

    QComboBox* combo(const char* name) const {
        return qobject_cast<QComboBox*>(window->control(QString::fromLatin1(name)));
    }
    QPushButton* button(const char* name) const {
        return qobject_cast<QPushButton*>(window->control(QString::fromLatin1(name)));
    }

    // Chooses the settings before the click and then waits for the attempt to end, whichever way
    // it ends. It does not say whether the port opened, so callers check PortOpen() themselves.
    void open(int rate, int stopBitPosition = 0) {
        combo("ComboPort")->setCurrentIndex(combo("ComboPort")->findText(QStringLiteral("COM7")));
        combo("Combt")->setCurrentIndex(combo("Combt")->findText(QString::number(rate)));
        combo("StopBit")->setCurrentIndex(stopBitPosition);
        button("cmdOpenPort")->click();
        // A server is reached in the background: the window carries on meanwhile.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->comm()->Connecting(); }, 3000));
    }
    void close() { button("cmdClosePort")->click(); }

    // Counts the reply marks in the whole monitor text. The number covers earlier exchanges too,
    // so it means something just in comparison with a count taken before.
    int replies() const { return int(window->monitorText().count(QStringLiteral("接收: "))); }

    bool clickAndWait(const char* name, int timeoutMs = kReplyTimeoutMs) {
        // Counted before the click, so a reply that is logged at once is still seen as new and an
        // older one is not taken for the answer. False means no reply in time, which the tests
        // with a wrong rate or wrong stop bits expect.
        const int before = replies();
        button(name)->click();
        return QTest::qWaitFor([&] { return replies() > before; }, timeoutMs);
    }

    // Must stay the first member: ports and messages are references into it, and members are built
    // in the order they are declared and destroyed in reverse.
    WindowSandbox box;
    TempPortDir& ports = box.ports();
    QStringList& messages = box.messages;
    std::unique_ptr<vt36::sim::Simulator> sim;
    std::unique_ptr<Ser2net> server;
    std::unique_ptr<frmMain> window;
};

TEST_P(WindowOnServer, ReadsAndWritesValuesWithFFBytesIntact) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    open(9600);
    ASSERT_TRUE(window->comm()->PortOpen());

    // The register counts tenths of a degree: 253 is shown as 25.3.
    sim->writeRegister(reg::kTemperature, 253);
    ASSERT_TRUE(clickAndWait("Command8"));
    EXPECT_EQ(window->text(QStringLiteral("TC")), QStringLiteral("25.3"));

    // 25.5 is 00 FF on the line; -1 is FF FF. Both go out and come back through the server whole.
    struct Row {
        const char* box;
        const char* value;
        const char* set;
        const char* read;
        std::uint16_t reg;
        std::uint16_t word;
    };
    // 25.5 is sent as 255 tenths, 0x00FF, and -1 as the 16-bit word 0xFFFF. FF matters because
    // telnet, which RFC 2217 builds on, uses that byte as its escape and has to double it in data;
    // a slip there would lose or add bytes in the frame.
    for (const Row& row : {Row{"slth", "25.5", "Command73", "Command72", reg::kAlarmTempHigh, 0x00FF},
                           Row{"relayofftime", "-1", "Command59", "Command18", reg::kRelayOffTime, 0xFFFF}}) {
        SCOPED_TRACE(row.box);
        const QString control = QString::fromLatin1(row.box);
        window->setText(control, QString::fromLatin1(row.value));
        ASSERT_TRUE(clickAndWait(row.set));
        // Looks into the module itself, so a write that went wrong cannot be hidden by a read that
        // goes wrong in the same way.
        EXPECT_EQ(sim->readRegister(row.reg), row.word);
        // Emptied so that the text compared below must come from the read and not from what was
        // typed.
        window->setText(control, QString());
        ASSERT_TRUE(clickAndWait(row.read));
        EXPECT_EQ(window->text(control), QString::fromLatin1(row.value));
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_P(WindowOnServer, ServerStoppedWhileOpenThenReopenedAfterARestart) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    open(9600);
    ASSERT_TRUE(window->comm()->PortOpen());
    // One good read first shows that the line worked, so the silence after the stop is due to the
    // stop.
    ASSERT_TRUE(clickAndWait("Command8"));

    server->stop();
    // Reads answer nothing and the polling does not spin on the dead connection.
    const double cpuBefore = processCpuSeconds();
    const int before = replies();
    button("Command8")->click();
    QTest::qWait(1000);
    EXPECT_EQ(replies(), before);
    // qWait keeps the event loop running for the whole second, so a loop spinning on the dead
    // connection would use close to a second of processor time, well over 0.4.
    EXPECT_LT(processCpuSeconds() - cpuBefore, 0.4);

    close();
    EXPECT_FALSE(window->comm()->PortOpen());
    EXPECT_TRUE(button("cmdOpenPort")->isEnabled());

    // The COM7 entry is not written again, so the reopening below also relies on the restarted
    // server being reachable at the same URL.
    ASSERT_TRUE(server->start(QString::fromStdString(sim->slavePath()))) << server->error().toStdString();
    open(9600);
    ASSERT_TRUE(window->comm()->PortOpen());
    sim->writeRegister(reg::kTemperature, 211);
    ASSERT_TRUE(clickAndWait("Command8"));
    EXPECT_EQ(window->text(QStringLiteral("TC")), QStringLiteral("21.1"));
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowOnServer, ::testing::Values(Mode::RawTcp, Mode::Rfc2217),
                         [](const auto& row) { return row.param == Mode::RawTcp ? "raw" : "rfc2217"; });

using WindowOnRfc2217 = WindowOnServer;

// TEST_P names the suite after the word written here, so the alias makes a suite of its own on the
// same fixture, and the instantiation further down runs it with RFC 2217 alone.
TEST_P(WindowOnRfc2217, TheWindowsRateReachesTheLine) {
    ASSERT_NO_FATAL_FAILURE(startAll(19200));
    open(9600);
    ASSERT_TRUE(window->comm()->PortOpen());
    // The silence is the expected result, so this wait runs to its end; the shorter bound keeps
    // the test quick.
    EXPECT_FALSE(clickAndWait("Command8", 1000)) << "the module answered at the wrong rate";
    close();
    open(19200);
    ASSERT_TRUE(window->comm()->PortOpen());
    sim->writeRegister(reg::kTemperature, 199);
    ASSERT_TRUE(clickAndWait("Command8"));
    EXPECT_EQ(window->text(QStringLiteral("TC")), QStringLiteral("19.9"));
}

TEST_P(WindowOnRfc2217, TheWindowsStopBitsReachTheLine) {
    // The module and the window number their stop bits differently: position 2 here is two stop
    // bits, while in the window's box position 0 is one stop bit and position 1 is the setting the
    // module answers.
    ASSERT_NO_FATAL_FAILURE(startAll(9600, 2)); // the module runs two stop bits
    open(9600, 0);
    ASSERT_TRUE(window->comm()->PortOpen());
    EXPECT_FALSE(clickAndWait("Command8", 1000)) << "the module answered with one stop bit";
    close();
    open(9600, 1);
    ASSERT_TRUE(window->comm()->PortOpen());
    EXPECT_TRUE(clickAndWait("Command8"));
}

TEST_P(WindowOnRfc2217, PortSearchFindsTheModuleAt57600) {
    ASSERT_NO_FATAL_FAILURE(startAll(57600));
    combo("Combt")->setCurrentIndex(0);
    vt36::DetectHandlers* handlers = window->detectHandlers();
    ASSERT_NE(handlers, nullptr);
    QEventLoop loop;
    // Connected before the search starts, so its end cannot be missed.
    QObject::connect(handlers, &vt36::DetectHandlers::searchFinished, &loop, &QEventLoop::quit);
    // Ends the loop if the search hangs. The loop's return therefore does not prove that the
    // search finished, and isSearching() is asked afterwards.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    window->startAutoDetect();
    loop.exec();
    ASSERT_FALSE(handlers->isSearching()) << "search did not end in time";
    const QString monitor = window->monitorText();
    EXPECT_TRUE(monitor.contains(QStringLiteral("完成检测: COM-7, 波特率 = 57600, 通讯正常")))
        << monitor.toStdString();
    // The search also leaves the panel on what it found, besides reporting it in the monitor.
    EXPECT_EQ(combo("ComboPort")->currentText(), QStringLiteral("COM7"));
    EXPECT_EQ(combo("Combt")->currentText(), QStringLiteral("57600"));
}

using WindowOnRawTcp = WindowOnServer;

// Raw TCP carries no rate: the first candidate already reaches the module at the server's own
// rate, and the search reports that candidate (the README says so).
TEST_P(WindowOnRawTcp, PortSearchCanOnlyReportTheFirstCandidate) {
    // The module has to run at the server's own rate here, or no candidate would get an answer.
    // The report below still says 300, the first rate tried, and not 9600.
    ASSERT_NO_FATAL_FAILURE(startAll(9600));
    vt36::DetectHandlers* handlers = window->detectHandlers();
    QEventLoop loop;
    QObject::connect(handlers, &vt36::DetectHandlers::searchFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    window->startAutoDetect();
    loop.exec();
    ASSERT_FALSE(handlers->isSearching()) << "search did not end in time";
    EXPECT_TRUE(window->monitorText().contains(QStringLiteral("完成检测: COM-7, 波特率 = 300, 通讯正常")))
        << window->monitorText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowOnRawTcp, ::testing::Values(Mode::RawTcp),
                         [](const auto&) { return "raw"; });

INSTANTIATE_TEST_SUITE_P(Modes, WindowOnRfc2217, ::testing::Values(Mode::Rfc2217),
                         [](const auto&) { return "rfc2217"; });

// Server entries are listed from the folder without connecting, and an open of one that no
// server answers fails quickly, as for a missing device.
class ServerEntries : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(box.ok()); }
    WindowSandbox box;
    TempPortDir& ports = box.ports();
    QStringList& messages = box.messages;
};

TEST_F(ServerEntries, ListedWithoutConnectingAndARefusedOpenFails) {
    // A port that was free a moment ago: nothing listens there.
    std::uint16_t unused = 0;
    {
        // Port 0 lets the system pick a free port; the probe closes at the end of the block, so a
        // later connection to that number is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        unused = probe.serverPort();
    }
    QTcpServer listener; // counts connections made to it
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(
        writePortEntry(ports.path(), 4, QStringLiteral("rfc2217://127.0.0.1:%1").arg(listener.serverPort())));
    ASSERT_TRUE(writePortEntry(ports.path(), 8, QStringLiteral("tcp://127.0.0.1:%1").arg(unused)));
    // An entry with a scheme that is no serial server: it is left out of the list, so three
    // entries give a count of 2.
    ASSERT_TRUE(writePortEntry(ports.path(), 9, QStringLiteral("ftp://127.0.0.1:%1").arg(unused)));

    frmMain window;
    auto* comboPort = qobject_cast<QComboBox*>(window.control(QStringLiteral("ComboPort")));
    ASSERT_EQ(comboPort->count(), 2);
    EXPECT_EQ(comboPort->itemText(0), QStringLiteral("COM4"));
    EXPECT_EQ(comboPort->itemText(1), QStringLiteral("COM8"));
    // Lets the event loop run, so that a connection started late by the load would have time to
    // show up at the listener.
    QTest::qWait(50);
    EXPECT_FALSE(listener.hasPendingConnections()) << "the load connected to a server";

    comboPort->setCurrentIndex(1);
    QElapsedTimer clock;
    clock.start();
    qobject_cast<QPushButton*>(window.control(QStringLiteral("cmdOpenPort")))->click();
    // The click also stores the panel's choice, which a loaded disk may hold up a little; a wait
    // for the network would take up to the connect bound.
    EXPECT_LT(clock.elapsed(), NetBackend::kConnectTimeoutMs / 2) << "the click waited for the network";
    // The refusal arrives after the click has returned, so the state of the port and the panel is
    // checked once the attempt is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.comm()->Connecting(); }, 1000));
    EXPECT_FALSE(window.comm()->PortOpen());
    EXPECT_TRUE(window.monitorText().contains(QStringLiteral("服务器拒绝连接")))
        << window.monitorText().toStdString();
    // The panel closed and unlocked, and the failure said in words.
    EXPECT_TRUE(window.control(QStringLiteral("cmdOpenPort"))->isEnabled());
    EXPECT_FALSE(window.control(QStringLiteral("cmdClosePort"))->isEnabled());
    EXPECT_TRUE(window.control(QStringLiteral("Combt"))->isEnabled());
    ASSERT_EQ(messages.size(), 1);
    // The compared text stops before the port number, which differs from run to run.
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("打开串口失败: 无法连接 COM8 (127.0.0.1:")))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("服务器拒绝连接"))) << messages[0].toStdString();
}

} // namespace
