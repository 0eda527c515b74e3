// SPDX-License-Identifier: GPL-3.0-or-later
// vt36ctl's timing rule as a table: on a scripted raw peer (a slow module, a doubled reply, a stray
// byte, another station's chatter, an adapter's echo, a serial server), every value vt36ctl prints
// is the module's own, or nothing; never another request's, and never a success not confirmed.
#include "cli/commands.h"
#include "cli/options.h"
#include "sim/simulator.h"
#include "tests/cli/rawpeer.h"
#include "tests/support/ser2net.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vt36::cli;
using Clock = std::chrono::steady_clock;

const std::map<std::string, std::string> kTruth{
    {"update_time", "1"}, {"resistance", "1091"}, {"hardware_id", "36017"}, {"relay_on_time", "5"}};
// Four reads of one register each: every reply has the same shape, so a misplaced one would fit.
const std::vector<std::string> kFour{"update_time", "resistance", "hardware_id", "relay_on_time"};

enum class Expect { All, None, OwnOrNothing };

struct TimingRow {
    const char* name;
    PeerSetup peer;
    std::vector<std::string> options; // before the command
    std::vector<std::string> keys;
    Expect expect;
    int status;    // for All and None
    int minEchoes; // echoes counted by --stats at least
    int maxMs;     // the whole run within this, or 0
};

void PrintTo(const TimingRow& row, std::ostream* os) {
    *os << row.name;
}

struct Run {
    int status;
    std::string out, err;
    long ms;
};

class Timing : public ::testing::TestWithParam<TimingRow> {
protected:
    TempPortDir ports;
};

TEST_P(Timing, EveryPrintedValueIsItsOwn) {
    const TimingRow& row = GetParam();
    ASSERT_TRUE(ports.ok());
    RawPeer peer(row.peer);
    std::string port = "COM3";
    if (row.peer.overTcp) {
        ASSERT_TRUE(writePortEntry(ports.path(), 7, peer.url()));
        port = "COM7";
    } else {
        ASSERT_TRUE(ports.link(3, peer.ptyPath()));
    }
    std::vector<std::string> args{"--port", port, "--baud", std::to_string(row.peer.rate), "--stats"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.push_back("get");
    args.insert(args.end(), row.keys.begin(), row.keys.end());
    std::ostringstream out, err;
    Console console{out, err, false};
    const auto start = Clock::now();
    const int status = run(args, console);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    const std::string text = out.str();
    SCOPED_TRACE("status " + std::to_string(status) + "\n--- stdout:\n" + text + "--- stderr:\n" + err.str());

    // Every printed value is the module's own for its key.
    std::map<std::string, std::string> printed;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        const std::string key = eq == std::string::npos ? row.keys.front() : line.substr(0, eq);
        const std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
        ASSERT_TRUE(kTruth.count(key)) << line;
        EXPECT_EQ(value, kTruth.at(key)) << "another request's value shown for " << key;
        printed[key] = value;
    }
    switch (row.expect) {
    case Expect::All:
        EXPECT_EQ(printed.size(), row.keys.size());
        EXPECT_EQ(status, row.status);
        break;
    case Expect::None:
        EXPECT_TRUE(printed.empty());
        EXPECT_EQ(status, row.status);
        break;
    case Expect::OwnOrNothing:
        EXPECT_EQ(status, printed.size() == row.keys.size() ? kExitDone : kExitNoAnswer);
        break;
    }
    if (row.minEchoes > 0) {
        const auto at = err.str().find("echoes=");
        ASSERT_NE(at, std::string::npos);
        EXPECT_GE(std::stoi(err.str().substr(at + 7)), row.minEchoes);
    }
    if (row.maxMs > 0) {
        EXPECT_LT(ms, row.maxMs);
    }
}

