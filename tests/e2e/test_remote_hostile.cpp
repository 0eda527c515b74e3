// SPDX-License-Identifier: GPL-3.0-or-later
// The real window, offscreen, on COM7 naming a misbehaving serial server on 127.0.0.1 (or a name
// whose lookup is slow), with the window's event loop timed throughout: no row may hold it more
// than 100 ms, and the flood rows must keep memory bounded. Each row prints its figures.
#include "detect/detecthandlers.h"
#include "device/registers.h"
#include "serial/ccomm.h"
#include "serial/netbackend.h"
#include "serial/pcomm.h"
#include "sim/simulator.h"
#include "tests/support/hostilepeer.h"
#include "tests/support/pty.h"
#include "tests/support/sandbox.h"
#include "tests/support/ser2net.h"
#include "ui/frmmain.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <sys/resource.h>

namespace {

constexpr int kComPort = 7;
constexpr qint64 kMaxStallMs = 100;
constexpr double kMaxGrowthMb = 20;

double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Nanoseconds this thread has waited for a CPU while ready to run (Linux schedstat), or 0.
qint64 runQueueWaitNs(qint64* runNs = nullptr) {
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    if (runNs)
        *runNs = fields.value(0).toLongLong();
    return fields.value(1).toLongLong();
}

// Page faults this thread had to wait on the disk for (code paged back in on a busy machine).
long majorFaults() {
    rusage usage{};
    return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_majflt : 0;
}

// The longest the event loop went without running a 5 ms timer, and the longest a click took.
// Time the thread spent ready but waiting for a CPU (a loaded machine) is not ours and is taken
// off each gap, and a gap in which the thread waited on the disk for its own code is not ours
// either; the raw worst is kept for the figures.
class StallMeter {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    // From here on: the window's making is not measured.
    void start() {
        m_clock.start();
        m_timer.start();
        tick();
    }
    // A click is timed on its own and held to its own bound (below): it is the user's wait.
    void click(QPushButton* button) {
        tick();
        QElapsedTimer took;
        took.start();
        button->click();
        m_worstClick = std::max(m_worstClick, took.elapsed());
        m_last = -1;
        tick();
    }
    qint64 worstClickMs() const { return m_worstClick; }
    qint64 worstMs() const { return m_worst; }
    qint64 rawWorstMs() const { return m_rawWorst; }
    qint64 worstRanMs() const { return m_worstRanMs; }

private:
    void tick() {
        const qint64 now = m_clock.nsecsElapsed();
        qint64 ran = 0;
        const qint64 waited = runQueueWaitNs(&ran);
        const long faults = majorFaults();
        if (m_last >= 0) {
            const qint64 gap = now - m_last;
            m_rawWorst = std::max(m_rawWorst, gap / 1000000);
            const qint64 ours = (gap - (waited - m_lastWaited)) / 1000000;
            if (ours > m_worst && faults == m_lastFaults) {
                m_worst = ours;
                m_worstRanMs = (ran - m_lastRan) / 1000000;
            }
        }
        m_last = now;
        m_lastWaited = waited;
        m_lastRan = ran;
        m_lastFaults = faults;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_lastWaited = 0;
    qint64 m_lastRan = 0;
    long m_lastFaults = 0;
    qint64 m_worstRanMs = 0;
    qint64 m_worstClick = 0;
    qint64 m_worst = 0;
    qint64 m_rawWorst = 0;
};

struct Hostile {
    const char* name;
    std::optional<HostilePeer::Kind> kind; // none: no server at all (the lookup never answers)
    bool telnet;
    qsizetype noise = 0;
    int lookupDelayMs = -1; // >= 0: the host is a name, answered after this long (-2: never)
};

void PrintTo(const Hostile& row, std::ostream* os) {
    *os << row.name;
}

class WindowOnHostileServer : public ::testing::TestWithParam<Hostile> {
protected:
    void SetUp() override {
        ASSERT_TRUE(box.ok());
        const Hostile& row = GetParam();
        if (row.kind)
            peer = std::make_unique<HostilePeer>(*row.kind, row.noise, row.telnet);
        QString url;
        if (row.lookupDelayMs != -1) {
            const std::uint16_t port = peer ? peer->port() : 1;
            // A name that only our stand-in resolver knows, answering late or never.
            NetBackend::setLookup(
                [delay = row.lookupDelayMs](const QString&, QObject* context, NetBackend::LookupDone done) {
                    if (delay >= 0)
                        QTimer::singleShot(delay, context,
                                           [done] { done({QHostAddress(QHostAddress::LocalHost)}, true); });
                    return -1;
                });
            url = QStringLiteral("%1://slow-lookup.test:%2").arg(row.telnet ? "rfc2217" : "tcp").arg(port);
        } else {
            url = peer->url(row.telnet);
        }
        ASSERT_TRUE(writePortEntry(ports.path(), kComPort, url));
        window = std::make_unique<frmMain>();
        window->setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        auto* comboPort = qobject_cast<QComboBox*>(window->control(QStringLiteral("ComboPort")));
        comboPort->setCurrentIndex(comboPort->findText(QStringLiteral("COM7")));
        auto* combt = qobject_cast<QComboBox*>(window->control(QStringLiteral("Combt")));
        combt->setCurrentIndex(combt->findText(QStringLiteral("9600")));
    }
    void TearDown() override {
        window.reset();
        peer.reset();
        NetBackend::setLookup({});
    }

