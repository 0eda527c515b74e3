// SPDX-License-Identifier: GPL-3.0-or-later
// The port search in virtual time: the scripted serial backend stands in for the ports, and the
// test advances a clock and fires the shared Timer1 and the polling timer itself.
#include "detect/cautocomm.h"
#include "detect/detecthandlers.h"
#include "modbus/module1.h"
#include "serial/ccomm.h"
#include "serial/fakebackend.h"
#include "serial/global.h"
#include "tests/support/fakeview.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

const QStringList kPcRates{"300",   "600",   "1200",  "2400",  "4800",  "9600",
                           "19200", "38400", "43000", "56000", "57600", "115200"};

// A read reply of five registers from the module, as it answers the probe: under its own address.
vt36::Bytes moduleAnswer() {
    vt36::Bytes frame{0x01, 0x03, 0x0A, 0x00, 0xFA, 0x01, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    Module1::AppendCRC(frame);
    return frame;
}

// Time that n bytes take on the line at rate, in whole milliseconds (10 bits a byte).
std::uint32_t lineMs(std::size_t n, long rate) {
    return static_cast<std::uint32_t>(n * 10 * 1000 / rate + 1);
}

class Line : public ::testing::Test {
protected:
    ScopedFakeBackend scoped;
    FakeBackend& fake = scoped.fake();
    std::uint32_t now = 0;
    QTimer timerPCComm;
    QTimer Timer1;
    cComm comm;
    FakeView view;
    int requestCode = 0;
    std::unique_ptr<vt36::DetectHandlers> handlers;

    // The simulated module: which port and rate it answers on, and how its answer arrives.
    int modulePort = 0;
    long moduleRate = 0;
    std::uint32_t answerLatencyMs = 0; // extra delay before the first byte, beyond the line time
    struct Delivery {
        std::uint32_t at;
        int port;
        vt36::Bytes bytes;
    };
    std::vector<Delivery> deliveries;
    std::vector<std::pair<std::uint32_t, long>> probes; // time, rate of each probe written

    std::int64_t timer1Due = -1;
    std::int64_t pollDue = -1;
    bool frameEnded = false;

    void SetUp() override {
        comm.setTickSource([this] { return now; });
        comm.InitObject(&timerPCComm);
        // The window's own Timer1 handler is connected first and stands aside during a search.
        QObject::connect(&Timer1, &QTimer::timeout, [this] {
            if (requestCode == -1)
                Timer1.stop();
        });
        QObject::connect(&comm, &cComm::OnComm, [this] { frameEnded = true; });
        fake.openable = {};
        fake.onWrite = [this](int port, const vt36::Bytes& bytes) {
            const long rate = fake.sio_getbaud(port);
            probes.emplace_back(now, rate);
            if (port != modulePort || rate != moduleRate)
                return;
            // The answer follows the probe's own line time and comes in two pieces.
            const vt36::Bytes answer = moduleAnswer();
            const std::uint32_t start = now + lineMs(bytes.size(), rate) + answerLatencyMs;
            const std::size_t half = answer.size() / 2;
            deliveries.push_back(
                {start + lineMs(half, rate), port, vt36::Bytes(answer.begin(), answer.begin() + half)});
            deliveries.push_back({start + lineMs(answer.size(), rate), port,
                                  vt36::Bytes(answer.begin() + half, answer.end())});
        };
        view.clock = &now;
        view.portOpen = [this] { return comm.PortOpen(); };
        view.lists["ComboPort"] = {"COM1", "COM3"};
        view.picks["ComboPort"] = 0;
        view.lists["Combt"] = kPcRates;
        view.picks["Combt"] = 0;
        view.lists["bt"] = kPcRates;
        view.picks["bt"] = 5;
        handlers = std::make_unique<vt36::DetectHandlers>(view, &comm, Timer1,
                                                          [this](int code) { requestCode = code; });
        // The scripted ports hand bytes over whatever rate they are set to, as a pseudo-terminal does.
        handlers->setDetectorSetup([](cAutoComm& ac) {
            ac.setEventPump([] {});
            ac.setLineCheck([](int) { return true; });
        });
    }

    void rearmTimer1() { timer1Due = Timer1.isActive() ? std::int64_t(now) + Timer1.interval() : -1; }

    void startSearch() {
        handlers->Command1_Click();
        rearmTimer1();
    }

    // Runs virtual time until the search has ended or limitMs have passed.
    void runSearch(std::uint32_t limitMs = 200000) {
        bool pollWasActive = timerPCComm.isActive();
        if (pollWasActive && pollDue < 0)
            pollDue = now + 50;
        while (handlers->isSearching() && now < limitMs) {
            std::int64_t next = limitMs;
            if (timer1Due >= 0)
                next = std::min(next, timer1Due);
            if (timerPCComm.isActive() && pollDue >= 0)
                next = std::min(next, pollDue);
            for (const auto& d : deliveries)
                next = std::min<std::int64_t>(next, d.at);
            now = static_cast<std::uint32_t>(next);

            // Bytes for a port that is closed by now are lost on the line.
            for (auto it = deliveries.begin(); it != deliveries.end();) {
                if (it->at <= now) {
                    if (fake.isOpen(it->port))
                        fake.deliver(it->port, it->bytes);
                    it = deliveries.erase(it);
                } else {
                    ++it;
                }
            }
            // At the same instant Timer1 goes first: the wait runs out before the poll has seen
            // bytes that are already on the line.
            if (timer1Due == now) {
                frameEnded = false;
                QMetaObject::invokeMethod(&Timer1, "timeout");
                rearmTimer1();
            }
            if (timerPCComm.isActive() && pollDue == now) {
                frameEnded = false;
                comm.Poll();
                pollDue = now + 50;
                if (frameEnded)
                    rearmTimer1();
            }
            const bool pollActive = timerPCComm.isActive();
            if (pollActive && !pollWasActive)
                pollDue = now + 50;
            pollWasActive = pollActive;
        }
    }

    QStringList monitorFor(int port) const {
        QStringList out;
        const QString tag = QStringLiteral("COM-%1,").arg(port);
        for (const QString& line : view.monitor)
            if (line.contains(tag))
                out << line;
        return out;
    }
};

TEST_F(Line, NoPortsGivesSixteenFailedPairsThenDone) {
    startSearch();
    EXPECT_EQ(requestCode, -1);
    EXPECT_FALSE(view.enabled.value("Command1", true));
    EXPECT_EQ(view.picks["bt"], 0);
    EXPECT_EQ(view.texts["fhGPRSaddr"], " ");
    runSearch();

    ASSERT_EQ(view.monitor.size(), 33);
    for (int port = 1; port <= 16; ++port) {
        EXPECT_EQ(view.monitor[2 * (port - 1)], QStringLiteral("开始检测: COM-%1, 波特率 = 300").arg(port));
        EXPECT_EQ(view.monitor[2 * (port - 1) + 1],
                  QStringLiteral("完成检测: COM-%1, 波特率 = 300, 串口不存在").arg(port));
    }
    EXPECT_EQ(view.monitor.last(), "检测完成!");
    // First candidate after 300 ms, then 10 ms per missing port.
    EXPECT_EQ(view.lineTimes.first(), 300u);
    EXPECT_EQ(view.lineTimes.last(), 300u + 16 * 10);
    EXPECT_TRUE(view.enabled.value("Command1"));
    // The window's display wait is in force again, also after a search that found nothing.
    EXPECT_EQ(Timer1.interval(), 300);
    EXPECT_FALSE(Timer1.isActive());
    EXPECT_EQ(handlers->oAC()->ComPort(), 17);
    EXPECT_EQ(view.picks["ComboPort"], 0);
    EXPECT_EQ(view.picks["Combt"], 0);
}

struct SilentCase {
    const char* name;
    bool keepsFrames; // a pty or a raw TCP server: a late answer would reach the next rate intact
};

void PrintTo(const SilentCase& c, std::ostream* os) {
    *os << c.name;
}

class SilentPort : public Line, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentPort, IsProbedAtEveryKnownRateWithItsWaitAndDrain) {
    fake.openable = {2};
    const bool keeps = GetParam().keepsFrames;
    handlers->setDetectorSetup([keeps](cAutoComm& ac) {
        ac.setEventPump([] {});
        ac.setLineCheck([keeps](int) { return keeps; });
    });
    startSearch();
    runSearch();

