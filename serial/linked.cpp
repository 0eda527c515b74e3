// SPDX-License-Identifier: GPL-3.0-or-later
// Linked whole into the window and its tests: its devices' backend (windowdevices.h) and the
// network backend in the program itself, nothing loaded.
#include "serial/netservers.h"
#include "serial/transports.h"
#include "serial/windowdevices.h"

namespace {
[[maybe_unused]] const bool registered = [] {
    Transports::linkDevices(&makeWindowDevices);
    Transports::linkServers(
        []() -> std::unique_ptr<ServerBackend> { return std::make_unique<NetServers>(); });
    return true;
}();
} // namespace
