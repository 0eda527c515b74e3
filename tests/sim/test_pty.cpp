// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator on a real pty, in-process: line fidelity, framing, pacing and the test switches.
#include "device/guards.h"
#include "device/registers.h"
#include "modbus/module1.h"
#include "sim/simulator.h"
#include "tests/sim/ptyclient.h"
#include "tests/support/frames.h"
#include "tests/support/pty.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using vt36::Bytes;
using vt36::sim::Options;
using vt36::sim::Simulator;
using vt36::test::PtyClient;
namespace fs = std::filesystem;

namespace {

// Lets a test name only the options it changes while the others keep their defaults.
template <class F> Options with(F set) {
    Options o;
    set(o);
    return o;
}

// Here silence is an empty byte string, as the client returns plain bytes and not an optional.
std::string hexOf(const Bytes& b) {
    return b.empty() ? "(silence)" : Module1::GetHEXString(b);
}

// A port folder of its own (the kit's), as every test that touches ports must have.
struct PortDir : TempPortDir {
    // Only builds the path, such as COM3 inside the folder; the link itself is made when the
    // simulator starts.
    std::string com(int n) const { return (path() + QStringLiteral("/COM%1").arg(n)).toStdString(); }
};

class SimTest : public ::testing::Test {
protected:
    // Sets the link path and drift last, so they override what the caller passed: each test uses
    // COM3 in its own folder and gets a steady temperature.
    void start(Options o = {}) {
        o.linkPath = dir.com(3);
        o.drift = false;
        sim = std::make_unique<Simulator>(o);
        std::string err;
        ASSERT_TRUE(sim->start(&err)) << err;
    }
    // Declared before sim and therefore destroyed after it, so the simulator is gone before its
    // port folder object is.
    PortDir dir;
    std::unique_ptr<Simulator> sim;
};

TEST_F(SimTest, AnswersThroughTheLinkAndSurvivesReopen) {
    start();
    ASSERT_EQ(fs::read_symlink(dir.com(3)).string(), sim->slavePath());
    // The client is local to the loop body, so the port is really closed between the rounds while
    // the simulator keeps running.
    for (int round = 0; round < 2; ++round) { // the tool closes and reopens the port
        PtyClient pc(dir.com(3));
        ASSERT_TRUE(pc.ok());
        EXPECT_EQ(hexOf(pc.ask(withCrc("01 03 00 00 00 01"))), hexOf(withCrc("01 03 02 00 EB")))
            << "round " << round;
    }
    EXPECT_EQ(sim->repliesSent(), 2u);
    sim->stop();
    // symlink_status looks at the link itself. A plain exists() follows it and would also say no
    // for a leftover link whose target has gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.com(3))));
}

TEST_F(SimTest, LinkNeverReplacesARealFile) {
    { std::ofstream(dir.com(3)) << "keep"; }
    // Built by hand because the fixture's start() demands success, and here the start has to fail.
    sim = std::make_unique<Simulator>(Options{.linkPath = dir.com(3)});
    std::string err;
    EXPECT_FALSE(sim->start(&err));
    EXPECT_NE(err.find("not a symbolic link"), std::string::npos) << err;
    std::ifstream in(dir.com(3));
    std::string text;
    in >> text;
    // The refusal alone is not enough: the file's content must have survived as well.
    EXPECT_EQ(text, "keep");
}

TEST_F(SimTest, StaleLinkIsReplaced) {
    // A link whose target does not exist, as a simulator that ended without cleaning up would
    // leave. It may be replaced, unlike a real file or a live link.
    fs::create_symlink("/nonexistent/pts", dir.com(3));
    start();
    EXPECT_EQ(fs::read_symlink(dir.com(3)).string(), sim->slavePath());
}

TEST_F(SimTest, LiveLinkOfAnotherModuleIsLeftAlone) {
    start();
    // Uses the same link path while the first simulator is still running behind it.
    Simulator second(Options{.linkPath = dir.com(3)});
    std::string err;
    EXPECT_FALSE(second.start(&err));
    EXPECT_NE(err.find("live link"), std::string::npos) << err;
    // Stopping a simulator that failed to start must not remove a link it does not own.
    second.stop();
    // The first keeps its link, and it still answers through it.
    ASSERT_EQ(fs::read_symlink(dir.com(3)).string(), sim->slavePath());
    PtyClient pc(dir.com(3));
    EXPECT_EQ(hexOf(pc.ask(withCrc("01 03 00 00 00 01"))), hexOf(withCrc("01 03 02 00 EB")));
}

// One way of holding a reply back per field: delay goes into the options before the start, while
// slow and splitPause are set on the running simulator. A zero splitPause leaves the split off.
struct StopCase {
    const char* name;
    std::chrono::milliseconds delay;
    std::chrono::milliseconds slow;
    std::chrono::milliseconds splitPause;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopWithAReplyPending : public SimTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopWithAReplyPending, IsPrompt) {
    const StopCase& c = GetParam();
    start(with([&](Options& o) { o.replyDelay = c.delay; }));
    sim->setSlow(c.slow);
    // Two bytes go out and the rest waits for the pause, so stop() arrives in the middle of a
    // reply.
    if (c.splitPause.count() > 0)
        sim->setSplit(2, c.splitPause);
    PtyClient pc(dir.com(3));
    ASSERT_TRUE(pc.ok());
    pc.send(withCrc("01 03 00 00 00 01"));
    pc.receive(300ms); // heard by now, and the reply (or its second part) is a minute away
    const auto before = std::chrono::steady_clock::now();
    sim->stop();
    // stop() has to break off the wait: sitting it out would take about 60 s against the 500 ms
    // allowed.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.com(3))));
}

// Each row makes just one of the three waits a minute long, so a failure names the wait that
// stop() did not interrupt.
INSTANTIATE_TEST_SUITE_P(Sim, StopWithAReplyPending,
                         ::testing::Values(StopCase{"slow", 3ms, 60000ms, 0ms},
                                           StopCase{"delay", 60000ms, 0ms, 0ms},
                                           StopCase{"split", 3ms, 0ms, 60000ms}),
                         [](const auto& row) { return std::string(row.param.name); });

// The module's side is given as register positions and the PC's side as termios settings. Baud
// position 5 is 9600 and 11 is 115200; stop position 0 is one bit, 1 is one and a half, 2 is two.
struct LineCase {
    const char* name;
    int moduleBaudPos;
    int moduleStopPos;
    speed_t pcSpeed;
    bool pcTwoStop;
    bool answers;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class LineFidelity : public SimTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineFidelity, AnswersOnlyAtTheModulesSettings) {
    const auto& c = GetParam();
    start(with([&](Options& o) {
        o.baudPosition = c.moduleBaudPos;
        o.stopBitsPosition = c.moduleStopPos;
    }));
    // Opens the pty by its own path, so the link plays no part in the result.
    PtyClient pc(sim->slavePath(), c.pcSpeed, c.pcTwoStop);
    Bytes reply = pc.ask(withCrc("01 03 00 00 00 01"), 300ms);
    EXPECT_EQ(hexOf(reply), c.answers ? hexOf(withCrc("01 03 02 00 EB")) : "(silence)");
    // A mismatch must be counted, not just met with silence. Each row sends one request, so the
    // count is 0 or 1.
    EXPECT_EQ(sim->mismatchedRequests(), c.answers ? 0u : 1u);
}

// The last three rows can never match: termios offers one or two stop bits but not one and a half,
// and has no 56000 constant, so 57600 stands in as the nearest speed.
INSTANTIATE_TEST_SUITE_P(Sim, LineFidelity,
                         ::testing::Values(LineCase{"match_9600_1", 5, 0, B9600, false, true},
                                           LineCase{"match_115200_2", 11, 2, B115200, true, true},
                                           LineCase{"pc_faster", 5, 0, B19200, false, false},
                                           LineCase{"pc_two_stop_bits", 5, 0, B9600, true, false},
                                           LineCase{"module_two_stop_bits", 5, 2, B9600, false, false},
                                           LineCase{"module_1_5_vs_1", 5, 1, B9600, false, false},
                                           LineCase{"module_1_5_vs_2", 5, 1, B9600, true, false},
                                           LineCase{"module_56000_never", 9, 0, B57600, false, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SimTest, NewBaudRateTakesEffectAfterTheEcho) {
    start();
    {
        PtyClient pc(sim->slavePath(), B9600);
        // The echo is still read at 9600, so the switch must wait until the reply has gone out.
        EXPECT_EQ(hexOf(pc.ask(withCrc("01 06 00 1F 00 06"))), hexOf(withCrc("01 06 00 1F 00 06"))); // 19200
        // The same client, still at 9600, now gets nothing.
        EXPECT_EQ(hexOf(pc.ask(withCrc("01 03 00 00 00 01"), 200ms)), "(silence)");
    }
    PtyClient pc(sim->slavePath(), B19200);
    EXPECT_EQ(hexOf(pc.ask(withCrc("01 03 00 1F 00 01"))), hexOf(withCrc("01 03 02 00 06")));
}

TEST_F(SimTest, ResetRightAfterPowerUpComesBackAt9600) {
    // Starts away from the defaults in address, speed (position 6 is 19200) and stop bits, so that
    // the reset has something to undo.
    start(with([](Options& o) {
        o.address = 9;
        o.baudPosition = 6;
        o.stopBitsPosition = 2;
    }));
    // Sent as a broadcast, so the echo shows which address the module puts in its answer.
    const std::string reset = "00 06 01 09 " + Module1::HexField(vt36::kResetGuardValue >> 8) + " " +
                              Module1::HexField(vt36::kResetGuardValue & 0xFF);
    {
        PtyClient pc(sim->slavePath(), B19200, true);
        // Has to reach the module within two seconds of the start, or the reset is refused.
        Bytes echo = pc.ask(withCrc(reset));
        ASSERT_EQ(echo.size(), 8u);
        EXPECT_EQ(echo[0], 9); // own address, old settings
        EXPECT_EQ(echo[4], vt36::kResetGuardValue >> 8);
        EXPECT_EQ(echo[5], vt36::kResetGuardValue & 0xFF);
    }
    PtyClient pc(sim->slavePath(), B9600);
    // Answering address 1 at 9600 proves the reset; the registers agree, with address 1 and baud
    // position 5.
    EXPECT_EQ(hexOf(pc.ask(withCrc("01 03 00 1E 00 02"))), hexOf(withCrc("01 03 04 00 01 00 05")));
}

TEST_F(SimTest, FramingByLengthAndByGap) {
    start();
    PtyClient pc(sim->slavePath());
    // One request in two writes with a pause shorter than the gap: still one frame. On a loaded
    // machine this thread may be put off the CPU between the writes for longer than the gap, and
    // then the simulator rightly hears two broken frames: such a try proves nothing and is made
    // again. A pause under 2 ms is below the gap at any rate.
    Bytes req = withCrc("01 03 00 00 00 01");
    bool shortPause = false;
    for (int attempt = 0; attempt < 20 && !shortPause; ++attempt) {
        // Three bytes now and the other five after the pause; neither part is a whole request.
        pc.send(Bytes(req.begin(), req.begin() + 3));
        const auto firstSent = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(500us);
        pc.send(Bytes(req.begin() + 3, req.end()));
        // Taken after the second write, so it can overstate the pause but never understate it.
        // Under 2 ms here means the real pause was shorter still.
        shortPause = std::chrono::steady_clock::now() - firstSent < 2ms;
        // Read on failed tries too, so that a late answer is not taken for the next try's reply.
        const Bytes reply = pc.receive();
        if (shortPause) {
            EXPECT_EQ(hexOf(reply), hexOf(withCrc("01 03 02 00 EB")));
        }
    }
    ASSERT_TRUE(shortPause) << "no try kept the pause between the writes under 2 ms";
    // Noise, then a gap, then a request: the noise is dropped alone.
    const auto droppedBefore = sim->droppedFrames();
    pc.send(Bytes{0x55, 0xAA, 0x01});
    // Well over the frame gap, so the three noise bytes end as a frame of their own and are not
    // joined to the request.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(hexOf(pc.ask(req)), hexOf(withCrc("01 03 02 00 EB")));
    EXPECT_EQ(sim->droppedFrames(), droppedBefore + 1);
    // Two requests written back to back are both answered.
    Bytes two = req;
    Bytes second = withCrc("01 03 00 01 00 01");
    two.insert(two.end(), second.begin(), second.end());
    // With no gap between the requests only their length can separate them. The second reads
    // humidity: 0x01C4 is 452, or 45.2.
    EXPECT_EQ(hexOf(pc.ask(two)), hexOf(withCrc("01 03 02 00 EB")) + " " + hexOf(withCrc("01 03 02 01 C4")));
    // A bad CRC gets silence.
    Bytes bad = req;
    bad.back() ^= 0x01;
    EXPECT_EQ(hexOf(pc.ask(bad, 200ms)), "(silence)");
}

TEST_F(SimTest, RepliesArePacedAtTheModulesRate) {
    // Ten bits a character (start, eight data, stop) at 1200 bit/s take 8.33 ms.
    start(with([](Options& o) {
        o.baudPosition = 2;
        o.replyDelay = 5ms;
    })); // 1200 bit/s: 8.33 ms a byte
    PtyClient pc(sim->slavePath(), B1200);
    const auto before = sim->lastReplyEnd();
    Bytes reply = pc.ask(withCrc("01 03 00 00 00 05"));
    // Address, function and byte count, ten data bytes for five registers, and two CRC bytes.
    ASSERT_EQ(reply.size(), 15u);
    const auto& at = pc.arrivals();
    auto span = std::chrono::duration<double, std::milli>(at.back() - pc.sentAt()).count();
    // At least 5 + 124.5 - 1 = 128.5 ms. The upper limit of 189.5 ms leaves 60 ms for a busy
    // machine.
    EXPECT_GE(span, 5 + 15 * 8.3 - 1); // delay plus 15 character times
    EXPECT_LT(span, 5 + 15 * 8.3 + 60);
    // Checked against 5 ms and not 8.3, as the arrival times seen by the client jitter.
    auto firstGap = std::chrono::duration<double, std::milli>(at[1] - at[0]).count();
    EXPECT_GT(firstGap, 5.0) << "bytes must not arrive in one burst";
    EXPECT_GT(sim->lastReplyEnd(), before);
    // The simulator's own end time may not lie after the client saw the last byte; 1 ms covers the
    // reading of the two clocks.
    EXPECT_LE(sim->lastReplyEnd(), at.back() + 1ms);
    EXPECT_EQ(sim->repliesSent(), 1u);
}

TEST_F(SimTest, ModelIsReachableDirectly) {
    start();
    // A direct write may set the temperature, which a Modbus write is refused.
    EXPECT_TRUE(sim->writeRegister(vt36::reg::kTemperature, std::uint16_t(-55)));
    EXPECT_TRUE(sim->writeRegister(vt36::reg::kTempCorrection, 5));
    // The correction is added on reading: -55 + 5 = -50, that is -5.0 degrees.
    EXPECT_EQ(sim->readRegister(vt36::reg::kTemperature), std::uint16_t(-50));
    EXPECT_FALSE(sim->writeRegister(0x0100, 1));
    EXPECT_FALSE(sim->readRegister(0x0100));
    sim->setSensorError(true);
    EXPECT_EQ(sim->readRegister(vt36::reg::kHumidity), vt36::reg::kSensorErrorValue);
    PtyClient pc(sim->slavePath());
    EXPECT_EQ(hexOf(pc.ask(withCrc("01 03 00 00 00 01"))), hexOf(withCrc("01 03 02 F8 00")));
    // A direct write of the address moves the module at once.
    EXPECT_TRUE(sim->writeRegister(vt36::reg::kStationAddress, 4));
    // The old address is silent without any further step, whereas an address written over the line
    // waits until its reply has been sent.
    EXPECT_EQ(hexOf(pc.ask(withCrc("01 03 00 1E 00 01"), 200ms)), "(silence)");
    EXPECT_EQ(hexOf(pc.ask(withCrc("04 03 00 1E 00 01"))), hexOf(withCrc("04 03 02 00 04")));
}

struct FaultCase {
    const char* name;
    vt36::sim::Faults faults;
    const char* expect; // reply hex; "" = silence; "bad-crc" = right bytes, wrong CRC; "twice" = doubled
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class Faults : public SimTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, SwitchChangesTheReply) {
    start();
    sim->setFaults(GetParam().faults);
    PtyClient pc(sim->slavePath());
    const Bytes good = withCrc("01 03 00 00 00 01");
    Bytes reply = pc.ask(good, 600ms);
    // Made a std::string so that the comparisons below look at the text and not at pointers.
    const std::string want = GetParam().expect;
    const Bytes plain = withCrc("01 03 02 00 EB");
    if (want == "bad-crc") {
        // Fatal, because the std::equal below reads as many bytes from the reply as plain has
        // before its CRC.
        ASSERT_EQ(reply.size(), plain.size());
        EXPECT_FALSE(Module1::CheckCRC(reply, int(reply.size())));
        EXPECT_TRUE(std::equal(plain.begin(), plain.end() - 2, reply.begin()));
    } else if (want == "twice") {
        EXPECT_EQ(hexOf(reply), hexOf(plain) + " " + hexOf(plain));
        // Both copies count as replies sent.
        EXPECT_EQ(sim->repliesSent(), 2u);
    } else if (want.empty()) {
        EXPECT_EQ(hexOf(reply), "(silence)");
    } else {
        EXPECT_EQ(hexOf(reply), hexOf(withCrc(want)));
    }
}

// Each row sets one fault and leaves the others at their defaults. Exception 4 answers the read
// with 83, which is 03 with the top bit set, and then the code.
INSTANTIATE_TEST_SUITE_P(Sim, Faults,
                         ::testing::Values(FaultCase{"bad_crc", {.badCrc = true}, "bad-crc"},
                                           FaultCase{"exception", {.exception = 4}, "01 83 04"},
                                           FaultCase{"twice", {.answerTwice = true}, "twice"},
                                           FaultCase{"silent", {.silent = true}, ""},
                                           FaultCase{
                                               "sensor_error", {.sensorError = true}, "01 03 02 F8 00"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SimTest, SlowAndSplitShiftTheBytes) {
    start();
    PtyClient pc(sim->slavePath());
    sim->setSlow(150ms);
    Bytes reply = pc.ask(withCrc("01 03 00 00 00 01"));
    ASSERT_EQ(reply.size(), 7u);
    // Only a lower limit: the delay must come before the first byte, however late the machine
    // makes it.
    EXPECT_GE(pc.arrivals().front() - pc.sentAt(), 150ms);

    // Switched off again so that the split alone explains the timing below.
    sim->setSlow(0ms);
    sim->setSplit(3, 120ms);
    // The receive idle limit must exceed the pause to gather both pieces.
    pc.send(withCrc("01 03 00 00 00 01"));
    reply = pc.receive(800ms, 250ms);
    ASSERT_EQ(hexOf(reply), hexOf(withCrc("01 03 02 00 EB")));
    const auto& at = pc.arrivals();
    // The split after three bytes puts the pause between at[2] and at[3]. 110 ms instead of 120
    // allows for jitter in the arrival times.
    EXPECT_GE(at[3] - at[2], 110ms);
    // The bytes of the first piece still arrive together, so the pause is not spread over the
    // reply.
    EXPECT_LT(at[2] - at[1], 50ms);
}

TEST_F(SimTest, SilentModuleStillActsOnWrites) {
    start();
    sim->setSilent(true);
    PtyClient pc(sim->slavePath());
    EXPECT_EQ(hexOf(pc.ask(withCrc("01 06 00 9B 01 00"), 200ms)), "(silence)");
    // Read past the line, since the module gives no answer: the value 0x0100 was stored although
    // the echo was withheld.
    EXPECT_EQ(sim->readRegister(vt36::reg::kAlarmTempHigh), 0x0100);
}

} // namespace