    const vt36::Bytes probeFrame = vt36::DetectHandlers::MakeProbe();
    const std::vector<long> expectedRates{300, 600, 1200, 2117, 2617, 9600, 19200, 38400, 57600, 115200};
    ASSERT_EQ(probes.size(), expectedRates.size());

    const QStringList lines = monitorFor(2);
    ASSERT_EQ(lines.size(), 22);
    std::size_t probe = 0;
    for (int i = 0; i < 11; ++i) {
        const int rate = cAutoComm().BaudList()[static_cast<std::size_t>(i)];
        EXPECT_EQ(lines[2 * i], QStringLiteral("开始检测: COM-2, 波特率 = %1").arg(rate));
        // Each rate that was probed timed out; the port object never opens at 56000.
        EXPECT_EQ(lines[2 * i + 1], QStringLiteral("完成检测: COM-2, 波特率 = %1, %2")
                                        .arg(rate)
                                        .arg(rate == 56000 ? QStringLiteral("本机不支持此波特率")
                                                           : QStringLiteral("通讯超时")));
        if (rate == 56000)
            continue; // refused by the port object: no probe, next rate
        ASSERT_LT(probe, probes.size());
        EXPECT_EQ(probes[probe].second, rate);
        const int endLine = int(view.monitor.indexOf(lines[2 * i + 1]));
        // The read path's reply timeout, then the drain before the same port's next rate.
        const int drain = rate == 115200 ? 0 : cAutoComm::DrainAfterProbe(probeFrame, rate, keeps);
        EXPECT_EQ(view.lineTimes[endLine] - probes[probe].first,
                  std::uint32_t(cAutoComm::WaitAfterProbe(probeFrame, rate) + drain))
            << "rate " << rate;
        ++probe;
    }
    EXPECT_EQ(view.monitor.last(), "检测完成!");
    EXPECT_FALSE(fake.isOpen(2));
    // Nothing was heard: one pass, and the port cost at most 4 s from its first start line to its
    // last end line.
    const auto first = view.monitor.indexOf(lines.first());
    const auto last = view.monitor.indexOf(lines.last());
    EXPECT_LE(view.lineTimes[last] - view.lineTimes[first], 4000u);
}

