// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Frame codec shared by every sender and receiver: hex text, CRC-16/MODBUS, signed 16-bit values.
// Plain C++ with no I/O, so the simulator and the fuzzers use it as the tool does.
#include "modbus/bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Module1 {

using vt36::Bytes;

// Hex text ("01 03 00 97") to bytes. Returns nothing when any piece is empty, not hex or above 0xFF,
// or when the text is empty once its outer blanks are gone: the caller must handle that, and no
// partial frame is ever produced.
std::optional<Bytes> GetByteArrForHexString(std::string_view inHexString, std::string_view Delimiter = " ");

// Bytes to upper-case hex pairs joined by single blanks; empty input gives empty text.
std::string GetHEXString(const Bytes& bData);

// CRC-16/MODBUS over the first Nums bytes (clamped to the data's size; Nums <= 0 covers nothing).
void GetCRC(const Bytes& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH);
std::uint16_t Crc16(const std::uint8_t* data, std::size_t len);

// True when the last two of the first Nums bytes are the CRC of the ones before, low byte first.
bool CheckCRC(const Bytes& Data, int Nums);

// Appends the CRC of all bytes so far, low byte first.
void AppendCRC(Bytes& frame);

// Signed 16-bit register value from its high byte a and low byte B.
void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B);
std::int16_t ToSigned16(std::uint8_t hi, std::uint8_t lo);

// One-byte field as the request builders write it: the low byte of value (two's complement), two hex digits.
std::string HexField(long long value);

} // namespace Module1
