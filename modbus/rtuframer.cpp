// SPDX-License-Identifier: GPL-3.0-or-later
#include "modbus/rtuframer.h"

#include "modbus/module1.h"

namespace vt36::core {

Reason reasonOf(rtu::Reason reason) {
    switch (reason) {
    case rtu::Reason::None:
        return Reason::None;
    case rtu::Reason::TooShort:
        return Reason::TooShort;
    case rtu::Reason::BadCrc:
        return Reason::BadCrc;
    case rtu::Reason::OtherStation:
        return Reason::OtherStation;
    case rtu::Reason::WrongFunction:
        return Reason::WrongFunction;
    case rtu::Reason::WrongShape:
        return Reason::WrongShape;
    case rtu::Reason::TrailingBytes:
        return Reason::TrailingBytes;
    }
    return Reason::WrongShape;
}

std::size_t RtuFramer::replyLength(const Bytes& request) const {
    return rtu::expectedReplyLength(request);
}

std::optional<std::size_t> RtuFramer::frameLength(const Bytes& head) const {
    // A good frame of any shape first (another master's request included), so that frames that
    // came in one read are taken apart; else the length its header gives as a reply.
    // More bytes than the header says which pass their check as a whole are one frame, whatever its
    // front looks like: logged as it came.
    const bool whole = head.size() >= 4 && head.size() <= rtu::kMaxFrameBytes &&
                       Module1::CheckCRC(head, static_cast<int>(head.size()));
    auto n = rtu::frameAt(head);
    if (!n)
        n = rtu::replyLength(head);
    if (whole && n && *n < head.size())
        return head.size();
    return n;
}

bool RtuFramer::mayBeAnswer(const Bytes& request, const Bytes& head) const {
    if (head.empty())
        return true;
    if (request.size() < 2 || (request[0] != 0 && head[0] != request[0]))
        return false;
    return head.size() < 2 || (head[1] & 0x7F) == request[1];
}

Judgement RtuFramer::judge(const Bytes& request, const Bytes& frame) const {
    // The core has skipped the echo already: a copy of the request here is judged as an answer.
    const rtu::Match m = rtu::match(request, frame, false);
    if (m.taken())
        return Judgement{true, Reason::None, m.exception};
    if (m.echo())
        return Judgement{false, Reason::WrongShape, std::nullopt};
    return Judgement{false, reasonOf(m.reason), std::nullopt};
}

std::uint8_t RtuFramer::station(const Bytes& frame) const {
    return frame.empty() ? 0 : frame[0];
}

bool RtuFramer::isWrite(const Bytes& request) const {
    return request.size() >= 2 && (request[1] == rtu::kWriteSingle || request[1] == rtu::kWriteMultiple);
}

Bytes RtuFramer::echoCheck(std::uint8_t station) const {
    return rtu::readRequest(station, 0x0000, 1);
}

bool RtuFramer::repliesAlike(const Bytes& a, const Bytes& b) const {
    // A request to 0 takes any station's answer: its replies look like every station's.
    return a.size() >= 2 && b.size() >= 2 && (a[0] == b[0] || a[0] == 0 || b[0] == 0) && a[1] == b[1] &&
           rtu::expectedReplyLength(a) == rtu::expectedReplyLength(b);
}

bool RtuFramer::answerCopiesRequest(const Bytes& request) const {
    // A module answers 0 under its own address, so a copy of a request to 0 is only ever an echo.
    return request.size() >= 2 && request[0] != 0 && request[1] == rtu::kWriteSingle;
}

Micros RtuFramer::frameGap() const {
    return rtu::silentInterval(m_line);
}

Micros RtuFramer::quietTime() const {
    return rtu::silentInterval(m_line);
}

Micros RtuFramer::replyWindow(const Bytes& request, Micros turnaround) const {
    // The framer's window runs to the first reply byte's start; one character more until it is in.
    return rtu::replyWindow(m_line, request.size(), turnaround, m_server) + rtu::charTime(m_line);
}

Micros RtuFramer::lineTime(std::size_t bytes) const {
    return rtu::lineTime(m_line, bytes);
}

Micros RtuFramer::guardTime(const Bytes& request, Micros turnaround) const {
    return rtu::guardTime(m_line, request, turnaround, m_server) + rtu::charTime(m_line);
}

} // namespace vt36::core
