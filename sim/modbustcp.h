// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// vt36::sim::ModbusTcpServer: the modules of a simulated line served as a Modbus TCP gateway
// would serve them, on a loopback port. It shares the modules (sim/modules.h) with the line's
// pty, so a test can read the same registers both ways.
//
// A request (MBAP header: transaction id, protocol 0, length, unit id; then the PDU) goes to the
// modules as an RTU frame to the station of its unit id. The gateway's own line is set to the
// modules' settings, so every module hears it. The answer comes back under the request's
// transaction and unit id after the time the serial side would take: the request's and the
// reply's line time at the module's rate, the module's reply delay and its slow and split
// switches. No answer on the line (nobody at that address, a silent module, a reply with a bad
// CRC) is exception 0B, target failed to respond, after kNoAnswerWait; a broadcast to address 0
// on a line of several modules is answered by nobody, as on the line.
//
// A header that is not Modbus TCP (another protocol id, a length outside 2..254) drops that
// connection. Requests are served one at a time, in the order they arrive, as one line serves
// them; at most kMaxClients connections at once, the next ones are closed at once.
#include "sim/simulator.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vt36::sim {

class Modules;

class ModbusTcpServer {
public:
    static constexpr std::chrono::milliseconds kNoAnswerWait{250};
    static constexpr int kMaxClients = 8;

    // options: the reply delay and verbose logging.
    ModbusTcpServer(std::shared_ptr<Modules> modules, Options options);
    ~ModbusTcpServer();
    ModbusTcpServer(const ModbusTcpServer&) = delete;
    ModbusTcpServer& operator=(const ModbusTcpServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port the system picks) and starts serving. False with
    // a message on failure, nothing left open.
    bool start(std::uint16_t port, std::string* error = nullptr);
    void stop();
    // The port listened on; 0 before start.
    std::uint16_t port() const;
    // Requests answered (an exception 0B included), and connections dropped for a bad header.
    std::uint64_t answered() const;
    std::uint64_t dropped() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vt36::sim
