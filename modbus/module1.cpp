// SPDX-License-Identifier: GPL-3.0-or-later
#include "modbus/module1.h"

#include <algorithm>

namespace Module1 {

namespace {
// Turns hex text into bytes and back, and makes and checks the CRC that ends an RTU frame. Parsing
// is all or nothing: one bad piece discards the bytes before it. Making and checking a CRC both go
// through Crc16, so the two sides cannot differ in the calculation. No state is kept between
// calls.
std::optional<std::uint8_t> parsePiece(std::string_view piece) {
    if (piece.empty())
        return std::nullopt;
    unsigned value = 0;
    for (char c : piece) {
        const int d = vt36::hexDigit(c);
        if (d < 0)
            return std::nullopt;
        // value is at most 255 before this step, so it reaches 4095 at most and cannot overflow,
        // however long the piece.
        value = value * 16 + static_cast<unsigned>(d);
        // Leading zeros are fine ("000F"); anything that ever exceeds a byte is not.
        if (value > 0xFF)
            return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}
} // namespace

std::optional<Bytes> GetByteArrForHexString(std::string_view inHexString, std::string_view Delimiter) {
    // Only the blank character is trimmed, not tabs or line breaks.
    const auto first = inHexString.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto last = inHexString.find_last_not_of(' ');
    std::string_view text = inHexString.substr(first, last - first + 1);
    if (Delimiter.empty())
        return std::nullopt;

    Bytes out;
    out.reserve(text.size() / 3 + 1);
    std::size_t pos = 0;
    while (true) {
        const auto next = text.find(Delimiter, pos);
        const auto piece =
            text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        // Two delimiters in a row leave an empty piece, so "01  03" split at single blanks is
        // refused.
        const auto byte = parsePiece(piece);
        if (!byte)
            return std::nullopt;
        out.push_back(*byte);
        if (next == std::string_view::npos)
            break;
        // After a delimiter at the very end, pos equals text.size(): substr still accepts that and
        // gives an empty piece, which is refused.
        pos = next + Delimiter.size();
    }
    return out;
}

std::string GetHEXString(const Bytes& bData) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    if (bData.empty())
        return out;
    out.reserve(bData.size() * 3);
    for (std::size_t i = 0; i < bData.size(); ++i) {
        if (i)
            out.push_back(' ');
        out.push_back(kDigits[bData[i] >> 4]);
        out.push_back(kDigits[bData[i] & 0x0F]);
    }
    return out;
}

std::uint16_t Crc16(const std::uint8_t* data, std::size_t len) {
    std::uint16_t c = 0xFFFF;
    for (std::size_t i = 0; i < len; ++i) {
        c ^= data[i];
        // The low bit leaves first, so the polynomial 0x8005 is used bit-reversed, as 0xA001.
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : (c >> 1);
    }
    return c;
}

void GetCRC(const Bytes& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH) {
    // The sign is tested before the cast, since -1 would become a huge size and be clamped to all
    // the data.
    const std::size_t n = Nums <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(Nums), Data.size());
    const std::uint16_t c = Crc16(Data.data(), n);
    crcL = static_cast<std::uint8_t>(c & 0xFF);
    crcH = static_cast<std::uint8_t>(c >> 8);
}

bool CheckCRC(const Bytes& Data, int Nums) {
    // At least one byte must stand before the CRC; this also keeps Nums - 2 and both indexes below
    // in range.
    if (Nums < 3 || static_cast<std::size_t>(Nums) > Data.size())
        return false;
    std::uint8_t lo = 0, hi = 0;
    GetCRC(Data, Nums - 2, lo, hi);
    return lo == Data[static_cast<std::size_t>(Nums) - 2] && hi == Data[static_cast<std::size_t>(Nums) - 1];
}

void AppendCRC(Bytes& frame) {
    const std::uint16_t c = Crc16(frame.data(), frame.size());
    // The low order byte of the CRC goes on the line first.
    frame.push_back(static_cast<std::uint8_t>(c & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(c >> 8));
}

std::int16_t ToSigned16(std::uint8_t hi, std::uint8_t lo) {
    int v = hi * 256 + lo;
    // 0xFF and 0x38 make 65336, which becomes -200.
    if (v > 32767)
        v -= 65536;
    return static_cast<std::int16_t>(v);
}

void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B) {
    Nums = static_cast<float>(ToSigned16(a, B));
}

std::string HexField(long long value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Only the low eight bits stay: -2 gives "FE" and 300 gives "2C".
    const auto b = static_cast<std::uint8_t>(static_cast<unsigned long long>(value) & 0xFF);
    return {kDigits[b >> 4], kDigits[b & 0x0F]};
}

} // namespace Module1
