// SPDX-License-Identifier: GPL-3.0-or-later
// The one RTU framer: builders, lengths, matching and timing as tables of frames.
// The frames' CRCs were checked once against pymodbus 3 (pymodbus.utilities.computeCRC), an
// independent implementation; modbus.crc_matches_pymodbus keeps the CRC itself checked.
#include "modbus/rtu.h"
#include "tests/support/frames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace vt36::rtu;
using vt36::Bytes;

// Hex text as bytes, the empty text as no bytes.
Bytes bytesOf(const char* text) {
    // Empty text is caught before hexBytes because two Matching rows depend on it: "empty" has no
    // block and "no_request" has no request.
    return *text ? hexBytes(text) : Bytes{};
}

// ---- Builders -------------------------------------------------------------------------------

TEST(RtuBuild, RequestsAsOnTheLine) {
    // The builders run while the table is being set up; an empty frame text asserts that the
    // builder returned no bytes at all.
    struct Row {
        const char* name;
        Bytes built;
        const char* frame;
    };
    // Register fields go high byte first and the CRC closes the frame. The clock write shows the
    // sums: seven registers give count 00 07 and byte count 0E (14), so 7 bytes of head, 14 of
    // data and 2 of CRC make 23. The refused counts are zero and one past each limit.
    const Row rows[] = {
        {"read_one", readRequest(1, 0x0000, 1), "01 03 00 00 00 01 84 0A"},
        {"search_probe", readRequest(0, 0x0000, 5), "00 03 00 00 00 05 84 18"},
        {"read_correction", readRequest(1, 0x0097, 1), "01 03 00 97 00 01 35 E6"},
        {"write_alarm", writeRequest(1, 0x009B, 0x00FF), "01 06 00 9B 00 FF B8 65"},
        {"write_on_time", writeRequest(1, 0x0031, 5), "01 06 00 31 00 05 18 06"},
        {"write_clock", writeManyRequest(1, 0x003C, {0x0024, 0x0012, 0x0031, 0x0010, 0x0005, 0x0003, 0x0007}),
         "01 10 00 3C 00 07 0E 00 24 00 12 00 31 00 10 00 05 00 03 00 07 D2 3D"},
        // Counts the function cannot carry give nothing to send.
        {"read_none", readRequest(1, 0, 0), ""},
        {"read_too_many", readRequest(1, 0, 126), ""},
        {"write_none", writeManyRequest(1, 0, {}), ""},
        {"write_too_many", writeManyRequest(1, 0, std::vector<std::uint16_t>(124, 0)), ""},
    };
    // Comparing hex text instead of bytes makes a failure print both frames in the table's own
    // notation.
    for (const Row& r : rows)
        EXPECT_EQ(hexText(r.built), r.frame) << r.name;
    // The largest allowed counts must still build. A read request stays at 8 bytes whatever its
    // count, since it carries the count and no data.
    EXPECT_EQ(readRequest(1, 0, kMaxReadCount).size(), 8u);
    // Nine bytes surround the data: station, function, start (2), count (2), byte count and CRC
    // (2). With 123 registers that makes 9 + 246 = 255 bytes.
    EXPECT_EQ(writeManyRequest(1, 0, std::vector<std::uint16_t>(kMaxWriteCount, 0)).size(), 9u + 2 * 123);
}

// All three functions are asked about the same bytes, whichever way those were meant, because a
// request and a reply can begin alike. nullopt means that no length can be told from these bytes;
// expectedReplyLength says 0 instead.
TEST(RtuLength, OfRequestsAndReplies) {
    using L = std::optional<std::size_t>;
    struct Row {
        const char* bytes;
        L request;        // requestLength
        L reply;          // replyLength (of a reply that starts so)
        std::size_t for_; // expectedReplyLength, when the bytes are a whole request
    };
    // A read request is 8 bytes by its function alone, but a read reply needs its third byte: 01
    // 03 02 gives 3 + 2 + 2 = 7. A whole request for five registers expects 5 + 2 x 5 = 15. A
    // multiple write needs its seventh byte: without it there is no length, with 0E it is 9 + 14 =
    // 23. Function 83 marks a refusal, 5 bytes long; function 04 gets no length.
    const Row rows[] = {
        {"01", std::nullopt, std::nullopt, 0},
        {"01 03", 8, std::nullopt, 0},
        {"01 03 02", 8, 7, 0},
        {"01 03 00 00 00 01 84 0A", 8, 5, 7},
        {"00 03 00 00 00 05 84 18", 8, 5, 15},
        {"01 06 00 9B 00 FF B8 65", 8, 8, 8},
        {"01 10 00 3C 00 07", std::nullopt, 8, 0},
        {"01 10 00 3C 00 07 0E", 23, 8, 0},
        {"01 83", std::nullopt, 5, 0},
        {"01 04 02 00 FD 78 B1", std::nullopt, std::nullopt, 0},
        // A read of no registers, or of more than a frame holds, has no reply to wait for.
        {"01 03 00 00 00 00 45 CA", 8, 5, 0},
        {"01 03 00 00 00 01", 8, 5, 0}, // no CRC yet: not a whole request
    };
    for (const Row& r : rows) {
        const Bytes b = hexBytes(r.bytes);
        EXPECT_EQ(requestLength(b), r.request) << r.bytes;
        EXPECT_EQ(replyLength(b), r.reply) << r.bytes;
        EXPECT_EQ(expectedReplyLength(b), r.for_) << r.bytes;
    }
    // The builder's own output is measured here: 23 bytes go out, but the reply repeats just the
    // start and the count, so 8 come back however many registers were written.
    const Bytes clock = writeManyRequest(1, 0x3C, std::vector<std::uint16_t>(7, 0));
    EXPECT_EQ(requestLength(clock), 23u);
    EXPECT_EQ(expectedReplyLength(clock), 8u);
}

