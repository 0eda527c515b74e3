// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the system backend needs of the serial servers' backend, so that a program can link it or
// load it (vt36ctl: only once a port names a server, see transports.h).
#include "serial/pcomm.h"
#include "serial/portnames.h"

class ServerBackend : public PComm::Backend {
public:
    // Name lookup and connection together are bounded by this.
    static constexpr int kConnectTimeoutMs = 2000;
    // Opens port as the given server and waits.
    virtual int openTarget(int port, const PortNames::Target& target) = 0;
};
