// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the request core asks of a framing (RTU on a serial line, Modbus TCP on a gateway): a
// request's bytes and its reply's length, whether bytes answer a request, and the line's timing.
// Whether frames end at a silence, whether a line may echo and how long it is drained after
// trouble are the framer's, so that one core serves every framing. Pure: no I/O, no clock.
#include "modbus/bytes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vt36::core {

using Micros = std::chrono::microseconds;

// Why bytes were not taken (or None when they were). The framer gives the first group, the core
// the second.
enum class Reason {
    None,
    TooShort,         // fewer bytes than a reply (or than its header says)
    BadCrc,           // the bytes fail their check
    OtherStation,     // a good frame from a station other than the one addressed
    WrongFunction,    // a good frame of another function
    WrongShape,       // the right station and function, but not the byte count or echo asked for
    TrailingBytes,    // bytes after the answer in the same block
    WrongTransaction, // Modbus TCP: another transaction's reply
    // The core's own:
    NoRequest,     // nothing was pending: a late reply, a doubled one, or another's traffic
    SecondStation, // at address 0, a station other than the one that answers there
    Unfinished,    // the bytes of a frame still open when the wait ended
    PortClosed,    // the port closed while the request was on its way
};

// Short English words for a reason ("another station"), for messages and statistics.
const char* reasonText(Reason reason);

// A whole frame judged against the request on the line.
struct Judgement {
    bool taken = false;
    Reason reason = Reason::TooShort;
    std::optional<std::uint8_t> exception; // taken: the module refused, with this code
};

class Framer {
public:
    virtual ~Framer() = default;

    // ---- Frames ------------------------------------------------------------------------------
    // The length of the normal reply to request; 0 when request is nothing this framer sends.
    virtual std::size_t replyLength(const Bytes& request) const = 0;
    // The whole length of the frame head starts (a reply, an exception, or another frame the
    // framing knows), once the bytes tell it; nothing while they do not or never will.
    virtual std::optional<std::size_t> frameLength(const Bytes& head) const = 0;
    // False once head can no longer be the start of request's answer (another station, another
    // function): such bytes end at the frame gap, never at the reply window.
    virtual bool mayBeAnswer(const Bytes& request, const Bytes& head) const = 0;
    // Whether frame (one whole frame, no more) is request's answer. A request to station 0 is
    // answered by any station under its own address; the core decides which.
    virtual Judgement judge(const Bytes& request, const Bytes& frame) const = 0;
    // The station a request addresses (0: whichever one module answers) and that a frame is from.
    virtual std::uint8_t station(const Bytes& frame) const = 0;
    // A write (its answer is its module's confirmation, never an adapter's echo).
    virtual bool isWrite(const Bytes& request) const = 0;
    // A harmless read of station, to learn a line's echo before a write; empty where no line
    // echoes.
    virtual Bytes echoCheck(std::uint8_t station) const = 0;
    // The replies to a and b could not be told apart by their bytes' shape (a doubled reply to a
    // would pass for b's): the core then waits out the turnaround before sending b.
    virtual bool repliesAlike(const Bytes& a, const Bytes& b) const = 0;

    // ---- The line ----------------------------------------------------------------------------
    // The line may give back what is sent (an RS-485 adapter that hears itself).
    virtual bool mayEcho() const = 0;
    // request's answer may be byte for byte the request itself (RTU 06 to a station), so that a
    // lone copy is an echo or the answer only by what the line is known to do.
    virtual bool answerCopiesRequest(const Bytes& request) const = 0;

    // ---- Timing ------------------------------------------------------------------------------
    // The silence that ends a frame; zero where frames end by their length only.
    virtual Micros frameGap() const = 0;
    // How long the line must have been silent before a request goes out; zero for none.
    virtual Micros quietTime() const = 0;
    // From the request's first byte going out to its reply's first byte in: the request's line
    // time, the silence that ends it, turnaround (the module's and the adapter's), and the
    // framing's margin (a server port, a gateway).
    virtual Micros replyWindow(const Bytes& request, Micros turnaround) const = 0;
    // The line time of bytes (zero where there is no line, as on TCP).
    virtual Micros lineTime(std::size_t bytes) const = 0;
    // After a timeout, a rejected frame or trailing bytes: how long nothing may be sent, from that
    // moment, so that a late reply finishes on a drained line. Never under quietTime().
    virtual Micros guardTime(const Bytes& request, Micros turnaround) const = 0;
};

} // namespace vt36::core
