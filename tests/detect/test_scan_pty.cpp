// Real-time searches from the main window over pseudo-terminals: the simulated module sits at
// COM3 at one rate, COM1 and COM2 are not mapped, and the search must find COM3 at that rate.
#include "detect/cautocomm.h"
#include "detect/detecthandlers.h"
#include "device/registers.h"
#include "serial/ccomm.h"
#include "serial/global.h"
#include "serial/pcomm.h"
#include "sim/simulator.h"
#include "tests/support/sandbox.h"
#include "tests/support/simwindow.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"
#include "ui/settings.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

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
    EXPECT_FALSE(monitor.contains(QStringLiteral("波特率 = 2400"))) << monitor.toStdString();
    auto* combt = qobject_cast<QComboBox*>(window.control(QStringLiteral("Combt")));
    EXPECT_EQ(combt->currentText(), "1200");
}

TEST_F(ScanOnPty, AReadClickedDuringTheSearchWaitsForItsEnd) {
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
    QObject::connect(window.comm(), &cComm::OnSend, read, [&] {
        if (!clicked && window.comm()->BaudCode() == Global::GetBaudCode(600)) {
            clicked = true;
            QTimer::singleShot(0, read, &QPushButton::click);
        }
    });
    ASSERT_TRUE(runSearch(window));
    ASSERT_TRUE(clicked);
    const QString monitor = window.monitorText();
    // The probe's answer was not taken by the read, and the read never went out at a candidate's rate.
    EXPECT_TRUE(monitor.contains(QStringLiteral("完成检测: COM-3, 波特率 = 600, 通讯正常")))
        << monitor.toStdString();
    EXPECT_FALSE(monitor.contains(QStringLiteral("发送: "))) << monitor.toStdString();
    // The search leaves the port closed: the read gets the usual message once it has ended.
    EXPECT_EQ(messages.join(u'|').toStdString(), "串口未打开!");
    EXPECT_EQ(sim.repliesSent(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rates, ScanOnPty, ::testing::Values(300, 2400, 9600, 57600, 115200),
                         [](const auto& row) { return std::to_string(row.param); });

} // namespace
