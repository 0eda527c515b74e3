// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one Modbus RTU framer of every program: request builders, the length of a request and of its
// reply, matching a received block against the request on the line, and the line's timing. Pure:
// no I/O and no clock, so the window's engine, its port search, vt36ctl and the simulator share it
// and tests drive it with tables of frames.
//
// The rule the programs build on it: one request on a line at a time; a block is taken only while
// its request is pending and only when match() says Taken; anything else is logged as not taken.
// After a timeout, a rejected frame of the module's or bytes after a reply, nothing is sent until
// guardTime() has passed and the line has been quiet for quietTime(); what arrives meanwhile is
// logged and dropped.
#include "modbus/bytes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vt36::rtu {

inline constexpr std::uint8_t kReadHolding = 0x03;
inline constexpr std::uint8_t kWriteSingle = 0x06;
inline constexpr std::uint8_t kWriteMultiple = 0x10;
inline constexpr std::uint8_t kExceptionBit = 0x80;
// The longest RTU frame, and the most registers one request reads or writes.
inline constexpr std::size_t kMaxFrameBytes = 256;
inline constexpr std::uint16_t kMaxReadCount = 125;
inline constexpr std::uint16_t kMaxWriteCount = 123;

// ---- Requests -------------------------------------------------------------------------------
// Each builder appends the CRC, low byte first. A count outside 1..kMaxReadCount (read) or a
// value list outside 1..kMaxWriteCount (write of many) gives an empty frame: nothing to send.
Bytes readRequest(std::uint8_t station, std::uint16_t first, std::uint16_t count);
Bytes writeRequest(std::uint8_t station, std::uint16_t reg, std::uint16_t value);
Bytes writeManyRequest(std::uint8_t station, std::uint16_t first, const std::vector<std::uint16_t>& values);

// The whole length of the request that head starts, by its function (03 and 06: 8 bytes; 16: 9 +
// its byte count); nothing while the bytes do not tell yet, or for another function.
std::optional<std::size_t> requestLength(const Bytes& head);

// The length of the normal reply to a request: 03 of n registers 5 + 2n, 06 and 16 8 bytes; 0 for
// anything that is not a well-formed request of those functions. (An exception reply is 5 bytes.)
std::size_t expectedReplyLength(const Bytes& request);

// The length of the reply that head starts, by its header: an exception 5, 03 5 + its byte count,
// 06 and 16 8; nothing while the bytes do not tell yet, or for another function.
std::optional<std::size_t> replyLength(const Bytes& head);

// The length of the good frame (its CRC checks) that head starts with, read by its header as a
// reply or else as a request; nothing when neither fits. For taking apart frames that arrived with
// no silence between them.
std::optional<std::size_t> frameAt(const Bytes& head);

// ---- Matching -------------------------------------------------------------------------------
enum class Verdict {
    Taken,   // the block is the answer to the request (a normal reply or an exception)
    Echo,    // the block starts with the request itself (an adapter's local echo): skip it
    NotTaken // anything else; reason says why
};

enum class Reason {
    None,          // taken, or an echo
    TooShort,      // fewer bytes than a reply (or than its header says); more may still come
    BadCrc,        // the bytes fail their check
    OtherStation,  // a good frame from a station other than the one addressed
    WrongFunction, // a good frame of another function
    WrongShape,    // the right station and function, but not the byte count or the echo asked for
    TrailingBytes, // the answer, with more bytes after it in the same block
};

struct Match {
    Verdict verdict = Verdict::NotTaken;
    Reason reason = Reason::TooShort;
    // Echo: the request's length, the part of the block to skip before matching the rest.
    // Taken and NotTaken: the whole block.
    std::size_t length = 0;
    // Taken: the module refused, with this exception code.
    std::optional<std::uint8_t> exception;
    // TrailingBytes: the length of the answer the block starts with.
    std::size_t frame = 0;

    bool taken() const { return verdict == Verdict::Taken; }
    bool echo() const { return verdict == Verdict::Echo; }
};

// Matches one block (the bytes up to a silence, or up to a length a caller ended on) against the
// request on the line. The block is taken only when it is exactly the answer: from the station
// addressed (any station for a request to 0, which a module of unknown address answers under its
// own), of the function sent, with a good CRC and the byte count of the read or the echo of the
// write (06: the request byte for byte; 16: first register and count). An exception of that
// station and function is taken too.
//
// A write of one register is answered with its own bytes, so a lone copy of a 06 request is the
// answer unless lineEchoes says this line echoes what is sent (learnt from an earlier request) and
// this request's echo has not been skipped yet; a copy followed by more bytes is an echo. For 03
// and 16 a copy of the request is always an echo.
Match match(const Bytes& request, const Bytes& block, bool lineEchoes = false);

// Short English words for a reason ("another station"), for messages and statistics.
const char* reasonText(Reason reason);

// ---- Timing ---------------------------------------------------------------------------------
using Micros = std::chrono::microseconds;
using Millis = std::chrono::milliseconds;

// The line's settings as far as time goes: 8 data bits always.
struct Line {
    long baud = 9600;
    bool parity = false;
    double stopBits = 1.0; // 1, 1.5 or 2
};

// One character: start bit, 8 data bits, the parity bit, the stop bits (rounded up to 1 us).
Micros charTime(const Line& line);
// The RTU silence that ends a frame: 3.5 characters, a fixed 1750 us above 19200 bit/s as Modbus
// over serial line recommends.
Micros silentInterval(const Line& line);
// Line time of a frame of this many bytes.
Micros lineTime(const Line& line, std::size_t bytes);

// More on a line through a serial server (ser2net, a device server): the network's latency and
// TCP's holding back of small segments (up to 200 ms where delayed acknowledgements meet Nagle).
inline constexpr Millis kServerMargin{200};

// The time from the request's first byte going out to the first byte of its reply: the request's
// line time, 3.5 characters of silence, the module's turnaround, and the server margin on a
// server port.
Micros replyWindow(const Line& line, std::size_t requestBytes, Micros turnaround, bool serverPort);
// The time by which the whole reply to request has arrived: its reply window and the line time of
// its longest reply.
Micros replyDeadline(const Line& line, const Bytes& request, Micros turnaround, bool serverPort);

// After a timeout, a rejected frame of the module's or bytes after a reply: how long nothing may
// be sent, from that moment. One reply window again and the longest reply's line time, so a reply
// up to twice as slow as the window allows, and one in progress at the timeout, arrive while the
// line is drained instead of inside the next request's wait; never under 3.5 characters.
Micros guardTime(const Line& line, const Bytes& request, Micros turnaround, bool serverPort);
// How long the line must have been silent, at the least, before a request goes out: 3.5
// characters (never the fixed 1750 us: this is about a frame that may still be running).
Micros quietTime(const Line& line);

// Whole milliseconds of a duration, rounded up.
int ceilMs(Micros d);

} // namespace vt36::rtu
