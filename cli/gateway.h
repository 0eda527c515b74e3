// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A port that names a Modbus TCP gateway (modbus-tcp://HOST[:PORT]): the gateway owns its serial
// side. The PC's line options do not reach it, and a write of the module's own rate, stop bits or
// parity would take the module off the gateway's line, out of reach until someone resets it on
// the bench: set, restore and apply refuse those writes unless --force.
#include "cli/backup.h"
#include "cli/options.h"
#include "device/settings.h"

#include <string>
#include <vector>

namespace vt36::cli {

// The port names a Modbus TCP gateway.
bool isGatewayPort(const std::string& port);

// The settings a gateway's line runs at: the module's rate, stop bits and parity.
bool gatewayOwns(const Setting& s);

// Why s is not written through the gateway at port, or "" when it may be (no gateway, another
// setting).
std::string gatewayRefusal(const std::string& port, const Setting& s);

// For --baud, --stop-bits, --parity or --rates (scan) given with a gateway port: the note that they do not
// apply there; else "".
std::string lineOptionsNote(const Options& opt);

// Restore through a gateway without --force: the gateway's line settings leave entries (neither
// written nor compared), with a line each on what was left and why.
std::vector<std::string> keepGatewayLine(const Options& opt, std::vector<BackupEntry>& entries);

} // namespace vt36::cli