PeerSetup at(int rate, int delayMs) {
    PeerSetup p;
    p.rate = rate;
    p.delayMs = delayMs;
    return p;
}
PeerSetup with(PeerSetup p, void (*change)(PeerSetup&)) {
    change(p);
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Timing,
    ::testing::Values(
        TimingRow{"Prompt", at(9600, 3), {}, kFour, Expect::All, kExitDone, 0, 0},
        // 70 ms at 9600 against a 35 ms window: each late reply lands in the guard time and is
        // dropped, never shown for the next key (the old symptom: 5, 5, 36017, -29519 with exit 0).
        // (A test process woken late may still take a reply as its own: that is allowed.)
        TimingRow{"Slow70At9600", at(9600, 70), {}, kFour, Expect::OwnOrNothing, 0, 0, 0},
        TimingRow{
            "Slow70At9600GivenTime", at(9600, 70), {"--timeout", "150"}, kFour, Expect::All, kExitDone, 0, 0},
        TimingRow{
            "JustAfterTheWindow", at(9600, 40), {"--retries", "0"}, kFour, Expect::OwnOrNothing, 0, 0, 0},
        TimingRow{"JustAfterTheWindowRetried", at(9600, 40), {}, kFour, Expect::OwnOrNothing, 0, 0, 0},
        TimingRow{"Doubled",
                  with(at(9600, 3), [](PeerSetup& p) { p.twice = true; }),
                  {},
                  kFour,
                  Expect::All,
                  kExitDone,
                  0,
                  0},
        TimingRow{"TrailingByte",
                  with(at(9600, 3), [](PeerSetup& p) { p.trailing = true; }),
                  {},
                  kFour,
                  Expect::All,
                  kExitDone,
                  0,
                  0},
        TimingRow{"OtherStationEvery150",
                  with(at(9600, 3), [](PeerSetup& p) { p.chatterMs = 150; }),
                  {},
                  kFour,
                  Expect::All,
                  kExitDone,
                  0,
                  0},
        TimingRow{"OtherStationEvery200",
                  with(at(9600, 3), [](PeerSetup& p) { p.chatterMs = 200; }),
                  {},
                  kFour,
                  Expect::All,
                  kExitDone,
                  0,
                  0},
        TimingRow{"OtherStationEvery280",
                  with(at(9600, 3), [](PeerSetup& p) { p.chatterMs = 280; }),
                  {},
                  kFour,
                  Expect::All,
                  kExitDone,
                  0,
                  0},
        // Chatter never holds a timeout open: a silent module is given up on time.
        TimingRow{"OtherStationAndNoModule",
                  with(at(9600, 3),
                       [](PeerSetup& p) {
                           p.chatterMs = 150;
                           p.answers = false;
                       }),
                  {},
                  kFour,
                  Expect::None,
                  kExitNoAnswer,
                  0,
                  1500},
        TimingRow{"EchoAndModule",
                  with(at(9600, 3), [](PeerSetup& p) { p.echo = true; }),
                  {},
                  kFour,
                  Expect::All,
                  kExitDone,
                  4,
                  0},
        TimingRow{"EchoAndNoModule",
                  with(at(9600, 3),
                       [](PeerSetup& p) {
                           p.echo = true;
                           p.answers = false;
                       }),
                  {},
                  kFour,
                  Expect::None,
                  kExitNoAnswer,
                  1,
                  0},
        // A standard module at 300 and 600 bit/s answers after the request's line time and 3.5
        // characters: the window allows for it, with no retry.
        TimingRow{"StandardModuleAt300",
                  with(at(300, 3), [](PeerSetup& p) { p.lineTime = true; }),
                  {"--retries", "0"},
                  {"hardware_id"},
                  Expect::All,
                  kExitDone,
                  0,
                  0},
        TimingRow{"StandardModuleAt600",
                  with(at(600, 3), [](PeerSetup& p) { p.lineTime = true; }),
                  {"--retries", "0"},
                  {"hardware_id"},
                  Expect::All,
                  kExitDone,
                  0,
                  0},
        TimingRow{"Slow15At9600", at(9600, 15), {}, kFour, Expect::All, kExitDone, 0, 0},
        TimingRow{"Slow10At115200", at(115200, 10), {}, kFour, Expect::All, kExitDone, 0, 0},
        TimingRow{"Slow45At115200", at(115200, 45), {}, kFour, Expect::OwnOrNothing, 0, 0, 0},
        // A real module may take up to 150 ms: with no --timeout its first answer is awaited that
        // long at every rate, and the later ones as long as its answers took, with a margin.
        TimingRow{"Slow150At1200", at(1200, 150), {"--retries", "0"}, kFour, Expect::All, kExitDone, 0, 0},
        TimingRow{"Slow150At9600", at(9600, 150), {"--retries", "0"}, kFour, Expect::All, kExitDone, 0, 0},
        TimingRow{"Slow150At19200", at(19200, 150), {"--retries", "0"}, kFour, Expect::All, kExitDone, 0, 0},
        TimingRow{
            "Slow150At115200", at(115200, 150), {"--retries", "0"}, kFour, Expect::All, kExitDone, 0, 0},
        // A prompt module pays nothing for it: four reads at 115200 far within four first-contact
        // windows (720 ms).
        TimingRow{"PromptAt115200", at(115200, 3), {}, kFour, Expect::All, kExitDone, 0, 500},
        // Through a serial server the window has the network's margin: 150 ms more is fine.
        TimingRow{"SlowSerialServer",
                  with(at(9600, 150), [](PeerSetup& p) { p.overTcp = true; }),
                  {"--retries", "0"},
                  kFour,
                  Expect::All,
                  kExitDone,
                  0,
                  0}),
    [](const auto& r) { return std::string(r.param.name); });

