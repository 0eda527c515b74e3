// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The timing rules round a computed time to the nearest whole millisecond, an exact half to the
// even neighbour. Done by hand so that the result does not hang on the floating-point rounding
// mode in force. It rounds the binary value as computed; numbers a user typed are rounded on
// their decimal form by numbers::roundHalfEven (device/numbers.h) instead.
#include <cmath>

namespace vt36 {

inline double roundTiming(double value) {
    const double down = std::floor(value);
    const double rest = value - down;
    if (rest > 0.5)
        return down + 1;
    if (rest < 0.5)
        return down;
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

} // namespace vt36
