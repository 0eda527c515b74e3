// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/rtu.h"

#include "cli/commands.h"
#include "cli/gatewaylink.h"

#include "modbus/module1.h"
#include "serial/global.h"
#include "serial/pcomm.h"
#include "serial/portnames.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vt36::cli {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

namespace {
constexpr std::size_t kMaxFrame = rtu::kMaxFrameBytes;
// One read of the port takes at most this many chunks of 512 bytes, and the bytes heard while the
// line settles are kept up to this many: a flood costs time, never memory.
constexpr int kMaxReadsAtOnce = 128;
constexpr std::size_t kMaxKeptWhileSettling = 16 * kMaxFrame;

int ceilMs(Clock::duration d) {
    const auto us = std::chrono::duration_cast<microseconds>(d).count();
    return us <= 0 ? 0 : static_cast<int>((us + 999) / 1000);
}
} // namespace

const char* parityWord(Parity p) {
    switch (p) {
    case Parity::Odd:
        return "odd";
    case Parity::Even:
        return "even";
    case Parity::None:
        break;
    }
    return "none";
}

std::string describe(const LineSettings& line) {
    const char p = line.parity == Parity::None ? 'N' : line.parity == Parity::Odd ? 'O' : 'E';
    return std::to_string(line.baud) + " 8" + p + std::to_string(line.stopBits);
}

rtu::Line timingLine(const LineSettings& line) {
    return rtu::Line{line.baud, line.parity != Parity::None, static_cast<double>(line.stopBits)};
}

microseconds replyWindow(const LineSettings& line, std::size_t requestBytes, bool server) {
    // The framer's window runs to the first reply byte's start; one character more until it is in.
    const auto l = timingLine(line);
    return rtu::replyWindow(l, requestBytes, std::chrono::milliseconds(kTurnaroundMs), server) +
           rtu::charTime(l);
}

microseconds scanWindow(const LineSettings& line, std::size_t requestBytes) {
    const auto l = timingLine(line);
    return rtu::replyWindow(l, requestBytes, std::chrono::milliseconds(kModuleTurnaroundMs), false) +
           rtu::charTime(l);
}

int defaultTimeoutMs(const LineSettings& line, std::size_t requestBytes, bool server) {
    return rtu::ceilMs(replyWindow(line, requestBytes, server));
}

microseconds guardTime(const LineSettings& line, const Bytes& request, bool server) {
    return rtu::guardTime(timingLine(line), request, std::chrono::milliseconds(kTurnaroundMs), server) +
           rtu::charTime(timingLine(line));
}

std::string exceptionName(std::uint8_t code) {
    char num[8];
    std::snprintf(num, sizeof num, "%02X", code);
    const std::string tail = std::string(" (exception ") + num + ")";
    switch (code) {
    case 1:
        return "illegal function" + tail;
    case 2:
        return "illegal data address" + tail;
    case 3:
        return "illegal data value" + tail;
    case 4:
        return "device failure" + tail;
    case 5:
        return "acknowledge" + tail;
    case 6:
        return "device busy" + tail;
    case 0x0A:
        return "gateway path unavailable" + tail;
    case 0x0B:
        return "gateway target device failed to respond" + tail;
    default:
        return "exception " + std::string(num);
    }
}

std::string Reply::message() const {
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::Exception:
        // 0A and 0B are the gateway's own: the module did not refuse, it was not reached.
        if (exceptionCode == 0x0A || exceptionCode == 0x0B)
            return "the gateway answered: " + exceptionName(exceptionCode);
        return "the module refused: " + exceptionName(exceptionCode);
    case Status::NoAnswer:
        return detail.empty() ? "no answer" : "no answer (" + detail + ")";
    case Status::PortFailed:
        return "the port failed" + (detail.empty() ? std::string() : ": " + detail);
    }
    return "?";
}

