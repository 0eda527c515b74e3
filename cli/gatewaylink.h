// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// vt36ctl's driver of the request core on a Modbus TCP gateway: RtuClient's requests go out in the
// gateway's framing and its replies come back as the RTU frames the commands decode.
#include "modbus/requestcore.h"
#include "modbus/tcpframer.h"

#include <chrono>
#include <functional>
#include <string>

namespace vt36::cli {

struct GatewayLink {
    GatewayLink() : core(framer) {}
    GatewayLink(const GatewayLink&) = delete;
    GatewayLink& operator=(const GatewayLink&) = delete;

    core::ModbusTcpFramer framer;
    core::RequestCore core;
    bool opened = false;

    // One request to the gateway: the core's outcome, its frame in RTU form. port: the open PComm
    // port; failed set when the port itself failed (why in detail). log: each frame not taken.
    struct Result {
        core::Outcome outcome;
        Bytes rtuFrame;
        bool failed = false;
        std::string detail;
        std::size_t bytesOut = 0;
        long long windowMs = 0; // the reply window the request had
        int notTaken = 0;
        std::size_t droppedBytes = 0;
    };
    Result transact(int port, const Bytes& rtuRequest, const std::function<void(const std::string&)>& log);
};

} // namespace vt36::cli