INSTANTIATE_TEST_SUITE_P(Lines, SilentPort,
                         ::testing::Values(SilentCase{"serial_device", false},
                                           SilentCase{"pseudo_terminal", true}),
                         [](const auto& row) { return std::string(row.param.name); });

class FoundAtRate : public Line, public ::testing::WithParamInterface<long> {};

TEST_P(FoundAtRate, ModuleIsFoundAtItsOwnRate) {
    const long rate = GetParam();
    fake.openable = {1, 3};
    modulePort = 3;
    moduleRate = rate;
    startSearch();
    runSearch();

    ASSERT_GE(view.monitor.size(), 3);
    const QString hex = QString::fromStdString(Module1::GetHEXString(moduleAnswer()));
    EXPECT_EQ(view.monitor[view.monitor.size() - 3], QStringLiteral("收到: \r\n    ") + hex);
    EXPECT_EQ(view.monitor[view.monitor.size() - 2],
              QStringLiteral("完成检测: COM-3, 波特率 = %1, 通讯正常").arg(rate));
    EXPECT_EQ(view.monitor.last(), "检测完成!");
    // No later candidate was started: the answer ended the search at its own rate.
    EXPECT_TRUE(monitorFor(3).last().contains(QStringLiteral("波特率 = %1,").arg(rate)));
    EXPECT_EQ(view.picks["ComboPort"], 1);
    EXPECT_EQ(view.listItemText("Combt", view.picks["Combt"]), QString::number(rate));
    EXPECT_EQ(handlers->oAC()->Baudrate(), rate);
    EXPECT_EQ(Timer1.interval(), 300);
    EXPECT_FALSE(comm.PortOpen());
}