// ---- Matching -------------------------------------------------------------------------------

struct MatchCase {
    const char* name;
    const char* request;
    const char* block;
    Verdict verdict;
    Reason reason;
    std::size_t length; // bytes the verdict covers
    // -1 means that no exception is expected; an int has room for that beside the byte codes.
    int exception = -1; // the code of a taken refusal
    // A lone copy of a single-register write is its echo on an echoing line and its reply
    // elsewhere. The bytes are identical, so the caller has to say which kind of line it is.
    bool lineEchoes = false;
};

// GoogleTest finds this through the argument's namespace; without it a failing row would be shown
// as the raw bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

class Matching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Matching, SaysWhatTheBlockIs) {
    const MatchCase& c = GetParam();
    const Match m = match(bytesOf(c.request), bytesOf(c.block), c.lineEchoes);
    EXPECT_EQ(m.verdict, c.verdict);
    EXPECT_EQ(m.reason, c.reason) << reasonText(m.reason);
    EXPECT_EQ(m.length, c.length);
    // A refusal is Taken like a data reply, so the verdict does not show it. The code has to be
    // present for those rows and absent for the others.
    if (c.exception < 0)
        EXPECT_FALSE(m.exception.has_value());
    else
        EXPECT_EQ(m.exception, std::optional<std::uint8_t>(static_cast<std::uint8_t>(c.exception)));
}

// The good reply is 7 bytes and this request is 8, so a copy of the request cannot pass for the
// answer.
constexpr const char* kRead1 = "01 03 00 00 00 01 84 0A";
// A request to station 0 accepts a reply from another address: station 5 answers it in the table.
constexpr const char* kProbe = "00 03 00 00 00 05 84 18";
constexpr const char* kWrite = "01 06 00 9B 00 FF B8 65";
constexpr const char* kClock = "01 10 00 3C 00 07 0E 00 24 00 12 00 31 00 10 00 05 00 03 00 07 D2 3D";
using V = Verdict;
using R = Reason;

