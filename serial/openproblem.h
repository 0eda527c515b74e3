// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a port did not open, one table of causes for every program: the window words them in its
// language, vt36ctl in English. The cause comes from the system's own reason where the serial
// layer has one, else from what the system says about the device now.
#include <QString>
#include <QStringList>

#include <functional>

namespace vt36 {

enum class PortProblem {
    RateRefused,  // the PC's port object has no such rate (43000, 56000)
    NoSuchPort,   // the number names no device, or its device is not there
    NoPermission, // the device is there but this user may not open it
    Busy,         // the device is there and allowed, and still would not open or take the settings
    NoServer,     // a serial server that could not be reached
    NotSerial,    // the device opened but is no serial port (a file, /dev/null)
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

// The problem behind an open of port that failed; rateRefused when the port object did not know
// the rate. The serial layer's reason (PComm::openFailure) comes first.
PortProblem classifyOpenFailure(int port, bool rateRefused);

// The processes that hold device open, "1234 (minicom)", as far as the system lets this user see.
QStringList portHolders(const QString& device);
// The serial devices there are now: USB adapters and their stable names, built-in ports that have
// a driver behind them ("/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_...").
QStringList serialDevicesPresent();

} // namespace vt36