TEST_P(FoundAtRate, SlowModuleWhoseAnswerStartsLateInItsWaitIsFoundAtItsRate) {
    // It takes the whole of the search's allowance, so no poll can have seen its first bytes
    // before the wait runs out at the slow rates; before, the search moved on and credited the
    // answer to the next rate, or lost it.
    const long rate = GetParam();
    fake.openable = {3};
    modulePort = 3;
    moduleRate = rate;
    answerLatencyMs = static_cast<std::uint32_t>(cAutoComm::kModuleAllowance.count());
    startSearch();
    runSearch();

    EXPECT_EQ(view.monitor[view.monitor.size() - 2],
              QStringLiteral("完成检测: COM-3, 波特率 = %1, 通讯正常").arg(rate));
    EXPECT_TRUE(monitorFor(3).last().contains(QStringLiteral("波特率 = %1,").arg(rate)));
    EXPECT_EQ(view.listItemText("Combt", view.picks["Combt"]), QString::number(rate));
}

INSTANTIATE_TEST_SUITE_P(Rates, FoundAtRate,
                         ::testing::Values(300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200),
                         [](const auto& row) { return std::to_string(row.param); });

struct SlowCase {
    long rate;
    std::uint32_t latencyMs; // the module's time before its first byte, beyond the probe's line time
    // Found at its rate; else, far beyond the search's allowance, found nowhere.
    bool found = true;
};

void PrintTo(const SlowCase& c, std::ostream* os) {
    *os << c.rate << " bit/s, " << c.latencyMs << " ms";
}

class SlowModule : public Line, public ::testing::WithParamInterface<SlowCase> {};

// Before, a module that took about 130 ms at 9600 was credited to 19200 (140 ms), 38400 (300 ms)
// or 115200 (600 ms), and 打开 then opened at the wrong rate. A module slower than the first pass
// allows is found in the second, when its late answer was heard at all; never at another rate.
TEST_P(SlowModule, IsCreditedToTheRateWhoseProbeItAnswers) {
    fake.openable = {3};
    modulePort = 3;
    moduleRate = GetParam().rate;
    answerLatencyMs = GetParam().latencyMs;
    startSearch();
    runSearch();
    const QStringList lines = monitorFor(3);
    if (!GetParam().found) {
        EXPECT_TRUE(lines.filter(QStringLiteral("通讯正常")).isEmpty()) << lines.join(u'|').toStdString();
        EXPECT_EQ(view.monitor.last(), "检测完成!");
        return;
    }
    const QString ok = QStringLiteral("完成检测: COM-3, 波特率 = %1, 通讯正常").arg(GetParam().rate);
    EXPECT_EQ(lines.filter(QStringLiteral("通讯正常")), QStringList{ok});
    EXPECT_EQ(lines.last(), ok) << "no later rate was tried";
    EXPECT_EQ(view.listItemText("Combt", view.picks["Combt"]), QString::number(GetParam().rate));
    EXPECT_EQ(handlers->oAC()->Baudrate(), GetParam().rate);
}

INSTANTIATE_TEST_SUITE_P(Table, SlowModule,
                         ::testing::Values(SlowCase{9600, 50}, SlowCase{9600, 130}, SlowCase{9600, 140},
                                           SlowCase{9600, 300}, SlowCase{9600, 600}, SlowCase{9600, 900},
                                           SlowCase{9600, 1500, false}, SlowCase{300, 900},
                                           SlowCase{600, 600}, SlowCase{4800, 130},
                                           SlowCase{19200, 900, false}, SlowCase{38400, 1500, false},
                                           SlowCase{115200, 50}, SlowCase{115200, 900, false}),
                         [](const auto& row) {
                             return std::to_string(row.param.rate) + "_" +
                                    std::to_string(row.param.latencyMs) + "ms";
                         });

TEST_F(Line, AnswerEndingAfterTheWaitIsCreditedToItsProbe) {
    fake.openable = {3};
    modulePort = 3;
    moduleRate = 4800;
    // The first bytes reach the line just inside the 100 ms wait, before any poll has taken them;
    // the frame end is reported some 150 ms after the wait.
    answerLatencyMs = 60;
    startSearch();
    runSearch();

    EXPECT_EQ(view.monitor[view.monitor.size() - 2], "完成检测: COM-3, 波特率 = 4800, 通讯正常");
    EXPECT_FALSE(view.monitor.contains("开始检测: COM-3, 波特率 = 9600"));
    EXPECT_EQ(view.listItemText("Combt", view.picks["Combt"]), "4800");
}