// A block that begins with the request is an Echo covering the request's bytes alone, even with
// one stray byte behind it; the exception is a lone write copy on a line that does not echo, which
// is Taken. NotTaken covers the whole block: two good replies of 7 bytes give TrailingBytes and
// 14, so neither is picked. In byte_count_short_of_the_frame the CRC fits but the count says 1
// where two data bytes stand, hence WrongShape.
INSTANTIATE_TEST_SUITE_P(
    Frames, Matching,
    ::testing::Values(
        // The answers.
        MatchCase{"read_reply", kRead1, "01 03 02 00 FD 79 C5", V::Taken, R::None, 7},
        MatchCase{"probe_answered_by_station_5", kProbe, "05 03 0A 00 EB 01 F4 00 00 00 00 00 00 E4 C5",
                  V::Taken, R::None, 15},
        MatchCase{"write_echo_reply", kWrite, kWrite, V::Taken, R::None, 8},
        MatchCase{"clock_reply", kClock, "01 10 00 3C 00 07 41 C7", V::Taken, R::None, 8},
        MatchCase{"read_refused", kRead1, "01 83 02 C0 F1", V::Taken, R::None, 5, 2},
        MatchCase{"write_refused", kWrite, "01 86 03 02 61", V::Taken, R::None, 5, 3},
        MatchCase{"clock_refused", kClock, "01 90 02 CD C1", V::Taken, R::None, 5, 2},
        // Local echo: the request first, the reply after it, or nothing after it.
        MatchCase{"read_echo_then_reply", kRead1, "01 03 00 00 00 01 84 0A 01 03 02 00 FD 79 C5", V::Echo,
                  R::None, 8},
        MatchCase{"read_echo_alone", kRead1, kRead1, V::Echo, R::None, 8},
        MatchCase{"clock_echo_alone", kClock, kClock, V::Echo, R::None, 23},
        MatchCase{"write_echo_then_reply", kWrite, "01 06 00 9B 00 FF B8 65 01 06 00 9B 00 FF B8 65", V::Echo,
                  R::None, 8},
        MatchCase{"write_copy_on_an_echoing_line", kWrite, kWrite, V::Echo, R::None, 8, -1, true},
        // Not taken, and why.
        MatchCase{"empty", kRead1, "", V::NotTaken, R::TooShort, 0},
        MatchCase{"one_byte", kRead1, "01", V::NotTaken, R::TooShort, 1},
        MatchCase{"reply_cut_short", kRead1, "01 03 02 00 FD 79", V::NotTaken, R::TooShort, 6},
        MatchCase{"bad_crc", kRead1, "01 03 02 00 FD 79 C4", V::NotTaken, R::BadCrc, 7},
        MatchCase{"stray_bytes", kRead1, "FF 00 12 34", V::NotTaken, R::BadCrc, 4},
        MatchCase{"other_station", kRead1, "02 03 02 00 FD 3D C5", V::NotTaken, R::OtherStation, 7},
        MatchCase{"other_station_refusal", kRead1, "02 83 02 30 F1", V::NotTaken, R::OtherStation, 5},
        MatchCase{"input_register_reply", kRead1, "01 04 02 00 FD 78 B1", V::NotTaken, R::WrongFunction, 7},
        MatchCase{"write_echo_to_a_read", kRead1, "01 06 00 31 00 05 18 06", V::NotTaken, R::WrongFunction,
                  8},
        MatchCase{"two_registers_to_a_read_of_one", kRead1, "01 03 04 00 FD 00 01 AA 03", V::NotTaken,
                  R::WrongShape, 9},
        MatchCase{"byte_count_short_of_the_frame", kRead1, "01 03 01 00 FD 89 C5", V::NotTaken, R::WrongShape,
                  7},
        MatchCase{"echo_of_another_write", kWrite, "01 06 00 31 00 05 18 06", V::NotTaken, R::WrongShape, 8},
        MatchCase{"reply_and_a_trailing_byte", kRead1, "01 03 02 00 FD 79 C5 00", V::NotTaken,
                  R::TrailingBytes, 8},
        MatchCase{"reply_twice", kRead1, "01 03 02 00 FD 79 C5 01 03 02 00 FD 79 C5", V::NotTaken,
                  R::TrailingBytes, 14},
        MatchCase{"late_reply_then_reply", kRead1, "01 03 02 00 17 F8 4A 01 03 02 00 FD 79 C5", V::NotTaken,
                  R::TrailingBytes, 14},
        MatchCase{"write_reply_and_a_trailing_byte", kWrite, "01 06 00 9B 00 FF B8 65 00", V::Echo, R::None,
                  8},
        MatchCase{"no_request", "", "01 03 02 00 FD 79 C5", V::NotTaken, R::WrongFunction, 7}));