namespace {
// The length of the frame that starts buf, once its header tells it; 0 while not (yet) known.
// The silence that ends a frame, and the least a frame needs before it.
microseconds frameGap(const LineSettings& line) {
    return rtu::silentInterval(timingLine(line));
}
microseconds quietBefore(const LineSettings& line) {
    return rtu::quietTime(timingLine(line));
}
microseconds lineTime(const LineSettings& line, std::size_t bytes) {
    return rtu::lineTime(timingLine(line), bytes);
}

std::size_t frameLength(const Bytes& buf) {
    return rtu::replyLength(buf).value_or(0);
}

// True while the bytes so far may still be the start of a reply: no function yet, or one we send.
bool mayBeReply(const Bytes& buf) {
    if (buf.size() < 2)
        return true;
    const std::uint8_t function = buf[1] & 0x7F;
    return function == rtu::kReadHolding || function == rtu::kWriteSingle || function == rtu::kWriteMultiple;
}
} // namespace

RtuClient::RtuClient() = default;

RtuClient::~RtuClient() {
    close();
}

RtuClient::OpenResult RtuClient::open(const std::string& name, const LineSettings& line) {
    close();
    const auto number = PortNames::portForName(QString::fromStdString(name));
    if (!number)
        return OpenResult::BadName;
    if (Global::GetBaudCode(line.baud) < 0)
        return OpenResult::BadRate;
    if (PComm::sio_open(*number) != PComm::kOk) {
        PComm::sio_close(*number);
        return OpenResult::OpenFailed;
    }
    m_port = *number;
    m_name = name;
    // A serial server's line has the network's delays on top of the module's.
    m_networked = PortNames::isServerPort(m_port);
    m_gateway = PortNames::isGatewayPort(m_port) ? std::make_unique<GatewayLink>() : nullptr;
    m_echo = Echo::Unknown;
    m_guard = false;
    // Set up as the window's port object does: no flow control, DTR and RTS raised.
    if (!apply(line) || PComm::sio_flowctrl(m_port, 0) != 0 || PComm::sio_DTR(m_port, 1) != 0 ||
        PComm::sio_RTS(m_port, 1) != 0) {
        close();
        return OpenResult::SetupFailed;
    }
    // Whatever a previous user of the port left on it (a late reply included) is no answer to us.
    if (flushInput())
        m_guard = true;
    return OpenResult::Ok;
}

bool RtuClient::apply(const LineSettings& line) {
    const int code = Global::GetBaudCode(line.baud);
    if (m_port <= 0 || code < 0 || (line.stopBits != 1 && line.stopBits != 2))
        return false;
    const int parity = line.parity == Parity::None  ? PComm::kParityNone
                       : line.parity == Parity::Odd ? PComm::kParityOdd
                                                    : PComm::kParityEven;
    const int mode = PComm::kBit8 | (line.stopBits == 2 ? PComm::kStop2 : PComm::kStop1) | parity;
    if (PComm::sio_ioctl(m_port, code, mode) != 0)
        return false;
    m_line = line;
    // A write only hands the bytes to the system; the longest frame goes in far less than this.
    PComm::sio_SetWriteTimeouts(m_port, 1000);
    return true;
}

void RtuClient::close() {
    if (m_port > 0)
        PComm::sio_close(m_port);
    m_port = 0;
    m_gateway.reset();
}

int RtuClient::timeoutFor(std::size_t requestBytes) const {
    if (m_timeoutMs > 0)
        return m_timeoutMs;
    return defaultTimeoutMs(m_line, requestBytes, m_networked);
}

bool RtuClient::readInto(Bytes& buf) {
    char chunk[512];
    // What has arrived, but not without end: a server flooding the line must not grow us.
    for (int reads = 0; reads < kMaxReadsAtOnce; ++reads) {
        const int n = PComm::sio_read(m_port, chunk, sizeof chunk);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        buf.insert(buf.end(), chunk, chunk + n);
        if (n < static_cast<int>(sizeof chunk))
            return true;
    }
    return true;
}

