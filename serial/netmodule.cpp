// SPDX-License-Identifier: GPL-3.0-or-later
// The module vt36_serial_net: the network backend for a program that loads it only for a server
// port (see transports.h). Its one export.
#include "serial/netservers.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT ServerBackend* vt36_serial_net_create() {
    return new NetServers;
}
