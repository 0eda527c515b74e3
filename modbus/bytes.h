// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <vector>

namespace vt36 {
// One Modbus RTU frame or any run of line bytes, position 0 first.
using Bytes = std::vector<std::uint8_t>;

// The value of one hexadecimal digit (either case), or -1 for any other character.
constexpr int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace vt36