bool RtuClient::flushInput() {
    Bytes stale;
    readInto(stale);
    if (stale.empty())
        return false;
    m_lastByte = Clock::now();
    notTaken("pending before a request", stale);
    reportFrames(stale);
    return true;
}

void RtuClient::reportFrames(const Bytes& bytes) {
    if (!m_onFrameNotTaken)
        return;
    for (std::size_t at = 0; at + 5 <= bytes.size();) {
        const Bytes rest(bytes.begin() + static_cast<long>(at), bytes.end());
        const std::size_t need = frameLength(rest);
        if (need >= 5 && need <= rest.size() && Module1::CheckCRC(rest, static_cast<int>(need))) {
            m_onFrameNotTaken(Bytes(rest.begin(), rest.begin() + static_cast<long>(need)));
            at += need;
        } else {
            ++at; // resynchronise on the next byte
        }
    }
}

void RtuClient::notTaken(const std::string& why, const Bytes& bytes) {
    ++m_stats.notTaken;
    m_stats.droppedBytes += bytes.size();
    if (m_log)
        m_log("not taken (" + why + "): " + Module1::GetHEXString(bytes));
}

bool RtuClient::waitQuiet(microseconds quiet, bool sinceLastByte, std::size_t* heard) {
    // A line that never falls silent must not hold us for ever: at most the longest frame and
    // two quiet times, then the request goes out all the same.
    const auto start = Clock::now();
    const auto cap = start + quiet * 2 + lineTime(m_line, kMaxFrame);
    auto last = sinceLastByte ? m_lastByte : std::max(m_lastByte, start);
    Bytes got;
    std::size_t dropped = 0;
    for (;;) {
        const auto now = Clock::now();
        if (now >= last + quiet || now >= cap)
            break;
        if (PComm::sio_waitread(m_port, std::max(ceilMs(last + quiet - now), 1)) < 0)
            return false;
        const std::size_t before = got.size();
        if (!readInto(got))
            return false;
        if (got.size() > before)
            last = m_lastByte = Clock::now();
        // Counted, but kept only as far as a log line can hold.
        if (got.size() > kMaxKeptWhileSettling) {
            dropped += got.size() - kMaxKeptWhileSettling;
            got.resize(kMaxKeptWhileSettling);
        }
    }
    m_stats.droppedBytes += dropped;
    if (!got.empty()) {
        notTaken("while the line settles", got);
        reportFrames(got);
    }
    if (heard)
        *heard = got.size() + dropped;
    return true;
}

bool RtuClient::settle() {
    if (m_gateway)
        return true; // a late reply is told by its transaction id, never taken for another
    return waitQuiet(std::max(m_lastGuard, quietBefore(m_line)), false, nullptr);
}

bool RtuClient::prepareToSend(const Bytes& request) {
    const std::uint8_t address = request[0];
    if (m_timedOut >= 0 && (m_timedOut == address || m_timedOut == 0 || address == 0))
        m_guard = true;
    m_timedOut = -1;
    if (flushInput())
        m_guard = true; // bytes after the last reply, or a late one
    // A frame needs 3.5 characters of silence before it. When this request's reply would look
    // like the last one (same station, function and length), a copy of that one (a module or a
    // repeater that says it twice) could not be told from it: then the silence must last the
    // turn-round too, so that such a copy shows up here and not in the wait for the reply.
    const Shape shape{address, request[1], rtu::expectedReplyLength(request)};
    auto quiet = quietBefore(m_line);
    if (shape == m_lastAnswered)
        quiet += std::chrono::milliseconds(kTurnaroundMs);
    if (!m_guard && Clock::now() < m_lastByte + quiet) {
        std::size_t heard = 0;
        if (!waitQuiet(quiet, true, &heard))
            return false;
        m_guard = heard > 0;
    }
    m_lastAnswered = Shape{};
    if (!m_guard)
        return true;
    ++m_stats.guards;
    m_guard = false;
    return waitQuiet(std::max(m_lastGuard, quietBefore(m_line)), false, nullptr);
}

