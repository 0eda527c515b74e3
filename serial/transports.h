// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the system backend gets its two transports. A program pays only for the one it uses:
// local devices come from the platform's own backend (termios on Unix, Qt SerialPort on Windows)
// and the network code is loaded from the module vt36_serial_net the first time a port names a
// serial server, unless the program links a backend of its own in (the window does, with Qt
// SerialPort for its devices).
#include "serial/serverbackend.h"

#include <QString>

#include <memory>

namespace Transports {

using DeviceFactory = std::unique_ptr<PComm::Backend> (*)();
using ServerFactory = std::unique_ptr<ServerBackend> (*)();

// Linked in instead of the defaults; called before the first sio_* call (a static registrar).
void linkDevices(DeviceFactory factory);
void linkServers(ServerFactory factory);

std::unique_ptr<PComm::Backend> makeDevices();
// The linked servers' backend, else the module's; nullptr when the module cannot be loaded, and
// then why in error.
std::unique_ptr<ServerBackend> makeServers(QString& error);

// The platform's own device backend.
std::unique_ptr<PComm::Backend> makePlatformDevices();

// The folders searched for the module, in order: beside the program, then the install's libdir.
QStringList moduleFolders();
// The entry point the module exports.
inline constexpr char kModuleEntry[] = "vt36_serial_net_create";

} // namespace Transports