struct CtlResult {
    int status;
    std::string out, err;
};

CtlResult ctlOn(const std::string& port, std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", port});
    std::ostringstream out, err;
    Console console{out, err, false};
    const int status = run(args, console);
    return {status, out.str(), err.str()};
}

// Through an echoing adapter with no module behind it, the echo is no confirmation.
TEST(EchoingAdapter, NothingBehindItIsNoAnswerForEveryWrite) {
    TempPortDir ports;
    PeerSetup p;
    p.echo = true;
    p.answers = false;
    RawPeer peer(p);
    ASSERT_TRUE(ports.link(3, peer.ptyPath()));
    const CtlResult restart = ctlOn("COM3", {"restart", "--yes"});
    EXPECT_EQ(restart.status, kExitNoAnswer) << restart.err;
    EXPECT_EQ(restart.out.find("confirmed"), std::string::npos) << restart.out;
    const CtlResult reset = ctlOn("COM3", {"reset", "--yes"});
    EXPECT_EQ(reset.status, kExitNoAnswer) << reset.err;
    EXPECT_EQ(reset.out.find("confirmed"), std::string::npos) << reset.out;
    const CtlResult set = ctlOn("COM3", {"set", "--no-verify", "alarm_temp_high=30"});
    EXPECT_EQ(set.status, kExitNoAnswer) << set.err;
}

TEST(EchoingAdapter, WithAModuleWritesAreConfirmedByTheModule) {
    TempPortDir ports;
    PeerSetup p;
    p.echo = true;
    RawPeer peer(p);
    ASSERT_TRUE(ports.link(3, peer.ptyPath()));
    const CtlResult restart = ctlOn("COM3", {"--stats", "restart", "--yes"});
    EXPECT_EQ(restart.status, kExitDone) << restart.err;
    EXPECT_EQ(restart.out, "restart confirmed\n");
    const CtlResult set = ctlOn("COM3", {"set", "alarm_temp_high=30"});
    EXPECT_EQ(set.status, kExitDone) << set.err;
    EXPECT_EQ(peer.reg(0x009B), 300);
}

// A run killed with a request on its way (SIGKILL: no clean-up) leaves its late reply on the line;
// the next run never takes it for its own (before, 'get --all' killed so gave 'alarm_temp_high=0.1
// relay_mode=remote', another request's words, in some tries).
TEST(KilledRun, TheNextRunNeverTakesItsLateReply) {
    TempPortDir ports;
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    vt36::sim::Options opt;
    opt.drift = false;
    opt.linkPath = ports.path().toStdString() + "/COM3";
    vt36::sim::Simulator sim(opt);
    ASSERT_TRUE(sim.start());
    sim.setSlow(std::chrono::milliseconds(100));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VT36_PORT_DIR", ports.path());
    env.insert("VT36_PORT_DEFAULTS", "0");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    for (const std::uint64_t answered : {1u, 2u, 3u}) {
        SCOPED_TRACE("killed after " + std::to_string(answered) + " answers");
        const std::uint64_t before = sim.repliesSent(0);
        QProcess killed;
        killed.setProcessEnvironment(env);
        killed.start(QStringLiteral(VT36CTL_BIN), {"--port", "COM3", "get", "--all"});
        ASSERT_TRUE(killed.waitForStarted(5000));
        const auto give = Clock::now() + std::chrono::seconds(5);
        while (sim.repliesSent(0) < before + answered && Clock::now() < give)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The next request goes out within a few ms; its reply is due 100 ms after.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
        killed.waitForFinished(5000);
        QProcess next;
        next.setProcessEnvironment(env);
        next.start(QStringLiteral(VT36CTL_BIN), {"--port", "COM3", "get", "alarm_temp_high", "relay_mode"});
        ASSERT_TRUE(next.waitForFinished(10000));
        EXPECT_EQ(next.readAllStandardOutput().toStdString(), "alarm_temp_high=35\nrelay_mode=mode1\n")
            << next.readAllStandardError().toStdString();
        EXPECT_EQ(next.exitCode(), kExitDone);
    }
}

} // namespace
