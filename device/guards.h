// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Guard values that make the module act on a write; shared by the tool and the simulator.
#include <cstdint>

namespace vt36 {
// Written to the restart register: the module restarts after echoing the write.
inline constexpr std::uint16_t kRestartGuardValue = 0xA55A;
// Written to the reset register within 2 s of power-up: 9600 8N1, address 1. Echoed back.
inline constexpr std::uint16_t kResetGuardValue = 0x5AA5;
} // namespace vt36
