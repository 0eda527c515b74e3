// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// vt36::sim::Simulator: a line of simulated VT36 modules (one by default) served on one
// pseudo-terminal, in-process.
//
// Typical use in a test:
//
//     vt36::sim::Options opt;            // 9600 8N1, address 1, reply delay 3 ms
//     opt.linkPath = portDir + "/COM3";  // optional symlink to the slave side
//     vt36::sim::Simulator sim(opt);
//     std::string err;
//     ASSERT_TRUE(sim.start(&err)) << err;
//     sim.writeRegister(vt36::reg::kTempCorrection, 5);   // direct model access, thread-safe
//     sim.setSilent(true);                                 // test switches, any time
//     ... open sim.slavePath() (or the link) at 9600 8N1 and talk Modbus RTU ...
//     sim.repliesSent(); sim.lastReplyEnd();               // for timing figures
//     sim.stop();                                          // also done by the destructor
//
// The serving thread owns the pty master; it holds one slave fd open itself, so the tool can
// close and reopen the slave path freely. Every public member may be called from any thread.
//
// Line fidelity: at the end of each request frame the simulator reads the PC side's settings
// from the slave's termios (output speed and CSTOPB) and answers only when they equal the
// module's own rate and stop bits; otherwise it stays silent, as a real module hearing garbage
// would. A pty carries no parity, so the module's parity register is kept but never compared.
// Module stop bits 1.5 (position 1) match no PC setting. Rates the PC cannot set on a pty
// (43000, 56000) never match either.
//
// Reply timing: after the reply delay (Options::replyDelay plus the slow switch) the reply is
// written byte by byte, one byte per character time at the module's rate (1 start bit, 8 data
// bits, a parity bit when parity is on, and the stop bits).
//
// Request framing: a frame ends as soon as the bytes gathered form a complete request by its
// length (function 03/06: 8 bytes; 16: 9 + byte count) with a good CRC, or else at an idle gap
// of 3.5 character times (at least 2 ms); bytes that form no valid frame at the gap are dropped.
//
// Several modules (Options::addresses): each has its own registers and answers only its own
// address; all of them act on a request to address 0 and none answers it (one module alone
// answers 0 too, as it always has). A write that would give a module the address another one
// holds (the station address, or the reset's default address) is refused with exception 04: on a
// real line both would take it and from then on answer together, garbling each other's replies.
// Test switches apply to every module, or to one module by its index (list order).
//
// Module rules (addresses, exceptions, the line settings, restart and reset): sim/model.h; the
// modules apart from the pty: sim/modules.h.
#include "device/registers.h"
#include "modbus/bytes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt36::sim {

using Clock = std::chrono::steady_clock;

// Start-up settings of one module.
struct Options {
    // The line settings' codes, by default the settings table's power-up values (9600 8N1, address 1).
    std::uint8_t address = std::uint8_t(reg::rowOf("station_address").initial);
    // Several modules on the line, one per address, in this order; empty: one module at address.
    std::vector<std::uint8_t> addresses{};
    // The first module's hardware ID; each next module's is one more. Default: the table's value.
    std::uint16_t hardwareId = std::uint16_t(reg::rowOf("hardware_id").initial);
    int baudPosition = reg::rowOf("baud_rate").initial;     // position in reg::kModuleBaudRates
    int stopBitsPosition = reg::rowOf("stop_bits").initial; // 0 = 1, 1 = 1.5, 2 = 2
    int parityPosition = reg::rowOf("parity").initial;      // 0 = none, 1 = odd, 2 = even (kept, not checked)
    std::chrono::milliseconds replyDelay{3};
    std::string linkPath{}; // if set, a symlink to the slave path is made here
    bool drift = true;      // temperature and humidity wander slowly
    bool verbose = false;   // log frames on stderr
};

// Test switches, in the spirit of libmodbus's magic test addresses. All off by default.
struct Faults {
    std::chrono::milliseconds slow{0};       // extra wait before every reply
    bool badCrc = false;                     // reply with its CRC inverted
    std::uint8_t exception = 0;              // non-zero: answer every request with this exception code
    std::size_t splitAfter = 0;              // non-zero: pause after this many reply bytes...
    std::chrono::milliseconds splitPause{0}; // ...for this long
    bool answerTwice = false;                // send every reply twice
    bool silent = false;                     // hear requests, answer nothing
    std::uint64_t silentAfter = 0;           // non-zero: fall silent once this many replies have gone out
    bool sensorError = false;                // registers 0 and 1 read -2048
    std::vector<std::string> refuse{};       // setting keys whose writes get exception refuseCode
    std::uint8_t refuseCode = 4;
    std::vector<std::string> forget{}; // setting keys whose writes are echoed but not stored
};

// "1,2,5-8" as addresses 1..247 in the order given; nothing (and *error set) for a bad list, an
// address given twice included.
std::optional<std::vector<std::uint8_t>> parseAddressList(std::string_view text,
                                                          std::string* error = nullptr);

class Model;
class Modules;

class Simulator {
public:
    explicit Simulator(Options options = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Creates the pty (and the link) and starts serving. False with a message on failure;
    // nothing is left behind then. Calling start twice fails.
    bool start(std::string* error = nullptr);
    // Stops the thread, removes the link (only if it still points at our pty) and closes the pty.
    void stop();
    bool running() const;

    // The slave device path, e.g. /dev/pts/7; empty before start.
    std::string slavePath() const;

    // Direct, thread-safe access to the register model. readRegister gives what a function-03
    // read would (corrections and the sensor-error switch applied); nothing for an unknown
    // register. writeRegister stores any value without range checks (registers 0 and 1 set the
    // raw measurement before correction); false for an unknown register. Writes to the line
    // registers (address, baud, stop bits, parity) take effect at once.
    std::optional<std::uint16_t> readRegister(std::uint16_t reg) const;
    bool writeRegister(std::uint16_t reg, std::uint16_t value);
    // Power cycle: the 2-second reset window starts again.
    void restart();
    void setDrift(bool on);

    // Test switches.
    void setFaults(const Faults& faults);
    Faults faults() const;
    void setSlow(std::chrono::milliseconds extra);
    void setBadCrc(bool on);
    void setException(std::uint8_t code);                                   // 0 turns it off
    void setSplit(std::size_t afterBytes, std::chrono::milliseconds pause); // 0 bytes turns it off
    void setAnswerTwice(bool on);
    void setSilent(bool on);
    void setSensorError(bool on);

    // The modules of the line, by index in Options::addresses order (one module: index 0). The
    // members above without an index act on module 0 (registers) or on every module (switches).
    std::size_t moduleCount() const;
    std::optional<std::size_t> moduleAt(std::uint8_t address) const; // by the address it has now
    std::optional<std::uint16_t> readRegister(std::size_t module, std::uint16_t reg) const;
    bool writeRegister(std::size_t module, std::uint16_t reg, std::uint16_t value);
    void setFaults(std::size_t module, const Faults& faults);
    Faults faults(std::size_t module) const;
    std::uint64_t repliesSent(std::size_t module) const;

    // Figures of the whole line: replies written (a doubled reply counts twice), the steady_clock time at
    // which the last byte of the latest reply was written (after tcdrain), requests heard at a rate or stop
    // bits other than every module's, and request frames that no module took (bad CRC, no
    // module at that address).
    std::uint64_t repliesSent() const;
    Clock::time_point lastReplyEnd() const;
    std::uint64_t mismatchedRequests() const;
    std::uint64_t droppedFrames() const;

    // The modules themselves, for another front end to serve the same line (sim/modbustcp.h).
    std::shared_ptr<Modules> modules() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vt36::sim
