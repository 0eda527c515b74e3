// SPDX-License-Identifier: GPL-3.0-or-later
#include "modbus/rtu.h"

#include "modbus/module1.h"
#include "modbus/rtuframer.h"

#include <algorithm>
#include <cmath>

namespace vt36::rtu {

namespace {
std::uint8_t hi(std::uint16_t w) {
    return static_cast<std::uint8_t>(w >> 8);
}
std::uint8_t lo(std::uint16_t w) {
    return static_cast<std::uint8_t>(w & 0xFF);
}
std::uint16_t wordAt(const Bytes& b, std::size_t i) {
    return static_cast<std::uint16_t>(b[i] << 8 | b[i + 1]);
}
bool crcOk(const Bytes& b, std::size_t n) {
    return Module1::CheckCRC(b, static_cast<int>(n));
}
bool startsWith(const Bytes& block, const Bytes& prefix) {
    return !prefix.empty() && block.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), block.begin());
}
Match notTaken(Reason why, std::size_t length) {
    return Match{Verdict::NotTaken, why, length, std::nullopt, 0};
}
} // namespace

Bytes readRequest(std::uint8_t station, std::uint16_t first, std::uint16_t count) {
    if (count < 1 || count > kMaxReadCount)
        return {};
    Bytes f{station, kReadHolding, hi(first), lo(first), hi(count), lo(count)};
    Module1::AppendCRC(f);
    return f;
}

Bytes writeRequest(std::uint8_t station, std::uint16_t reg, std::uint16_t value) {
    Bytes f{station, kWriteSingle, hi(reg), lo(reg), hi(value), lo(value)};
    Module1::AppendCRC(f);
    return f;
}

Bytes writeManyRequest(std::uint8_t station, std::uint16_t first, const std::vector<std::uint16_t>& values) {
    if (values.empty() || values.size() > kMaxWriteCount)
        return {};
    const auto count = static_cast<std::uint16_t>(values.size());
    Bytes f{station,
            kWriteMultiple,
            hi(first),
            lo(first),
            hi(count),
            lo(count),
            static_cast<std::uint8_t>(2 * count)};
    for (std::uint16_t v : values) {
        f.push_back(hi(v));
        f.push_back(lo(v));
    }
    Module1::AppendCRC(f);
    return f;
}

std::optional<std::size_t> requestLength(const Bytes& head) {
    if (head.size() < 2)
        return std::nullopt;
    switch (head[1]) {
    case kReadHolding:
    case kWriteSingle:
        return 8;
    case kWriteMultiple:
        // Address, function, register, count and byte count (7), the values, the CRC (2).
        if (head.size() < 7)
            return std::nullopt;
        return 9u + head[6];
    default:
        return std::nullopt;
    }
}

std::size_t expectedReplyLength(const Bytes& request) {
    const auto n = requestLength(request);
    if (!n || request.size() != *n)
        return 0;
    switch (request[1]) {
    case kReadHolding: {
        const std::uint16_t count = wordAt(request, 4);
        return count >= 1 && count <= kMaxReadCount ? 5u + 2u * count : 0;
    }
    case kWriteSingle:
    case kWriteMultiple:
        return 8;
    default:
        return 0;
    }
}

std::optional<std::size_t> replyLength(const Bytes& head) {
    if (head.size() < 2)
        return std::nullopt;
    if (head[1] & kExceptionBit)
        return 5; // station, function | 0x80, code, CRC
    switch (head[1]) {
    case kReadHolding:
        if (head.size() < 3)
            return std::nullopt;
        return 5u + head[2];
    case kWriteSingle:
    case kWriteMultiple:
        return 8;
    default:
        return std::nullopt;
    }
}

std::optional<std::size_t> frameAt(const Bytes& head) {
    for (const auto n : {replyLength(head), requestLength(head)})
        if (n && *n >= 4 && *n <= head.size() && crcOk(head, *n))
            return n;
    return std::nullopt;
}

