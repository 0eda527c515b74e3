// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated module's Modbus rules, driven with explicit times and no pty.
#include "device/guards.h"
#include "device/registers.h"
#include "device/settings.h"
#include "modbus/module1.h"
#include "sim/model.h"
#include "tests/support/frames.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vt36::Bytes;
using vt36::sim::Clock;
using vt36::sim::Model;
using vt36::sim::Options;

namespace {

// An absent reply prints as the same "(silence)" that body() returns, so a failure message reads
// the same in both.
std::string hexOf(const std::optional<Bytes>& b) {
    return b ? Module1::GetHEXString(*b) : "(silence)";
}

// Reply without its CRC, after checking the CRC is right.
std::string body(const std::optional<Bytes>& b) {
    // Handled before anything dereferences the optional. Silence becomes plain text, so a test can
    // expect it just as it expects reply bytes.
    if (!b)
        return "(silence)";
    // A non-fatal check, because gtest's ASSERT macros need a function that returns void. A wrong
    // CRC fails the test, but the bytes are still returned for comparison.
    EXPECT_TRUE(Module1::CheckCRC(*b, int(b->size()))) << hexOf(b);
    return Module1::GetHEXString(Bytes(b->begin(), b->end() - 2));
}

// gtest builds a new fixture for each test and each table row, so a register written in one cannot
// leak into the next.
class ModelTest : public ::testing::Test {
protected:
    // With drift off the temperature stays at exactly 235 tenths, 00 EB in a reply, and replies
    // can be compared byte for byte.
    Options opts() {
        Options o;
        o.drift = false;
        return o;
    }
    // Must stay declared above m: members are initialised in declaration order and m is built from
    // t0.
    Clock::time_point t0 = Clock::now();
    Model m{opts(), t0, 0};
    // Returns only the reply text. Tests that need dropped, lineChanged or restart call m.handle()
    // themselves. The time defaults to t0, the moment of power-up.
    std::string ask(std::string_view hex, Clock::duration after = 0s) {
        return body(m.handle(withCrc(hex), t0 + after).reply);
    }
};

struct Case {
    const char* name;
    const char* request; // without CRC
    const char* reply;   // without CRC, or "(silence)"
};

// gtest finds this by argument-dependent lookup; without it a failing row would be shown as the
// raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ModelCases : public ModelTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ModelCases, Answers) {
    EXPECT_EQ(ask(GetParam().request), GetParam().reply);
}