TEST_F(Line, WaitAfterAnAnswerThatNeverEndsIsBounded) {
    fake.openable = {3};
    // A line that chatters without pause: every poll finds new bytes, the frame never ends.
    for (std::uint32_t t = 0; t < 60000; t += 40)
        deliveries.push_back({t, 3, {0x55}});
    startSearch();
    runSearch(120000);
    EXPECT_FALSE(handlers->isSearching());
    EXPECT_EQ(view.monitor.last(), "检测完成!");
}

TEST_F(Line, BytesHeldFromBeforeTheSearchAreNoAnswer) {
    fake.openable = {1};
    // A whole frame arrived while the user had the port open, and nothing took it.
    ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), 0);
    fake.deliver(1, moduleAnswer());
    comm.Poll();
    now += 200;
    comm.Poll();
    ASSERT_GT(comm.DataLen(), 0);
    startSearch();
    runSearch();
    EXPECT_FALSE(view.monitor.join("\n").contains("通讯正常"));
    EXPECT_EQ(view.monitor.last(), "检测完成!");
}

TEST_F(Line, TailOfAnAnswerThatNeverEndedIsNotCreditedToTheNextRate) {
    fake.openable = {3};
    // After the 300 bit/s probe the line chatters until just before the detector gives up on
    // it, so the frame end of those bytes comes while the next rate is being tried.
    const auto chain = fake.onWrite;
    fake.onWrite = [this, chain](int port, const vt36::Bytes& bytes) {
        chain(port, bytes);
        if (probes.size() != 1)
            return;
        const std::uint32_t wait = cAutoComm::WaitAfterProbe(bytes, 300);
        const std::uint32_t pending = (cAutoComm::MaxPendingMs(300) + cAutoComm::kPendingCheckMs - 1) /
                                      cAutoComm::kPendingCheckMs * cAutoComm::kPendingCheckMs;
        for (std::uint32_t t = now + 20; t + 30 < now + wait + pending; t += 40)
            deliveries.push_back({t, 3, {0x55}});
    };
    startSearch();
    runSearch();
    const QStringList lines = monitorFor(3);
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[1], "完成检测: COM-3, 波特率 = 300, 通讯超时");
    EXPECT_EQ(lines[3], "完成检测: COM-3, 波特率 = 600, 通讯超时");
    EXPECT_FALSE(view.monitor.join("\n").contains("通讯正常"));
    EXPECT_EQ(view.monitor.last(), "检测完成!");
}

TEST_F(Line, SearchShowsTheClosedPortInThePortPanel) {
    fake.openable = {1};
    // The user's port is open: the panel shows it so.
    ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), 0);
    for (const char* name : {"ComboPort", "cmdOpenPort", "Combt", "StopBit", "Parity"})
        view.enabled[name] = false;
    view.enabled["cmdClosePort"] = true;
    startSearch();
    EXPECT_FALSE(comm.PortOpen());
    runSearch();

    EXPECT_FALSE(comm.PortOpen());
    for (const char* name : {"ComboPort", "cmdOpenPort", "Combt", "StopBit", "Parity"})
        EXPECT_TRUE(view.enabled.value(name)) << name;
    EXPECT_FALSE(view.enabled.value("cmdClosePort"));
}

TEST_F(Line, HandlerAskingToGoOnTriesTheNextRate) {
    fake.openable = {3};
    modulePort = 3;
    moduleRate = 2400;
    // Take the first answer but go on: the same port's next rate is tried next.
    startSearch();
    QObject::connect(handlers->oAC(), &cAutoComm::RecvData,
                     [](vt36::Bytes&, bool& isContinue) { isContinue = true; });
    runSearch();
    const QStringList lines = monitorFor(3);
    const int ok = int(lines.indexOf("完成检测: COM-3, 波特率 = 2400, 通讯正常"));
    ASSERT_GE(ok, 0);
    ASSERT_GT(lines.size(), ok + 1);
    EXPECT_EQ(lines[ok + 1], "开始检测: COM-3, 波特率 = 4800");
}

