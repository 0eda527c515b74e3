// SPDX-License-Identifier: GPL-3.0-or-later
// Other Unix systems: the BSDs take the rate itself as the speed value.
#include "serial/linerate.h"

#include <termios.h>

namespace LineRate {

bool set(int fd, long rate) {
    termios tio{};
    if (rate <= 0 || ::tcgetattr(fd, &tio) != 0)
        return false;
    if (::cfsetspeed(&tio, static_cast<speed_t>(rate)) != 0)
        return false;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

} // namespace LineRate
