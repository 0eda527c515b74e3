// SPDX-License-Identifier: GPL-3.0-or-later
#include "modbus/tcpframer.h"

#include "modbus/module1.h"
#include "modbus/rtuframer.h"

#include <algorithm>

namespace vt36::core {

namespace {
constexpr std::size_t kMaxPdu = 253; // what the MBAP length may announce: unit id and 253 bytes

std::uint16_t be16(const Bytes& f, std::size_t at) {
    return static_cast<std::uint16_t>(f[at] << 8 | f[at + 1]);
}

// The RTU frame of a Modbus TCP frame's PDU from this address.
Bytes rtuForm(const Bytes& frame, std::uint8_t address) {
    // Sized first and copied into: GCC 12 at -O3 misreads an insert after a one-byte start
    // (-Warray-bounds, GCC bug 107852).
    Bytes out(frame.size() - kMbapBytes + 1);
    out[0] = address;
    std::copy(frame.begin() + static_cast<long>(kMbapBytes), frame.end(), out.begin() + 1);
    Module1::AppendCRC(out);
    return out;
}

// A whole frame whose header is Modbus TCP: protocol 0 and the length of the rest.
bool wellFormed(const Bytes& frame) {
    return frame.size() > kMbapBytes && be16(frame, 2) == 0 && be16(frame, 4) == frame.size() - 6;
}
} // namespace

Bytes ModbusTcpFramer::wrap(const Bytes& rtuRequest) {
    if (rtuRequest.size() < 4 || !Module1::CheckCRC(rtuRequest, static_cast<int>(rtuRequest.size())) ||
        rtu::requestLength(rtuRequest) != rtuRequest.size())
        return {};
    const std::uint16_t id = m_next++;
    const std::size_t length = rtuRequest.size() - 2; // the unit id and the PDU
    Bytes out{static_cast<std::uint8_t>(id >> 8),     static_cast<std::uint8_t>(id & 0xFF),    0, 0,
              static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
    out.insert(out.end(), rtuRequest.begin(), rtuRequest.end() - 2);
    return out;
}

Bytes ModbusTcpFramer::unwrap(const Bytes& frame) {
    if (frame.size() < kMbapBytes + 1)
        return {};
    Bytes out(frame.begin() + static_cast<long>(kMbapBytes) - 1, frame.end());
    Module1::AppendCRC(out);
    return out;
}

std::uint16_t ModbusTcpFramer::transactionId(const Bytes& frame) {
    return frame.size() < 2 ? 0 : be16(frame, 0);
}

std::size_t ModbusTcpFramer::replyLength(const Bytes& request) const {
    if (!wellFormed(request))
        return 0;
    const std::size_t rtuLength = rtu::expectedReplyLength(unwrap(request));
    return rtuLength == 0 ? 0 : rtuLength + kMbapBytes - 3; // the header for the address and CRC
}

std::optional<std::size_t> ModbusTcpFramer::frameLength(const Bytes& head) const {
    // The header's length sizes every frame, an answer or not, so the stream stays in step; a
    // length no Modbus TCP frame has sizes nothing, and the bytes end at the reply window.
    if (head.size() < 6)
        return std::nullopt;
    const std::size_t length = be16(head, 4);
    if (length < 2 || length > kMaxPdu + 1)
        return std::nullopt;
    return 6 + length;
}

bool ModbusTcpFramer::mayBeAnswer(const Bytes& request, const Bytes& head) const {
    if (request.size() <= kMbapBytes)
        return false;
    const std::size_t n = std::min<std::size_t>(head.size(), 4);
    // The transaction id and the protocol id, then the unit and the function.
    if (!std::equal(head.begin(), head.begin() + static_cast<long>(n), request.begin()))
        return false;
    if (head.size() > 6 && request[6] != 0 && head[6] != request[6])
        return false;
    return head.size() <= kMbapBytes || (head[kMbapBytes] & 0x7F) == request[kMbapBytes];
}

Judgement ModbusTcpFramer::judge(const Bytes& request, const Bytes& frame) const {
    if (frame.size() < 2 || transactionId(frame) != transactionId(request))
        return Judgement{false, Reason::WrongTransaction, std::nullopt};
    if (frame.size() <= kMbapBytes || (be16(frame, 2) == 0 && be16(frame, 4) > frame.size() - 6))
        return Judgement{false, Reason::TooShort, std::nullopt}; // cut off before its length
    if (!wellFormed(frame))
        return Judgement{false, Reason::WrongShape, std::nullopt};
    // A unit 0 request (whichever one module is there) is answered under 0 by a gateway that
    // copies the unit id, or under the module's own address by one that does not.
    if (request[6] != 0 && frame[6] != request[6])
        return Judgement{false, Reason::OtherStation, std::nullopt};
    // Judged as RTU frames; a unit 0 answered under 0 as a request to station 1 answered by 1,
    // since an RTU answer never comes from station 0.
    const bool bothZero = request[6] == 0 && frame[6] == 0;
    const Bytes rtuRequest = rtuForm(request, bothZero ? 1 : request[6]);
    const Bytes rtuFrame = rtuForm(frame, bothZero ? 1 : frame[6]);
    const rtu::Match m = rtu::match(rtuRequest, rtuFrame, false);
    if (m.taken())
        return Judgement{true, Reason::None, m.exception};
    return Judgement{false, m.echo() ? Reason::WrongShape : reasonOf(m.reason), std::nullopt};
}

std::uint8_t ModbusTcpFramer::station(const Bytes& frame) const {
    return frame.size() < kMbapBytes ? 0 : frame[6];
}

bool ModbusTcpFramer::isWrite(const Bytes& request) const {
    return request.size() > kMbapBytes &&
           (request[kMbapBytes] == rtu::kWriteSingle || request[kMbapBytes] == rtu::kWriteMultiple);
}

bool ModbusTcpFramer::answerCopiesRequest(const Bytes& request) const {
    // A write of one register is answered with the request's own bytes, header and all.
    return request.size() > kMbapBytes && request[kMbapBytes] == rtu::kWriteSingle;
}

Micros ModbusTcpFramer::replyWindow(const Bytes& request, Micros turnaround) const {
    if (m_window)
        return *m_window;
    const Bytes rtuRequest = unwrap(request);
    const std::size_t longest = std::max<std::size_t>(rtu::expectedReplyLength(rtuRequest), 5);
    return rtu::kServerMargin + rtu::lineTime(m_line, rtuRequest.size() + longest) +
           2 * rtu::silentInterval(m_line) + turnaround + kGatewayMargin;
}

Micros ModbusTcpFramer::guardTime(const Bytes& request, Micros turnaround) const {
    // A late reply can never pass for the next one (its transaction id tells it), so nothing
    // needs draining for our sake: the wait only lets the gateway finish with its line before it
    // is handed the next request.
    const Bytes rtuRequest = unwrap(request);
    return rtu::lineTime(m_line, std::max<std::size_t>(rtu::expectedReplyLength(rtuRequest), 5)) +
           rtu::silentInterval(m_line) + turnaround;
}

} // namespace vt36::core