TEST(RtuFrameAt, TakesApartFramesWithNoSilenceBetween) {
    struct Row {
        const char* bytes;
        std::optional<std::size_t> length;
    };
    // No request is given, so the bytes alone must show where the first frame ends. Read as a
    // reply, 07 03 00 would be 3 + 0 + 2 = 5 bytes, yet the row expects the 8 of a request. Bytes
    // after the frame do not change its length, and noise before it gives nullopt instead of a
    // search further on.
    const Row rows[] = {
        {"02 03 02 00 FD 3D C5 01 03 02 00 FD 79 C5", 7},    // a reply, then another
        {"07 03 00 00 00 01 84 6C 01 03 02 00 FD 79 C5", 8}, // another master's request first
        {"01 83 02 C0 F1 00", 5},
        {"01 10 00 3C 00 07 41 C7", 8},
        {"01 03 02 00 FD 79", std::nullopt},          // cut short
        {"55 AA 01 03 02 00 FD 79 C5", std::nullopt}, // noise first
        {"01 03", std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(frameAt(hexBytes(r.bytes)), r.length) << r.bytes;
}

// Echo and answer in one block: skip the echo, match the rest.
TEST(RtuMatch, EchoThenItsAnswer) {
    const Bytes request = hexBytes(kRead1);
    Bytes block = hexBytes("01 03 00 00 00 01 84 0A 01 03 02 00 FD 79 C5");
    const Match first = match(request, block);
    // An assertion that stops the test, because the erase below relies on the length of a real
    // echo.
    ASSERT_TRUE(first.echo());
    // Iterator offsets are signed, hence the cast. Dropping 8 of the 15 bytes leaves the 7-byte
    // reply at the front.
    block.erase(block.begin(), block.begin() + static_cast<long>(first.length));
    EXPECT_TRUE(match(request, block).taken());
}

// ---- Timing ---------------------------------------------------------------------------------

TEST(RtuTiming, PerLineSettings) {
    struct Row {
        Line line;
        long long charUs, silentUs, quietUs;
    };
    // A character is a start bit, 8 data bits, parity if set, and the stop bits, rounded up to
    // whole microseconds: 10 bits at 9600 take 1041.7, so 1042. Both intervals are 3.5 of those,
    // cut down: 3.5 x 1042 = 3647. At 38400 and 115200 silentInterval stays at 1750 while
    // quietTime goes on shrinking, to 913 and 304.
    const Row rows[] = {
        {{300, false, 1}, 33334, 116669, 116669}, {{9600, false, 1}, 1042, 3647, 3647},
        {{9600, true, 2}, 1250, 4375, 4375},      {{9600, false, 1.5}, 1094, 3829, 3829},
        {{19200, false, 1}, 521, 1823, 1823},     {{38400, false, 1}, 261, 1750, 913},
        {{115200, false, 1}, 87, 1750, 304},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(charTime(r.line).count(), r.charUs) << r.line.baud;
        EXPECT_EQ(silentInterval(r.line).count(), r.silentUs) << r.line.baud;
        EXPECT_EQ(quietTime(r.line).count(), r.quietUs) << r.line.baud;
        // The rounded character time is what gets multiplied, so the rounding grows with the byte
        // count.
        EXPECT_EQ(lineTime(r.line, 8), charTime(r.line) * 8);
    }
}

// The reply window is the request's line time, 3.5 characters and the turnaround, plus the server
// margin; the guard is one more window and the reply, never under 3.5 characters.
TEST(RtuTiming, ReplyWindowAndGuard) {
    const Bytes read = readRequest(1, 0, 1); // 8 bytes, its reply 7
    struct Row {
        long baud;
        int turnaroundMs;
        bool server;
        int windowMs, deadlineMs, guardMs;
    };
    // At 9600 without a server: 8 x 1042 + 3647 + 50000 = 61983 us, so a 62 ms window; the 7 reply
    // bytes add 7294, giving 69277 and a 70 ms deadline. The server row adds 200 ms. At 115200
    // with no turnaround the window is 8 x 87 + 1750 = 2446 us, so it counts silentInterval and
    // not the shorter quietTime.
    const Row rows[] = {
        // 300 bit/s: 8 x 33.3 ms + 116.7 ms = 383.3 ms before the turnaround.
        {300, 50, false, 434, 667, 667},       {600, 50, false, 242, 359, 359},
        {9600, 50, false, 62, 70, 70},         {9600, 50, true, 262, 270, 270},
        {9600, 1000, false, 1012, 1020, 1020}, {115200, 50, false, 53, 54, 54},
        {115200, 0, false, 3, 4, 4},
    };
    for (const Row& r : rows) {
        const Line line{r.baud, false, 1};
        const Millis t(r.turnaroundMs);
        EXPECT_EQ(ceilMs(replyWindow(line, read.size(), t, r.server)), r.windowMs) << r.baud;
        EXPECT_EQ(ceilMs(replyDeadline(line, read, t, r.server)), r.deadlineMs) << r.baud;
        EXPECT_EQ(ceilMs(guardTime(line, read, t, r.server)), r.guardMs) << r.baud;
        // Compared before rounding, as a guard rounded up to whole milliseconds could hide a
        // shortfall.
        EXPECT_GE(guardTime(line, read, t, r.server), quietTime(line));
    }
}

// Rounding down would turn a wait of 1 us into none and end others early; a time already past
// gives 0.
TEST(RtuTiming, WholeMillisecondsRoundUp) {
    EXPECT_EQ(ceilMs(Micros(0)), 0);
    EXPECT_EQ(ceilMs(Micros(-5)), 0);
    EXPECT_EQ(ceilMs(Micros(1)), 1);
    EXPECT_EQ(ceilMs(Micros(1000)), 1);
    EXPECT_EQ(ceilMs(Micros(1001)), 2);
}

} // namespace
