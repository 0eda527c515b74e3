// SPDX-License-Identifier: GPL-3.0-or-later
// Frame codec vectors. The CRC is also cross-checked against pymodbus over random frames
// (crc_crosscheck.py, registered as its own CTest case).
#include "modbus/module1.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

using Module1::Bytes;

namespace {

// text is a request without its CRC and frame the same request with it. frame is compared with
// what GetHEXString writes, so the lone 5 and 2 in write_clock come back as 05 and 02.
struct CompleteCase {
    const char* name;
    const char* text;
    const char* frame;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of CompleteCase.
void PrintTo(const CompleteCase& c, std::ostream* os) {
    *os << c.text;
}

class CompleteFrame : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(CompleteFrame, AppendsCrcLowByteFirst) {
    auto bytes = Module1::GetByteArrForHexString(GetParam().text, " ");
    ASSERT_TRUE(bytes.has_value());
    // Extend by two and let GetCRC fill them, as the request senders do.
    bytes->resize(bytes->size() + 2);
    // The count leaves out the two new bytes, so they do not enter their own CRC. For
    // read_temperature six bytes have grown to eight: the first six are covered, and 84 and 0A
    // land at indexes 6 and 7.
    Module1::GetCRC(*bytes, static_cast<int>(bytes->size()) - 2, (*bytes)[bytes->size() - 2],
                    (*bytes)[bytes->size() - 1]);
    EXPECT_EQ(Module1::GetHEXString(*bytes), GetParam().frame);
    // CheckCRC counts the CRC bytes too, so it gets the full length where GetCRC got two less.
    EXPECT_TRUE(Module1::CheckCRC(*bytes, static_cast<int>(bytes->size())));
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, CompleteFrame,
    ::testing::Values(CompleteCase{"read_temperature", "01 03 00 00 00 01", "01 03 00 00 00 01 84 0A"},
                      CompleteCase{"search_probe", "00 03 00 00 00 05", "00 03 00 00 00 05 84 18"},
                      CompleteCase{"write_alarm_limit", "01 06 00 9B 00 FF", "01 06 00 9B 00 FF B8 65"},
                      CompleteCase{"write_baud_rate", "01 06 00 1F 00 05", "01 06 00 1F 00 05 78 0F"},
                      CompleteCase{"write_clock",
                                   "01 10 00 3C 00 07 0E 00 24 00 05 00 07 00 09 00 5 00 2 00 03",
                                   "01 10 00 3C 00 07 0E 00 24 00 05 00 07 00 09 00 05 00 02 00 03 3B EA"}),
    [](const auto& row) { return std::string(row.param.name); });

// The nine ASCII digits are the customary CRC test input; CRC-16/MODBUS gives 0x4B37 for them, so
// lo is 0x37.
TEST(Crc, CheckValueOfDigits) {
    const Bytes digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    std::uint8_t lo = 0, hi = 0;
    Module1::GetCRC(digits, 9, lo, hi);
    EXPECT_EQ(lo, 0x37);
    EXPECT_EQ(hi, 0x4B);
}

// 0xFFFF is the CRC's start value, left unchanged when no byte is processed; a negative count acts
// like zero. lo and hi start at 0 so that an output left unwritten fails.
TEST(Crc, NothingCoveredGivesFFFF) {
    const Bytes data{0x01, 0x02};
    for (int nums : {0, -5}) {
        std::uint8_t lo = 0, hi = 0;
        Module1::GetCRC(data, nums, lo, hi);
        EXPECT_EQ(lo, 0xFF);
        EXPECT_EQ(hi, 0xFF);
    }
}

TEST(Crc, CountBeyondDataIsClamped) {
    const Bytes data{0x01, 0x03};
    std::uint8_t lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
    Module1::GetCRC(data, 2, lo1, hi1);
    Module1::GetCRC(data, 500, lo2, hi2);
    EXPECT_EQ(lo1, lo2);
    EXPECT_EQ(hi1, hi2);
}

// nums is the frame length including its two CRC bytes, and may differ from the size of data.
struct CheckCase {
    const char* name;
    Bytes data;
    int nums;
    bool ok;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckCrc : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckCrc, Answers) {
    EXPECT_EQ(Module1::CheckCRC(GetParam().data, GetParam().nums), GetParam().ok);
}

// Bytes past nums are ignored, but a nums larger than the data is refused, not clamped as in
// GetCRC. One address byte plus its CRC, three bytes in all, already passes.
INSTANTIATE_TEST_SUITE_P(
    Vectors, CheckCrc,
    ::testing::Values(CheckCase{"reply_ok", {0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0xC5}, 7, true},
                      CheckCase{"last_byte_changed", {0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0xC6}, 7, false},
                      CheckCase{"two_bytes", {0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0xC5}, 2, false},
                      CheckCase{"address_and_own_crc", {0x01, 0x7E, 0x80}, 3, true},
                      CheckCase{"only_first_nums_looked_at", {0x01, 0x7E, 0x80, 0x55, 0x66}, 3, true},
                      CheckCase{"nums_beyond_data", {0x01, 0x7E, 0x80}, 10, false},
                      CheckCase{"empty", {}, 0, false}),
    [](const auto& row) { return std::string(row.param.name); });

struct HexCase {
    const char* name;
    const char* text;
    std::optional<Bytes> bytes;
};

void PrintTo(const HexCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class HexText : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexText, Reads) {
    // Compares optionals, so a rejected text must give nullopt; an empty byte list would not match
    // it.
    EXPECT_EQ(Module1::GetByteArrForHexString(GetParam().text, " "), GetParam().bytes);
}

// The limit is on a field's value, not its digits: 000F is 15 and passes, 100 is 256 and fails.
// Blanks are dropped at the ends only; a doubled one between fields is refused.
INSTANTIATE_TEST_SUITE_P(
    Vectors, HexText,
    ::testing::Values(HexCase{"request", "01 03 00 97 00 01", Bytes{0x01, 0x03, 0x00, 0x97, 0x00, 0x01}},
                      HexCase{"lower_case", "0e", Bytes{0x0E}}, HexCase{"upper_case", "0E", Bytes{0x0E}},
                      HexCase{"one_digit", "5", Bytes{0x05}}, HexCase{"leading_zeros", "000F", Bytes{0x0F}},
                      HexCase{"outer_blanks", "  01 03  ", Bytes{0x01, 0x03}},
                      HexCase{"two_blanks_between", "01  03", std::nullopt},
                      HexCase{"empty", "", std::nullopt}, HexCase{"only_blanks", "   ", std::nullopt},
                      HexCase{"above_FF", "01 100", std::nullopt}, HexCase{"not_hex", "01 0G", std::nullopt},
                      HexCase{"sign", "-1", std::nullopt},
                      HexCase{"tab_is_not_trimmed", "\t01", std::nullopt},
                      HexCase{"huge", "FFFFFFFFFFFFFFFFFFFF", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(HexText, WritesUpperCasePairs) {
    EXPECT_EQ(Module1::GetHEXString({0x01, 0x0A, 0xFF}), "01 0A FF");
    EXPECT_EQ(Module1::GetHEXString({0x00}), "00");
    EXPECT_EQ(Module1::GetHEXString({}), "");
}

// Holds for non-empty frames only: an empty one is written as "", which reads back as nullopt.
TEST(HexText, RoundTripsEveryByte) {
    Bytes all;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the
    // loop.
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(Module1::GetByteArrForHexString(Module1::GetHEXString(all), " "), all);
}

TEST(Signed16, Decodes) {
    struct Row {
        std::uint8_t hi, lo;
        float value;
    };
    // The high byte comes first, in two's complement: FF 38 is 65336, and 65336 - 65536 = -200.
    for (const Row& r : {Row{0xFF, 0x38, -200}, Row{0x7F, 0xFF, 32767}, Row{0x80, 0x00, -32768},
                         Row{0xF8, 0x00, -2048}, Row{0x00, 0x00, 0}, Row{0xFF, 0xFF, -1}}) {
        // No row expects 12345, so a call that leaves v unwritten fails.
        float v = 12345;
        Module1::byte_to_Integer(v, r.hi, r.lo);
        EXPECT_EQ(v, r.value) << int(r.hi) << ' ' << int(r.lo);
    }
}

TEST(HexField, LowByteOfValue) {
    EXPECT_EQ(Module1::HexField(5), "05");
    EXPECT_EQ(Module1::HexField(31), "1F");
    EXPECT_EQ(Module1::HexField(255), "FF");
    // 300 is 0x12C, and only its low byte 2C is kept.
    EXPECT_EQ(Module1::HexField(300), "2C");
    EXPECT_EQ(Module1::HexField(-1), "FF");
}

} // namespace