    QPushButton* button(const char* name) const {
        return qobject_cast<QPushButton*>(window->control(QString::fromLatin1(name)));
    }
    // Runs the event loop for ms, clicking the temperature's read button every clickEveryMs.
    void runFor(int ms, int clickEveryMs = 0) {
        QElapsedTimer clock;
        clock.start();
        qint64 nextClick = clickEveryMs;
        while (clock.elapsed() < ms) {
            // A real event loop, as the window runs: the meter's timer fires inside it.
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
            if (clickEveryMs > 0 && clock.elapsed() >= nextClick && window->comm()->PortOpen()) {
                meter.click(button("Command8"));
                nextClick += clickEveryMs;
            }
        }
    }
    bool monitorHas(const QString& text) const { return window->monitorText().contains(text); }
    void report(double startMb) {
        const double growth = residentMb() - startMb;
        std::printf(
            "[ figures  ] %s: longest stall %lld ms (on a CPU %lld ms of it; %lld ms with waits for a "
            "CPU), longest click %lld ms, memory %+.1f MB (now %.1f MB), peer sent %lld bytes\n",
            GetParam().name, static_cast<long long>(meter.worstMs()),
            static_cast<long long>(meter.worstRanMs()), static_cast<long long>(meter.rawWorstMs()),
            static_cast<long long>(meter.worstClickMs()), growth, residentMb(),
            static_cast<long long>(peer ? peer->sent() : 0));
        EXPECT_LE(meter.worstMs(), kMaxStallMs) << "the window's event loop was held";
        // Far below the connect bound: no click waits for the network.
        EXPECT_LT(meter.worstClickMs(), NetBackend::kConnectTimeoutMs / 2)
            << "a click waited for the network";
        EXPECT_LT(growth, kMaxGrowthMb) << "memory grew without bound";
    }

