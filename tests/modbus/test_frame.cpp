// SPDX-License-Identifier: GPL-3.0-or-later
// Frame fields by their place in the frame, and never past its end.
#include "modbus/frame.h"
#include "tests/support/frames.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using vt36::Frame;
using Word = std::optional<std::uint16_t>;
using Byte = std::optional<std::uint8_t>;
using Length = std::optional<std::size_t>;

// An empty optional means the field is absent, which differs from a field that is there and holds
// zero. The values are purely positional: a row lists what lies at each place even where the
// frame's function gives that place another meaning.
struct FieldCase {
    const char* name;
    const char* frame; // hex text, CRC included where it is meant to check
    Byte address, function;
    Word word0, word1;
    Byte byteCount;
    Word dataWord0;
    bool crcOk;
    Length requestLength;
};

// GoogleTest finds this overload by argument type and prints the row's name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class Fields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Fields, ReadFromTheirPlaces) {
    const FieldCase& c = GetParam();
    const vt36::Bytes bytes = hexBytes(c.frame);
    const Frame f(bytes);
    EXPECT_EQ(f.address(), c.address);
    EXPECT_EQ(f.function(), c.function);
    // Words are big-endian and counted from the third byte: in 01 06 00 9B FF 01, word(0) is 009B
    // and word(1) is FF01.
    EXPECT_EQ(f.word(0), c.word0);
    EXPECT_EQ(f.word(1), c.word1);
    // This is the third byte whatever the function, so the write-multiple row expects 00, the
    // register address's high byte, not its real count 0E.
    EXPECT_EQ(f.byteCount(), c.byteCount);
    EXPECT_EQ(f.dataWord(0), c.dataWord0);
    EXPECT_EQ(f.crcOk(), c.crcOk);
    // Worked out from the function and, for a write-multiple, the count in the seventh byte: 7 +
    // 14 + 2 = 23. Three bytes of a read already give 8.
    EXPECT_EQ(f.requestLength(), c.requestLength);
}

constexpr auto no = std::nullopt;

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Frames, Fields,
    ::testing::Values(
        // name, frame, address, function, word(0), word(1), byte count, data word 0, CRC ok, request length
        FieldCase{"read_request", "01 03 00 00 00 01 84 0A", 0x01, 0x03, 0x0000, 0x0001, 0x00, 0x0000, true,
                  8},
        FieldCase{"write_request_bad_crc", "01 06 00 9B FF 01 F8 25", 0x01, 0x06, 0x009B, 0xFF01, 0x00,
                  0x9BFF, false, 8},
        FieldCase{"read_reply", "01 03 02 00 FD 79 C5", 0x01, 0x03, 0x0200, 0xFD79, 0x02, 0x00FD, true, 8},
        FieldCase{"write_multiple_head", "01 10 00 3C 00 07 0E", 0x01, 0x10, 0x003C, 0x0007, 0x00, 0x3C00,
                  false, 23},
        // Too short to say how long it is, or to hold a field: absent, not read past the end.
        FieldCase{"write_multiple_no_count", "01 10 00 3C 00 07", 0x01, 0x10, 0x003C, 0x0007, 0x00, 0x3C00,
                  false, no},
        FieldCase{"address_only", "01", 0x01, no, no, no, no, no, false, no},
        FieldCase{"odd_word_cut", "01 03 00", 0x01, 0x03, no, no, 0x00, no, false, 8},
        FieldCase{"unknown_function", "01 2B 0E 01 00", 0x01, 0x2B, 0x0E01, no, 0x0E, 0x0100, false, no}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Frame, AnEmptyFrameHasNoFields) {
    const vt36::Bytes none;
    const Frame f(none);
    EXPECT_EQ(f.size(), 0u);
    EXPECT_EQ(f.address(), std::nullopt);
    EXPECT_EQ(f.function(), std::nullopt);
    EXPECT_FALSE(f.isException());
    EXPECT_FALSE(f.crcOk());
    EXPECT_EQ(f.requestLength(), std::nullopt);
}

TEST(Frame, AnExceptionReplyCarriesItsCode) {
    const vt36::Bytes refused = withCrc("01 83 02");
    const Frame f(refused);
    EXPECT_TRUE(f.isException());
    EXPECT_EQ(f.exceptionCode(), 0x02);
    EXPECT_TRUE(f.crcOk());

    // The third byte is 02 here too, but function 03 lacks the high bit that 83 has, so it is no
    // exception code.
    const vt36::Bytes answered = withCrc("01 03 02 00 FD");
    EXPECT_FALSE(Frame(answered).isException());
    EXPECT_EQ(Frame(answered).exceptionCode(), std::nullopt);
}

TEST(Frame, TheCrcCoversEveryByte) {
    vt36::Bytes frame = withCrc("01 06 00 9B 00 FF");
    ASSERT_TRUE(Frame(frame).crcOk());
    for (std::size_t i = 0; i < frame.size(); ++i) {
        vt36::Bytes changed = frame;
        // One bit flipped in a fresh copy each turn, the two CRC bytes included.
        changed[i] ^= 0x01;
        EXPECT_FALSE(Frame(changed).crcOk()) << "byte " << i;
    }
}

} // namespace
