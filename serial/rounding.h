#pragma once
// The timing rules round a computed time to the nearest whole millisecond, an exact half to the
// even neighbour. Done by hand so that the result does not hang on the floating-point rounding
// mode in force.
#include <cmath>

namespace vt36 {

inline double roundHalfEven(double value) {
    const double down = std::floor(value);
    const double rest = value - down;
    if (rest > 0.5)
        return down + 1;
    if (rest < 0.5)
        return down;
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

} // namespace vt36
