// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time searches from the main window over pseudo-terminals: the simulated module sits at
// COM3 at one rate, COM1 and COM2 are not mapped, and the search must find COM3 at that rate.
#include "detect/cautocomm.h"
#include "detect/detecthandlers.h"
#include "device/registers.h"
#include "serial/ccomm.h"
#include "serial/global.h"
#include "serial/pcomm.h"
#include "sim/simulator.h"
#include "tests/support/pty.h"
#include "tests/support/sandbox.h"
#include "tests/support/ser2net.h"
#include "tests/support/simwindow.h"
#include "tests/support/wait.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"
#include "ui/settings.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>

namespace {

class ScanOnPty : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_TRUE(box.ok()); }

    WindowSandbox box;
    QStringList& messages = box.messages;
};

TEST_P(ScanOnPty, FindsTheModuleAtComThreeAtItsRate) {
    const int rate = GetParam();
    const auto& rates = vt36::reg::kModuleBaudRates;
    const auto pos = std::find(rates.begin(), rates.end(), rate) - rates.begin();
    ASSERT_LT(pos, static_cast<long>(rates.size()));

    vt36::sim::Options opt;
    opt.baudPosition = static_cast<int>(pos);
    opt.drift = false;
    SimWindow rig(box, opt);
    std::string error;
    ASSERT_TRUE(rig.start(&error)) << error;
    vt36::sim::Simulator& sim = rig.sim();
    frmMain& window = rig.window();
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    auto* comboPort = qobject_cast<QComboBox*>(window.control(QStringLiteral("ComboPort")));
    auto* combt = qobject_cast<QComboBox*>(window.control(QStringLiteral("Combt")));
    ASSERT_TRUE(comboPort && combt);
    ASSERT_EQ(comboPort->count(), 1);
    EXPECT_EQ(comboPort->itemText(0), "COM3");
    combt->setCurrentIndex(0);

    vt36::DetectHandlers* handlers = window.detectHandlers();
    ASSERT_NE(handlers, nullptr);
    // A pty keeps a late answer intact across rates, so the search drains the window's guard time
    // before each next rate; the fast rows take the short drain of a serial device, which keeps
    // them within bounds and runs that path on a real line as well.
    if (rate > 2400)
        handlers->setDetectorSetup([](cAutoComm& ac) { ac.setLineCheck([](int) { return false; }); });
    QEventLoop loop;
    QObject::connect(handlers, &vt36::DetectHandlers::searchFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    window.startAutoDetect();
    loop.exec();

    ASSERT_FALSE(handlers->isSearching()) << "search did not end in time";
    const QString monitor = window.monitorText();
    EXPECT_TRUE(monitor.contains(QStringLiteral("完成检测: COM-3, 波特率 = %1, 通讯正常").arg(rate)))
        << monitor.toStdString();
    EXPECT_TRUE(monitor.endsWith(QStringLiteral("检测完成!\r\n")));
    EXPECT_EQ(comboPort->currentText(), "COM3");
    EXPECT_EQ(combt->currentText(), QString::number(rate));
    EXPECT_GE(sim.repliesSent(), 1u);
    // The port panel shows the port closed, ready for "打开".
    EXPECT_TRUE(window.control(QStringLiteral("cmdOpenPort"))->isEnabled());
    EXPECT_FALSE(window.control(QStringLiteral("cmdClosePort"))->isEnabled());
}

// A search from the window, run to its end (at most 20 s), with what is queued behind it.
bool runSearch(frmMain& window) {
    vt36::DetectHandlers* handlers = window.detectHandlers();
    QEventLoop loop;
    QObject::connect(handlers, &vt36::DetectHandlers::searchFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    window.startAutoDetect();
    loop.exec();
    QEventLoop after;
    QTimer::singleShot(50, &after, &QEventLoop::quit);
    after.exec();
    return !handlers->isSearching();
}

TEST_F(ScanOnPty, ASlowModuleIsFoundAtItsOwnRate) {
    // 900 ms of turnaround at 1200 bit/s: its answer comes long after the probe's line time. Before,
    // such an answer was credited to a later rate.
    vt36::sim::Options opt;
    opt.baudPosition = 2; // 1200
    opt.linkPath = (box.ports().path() + QStringLiteral("/COM3")).toStdString();
    opt.drift = false;
    vt36::sim::Simulator sim(opt);
    sim.setSlow(std::chrono::milliseconds(900));
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;

    frmMain window;
    ASSERT_TRUE(runSearch(window));
    const QString monitor = window.monitorText();
    EXPECT_TRUE(monitor.contains(QStringLiteral("完成检测: COM-3, 波特率 = 1200, 通讯正常")))
        << monitor.toStdString();
    // Too slow for the first pass: heard there, then found in the second at its own rate, never
    // credited to a later one.
    EXPECT_EQ(monitor.count(QStringLiteral("通讯正常")), 1) << monitor.toStdString();
    auto* combt = qobject_cast<QComboBox*>(window.control(QStringLiteral("Combt")));
    EXPECT_EQ(combt->currentText(), "1200");
}

TEST_F(ScanOnPty, ModuleButtonsAreLockedDuringTheSearch) {
    vt36::sim::Options opt;
    opt.baudPosition = 1; // 600: the search spends a while on the slower rates first
    opt.linkPath = (box.ports().path() + QStringLiteral("/COM3")).toStdString();
    opt.drift = false;
    vt36::sim::Simulator sim(opt);
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;

    frmMain window;
    window.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    auto* read = qobject_cast<QPushButton*>(window.control(QStringLiteral("Command8")));
    // Clicked while the probe at the module's own rate waits for its answer, the port open.
    bool clicked = false;
    QStringList lockedWhileProbing;
    QObject::connect(window.comm(), &cComm::OnSend, read, [&] {
        if (!clicked && window.comm()->BaudCode() == Global::GetBaudCode(600)) {
            clicked = true;
            for (const char* name : {"Command8", "cmdOpenPort", "ComboPort", "Combt", "StopBit", "Parity",
                                     "Command25", "Command23"})
                if (!window.control(QString::fromLatin1(name))->isEnabled())
                    lockedWhileProbing << QString::fromLatin1(name);
            lockedWhileProbing << (window.control(QStringLiteral("cmdClosePort"))->isEnabled()
                                       ? QStringLiteral("关闭 enabled")
                                       : QStringLiteral("关闭 disabled"));
            // The panel shows what is tried.
            lockedWhileProbing << window.text(QStringLiteral("Frame1"));
            QTimer::singleShot(0, read, &QPushButton::click);
        }
    });
    ASSERT_TRUE(runSearch(window));
    ASSERT_TRUE(clicked);
    EXPECT_EQ(lockedWhileProbing.join(u'|').toStdString(),
              "Command8|cmdOpenPort|ComboPort|Combt|StopBit|Parity|Command25|Command23|关闭 enabled|"
              "通迅口 - 正在查找 COM3 600");
    const QString monitor = window.monitorText();
    EXPECT_TRUE(monitor.contains(QStringLiteral("完成检测: COM-3, 波特率 = 600, 通讯正常")))
        << monitor.toStdString();
    // A locked button sends nothing, during the search or after it.
    EXPECT_FALSE(monitor.contains(QStringLiteral("发送: "))) << monitor.toStdString();
    // The answer and the probe's answer again: a pty hands a late answer to the next rate intact,
    // so an answer is credited only when the same rate's probe is answered twice.
    EXPECT_EQ(sim.repliesSent(), 2u);
    // The result, with the offer to open; the recorder answers no, so the port stays closed.
    EXPECT_EQ(messages.join(u'|').toStdString(), "在 COM3 以 600 波特率找到模块。\n现在打开此串口吗?");
    EXPECT_FALSE(window.comm()->PortOpen());
    EXPECT_EQ(window.text(QStringLiteral("Frame1")), QStringLiteral("通迅口"));
    for (const char* name : {"Command8", "cmdOpenPort", "ComboPort", "Combt", "Command25", "Command23"})
        EXPECT_TRUE(window.control(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_FALSE(window.control(QStringLiteral("cmdClosePort"))->isEnabled());
}

TEST_F(ScanOnPty, YesToTheOfferOpensTheFoundPort) {
    vt36::sim::Options opt;
    opt.baudPosition = 5; // 9600
    opt.linkPath = (box.ports().path() + QStringLiteral("/COM3")).toStdString();
    opt.drift = false;
    vt36::sim::Simulator sim(opt);
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;

    QStringList asked;
    vt36::setQuestionHandler([&](const QString& text, const QString&) {
        asked << text;
        return true;
    });
    frmMain window;
    ASSERT_TRUE(runSearch(window));
    vt36::setQuestionHandler({});
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(window.comm()->PortOpen());
    EXPECT_EQ(window.comm()->PortNumber(), 3);
    EXPECT_EQ(window.text(QStringLiteral("Combt")), QStringLiteral("9600"));
    EXPECT_TRUE(window.control(QStringLiteral("cmdClosePort"))->isEnabled());
    // Then a read goes out on it and is answered.
    window.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    qobject_cast<QPushButton*>(window.control(QStringLiteral("Command8")))->click();
    EXPECT_TRUE(waitUntil([&] { return !window.text(QStringLiteral("TC")).trimmed().isEmpty(); }, 5000));
}

TEST_F(ScanOnPty, APortThatIsNotThereIsSaidSo) {
    // COM2's link points at a device that has gone; COM4 opens and never answers.
    ASSERT_TRUE(box.ports().link(2, box.filePath(QStringLiteral("gone-device"))));
    PtyPair silent;
    ASSERT_TRUE(silent.ok());
    ASSERT_TRUE(box.ports().link(4, silent.slavePath()));
    frmMain window;
    // The short drain of a serial device between rates: the whole search over a silent pty would
    // drain the guard time at each rate and outlast the bound.
    window.detectHandlers()->setDetectorSetup(
        [](cAutoComm& ac) { ac.setLineCheck([](int) { return false; }); });
    ASSERT_TRUE(runSearch(window));
    const QString monitor = window.monitorText();
    EXPECT_TRUE(monitor.contains(QStringLiteral("完成检测: COM-2, 波特率 = 300, 串口不存在\r\n")))
        << monitor.toStdString();
    EXPECT_TRUE(monitor.contains(QStringLiteral("完成检测: COM-4, 波特率 = 300, 通讯超时\r\n")));
    EXPECT_TRUE(monitor.contains(QStringLiteral("完成检测: COM-4, 波特率 = 56000, 本机不支持此波特率\r\n")));
    EXPECT_FALSE(monitor.contains(QStringLiteral("COM-2, 波特率 = 300, 通讯超时")));
    EXPECT_EQ(messages.join(u'|').toStdString(), "没有找到模块: COM1-COM16 在各波特率下都没有应答。");
}

struct CancelCase {
    const char* name;
    bool escape; // Esc, else a click of 关闭
};

class CancelOnPty : public ScanOnPty {};

TEST_F(CancelOnPty, CloseOrEscStopsTheSearch) {
    for (const CancelCase c : {CancelCase{"close button", false}, CancelCase{"escape", true}}) {
        SCOPED_TRACE(c.name);
        PtyPair silent; // a port that opens and never answers
        ASSERT_TRUE(silent.ok());
        ASSERT_TRUE(box.ports().link(2, silent.slavePath()));
        messages.clear();
        frmMain window;
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        vt36::DetectHandlers* handlers = window.detectHandlers();
        QSignalSpy finished(handlers, &vt36::DetectHandlers::searchFinished);
        window.startAutoDetect();
        // Cancelled while COM2 is being probed at 300 bit/s.
        ASSERT_TRUE(waitUntil([&] { return window.comm()->PortOpen(); }, 3000));
        if (c.escape) {
            QTest::keyClick(&window, Qt::Key_Escape);
        } else {
            auto* close = qobject_cast<QPushButton*>(window.control(QStringLiteral("cmdClosePort")));
            ASSERT_TRUE(close->isEnabled());
            close->click();
        }
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(handlers->isSearching());
        EXPECT_FALSE(window.comm()->PortOpen());
        EXPECT_TRUE(window.monitorText().endsWith(QStringLiteral("检测已取消\r\n")))
            << window.monitorText().toStdString();
        // Nothing runs on: no further candidate, no result box.
        QTest::qWait(1500);
        EXPECT_TRUE(window.monitorText().endsWith(QStringLiteral("检测已取消\r\n")));
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        EXPECT_TRUE(window.control(QStringLiteral("cmdOpenPort"))->isEnabled());
        EXPECT_FALSE(window.control(QStringLiteral("cmdClosePort"))->isEnabled());
        EXPECT_TRUE(window.control(QStringLiteral("Command8"))->isEnabled());
        EXPECT_EQ(window.text(QStringLiteral("Frame1")), QStringLiteral("通迅口"));
        // A new search can start at once.
        window.startAutoDetect();
        EXPECT_TRUE(handlers->isSearching());
        window.cancelAutoDetect();
        EXPECT_FALSE(handlers->isSearching());
        box.ports().unlink(2);
    }
}

// A port that opens and never answers, reached directly or through ser2net, costs the search at
// most 4 s from its first candidate's start to its last candidate's end. The figure is printed.
struct SilentLine {
    const char* name;
    bool server;
    Ser2net::Mode mode = Ser2net::Mode::RawTcp;
};

void PrintTo(const SilentLine& c, std::ostream* os) {
    *os << c.name;
}

class SilentPortTime : public ::testing::TestWithParam<SilentLine> {
protected:
    void SetUp() override { ASSERT_TRUE(box.ok()); }
    WindowSandbox box;
};

TEST_P(SilentPortTime, CostsAtMostFourSeconds) {
    const SilentLine& c = GetParam();
    PtyPair silent;
    ASSERT_TRUE(silent.ok());
    Ser2net server(c.mode);
    if (c.server) {
        ASSERT_TRUE(Ser2net::installed()) << "ser2net is on scripts/packages.txt";
        ASSERT_TRUE(server.start(silent.slavePath())) << server.error().toStdString();
        ASSERT_TRUE(writePortEntry(box.ports().path(), 2, server.url()));
    } else {
        ASSERT_TRUE(box.ports().link(2, silent.slavePath()));
    }
    frmMain window;
    QElapsedTimer clock;
    clock.start();
    qint64 first = -1, last = -1;
    window.detectHandlers()->setDetectorSetup([&](cAutoComm& ac) {
        QObject::connect(&ac, &cAutoComm::StartDetect, [&](int port, int) {
            if (port == 2 && first < 0)
                first = clock.elapsed();
        });
        QObject::connect(&ac, &cAutoComm::EndDetect, [&](int port, int, bool) {
            if (port == 2)
                last = clock.elapsed();
        });
    });
    ASSERT_TRUE(runSearch(window));
    ASSERT_GE(first, 0);
    const QString monitor = window.monitorText();
    EXPECT_TRUE(monitor.contains(QStringLiteral("完成检测: COM-2, 波特率 = 115200, 通讯超时")))
        << monitor.toStdString();
    std::cout << "silent port, " << c.name << ": " << (last - first) << " ms\n";
    EXPECT_LE(last - first, 4000);
}

INSTANTIATE_TEST_SUITE_P(Lines, SilentPortTime,
                         ::testing::Values(SilentLine{"pty", false},
                                           SilentLine{"ser2net_raw", true, Ser2net::Mode::RawTcp},
                                           SilentLine{"ser2net_rfc2217", true, Ser2net::Mode::Rfc2217}),
                         [](const auto& row) { return std::string(row.param.name); });

INSTANTIATE_TEST_SUITE_P(Rates, ScanOnPty, ::testing::Values(300, 2400, 9600, 57600, 115200),
                         [](const auto& row) { return std::to_string(row.param); });

} // namespace
