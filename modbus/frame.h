// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One Modbus RTU frame read by its fields instead of by index arithmetic on its bytes. It looks at
// bytes it does not own (they must outlive it) and never reads past them: a field beyond the end
// is absent.
//
//   request 03/06:  address, function, word(0) (register), word(1) (count or value), CRC
//   request 10:     address, function, word(0), word(1), writeByteCount(), the values, CRC
//   reply 03:       address, function, byteCount(), dataWord(0) ..., CRC
//   exception:      address, function | 0x80, exceptionCode(), CRC
#include "modbus/bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vt36 {

class Frame {
public:
    explicit Frame(const Bytes& bytes) : m_bytes(bytes) {}
    Frame(Bytes&&) = delete; // it would look at bytes already gone

    std::size_t size() const { return m_bytes.size(); }
    std::optional<std::uint8_t> address() const { return byteAt(0); }
    std::optional<std::uint8_t> function() const { return byteAt(1); }
    // The function with its exception bit set (a reply that refuses).
    bool isException() const;
    std::optional<std::uint8_t> exceptionCode() const;

    // The byte count of a read reply (its third byte).
    std::optional<std::uint8_t> byteCount() const { return byteAt(2); }
    // The byte count of a write-multiple request (its seventh byte).
    std::optional<std::uint8_t> writeByteCount() const { return byteAt(6); }
    // The i-th big-endian word after address and function: a request's register, count or value.
    std::optional<std::uint16_t> word(std::size_t i) const { return wordAt(2 + 2 * i); }
    // The i-th register value of a read reply, after its byte count.
    std::optional<std::uint16_t> dataWord(std::size_t i) const { return wordAt(3 + 2 * i); }

    // True when the last two bytes are the CRC of the ones before, low byte first.
    bool crcOk() const;

    // The whole length of a request by its function (03, 06, 10), once the bytes so far tell it;
    // nothing while they do not, or for another function.
    std::optional<std::size_t> requestLength() const;

private:
    std::optional<std::uint8_t> byteAt(std::size_t i) const;
    std::optional<std::uint16_t> wordAt(std::size_t i) const;

    const Bytes& m_bytes;
};

} // namespace vt36
