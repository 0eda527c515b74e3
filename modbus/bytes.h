// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <vector>

namespace vt36 {
// One Modbus RTU frame or any run of line bytes, position 0 first.
using Bytes = std::vector<std::uint8_t>;
} // namespace vt36
