// SPDX-License-Identifier: GPL-3.0-or-later
// The output rate of a terminal through termios2, which also carries rates that have no B-constant
// (7200 bit/s). Kept apart because the kernel's termios header clashes with the C library's.
#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

long vt36TestOutputRate(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return -1;
    return static_cast<long>(tio.c_ospeed);
}