Match match(const Bytes& request, const Bytes& block, bool lineEchoes) {
    const std::size_t size = block.size();
    if (request.size() < 4)
        return notTaken(Reason::WrongFunction, size); // nothing was asked that anything answers
    const std::uint8_t station = request[0];
    const std::uint8_t function = request[1];

    // The request's own bytes coming back first: an RS-485 adapter that hears itself. A write of
    // one register is answered with the same bytes, so a lone copy of one is its answer unless
    // this line is known to echo.
    if (startsWith(block, request)) {
        const bool more = size > request.size();
        if (function != kWriteSingle || more || lineEchoes)
            return Match{Verdict::Echo, Reason::None, request.size(), std::nullopt, 0};
    }

    if (size < 4)
        return notTaken(Reason::TooShort, size);
    const auto need = replyLength(block);
    if (need && size < *need)
        return notTaken(Reason::TooShort, size);
    // The frame by its header, when the bytes up to there pass their check (more may follow);
    // else the whole block, which must pass its own (a frame whose byte count does not fit it).
    std::size_t frame = size;
    if (need && size > *need && crcOk(block, *need))
        frame = *need;
    else if (!crcOk(block, size))
        return notTaken(Reason::BadCrc, size);
    // A request to 0 reaches a module of unknown address, which answers under its own.
    if (station != 0 && block[0] != station)
        return notTaken(Reason::OtherStation, size);
    if (static_cast<std::uint8_t>(block[1] & 0x7F) != function)
        return notTaken(Reason::WrongFunction, size);

    std::optional<std::uint8_t> exception;
    if (block[1] & kExceptionBit) {
        exception = block[2];
    } else {
        bool fits = false;
        switch (function) {
        case kReadHolding:
            fits = request.size() >= 6 && block[2] == 2u * wordAt(request, 4);
            break;
        case kWriteSingle:
            // Register and value: with the station (checked above, any for 0) and a good CRC, the
            // whole frame.
            fits =
                request.size() >= 8 && std::equal(block.begin() + 1, block.begin() + 6, request.begin() + 1);
            break;
        case kWriteMultiple:
            // First register and count.
            fits =
                request.size() >= 6 && std::equal(block.begin() + 2, block.begin() + 6, request.begin() + 2);
            break;
        default:
            break;
        }
        if (!fits)
            return notTaken(Reason::WrongShape, size);
    }
    // Bytes after the answer without a silence between: the block is no clean answer, and the
    // answer it starts with may as well belong to an earlier request.
    if (size > frame) {
        Match m = notTaken(Reason::TrailingBytes, size);
        m.frame = frame;
        return m;
    }
    return Match{Verdict::Taken, Reason::None, size, exception, size};
}

const char* reasonText(Reason reason) {
    // One set of words for every reason, the core's.
    return core::reasonText(core::reasonOf(reason));
}

Micros charTime(const Line& line) {
    const double bits = 1.0 + 8.0 + (line.parity ? 1.0 : 0.0) + line.stopBits;
    const double baud = static_cast<double>(std::max(line.baud, 1L));
    return Micros(static_cast<long long>(std::ceil(bits * 1e6 / baud)));
}

Micros silentInterval(const Line& line) {
    if (line.baud > 19200)
        return Micros(1750);
    return charTime(line) * 7 / 2;
}

Micros quietTime(const Line& line) {
    return charTime(line) * 7 / 2;
}

Micros lineTime(const Line& line, std::size_t bytes) {
    return charTime(line) * static_cast<long long>(bytes);
}

Micros replyWindow(const Line& line, std::size_t requestBytes, Micros turnaround, bool serverPort) {
    Micros w = lineTime(line, requestBytes) + silentInterval(line) + turnaround;
    if (serverPort)
        w += kServerMargin;
    return w;
}

Micros replyDeadline(const Line& line, const Bytes& request, Micros turnaround, bool serverPort) {
    std::size_t reply = expectedReplyLength(request);
    if (reply == 0)
        reply = kMaxFrameBytes; // an unknown request: the longest frame
    return replyWindow(line, request.size(), turnaround, serverPort) + lineTime(line, reply);
}

Micros guardTime(const Line& line, const Bytes& request, Micros turnaround, bool serverPort) {
    return std::max(quietTime(line), replyDeadline(line, request, turnaround, serverPort));
}

int ceilMs(Micros d) {
    const auto us = d.count();
    return us <= 0 ? 0 : static_cast<int>((us + 999) / 1000);
}

} // namespace vt36::rtu
