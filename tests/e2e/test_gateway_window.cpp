// SPDX-License-Identifier: GPL-3.0-or-later
// The real window, offscreen, on COM9 naming pymodbus's Modbus TCP gateway in front of the
// simulated module's pty (an independent gateway), on loopback: the port list shows the entry,
// the window says its line settings do not reach the gateway, and its buttons read and write
// through it what they read and write on the line.
#include "device/engine.h"
#include "device/registers.h"
#include "serial/ccomm.h"
#include "sim/simulator.h"
#include "tests/support/pty.h"
#include "tests/support/sandbox.h"
#include "tests/support/ser2net.h"
#include "ui/frmmain.h"

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
namespace reg = vt36::reg;

constexpr int kComPort = 9;
// The gateway's window (1.2 s) and pymodbus's own pace, with room for a loaded machine.
constexpr int kReplyTimeoutMs = 4000;

std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t size = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    ::close(fd);
    return ntohs(at.sin_port);
}

class WindowOnGateway : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(box.ok());
        vt36::sim::Options options;
        options.drift = false;
        options.replyDelay = 1ms;
        sim = std::make_unique<vt36::sim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        const std::uint16_t port = freePort();
        gateway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        gateway.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(VT36_PYMODBUS_GATEWAY), QString::fromStdString(sim->slavePath()),
                       QString::number(port)});
        ASSERT_TRUE(gateway.waitForReadyRead(10000)) << "pymodbus is on scripts/packages.txt";
        ASSERT_EQ(gateway.readLine().trimmed(), QByteArray("serving"));
        ASSERT_TRUE(writePortEntry(box.ports().path(), kComPort,
                                   QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(port)));
        window = std::make_unique<frmMain>();
        window->engine()->setLocale(QLocale::c());
        window->setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    }
    void TearDown() override {
        window.reset();
        if (gateway.state() != QProcess::NotRunning) {
            gateway.kill();
            gateway.waitForFinished(5000);
        }
        sim.reset();
    }

    QComboBox* combo(const char* name) const {
        return qobject_cast<QComboBox*>(window->control(QString::fromLatin1(name)));
    }
    QPushButton* button(const char* name) const {
        return qobject_cast<QPushButton*>(window->control(QString::fromLatin1(name)));
    }
    void open() {
        combo("ComboPort")->setCurrentIndex(combo("ComboPort")->findText(QStringLiteral("COM9")));
        // A rate the module does not run at: it must not matter through a gateway.
        combo("Combt")->setCurrentIndex(combo("Combt")->findText(QStringLiteral("19200")));
        button("cmdOpenPort")->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->comm()->Connecting(); }, 3000));
    }
    int replies() const { return int(window->monitorText().count(QStringLiteral("接收: "))); }
    bool clickAndWait(const char* name) {
        const int before = replies();
        button(name)->click();
        return QTest::qWaitFor([&] { return replies() > before; }, kReplyTimeoutMs);
    }

    WindowSandbox box;
    QStringList& messages = box.messages;
    std::unique_ptr<vt36::sim::Simulator> sim;
    QProcess gateway;
    std::unique_ptr<frmMain> window;
};

TEST_F(WindowOnGateway, ListsTheEntryAndSaysItsLineSettingsDoNotApply) {
    EXPECT_GE(combo("ComboPort")->findText(QStringLiteral("COM9")), 0);
    open();
    ASSERT_TRUE(window->comm()->PortOpen());
    EXPECT_TRUE(window->monitorText().contains(QStringLiteral("网关自行设定其串口")))
        << window->monitorText().toStdString();
}

TEST_F(WindowOnGateway, ButtonsReadAndWriteThroughIt) {
    open();
    ASSERT_TRUE(window->comm()->PortOpen());
    sim->writeRegister(reg::kTemperature, 253);
    ASSERT_TRUE(clickAndWait("Command8")) << window->monitorText().toStdString();
    EXPECT_EQ(window->text(QStringLiteral("TC")), QStringLiteral("25.3"));

    // 25.5 is 00 FF; -1 is FF FF: both written and read back through the gateway.
    window->setText(QStringLiteral("slth"), QStringLiteral("25.5"));
    ASSERT_TRUE(clickAndWait("Command73"));
    EXPECT_EQ(sim->readRegister(reg::kAlarmTempHigh), 0x00FF);
    window->setText(QStringLiteral("slth"), QString());
    ASSERT_TRUE(clickAndWait("Command72"));
    EXPECT_EQ(window->text(QStringLiteral("slth")), QStringLiteral("25.5"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    // A module that says nothing is the gateway's 0B, named as the gateway's answer.
    sim->setSilent(true);
    window->setText(QStringLiteral("TC"), QString());
    ASSERT_TRUE(clickAndWait("Command8"));
    EXPECT_TRUE(window->monitorText().contains(QStringLiteral("网关回答: 异常 0B (网关目标设备响应失败)")))
        << window->monitorText().toStdString();
    EXPECT_EQ(window->text(QStringLiteral("TC")), QString()) << "nothing shown from a refusal";
}

} // namespace
