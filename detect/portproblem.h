// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a port did not open, in the window's words: the rate refused by the PC's port, a port that
// names no device, a device the user may not open (with the Linux remedy), one that is busy, or
// one that is no serial port. The causes themselves are serial/openproblem.h's.
#include "serial/openproblem.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace vt36 {

// The message box text for an open that failed ("打开串口失败: ...").
QString openFailureText(int port, std::int32_t rate, PortProblem problem);
// The few words the port search writes after a candidate that could not be opened.
QString searchFailureWords(PortProblem problem);

// The devices among COM1..COM100 that exist but that this user may not open ("/dev/ttyUSB0").
QStringList forbiddenDevices();
// The remedy for a device without permission, for Linux and other Unix systems.
QString permissionRemedy();

} // namespace vt36
