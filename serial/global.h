// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Baud-rate table with the serial library's codes.
#include <array>
#include <cstdint>

namespace Global {
inline constexpr std::array<const char*, 20> BaudNames{
    "50",   "75",   "110",  "134",   "150",   "300",   "600",    "1200",   "1800",   "2400",
    "4800", "7200", "9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600"};
inline constexpr std::array<std::int16_t, 20> BaudCodes{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                        10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
// The code of the first row whose rate equals baudrate, or -1.
std::int16_t GetBaudCode(std::int32_t baudrate);
// The rate in bit/s of a code, or -1.
std::int32_t BaudRateOfCode(int code);
} // namespace Global
