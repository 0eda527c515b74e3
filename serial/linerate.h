// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Setting a terminal's rate in bit/s, including rates without a B-constant (7200, 921600 on some
// systems). Kept apart because Linux's own termios header clashes with the C library's.
namespace LineRate {
// Both directions to rate; false when the system refuses it.
bool set(int fd, long rate);
} // namespace LineRate
