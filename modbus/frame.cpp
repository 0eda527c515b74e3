// SPDX-License-Identifier: GPL-3.0-or-later
#include "modbus/frame.h"

#include "modbus/module1.h"

namespace vt36 {

namespace {
// Finds a frame's fields by their position and works out how long a request will be. The field
// readers end in byteAt() or wordAt(), which check the bounds, so a short frame gives an absent
// value that the callers pass on.
constexpr std::uint8_t kExceptionBit = 0x80;
} // namespace

std::optional<std::uint8_t> Frame::byteAt(std::size_t i) const {
    if (i >= m_bytes.size())
        return std::nullopt;
    return m_bytes[i];
}

std::optional<std::uint16_t> Frame::wordAt(std::size_t i) const {
    // Both bytes must be there: in a frame of 5 bytes, wordAt(4) is absent.
    if (i + 1 >= m_bytes.size())
        return std::nullopt;
    return static_cast<std::uint16_t>(m_bytes[i] << 8 | m_bytes[i + 1]);
}

bool Frame::isException() const {
    const auto fn = function();
    return fn && (*fn & kExceptionBit);
}

std::optional<std::uint8_t> Frame::exceptionCode() const {
    if (!isException())
        return std::nullopt;
    return byteAt(2);
}

bool Frame::crcOk() const {
    return Module1::CheckCRC(m_bytes, static_cast<int>(m_bytes.size()));
}

std::optional<std::size_t> Frame::requestLength() const {
    const auto fn = function();
    if (!fn)
        return std::nullopt;
    switch (*fn) {
    case 0x03:
    case 0x06:
        return 8;
    case 0x10: {
        // Address, function, register, count and byte count (7), the values, the CRC (2).
        const auto count = writeByteCount();
        if (!count)
            return std::nullopt;
        // Two registers make a byte count of 4, so the request is 13 bytes long.
        return 9u + *count;
    }
    default:
        return std::nullopt;
    }
}

} // namespace vt36
