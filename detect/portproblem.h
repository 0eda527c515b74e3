// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a port did not open, in the window's words: the rate refused by the PC's port, a port that
// names no device, a device the user may not open (with the Linux remedy), or one that is busy.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace vt36 {

enum class PortProblem {
    RateRefused,  // the PC's port object has no such rate (43000, 56000)
    NoSuchPort,   // the number names no device, or its device is not there
    NoPermission, // the device is there but this user may not open it
    Busy,         // the device is there and allowed, and still would not open or take the settings
    NoServer,     // a serial server that could not be reached
};

// What the system says about the device of a port; replaceable for tests (a root test process
// may open anything).
struct PortInspection {
    bool named = false;      // the number names a device or a serial server
    bool remote = false;     // a serial server: its reasons are the network's
    bool exists = false;     // the device file is there (links followed)
    bool accessible = false; // this user may read and write it
    QString device;          // the device path, or a server's host:port, for the message
};
using PortInspector = std::function<PortInspection(int port)>;
// Replaces the inspector and returns the one before; an empty one restores the system's.
PortInspector setPortInspector(PortInspector inspector);
PortInspection inspectPort(int port);

// The problem behind an open that failed; rateRefused when the port object did not know the rate.
PortProblem classifyOpenFailure(int port, bool rateRefused);

// The message box text for an open that failed ("打开串口失败: ...").
QString openFailureText(int port, std::int32_t rate, PortProblem problem);
// The few words the port search writes after a candidate that could not be opened.
QString searchFailureWords(PortProblem problem);

// The devices among COM1..COM100 that exist but that this user may not open ("/dev/ttyUSB0").
QStringList forbiddenDevices();
// The remedy for a device without permission, for Linux and other Unix systems.
QString permissionRemedy();

} // namespace vt36