// A refusal sets the top bit of the function and adds a code: 03 becomes 83, 06 becomes 86, 10
// becomes 90. Code 01 is an unknown function, 02 a register that cannot be read or written, 03 a
// bad count or value. read_over_hole asks for 0x1E to 0x21, where 0x1E, 0x1F and 0x21 can be read
// but 0x20 cannot, and the whole read is refused. Row names become part of the test names, so they
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Protocol, ModelCases,
    ::testing::Values(
        Case{"temperature", "01 03 00 00 00 01", "01 03 02 00 EB"},
        Case{"detector_probe_broadcast", "00 03 00 00 00 05", "01 03 0A 00 EB 01 C4 00 00 00 00 00 00"},
        Case{"sensor_type_pt100", "01 03 00 07 00 01", "01 03 02 00 00"},
        Case{"line_registers", "01 03 00 1E 00 02", "01 03 04 00 01 00 05"},
        Case{"hardware_id", "01 03 00 21 00 01", "01 03 02 8C B1"},
        Case{"read_over_hole", "01 03 00 1E 00 04", "01 83 02"},
        Case{"unknown_register", "01 03 00 08 00 01", "01 83 02"},
        Case{"read_zero_registers", "01 03 00 00 00 00", "01 83 03"},
        Case{"read_126_registers", "01 03 00 00 00 7E", "01 83 03"},
        Case{"read_past_end", "01 03 FF FF 00 02", "01 83 02"},
        Case{"unknown_function", "01 04 00 00 00 01", "01 84 01"},
        Case{"another_address", "02 03 00 00 00 01", "(silence)"},
        Case{"write_echo", "01 06 00 9B 00 FF", "01 06 00 9B 00 FF"},
        Case{"write_broadcast_echo_own_address", "00 06 00 9B 00 FF", "01 06 00 9B 00 FF"},
        Case{"write_read_only_temperature", "01 06 00 00 00 10", "01 86 02"},
        Case{"write_read_only_id", "01 06 00 21 00 10", "01 86 02"},
        Case{"write_unknown", "01 06 01 00 00 01", "01 86 02"},
        Case{"baud_43000_refused", "01 06 00 1F 00 08", "01 86 03"},
        Case{"baud_12_refused", "01 06 00 1F 00 0C", "01 86 03"},
        Case{"baud_115200", "01 06 00 1F 00 0B", "01 06 00 1F 00 0B"},
        Case{"stop_bits_3_refused", "01 06 00 22 00 03", "01 86 03"},
        Case{"stop_bits_1_5", "01 06 00 22 00 01", "01 06 00 22 00 01"},
        Case{"parity_3_refused", "01 06 00 23 00 03", "01 86 03"},
        Case{"address_0_refused", "01 06 00 1E 00 00", "01 86 03"},
        Case{"address_300_refused", "01 06 00 1E 01 2C", "01 86 03"},
        Case{"sensor_code_res", "01 06 00 07 00 1E", "01 06 00 07 00 1E"},
        Case{"sensor_code_unknown", "01 06 00 07 00 02", "01 86 03"},
        Case{"relay_mode_3", "01 06 00 33 00 03", "01 86 03"},
        Case{"protocol_ff", "01 06 00 0C 00 FF", "01 86 03"},
        Case{"on_off_2", "01 06 00 BE 00 02", "01 86 03"},
        Case{"restart_wrong_value", "01 06 00 25 12 34", "01 86 03"},
        Case{"reset_wrong_value", "01 06 01 09 12 34", "01 86 03"},
        Case{"clock_not_bcd", "01 06 00 3D 00 1A", "01 86 03"},
        Case{"clock_month_13", "01 06 00 3D 00 13", "01 86 03"},
        Case{"clock_high_byte", "01 06 00 3F 01 09", "01 86 03"},
        Case{"clock_write", "01 10 00 3C 00 07 0E 00 24 00 05 00 07 00 09 00 05 00 02 00 03",
             "01 10 00 3C 00 07"},
        Case{"clock_feb_30", "01 10 00 3C 00 07 0E 00 23 00 02 00 30 00 09 00 05 00 02 00 03", "01 90 03"},
        Case{"multi_byte_count_wrong", "01 10 00 9B 00 02 03 00 01 00 02", "01 90 03"},
        Case{"multi_read_only_inside", "01 10 00 00 00 01 02 00 01", "01 90 02"},
        Case{"short_write", "01 06 00 9B", "01 86 03"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ModelTest, SingleClockWritesKeepTheDateValid) {
    // One field at a time, as a multi-register write would: a day the month lacks is refused.
    EXPECT_EQ(ask("01 06 00 3E 00 01"), "01 06 00 3E 00 01"); // day 1 exists in every month
    // Accepted only because the day is already 1; the step before makes this independent of the
    // date the clock started with.
    EXPECT_EQ(ask("01 06 00 3D 00 02"), "01 06 00 3D 00 02"); // February
    // The value is BCD, so 0x31 is day 31, which February lacks.
    EXPECT_EQ(ask("01 06 00 3E 00 31"), "01 86 03");
    // Month 2 and day 1 are read back: the refused write left the day alone.
    EXPECT_EQ(ask("01 03 00 3D 00 02"), "01 03 04 00 02 00 01");
}

TEST_F(ModelTest, BadCrcAndRunt_AreDroppedSilently) {
    Bytes f = withCrc("01 03 00 00 00 01");
    // Flips one bit in the last CRC byte. The frame is otherwise a valid read, so the CRC is the
    // only reason to drop it.
    f.back() ^= 1;
    auto out = m.handle(f, t0);
    EXPECT_FALSE(out.reply);
    EXPECT_TRUE(out.dropped);
    // Two bytes cannot hold an address, a function and a CRC.
    EXPECT_TRUE(m.handle(Bytes{0x01, 0x03}, t0).dropped);
}

TEST_F(ModelTest, CorrectionsAreAddedAndSensorErrorOverrides) {
    // Corrections are signed tenths: 0xFF9C is -100.
    ask("01 06 00 97 FF 9C");                                    // -10.0
    ask("01 06 00 98 00 0A");                                    // +1.0
    // 235 - 100 = 135 = 0x0087 and 452 + 10 = 462 = 0x01CE.
    EXPECT_EQ(ask("01 03 00 00 00 02"), "01 03 04 00 87 01 CE"); // 23.5 - 10.0, 45.2 + 1.0
    m.setSensorError(true);
    // The error value replaces the sum. Had the -100 still been added, the temperature would read
    // F7 9C.
    EXPECT_EQ(ask("01 03 00 00 00 02"), "01 03 04 F8 00 F8 00");
    EXPECT_EQ(ask("01 03 00 97 00 01"), "01 03 02 FF 9C"); // the correction itself is untouched
}

TEST_F(ModelTest, RefusedMultiWriteChangesNothing) {
    // 0x009B..0x009F: the last value (enable = 2) is out of range, so the first four must stay.
    EXPECT_EQ(ask("01 10 00 9B 00 05 0A 01 00 01 00 01 00 01 00 00 02"), "01 90 03");
    // None of the four 0x0100 values from the refused frame shows up here, so the values are
    // checked before the first one is stored.
    EXPECT_EQ(ask("01 03 00 9B 00 05"), "01 03 0A 01 5E 00 32 03 20 00 C8 00 00");
    // An accepted multi-write is answered with the start register and the count only, not with the
    // data.
    EXPECT_EQ(ask("01 10 00 9B 00 02 04 01 00 FF 9C"), "01 10 00 9B 00 02");
    EXPECT_EQ(ask("01 03 00 9B 00 02"), "01 03 04 01 00 FF 9C");
}

TEST_F(ModelTest, LineSettingsChangeOnlyWhenApplied) {
    auto out = m.handle(withCrc("01 06 00 1E 00 07"), t0);
    EXPECT_EQ(body(out.reply), "01 06 00 1E 00 07"); // answered from the old address
    // handle() only stores the new value and raises this flag; the caller applies it later, so the
    // reply can still leave at the old settings.
    EXPECT_TRUE(out.lineChanged);
    EXPECT_EQ(m.line().address, 1);
    EXPECT_EQ(ask("01 03 00 1E 00 01"), "01 03 02 00 07"); // register shows the new value already
    m.applyLineSettings();
    EXPECT_EQ(m.line().address, 7);
    EXPECT_EQ(ask("01 03 00 00 00 01"), "(silence)");
    EXPECT_EQ(ask("07 03 00 00 00 01"), "07 03 02 00 EB");
    // A broadcast is answered too, and the reply carries the module's own address, now 7.
    EXPECT_EQ(ask("00 03 00 00 00 01"), "07 03 02 00 EB");
}

TEST_F(ModelTest, ResetWorksOnlyWithinTwoSecondsOfPowerUp) {
    // All four writes go to address 1, since stored line settings do not take effect before
    // applyLineSettings().
    ask("01 06 00 1F 00 0B");
    ask("01 06 00 22 00 02");
    ask("01 06 00 23 00 01");
    ask("01 06 00 1E 00 09");
    m.applyLineSettings();
    // Addressed to 9, the address just applied, with the guard value sent high byte first.
    const std::string reset = "09 06 01 09 " + Module1::HexField(vt36::kResetGuardValue >> 8) + " " +
                              Module1::HexField(vt36::kResetGuardValue & 0xFF);
    EXPECT_EQ(ask(reset, 2100ms), "09 86 04"); // too late: refused, nothing changes
    // Address, baud position, stop bits and parity as written above, so the late reset touched
    // none of them.
    EXPECT_EQ(m.line(), (vt36::sim::LineSettings{9, 11, 2, 1}));

    // Starts a new two-second window at t0 + 10 s; the reset one second later falls inside it.
    m.powerUp(t0 + 10s);
    auto out = m.handle(withCrc(reset), t0 + 11s);
    EXPECT_EQ(body(out.reply), reset); // echoed at the old settings
    EXPECT_TRUE(out.lineChanged);
    m.applyLineSettings();
    EXPECT_EQ(m.line(), (vt36::sim::LineSettings{1, 5, 0, 0}));
}

TEST_F(ModelTest, RestartEchoesAndAsksForPowerUp) {
    const std::string restart = "01 06 00 25 " + Module1::HexField(vt36::kRestartGuardValue >> 8) + " " +
                                Module1::HexField(vt36::kRestartGuardValue & 0xFF);
    // Five seconds after power-up, well outside the reset window: a restart is not bound to it.
    auto out = m.handle(withCrc(restart), t0 + 5s);
    EXPECT_EQ(body(out.reply), restart);
    // The model only reports the wish; powering up is left to the caller.
    EXPECT_TRUE(out.restart);
}

// The seven registers from 0x003C are year, month, day, hour, minute, weekday and second, all in
// BCD. The weekday sits before the second, and Tuesday is 2.
TEST_F(ModelTest, ClockRunsFromTheSetTime) {
    // Tuesday 31 Dec 2024 23:59:58; three seconds later it is Wednesday 1 Jan 2025 00:00:01.
    ask("01 10 00 3C 00 07 0E 00 24 00 12 00 31 00 23 00 59 00 02 00 58");
    // 58 + 3 seconds carries through minute, hour, day, month and year, and moves the weekday from
    // 2 to 3.
    EXPECT_EQ(body(m.handle(withCrc("01 03 00 3C 00 07"), t0 + 3s).reply),
              "01 03 0E 00 25 00 01 00 01 00 00 00 00 00 03 00 01");
    // One register alone: the minute, written without a leading zero as the tool does.
    ask("01 06 00 40 00 05", 3s);
    EXPECT_EQ(body(m.handle(withCrc("01 03 00 40 00 01"), t0 + 3s).reply), "01 03 02 00 05");
}

TEST_F(ModelTest, DriftStaysSmall) {
    // Default options instead of opts(), which would switch the drift off.
    Model drifting{Options{}, t0, 0};
    for (auto t : {0s, 75s, 150s, 300s, 450s}) {
        // The register is an unsigned word holding a signed value, so it is cast before the
        // distance is taken.
        auto v = std::int16_t(*drifting.read(vt36::reg::kTemperature, t0 + t));
        EXPECT_NEAR(v, 235, 3) << "after " << t.count() << " s";
    }
    // Guards against a drift that stays in range merely because it never moves.
    EXPECT_NE(*drifting.read(vt36::reg::kTemperature, t0),
              *drifting.read(vt36::reg::kTemperature, t0 + 150s));
}

// The model takes a single-register write exactly when the settings table has a value word for
// it that parses back to the same value; read-only rows are refused as unknown registers are.
TEST_F(ModelTest, TakesWhatTheSettingsTableTakes) {
    // Picked around the limits: 0x0B and 0x0C straddle the last baud position taken, 0xF7 and 0xF8
    // the highest Modbus address, 247, and 0x7FFF and 0x8000 the sign change. The guard values
    // give the restart and reset rows something to accept.
    const std::uint16_t samples[] = {0x0000,
                                     0x0001,
                                     0x0002,
                                     0x0003,
                                     0x0008,
                                     0x000B,
                                     0x000C,
                                     0x001E,
                                     0x00F7,
                                     0x00F8,
                                     0x00FF,
                                     0x7FFF,
                                     0x8000,
                                     0xFFFF,
                                     vt36::kRestartGuardValue,
                                     vt36::kResetGuardValue};
    for (const vt36::Setting& row : vt36::allSettings()) {
        if (row.count != 1)
            continue; // the clock has its own cases above
        for (std::uint16_t v : samples) {
            const std::uint16_t word[] = {v};
            const auto text = vt36::formatValue(row, word);
            // The text is tested before it is dereferenced, as a value may have no word. The
            // parsed result must be exactly one word equal to v.
            const bool takes =
                row.writable() && text && vt36::parseValue(row, *text).words == std::vector<std::uint16_t>{v};
            char request[32];
            std::snprintf(request, sizeof request, "01 06 %02X %02X %02X %02X", row.reg >> 8, row.reg & 0xFF,
                          v >> 8, v & 0xFF);
            // An accepted write echoes the request. A read-only row gives 02 whatever the value; a
            // writable one that dislikes the value gives 03.
            const std::string want = takes ? std::string(request) : !row.writable() ? "01 86 02" : "01 86 03";
            EXPECT_EQ(ask(request), want) << row.key << " " << (text ? *text : "(no word)");
            m = Model(opts(), t0, 0); // a fresh module: the line and the reset window as at power-up
        }
    }
}

TEST(Bcd, RoundTripAndRefusals) {
    EXPECT_EQ(vt36::sim::toBcd(24), 0x24);
    EXPECT_EQ(vt36::sim::fromBcd(0x59), 59);
    // Each refusal breaks a different part: a low digit above 9, then a high digit above 9, then a
    // non-zero high byte.
    EXPECT_FALSE(vt36::sim::fromBcd(0x1A));
    EXPECT_FALSE(vt36::sim::fromBcd(0xA1));
    EXPECT_FALSE(vt36::sim::fromBcd(0x0105));
}

} // namespace

