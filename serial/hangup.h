// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether an open serial device has really gone (unplugged, or its pty's other side closed), as
// against a read that found nothing after the system said there was something (another user of
// the device flushed the line in between: ser2net does so when it lets go of a device). Only the
// first ends the port. One file per platform.
#include <QSerialPort>

#include <utility>

namespace vt36::serial {
// What QSerialPort::handle() gives: a file descriptor, or a HANDLE on Windows.
using PortHandle = decltype(std::declval<QSerialPort&>().handle());
bool deviceHungUp(PortHandle handle);
} // namespace vt36::serial
