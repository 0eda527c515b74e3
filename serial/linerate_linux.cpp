// SPDX-License-Identifier: GPL-3.0-or-later
// termios2: a rate of the standard list by its B-constant (which every reader of the settings
// understands, the C library's cfgetospeed() included), any other by BOTHER.
#include "serial/linerate.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace LineRate {

namespace {
struct Standard {
    long rate;
    tcflag_t code;
};
constexpr Standard kStandard[] = {{50, B50},         {75, B75},         {110, B110},        {134, B134},
                                  {150, B150},       {200, B200},       {300, B300},        {600, B600},
                                  {1200, B1200},     {1800, B1800},     {2400, B2400},      {4800, B4800},
                                  {9600, B9600},     {19200, B19200},   {38400, B38400},    {57600, B57600},
                                  {115200, B115200}, {230400, B230400}, {460800, B460800},  {500000, B500000},
                                  {576000, B576000}, {921600, B921600}, {1000000, B1000000}};
} // namespace

bool set(int fd, long rate) {
    struct termios2 tio {};
    if (rate <= 0 || ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tcflag_t code = BOTHER;
    for (const Standard& s : kStandard)
        if (s.rate == rate)
            code = s.code;
    // No input rate of its own (CIBAUD 0): the same as the output's.
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= code;
    tio.c_ispeed = static_cast<speed_t>(rate);
    tio.c_ospeed = static_cast<speed_t>(rate);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

} // namespace LineRate