TEST_F(Line, DetectorReleasedWhileItsStepLetsEventsRunIsLeftAlone) {
    fake.openable = {1};
    // The window closes while the search lets pending events run in the middle of a step.
    handlers->setDetectorSetup([this](cAutoComm& ac) { ac.setEventPump([this] { handlers.reset(); }); });
    handlers->Command1_Click();
    QPointer<cAutoComm> ac = handlers->oAC();
    ac->TimerTick();
    EXPECT_TRUE(ac.isNull());
    EXPECT_EQ(handlers, nullptr);
}

TEST_F(Line, IdleDetectorLeavesTheWindowsPortAlone) {
    fake.openable = {1};
    cAutoComm ac;
    ac.setEventPump([] {});
    ac.InitComm(&comm, &Timer1, vt36::DetectHandlers::MakeProbe());
    ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), 0);
    fake.deliver(1, {0x01, 0x02});
    comm.Poll();
    now += 200;
    comm.Poll(); // frame end
    EXPECT_FALSE(Timer1.isActive());
    EXPECT_EQ(ac.DetectStep(), 0);
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(comm.DataLen(), 2);
}

TEST(Probe, IsTheFiveRegisterReadOfAddressZero) {
    EXPECT_EQ(Module1::GetHEXString(vt36::DetectHandlers::MakeProbe()), "00 03 00 00 00 05 84 18");
}

TEST(Probe, BaudListHoldsTheElevenCandidates) {
    const cAutoComm ac;
    const std::array<std::int32_t, 11> expected{300,   600,   1200,  2400,  4800,  9600,
                                                19200, 38400, 56000, 57600, 115200};
    EXPECT_EQ(ac.BaudList(), expected);
    EXPECT_EQ(ac.Baudrate(), 0); // no candidate is current
    EXPECT_EQ(ac.DetectStep(), 0);
}

// The first pass waits for the answer to begin within the module allowance and does not drain;
// the second waits the reply timeout a read has at that rate and drains the window's guard where a
// late answer would reach the next rate intact, else 3.5 characters and a poll.
TEST(Probe, WaitAndDrainPerRate) {
    struct Row {
        std::int32_t rate;
        int firstWaitMs, serverWaitMs, secondWaitMs, drainMs, shortDrainMs;
    };
    const Row rows[] = {
        {300, 584, 634, 2117, 2617, 167},  {600, 392, 442, 1659, 1909, 109},
        {1200, 296, 346, 1430, 1555, 80},  {2400, 248, 298, 1315, 1378, 65},
        {4800, 224, 274, 1258, 1289, 58},  {9600, 212, 262, 1229, 1245, 54},
        {19200, 206, 256, 1215, 1223, 52}, {38400, 204, 254, 1209, 1212, 51},
        {57600, 204, 254, 1206, 1209, 51}, {115200, 203, 253, 1204, 1206, 51},
    };
    const vt36::Bytes probe = vt36::DetectHandlers::MakeProbe();
    int firstPass = 0;
    for (const Row& r : rows) {
        EXPECT_EQ(cAutoComm::WaitAfterProbe(probe, r.rate), r.firstWaitMs) << r.rate;
        EXPECT_EQ(cAutoComm::WaitAfterProbe(probe, r.rate, false, true), r.serverWaitMs) << r.rate;
        EXPECT_EQ(cAutoComm::WaitAfterProbe(probe, r.rate, true), r.secondWaitMs) << r.rate;
        for (const bool keeps : {true, false})
            EXPECT_EQ(cAutoComm::DrainAfterProbe(probe, r.rate, keeps), 0) << r.rate;
        EXPECT_EQ(cAutoComm::DrainAfterProbe(probe, r.rate, true, true), r.drainMs) << r.rate;
        EXPECT_EQ(cAutoComm::DrainAfterProbe(probe, r.rate, false, true), r.shortDrainMs) << r.rate;
        firstPass += r.serverWaitMs + cAutoComm::kNextCandidateMs;
    }
    // A silent port's first pass, on a serial server too, with the 56000 the port object refuses.
    EXPECT_LE(firstPass + cAutoComm::kNextCandidateMs, 4000);
}

} // namespace