namespace {
// Any frame with a good CRC for this module gets exactly one well-formed answer: the request's
// function or its exception form, the module's address, a good CRC. Others get silence.
TEST_F(ModelTest, RandomFramesAlwaysGetAWellFormedAnswerOrSilence) {
    // A fixed seed gives the same frames on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    // Uses the top byte of the state, since the low bits of such a generator repeat after short
    // periods.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, std::uint8_t(seed >> 24); };
    for (int i = 0; i < 20000; ++i) {
        // Address 0 is broadcast, 1 the module and 2 a stranger. Three times in four the function
        // is a supported one, so many frames get past the function check.
        Bytes f{std::uint8_t(next() % 3),
                std::uint8_t(std::array<int, 4>{0x03, 0x06, 0x10, next()}[next() % 4])};
        std::size_t len = 2 + next() % 30;
        while (f.size() < len)
            f.push_back(next() % 4 ? std::uint8_t(next() % 0x0C) : next()); // small values hit real registers
        Module1::AppendCRC(f);
        // Time moves on 1 ms a frame, so the first 2000 or so fall in the reset window and the
        // rest after it.
        auto out = m.handle(f, t0 + std::chrono::milliseconds(i));
        if (f[0] == 2) {
            EXPECT_FALSE(out.reply);
            continue;
        }
        // Fatal, because the reply is dereferenced next.
        ASSERT_TRUE(out.reply) << Module1::GetHEXString(f);
        const Bytes& r = *out.reply;
        // The shortest answer is an exception: address, function, code and two CRC bytes.
        ASSERT_GE(r.size(), 5u);
        EXPECT_TRUE(Module1::CheckCRC(r, int(r.size())));
        EXPECT_EQ(r[0], m.line().address);
        // A random function may already have its top bit set; then both forms are the same byte.
        EXPECT_TRUE(r[1] == f[1] || r[1] == (f[1] | 0x80)) << Module1::GetHEXString(f);
        if (out.lineChanged)
            m = Model(opts(), t0, 0); // keep talking at address 1
    }
}
} // namespace
