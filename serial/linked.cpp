// SPDX-License-Identifier: GPL-3.0-or-later
// Linked whole into the window and its tests: its devices through Qt SerialPort and the network
// backend in the program itself, nothing loaded.
#include "serial/netservers.h"
#include "serial/qtbackend.h"
#include "serial/transports.h"

namespace {
[[maybe_unused]] const bool registered = [] {
    Transports::linkDevices(
        []() -> std::unique_ptr<PComm::Backend> { return std::make_unique<QtBackend>(); });
    Transports::linkServers(
        []() -> std::unique_ptr<ServerBackend> { return std::make_unique<NetServers>(); });
    return true;
}();
} // namespace