bool RtuClient::send(const Bytes& frame) {
    ++m_stats.requests;
    m_lastGuard = guardTime(m_line, frame, m_networked);
    m_stats.bytesOut += frame.size();
    const int n =
        PComm::sio_write(m_port, reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
    return n == static_cast<int>(frame.size());
}

std::optional<Bytes> RtuClient::probe(const Bytes& frame, int timeoutMs) {
    if (m_gateway && m_port > 0)
        return gatewayProbe(frame);
    if (m_port <= 0 || frame.empty() || !prepareToSend(frame))
        return std::nullopt;
    if (!send(frame))
        return std::nullopt;
    const auto gap = frameGap(m_line);
    const auto inFrame = std::chrono::milliseconds(timeoutMs);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Bytes got;
    Clock::time_point last{};
    for (;;) {
        const auto now = Clock::now();
        // A local echo of the probe is skipped; what follows it is the answer.
        if (m_echo != Echo::No && got.size() >= frame.size() &&
            std::equal(frame.begin(), frame.end(), got.begin())) {
            got.erase(got.begin(), got.begin() + static_cast<long>(frame.size()));
            ++m_stats.echoes;
            m_echo = Echo::Yes;
        }
        const bool echoSoFar = m_echo != Echo::No && !got.empty() && got.size() < frame.size() &&
                               std::equal(got.begin(), got.end(), frame.begin());
        // An answer that began inside the wait runs to its end: to its length where that is known,
        // else to the silent interval.
        const std::size_t need = frameLength(got);
        const bool pending = echoSoFar || (mayBeReply(got) && (need == 0 || got.size() < need));
        const auto until = got.empty() ? deadline : last + (pending ? inFrame : gap);
        if (now >= until || got.size() > kMaxFrame)
            break;
        // A backend without a wait of its own only sleeps a little: read after every wait.
        if (PComm::sio_waitread(m_port, std::max(ceilMs(until - now), 1)) < 0)
            return std::nullopt;
        const std::size_t before = got.size();
        if (!readInto(got))
            return std::nullopt;
        if (got.size() > before)
            last = m_lastByte = Clock::now();
    }
    // Nothing, or something that is no reply: a late answer must not be taken for the next probe's
    // (at another rate, perhaps): the line settles here, one window more.
    if (got.empty() || frameLength(got) != got.size()) {
        ++m_stats.guards;
        if (!waitQuiet(std::chrono::milliseconds(timeoutMs), false, nullptr))
            return std::nullopt;
    }
    return got;
}

void RtuClient::learnEcho(std::uint8_t address) {
    // The echo of a write is the same bytes as the module's confirmation: before the first write
    // on a port, a read tells whether the adapter echoes (an echo comes whether or not a module
    // answers).
    if (m_echo != Echo::Unknown || m_gateway)
        return; // nothing echoes on a gateway's connection
    const int retries = m_retries;
    m_retries = 0;
    readRegisters(address, 0x0000, 1);
    m_retries = retries;
}

Reply RtuClient::readRegisters(std::uint8_t address, std::uint16_t start, std::uint16_t count) {
    return transact(rtu::readRequest(address, start, count));
}

Reply RtuClient::writeRegister(std::uint8_t address, std::uint16_t reg, std::uint16_t value) {
    learnEcho(address);
    return transact(rtu::writeRequest(address, reg, value));
}

Reply RtuClient::writeRegisters(std::uint8_t address, std::uint16_t start,
                                const std::vector<std::uint16_t>& words) {
    learnEcho(address);
    return transact(rtu::writeManyRequest(address, start, words));
}

Reply RtuClient::transact(const Bytes& request) {
    Reply reply;
    if (m_port <= 0 || request.size() < 8) {
        reply.status = Reply::Status::PortFailed;
        reply.detail = m_port <= 0 ? "the port is not open" : "no request to send";
        return reply;
    }
    if (m_gateway)
        return gatewayTransact(request);
    const std::uint8_t address = request[0];
    const std::uint8_t function = request[1];
    const std::uint16_t readCount =
        function == rtu::kReadHolding ? static_cast<std::uint16_t>(request[4] << 8 | request[5]) : 0;
    const auto gap = frameGap(m_line);
    const auto wait = std::chrono::milliseconds(timeoutFor(request.size()));
    std::string heard; // what was not taken, to say why no answer counted

    // A whole frame: the framer says whether it is our answer.
    // echoPending: this line echoes and the echo of this send has not come yet.
    auto judge = [&](const Bytes& f, Reply& r, bool echoPending) {
        const rtu::Match m = rtu::match(request, f, echoPending);
        if (m.taken()) {
            r = Reply{};
            r.from = f[0];
            r.frame = f;
            if (m.exception) {
                r.status = Reply::Status::Exception;
                r.exceptionCode = *m.exception;
            } else {
                r.status = Reply::Status::Ok;
                for (std::size_t i = 0; i < readCount; ++i)
                    r.words.push_back(std::uint16_t(f[3 + 2 * i] << 8 | f[4 + 2 * i]));
            }
            return m;
        }
        const std::string hex = Module1::GetHEXString(f);
        switch (m.reason) {
        case rtu::Reason::BadCrc:
        case rtu::Reason::TooShort:
            heard = "a frame with a bad CRC: " + hex;
            break;
        case rtu::Reason::WrongShape:
            heard = function == rtu::kReadHolding
                        ? "a reply of " + std::to_string(f.size() > 2 ? f[2] : 0) + " bytes to a read of " +
                              std::to_string(readCount) + " registers: " + hex
                        : "an echo that differs from the request: " + hex;
            break;
        default:
            heard = "a frame for someone else: " + hex;
            break;
        }
        return m;
    };
    // The bytes so far may still be our answer: nothing tells otherwise yet.
    auto mayBeOurs = [&](const Bytes& b) {
        if (b.empty())
            return true;
        if (address != 0 && b[0] != address)
            return false;
        return b.size() < 2 || (b[1] & 0x7F) == function;
    };
    // The adapter's echo of the request begun but not yet whole.
    auto echoBegun = [&](const Bytes& b) {
        if (m_echo == Echo::No || b.empty() || b.size() >= request.size())
            return false;
        return std::equal(b.begin(), b.end(), request.begin());
    };

    for (int attempt = 0; attempt <= m_retries; ++attempt) {
        if (attempt > 0 && stopRequested())
            break; // a stop waits for the request in flight, never for its retries
        if (!prepareToSend(request)) {
            reply.status = Reply::Status::PortFailed;
            reply.detail = "the device went away";
            return reply;
        }
        if (!send(request)) {
            reply.status = Reply::Status::PortFailed;
            const Net::Failure why = PComm::netFailure(m_port);
            reply.detail = why ? Net::describe(why) : "the request could not be written";
            return reply;
        }
        // The reply window runs from the send and ends on time, whatever else the line carries;
        // only a frame that may be ours and began inside it may run on to its end.
        const auto deadline = Clock::now() + wait;
        const auto hardEnd = deadline + lineTime(m_line, kMaxFrame) + wait;
        Bytes buf;
        bool skipping = false; // after a garbled frame, drop bytes until the line falls silent
        bool echoed = false;
        bool anything = false;
        Clock::time_point last{};
        auto taken = [&](const Reply& r) {
            m_stats.bytesIn += r.frame.size();
            m_lastAnswered = Shape{r.from, function, r.frame.size()};
            if (m_echo == Echo::Unknown && !echoed)
                m_echo = Echo::No;
        };
        for (;;) {
            // Take every complete frame at the front of the buffer.
            while (!skipping && !buf.empty() && !echoBegun(buf)) {
                if (!echoed && buf.size() >= request.size() && m_echo != Echo::No) {
                    const rtu::Match e = rtu::match(
                        request, Bytes(buf.begin(), buf.begin() + static_cast<long>(request.size())),
                        m_echo == Echo::Yes || buf.size() > request.size());
                    if (e.echo()) {
                        buf.erase(buf.begin(), buf.begin() + static_cast<long>(e.length));
                        ++m_stats.echoes;
                        m_echo = Echo::Yes;
                        echoed = true;
                        continue;
                    }
                }
                const std::size_t need = frameLength(buf);
                if (need == 0 || buf.size() < need)
                    break;
                Bytes f(buf.begin(), buf.begin() + static_cast<long>(need));
                Reply r;
                const rtu::Match m = judge(f, r, m_echo == Echo::Yes && !echoed);
                if (m.taken()) {
                    taken(r);
                    if (buf.size() > need) {
                        // Bytes after the reply: dropped, and the line settles before the next send.
                        notTaken("after the reply", Bytes(buf.begin() + static_cast<long>(need), buf.end()));
                        m_guard = true;
                    }
                    return r;
                }
                notTaken(rtu::reasonText(m.reason), f);
                m_guard = true;
                if (m.reason == rtu::Reason::BadCrc) {
                    skipping = true;
                    buf.clear();
                } else {
                    if (m_onFrameNotTaken)
                        m_onFrameNotTaken(f);
                    buf.erase(buf.begin(), buf.begin() + static_cast<long>(need));
                }
            }
            const auto now = Clock::now();
            if (now >= hardEnd)
                break;
            const bool ours =
                !skipping && !buf.empty() && (echoBegun(buf) || mayBeOurs(buf)) && mayBeReply(buf);
            // A frame that may be our reply waits for the rest of its length as long as for its first
            // byte: USB adapters and serial servers hand a frame over in pieces, with pauses far
            // longer than the silent interval. Anything else ends at the silent interval.
            const auto limit = ours ? std::chrono::duration_cast<Clock::duration>(wait)
                                    : std::chrono::duration_cast<Clock::duration>(gap);
            if (buf.empty() && !skipping) {
                if (now >= deadline)
                    break; // the window is over
            } else if (!ours && now >= deadline) {
                break; // someone else's frame in progress does not hold the window open
            } else if (now >= last + limit) {
                // The line fell silent: what is gathered ends here, whatever it is.
                Reply r;
                if (!skipping && !buf.empty() && judge(buf, r, m_echo == Echo::Yes && !echoed).taken()) {
                    taken(r);
                    return r;
                }
                if (!buf.empty())
                    notTaken("no frame of ours", buf);
                m_guard = true;
                skipping = false;
                buf.clear();
                continue;
            }
            Clock::time_point until = deadline;
            if (!buf.empty() || skipping) {
                until = last + limit;
                if (!ours)
                    until = std::min(until, std::max(deadline, now + std::chrono::milliseconds(1)));
            }
            until = std::min(until, hardEnd);
            // A backend without a wait of its own only sleeps a little: read after every wait.
            const std::size_t before = buf.size();
            if (PComm::sio_waitread(m_port, std::max(ceilMs(until - now), 1)) < 0 || !readInto(buf)) {
                reply.status = Reply::Status::PortFailed;
                // A serial server's line says why: closed, taken, its own words.
                const Net::Failure why = PComm::netFailure(m_port);
                reply.detail = why ? Net::describe(why) : "the device went away";
                return reply;
            }
            if (buf.size() > before) {
                last = m_lastByte = Clock::now();
                anything = true;
            }
            if (buf.size() > kMaxFrame) {
                notTaken("no frame of ours", buf);
                buf.clear();
            }
        }
        // No answer: a late one must not be taken for the next request's.
        m_timedOut = address;
        if (!buf.empty())
            notTaken("unfinished at the end of the wait", buf);
        if (m_echo == Echo::Unknown && !anything)
            m_echo = Echo::No; // an echoing adapter would have given the request back
        if (echoed && heard.empty())
            heard = "only the adapter's echo of the request";
    }
    reply.status = Reply::Status::NoAnswer;
    reply.detail = heard;
    return reply;
}

} // namespace vt36::cli