    WindowSandbox box;
    TempPortDir& ports = box.ports();
    std::unique_ptr<HostilePeer> peer;
    std::unique_ptr<frmMain> window;
    StallMeter meter;
};

TEST_P(WindowOnHostileServer, NeverHoldsTheWindowAndKeepsMemoryBounded) {
    const Hostile& row = GetParam();
    const double startMb = residentMb();
    meter.start();
    meter.click(button("cmdOpenPort"));
    const std::string name = row.name;

    if (name == "silent_accept_rfc2217") {
        // A raw port behind rfc2217://: told, not written to.
        EXPECT_TRUE(window->comm()->Connecting());
        runFor(NetBackend::kNegotiationWaitMs + 300);
        EXPECT_FALSE(window->comm()->PortOpen());
        EXPECT_TRUE(monitorHas(QStringLiteral("未应答 RFC 2217"))) << window->monitorText().toStdString();
    } else if (name == "silent_accept_raw" || name == "no_read_flood_raw" || name == "one_bit_confirm") {
        runFor(300);
        ASSERT_TRUE(window->comm()->PortOpen()) << window->monitorText().toStdString();
        runFor(1500, 150);
    } else if (name == "iac_flood") {
        runFor(300);
        // More requests than any negotiation needs: it is dropped, with the reason.
        runFor(2500, 200);
        EXPECT_FALSE(window->comm()->PortOpen());
        EXPECT_TRUE(monitorHas(QStringLiteral("服务器发送大量 telnet 命令")))
            << window->monitorText().toStdString();
    } else if (name == "noise_1mb") {
        runFor(1000);
        ASSERT_TRUE(window->comm()->PortOpen());
        // Not deaf behind the noise: the next request is answered at once.
        window->setText(QStringLiteral("TC"), QString());
        meter.click(button("Command8"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window->text(QStringLiteral("TC")) == QStringLiteral("23.5"); }, 2000))
            << window->monitorText().right(400).toStdString();
    } else if (name == "slow_lookup_cancelled") {
        runFor(300);
        EXPECT_TRUE(window->comm()->Connecting());
        EXPECT_EQ(button("cmdOpenPort")->text(), QStringLiteral("取消"));
        meter.click(button("cmdOpenPort"));
        EXPECT_FALSE(window->comm()->Connecting());
        EXPECT_FALSE(window->comm()->PortOpen());
        EXPECT_EQ(button("cmdOpenPort")->text(), QStringLiteral("打开"));
        EXPECT_TRUE(monitorHas(QStringLiteral("已取消连接")));
        runFor(200);
    } else if (name == "slow_lookup_answers") {
        runFor(700);
        EXPECT_TRUE(window->comm()->PortOpen()) << window->monitorText().toStdString();
    } else if (name == "lookup_never_answers") {
        runFor(NetBackend::kConnectTimeoutMs + 300);
        EXPECT_FALSE(window->comm()->Connecting());
        EXPECT_FALSE(window->comm()->PortOpen());
        EXPECT_TRUE(monitorHas(QStringLiteral("服务器名称解析超时"))) << window->monitorText().toStdString();
    } else if (name == "device_in_use_rfc2217" || name == "device_in_use_raw") {
        // ser2net's words in the monitor as text, never as received hex.
        runFor(400);
        EXPECT_FALSE(window->comm()->PortOpen());
        const QString words = row.telnet ? QStringLiteral("服务器消息: Port's device already in use")
                                         : QStringLiteral("服务器消息: Port already in use");
        EXPECT_TRUE(monitorHas(words)) << window->monitorText().toStdString();
        EXPECT_FALSE(monitorHas(QStringLiteral("50 6F 72 74"))) << window->monitorText().toStdString();
    } else {
        FAIL() << "no check for row " << name;
    }
    report(startMb);
}

using Kind = HostilePeer::Kind;
INSTANTIATE_TEST_SUITE_P(Rows, WindowOnHostileServer,
                         ::testing::Values(Hostile{"silent_accept_rfc2217", Kind::SilentAccept, true},
                                           Hostile{"silent_accept_raw", Kind::SilentAccept, false},
                                           Hostile{"no_read_flood_raw", Kind::NoReadFlood, false},
                                           Hostile{"iac_flood", Kind::IacFlood, true},
                                           Hostile{"one_bit_confirm", Kind::ConfirmOneBit, true},
                                           Hostile{"noise_1mb", Kind::Noise, true, 1 << 20},
                                           Hostile{"slow_lookup_cancelled", Kind::SilentAccept, false, 0,
                                                   5000},
                                           Hostile{"slow_lookup_answers", Kind::SilentAccept, false, 0, 300},
                                           Hostile{"lookup_never_answers", std::nullopt, false, 0, -2},
                                           Hostile{"device_in_use_rfc2217", Kind::InUse, true},
                                           Hostile{"device_in_use_raw", Kind::InUse, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// The port search over a folder whose first entry is a server that refuses or never finishes its
// open, the simulated module behind a later entry: the window's event loop is never held, the
// server is logged as such, and the module is still found (or the search is cancelled mid-connect).
struct SearchRow {
    const char* name;
    bool listening; // false: a loopback port nobody listens on
    bool telnet;
    bool cancelWhileConnecting = false;
};

void PrintTo(const SearchRow& row, std::ostream* os) {
    *os << row.name;
}

class SearchOverServerPorts : public ::testing::TestWithParam<SearchRow> {
protected:
    static constexpr int kServerPort = 1;
    static constexpr int kModulePort = 2;

    void SetUp() override {
        ASSERT_TRUE(box.ok());
        const SearchRow& row = GetParam();
        QString url;
        if (row.listening) {
            peer = std::make_unique<HostilePeer>(HostilePeer::Kind::SilentAccept, 0, row.telnet);
            url = peer->url(row.telnet);
        } else {
            // A port that was free a moment ago: nothing listens there.
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
            const quint16 unused = probe.serverPort();
            probe.close();
            url = QStringLiteral("%1://127.0.0.1:%2").arg(row.telnet ? "rfc2217" : "tcp").arg(unused);
        }
        ASSERT_TRUE(writePortEntry(ports.path(), kServerPort, url));
        vt36::sim::Options opt;
        opt.baudPosition = 0; // the search's first rate
        opt.linkPath = (ports.path() + QStringLiteral("/COM%1").arg(kModulePort)).toStdString();
        opt.drift = false;
        opt.replyDelay = std::chrono::milliseconds(1);
        sim = std::make_unique<vt36::sim::Simulator>(opt);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        window = std::make_unique<frmMain>();
    }
    void TearDown() override {
        window.reset();
        sim.reset();
        peer.reset();
    }

    // Runs a real event loop until done or ms have passed.
    bool runUntil(const std::function<bool()>& done, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) {
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return done();
    }

    WindowSandbox box;
    TempPortDir& ports = box.ports();
    std::unique_ptr<HostilePeer> peer;
    std::unique_ptr<vt36::sim::Simulator> sim;
    std::unique_ptr<frmMain> window;
    StallMeter meter;
};

TEST_P(SearchOverServerPorts, NeverHoldsTheWindowAndStillFindsTheModule) {
    const SearchRow& row = GetParam();
    vt36::DetectHandlers* handlers = window->detectHandlers();
    ASSERT_NE(handlers, nullptr);
    const QString firstRate = QString::number(vt36::reg::kModuleBaudRates[0]);
    meter.start();
    window->startAutoDetect();
    ASSERT_TRUE(handlers->isSearching());

    if (row.cancelWhileConnecting) {
        ASSERT_TRUE(runUntil([&] { return window->comm()->Connecting(); }, 1000));
        // 关闭 stops the search while the server is still being reached.
        meter.click(qobject_cast<QPushButton*>(window->control(QStringLiteral("cmdClosePort"))));
        EXPECT_FALSE(handlers->isSearching());
        EXPECT_FALSE(window->comm()->Connecting());
        EXPECT_FALSE(window->comm()->PortOpen());
        // Nothing of the abandoned open comes back later.
        runUntil([] { return false; }, NetBackend::kNegotiationWaitMs + 300);
        const QString monitor = window->monitorText();
        EXPECT_TRUE(monitor.contains(QStringLiteral("检测已取消"))) << monitor.toStdString();
        EXPECT_FALSE(monitor.contains(QStringLiteral("完成检测: COM-%1").arg(kServerPort)))
            << monitor.toStdString();
        EXPECT_FALSE(monitor.contains(QStringLiteral("开始检测: COM-%1").arg(kModulePort)))
            << monitor.toStdString();
        EXPECT_TRUE(box.messages.isEmpty()) << box.messages.join('\n').toStdString();
    } else {
        ASSERT_TRUE(runUntil([&] { return !handlers->isSearching(); }, 20000))
            << "search did not end in time";
        const QString monitor = window->monitorText();
        EXPECT_TRUE(monitor.contains(QStringLiteral("完成检测: COM-%1, 波特率 = %2, 无法连接串口服务器")
                                         .arg(kServerPort)
                                         .arg(firstRate)))
            << monitor.toStdString();
        EXPECT_TRUE(monitor.contains(
            QStringLiteral("完成检测: COM-%1, 波特率 = %2, 通讯正常").arg(kModulePort).arg(firstRate)))
            << monitor.toStdString();
        EXPECT_TRUE(monitor.contains(QStringLiteral("检测完成!"))) << monitor.toStdString();
        EXPECT_EQ(qobject_cast<QComboBox*>(window->control(QStringLiteral("ComboPort")))->currentText(),
                  QStringLiteral("COM%1").arg(kModulePort));
        // The search's open of the server ends in its own log line, never in the open's message box.
        EXPECT_FALSE(box.messages.join('\n').contains(QStringLiteral("打开串口失败")))
            << box.messages.join('\n').toStdString();
    }
    std::printf("[ figures  ] search %s: longest stall %lld ms (on a CPU %lld ms of it; %lld ms with waits "
                "for a CPU), longest click %lld ms\n",
                row.name, static_cast<long long>(meter.worstMs()), static_cast<long long>(meter.worstRanMs()),
                static_cast<long long>(meter.rawWorstMs()), static_cast<long long>(meter.worstClickMs()));
    EXPECT_LE(meter.worstMs(), kMaxStallMs) << "the window's event loop was held";
}

INSTANTIATE_TEST_SUITE_P(Rows, SearchOverServerPorts,
                         ::testing::Values(SearchRow{"refused_raw", false, false},
                                           SearchRow{"refused_rfc2217", false, true},
                                           SearchRow{"silent_rfc2217", true, true},
                                           SearchRow{"silent_rfc2217_cancelled", true, true, true}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
