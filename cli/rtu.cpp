// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/rtu.h"

#include "cli/commands.h"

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
constexpr std::size_t kMaxFrame = 256;
// One read of the port takes at most this many chunks of 512 bytes, and the bytes heard while the
// line settles are kept up to this many: a flood costs time, never memory.
constexpr int kMaxReadsAtOnce = 128;
constexpr std::size_t kMaxKeptWhileSettling = 16 * kMaxFrame;
constexpr std::uint8_t kRead = 0x03, kWriteOne = 0x06, kWriteMany = 0x10;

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

microseconds charTime(const LineSettings& line) {
    const int bits = 1 + 8 + (line.parity == Parity::None ? 0 : 1) + line.stopBits;
    return microseconds(static_cast<long long>(std::ceil(bits * 1e6 / std::max(line.baud, 1))));
}

microseconds silentInterval(const LineSettings& line) {
    if (line.baud > 19200)
        return microseconds(1750);
    return charTime(line) * 7 / 2;
}

microseconds lineTime(const LineSettings& line, std::size_t bytes) {
    return charTime(line) * static_cast<long long>(bytes);
}

microseconds replyWindow(const LineSettings& line, std::size_t requestBytes, bool server) {
    return lineTime(line, requestBytes + 1) + silentInterval(line) +
           std::chrono::milliseconds(kTurnaroundMs + (server ? kNetworkMarginMs : 0));
}

microseconds scanWindow(const LineSettings& line, std::size_t requestBytes) {
    return lineTime(line, requestBytes + 1) + silentInterval(line) +
           std::chrono::milliseconds(kModuleTurnaroundMs);
}

int defaultTimeoutMs(const LineSettings& line, std::size_t requestBytes, bool server) {
    return ceilMs(replyWindow(line, requestBytes, server));
}

microseconds guardTime(const LineSettings& line, std::size_t requestBytes, std::size_t replyBytes,
                       bool server) {
    return replyWindow(line, requestBytes, server) * 2 + lineTime(line, replyBytes);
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
    default:
        return "exception " + std::string(num);
    }
}

std::string Reply::message() const {
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::Exception:
        return "the module refused: " + exceptionName(exceptionCode);
    case Status::NoAnswer:
        return detail.empty() ? "no answer" : "no answer (" + detail + ")";
    case Status::PortFailed:
        return "the port failed" + (detail.empty() ? std::string() : ": " + detail);
    }
    return "?";
}

std::size_t expectedReplyLength(const Bytes& buf) {
    if (buf.size() < 2)
        return 0;
    const std::uint8_t function = buf[1];
    if (function & 0x80)
        return 5;
    switch (function) {
    case kRead:
        return buf.size() >= 3 ? 5u + buf[2] : 0;
    case kWriteOne:
    case kWriteMany:
        return 8;
    default:
        return 0;
    }
}

// True while the bytes so far may still be the start of a reply: no function yet, or one we send.
static bool mayBeReply(const Bytes& buf) {
    if (buf.size() < 2)
        return true;
    const std::uint8_t function = buf[1];
    return (function & 0x80) || function == kRead || function == kWriteOne || function == kWriteMany;
}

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
        const std::size_t need = expectedReplyLength(rest);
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

bool RtuClient::prepareToSend(std::uint8_t address) {
    if (m_timedOut >= 0 && (m_timedOut == address || m_timedOut == 0 || address == 0))
        m_guard = true;
    m_timedOut = -1;
    if (flushInput())
        m_guard = true; // bytes after the last reply, or a late one
    if (!m_guard && Clock::now() < m_lastByte + silentInterval(m_line)) {
        // A frame needs 3.5 characters of silence before it; a byte in them trails the last reply.
        std::size_t heard = 0;
        if (!waitQuiet(silentInterval(m_line), true, &heard))
            return false;
        m_guard = heard > 0;
    }
    if (!m_guard)
        return true;
    ++m_stats.guards;
    m_guard = false;
    return waitQuiet(std::max(m_lastGuard, silentInterval(m_line)), false, nullptr);
}

bool RtuClient::send(const Bytes& frame, std::size_t replyBytes) {
    ++m_stats.requests;
    m_lastGuard = guardTime(m_line, frame.size(), replyBytes, m_networked);
    m_stats.bytesOut += frame.size();
    const int n =
        PComm::sio_write(m_port, reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
    return n == static_cast<int>(frame.size());
}

std::optional<Bytes> RtuClient::probe(const Bytes& frame, int timeoutMs) {
    if (m_port <= 0 || frame.empty() || !prepareToSend(frame[0]))
        return std::nullopt;
    const std::size_t replyBytes =
        frame.size() >= 6 && frame[1] == kRead ? 5u + 2u * (std::size_t(frame[4]) << 8 | frame[5]) : 8u;
    if (!send(frame, replyBytes))
        return std::nullopt;
    const auto gap = silentInterval(m_line);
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
        const std::size_t need = expectedReplyLength(got);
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
    if (got.empty() || expectedReplyLength(got) != got.size()) {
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
    if (m_echo != Echo::Unknown)
        return;
    const int retries = m_retries;
    m_retries = 0;
    readRegisters(address, 0x0000, 1);
    m_retries = retries;
}

Reply RtuClient::readRegisters(std::uint8_t address, std::uint16_t start, std::uint16_t count) {
    Bytes req{address,
              kRead,
              std::uint8_t(start >> 8),
              std::uint8_t(start),
              std::uint8_t(count >> 8),
              std::uint8_t(count)};
    Module1::AppendCRC(req);
    return transact(req, count);
}

Reply RtuClient::writeRegister(std::uint8_t address, std::uint16_t reg, std::uint16_t value) {
    Bytes req{address,
              kWriteOne,
              std::uint8_t(reg >> 8),
              std::uint8_t(reg),
              std::uint8_t(value >> 8),
              std::uint8_t(value)};
    Module1::AppendCRC(req);
    learnEcho(address);
    return transact(req, 0);
}

Reply RtuClient::writeRegisters(std::uint8_t address, std::uint16_t start,
                                const std::vector<std::uint16_t>& words) {
    const auto count = static_cast<std::uint16_t>(words.size());
    Bytes req{address,
              kWriteMany,
              std::uint8_t(start >> 8),
              std::uint8_t(start),
              std::uint8_t(count >> 8),
              std::uint8_t(count),
              std::uint8_t(count * 2)};
    for (std::uint16_t w : words) {
        req.push_back(std::uint8_t(w >> 8));
        req.push_back(std::uint8_t(w));
    }
    Module1::AppendCRC(req);
    learnEcho(address);
    return transact(req, 0);
}

Reply RtuClient::transact(const Bytes& request, std::uint16_t readCount) {
    Reply reply;
    if (m_port <= 0) {
        reply.status = Reply::Status::PortFailed;
        reply.detail = "the port is not open";
        return reply;
    }
    const std::uint8_t address = request[0];
    const std::uint8_t function = request[1];
    const auto gap = silentInterval(m_line);
    const auto wait = std::chrono::milliseconds(timeoutFor(request.size()));
    std::string heard; // what was rejected, to say why no answer counted

    // A frame complete by its length or by a silent interval: is it our answer? Only a frame from
    // the station addressed, to the function sent, with a good CRC and the byte count or the echo
    // that fits the request is; anything else on the line is someone else's and is passed over.
    enum class Verdict { Answer, Stranger, Garbled };
    auto judge = [&](const Bytes& f, Reply& r) -> Verdict {
        if (f.size() < 5 || !Module1::CheckCRC(f, static_cast<int>(f.size()))) {
            heard = "a frame with a bad CRC: " + Module1::GetHEXString(f);
            return Verdict::Garbled;
        }
        // A request to address 0 reaches a module of unknown address, which answers with its own.
        if ((address != 0 && f[0] != address) || (f[1] & 0x7F) != function) {
            heard = "a frame for someone else: " + Module1::GetHEXString(f);
            return Verdict::Stranger;
        }
        r = Reply{};
        r.from = f[0];
        r.frame = f;
        if (f[1] & 0x80) {
            r.status = Reply::Status::Exception;
            r.exceptionCode = f[2];
            return Verdict::Answer;
        }
        if (function == kRead) {
            if (f[2] != readCount * 2) {
                heard = "a reply of " + std::to_string(f[2]) + " bytes to a read of " +
                        std::to_string(readCount) + " registers: " + Module1::GetHEXString(f);
                return Verdict::Stranger;
            }
            for (std::size_t i = 0; i < readCount; ++i)
                r.words.push_back(std::uint16_t(f[3 + 2 * i] << 8 | f[4 + 2 * i]));
        } else if (f.size() != 8 || !std::equal(f.begin() + 2, f.begin() + 6, request.begin() + 2)) {
            // Function 06 echoes register and value, 16 the first register and the count: bytes 2 to 5.
            heard = "an echo that differs from the request: " + Module1::GetHEXString(f);
            return Verdict::Stranger;
        }
        r.status = Reply::Status::Ok;
        return Verdict::Answer;
    };
    // The bytes so far may still be our answer: nothing tells otherwise yet.
    auto mayBeOurs = [&](const Bytes& b) {
        if (b.empty())
            return true;
        if (address != 0 && b[0] != address)
            return false;
        return b.size() < 2 || (b[1] & 0x7F) == function;
    };
    // The adapter's echo of the request, whole or begun. A write's echo is the same bytes as its
    // confirmation: taken for an echo only once the adapter is known to echo.
    auto echoBegun = [&](const Bytes& b) {
        if (m_echo == Echo::No || b.empty())
            return false;
        if (function != kRead && m_echo != Echo::Yes)
            return false;
        const std::size_t n = std::min(b.size(), request.size());
        return std::equal(b.begin(), b.begin() + static_cast<long>(n), request.begin());
    };

    for (int attempt = 0; attempt <= m_retries; ++attempt) {
        if (attempt > 0 && stopRequested())
            break; // a stop waits for the request in flight, never for its retries
        if (!prepareToSend(address)) {
            reply.status = Reply::Status::PortFailed;
            reply.detail = "the device went away";
            return reply;
        }
        if (!send(request, function == kRead ? 5u + 2u * readCount : 8u)) {
            reply.status = Reply::Status::PortFailed;
            const Net::Failure why = PComm::netFailure(m_port);
            reply.detail = why ? Net::describe(why) : "the request could not be written";
            return reply;
        }
        // The reply window runs from the send and ends on time, whatever else the line carries; only
        // a frame that may be ours and began inside it may run on to its end.
        const auto deadline = Clock::now() + wait;
        const auto hardEnd = deadline + lineTime(m_line, kMaxFrame) + wait;
        Bytes buf;
        bool skipping = false; // after a garbled frame, drop bytes until the line falls silent
        bool echoed = false;
        bool anything = false;
        Clock::time_point last{};
        for (;;) {
            // Take every complete frame at the front of the buffer.
            while (!skipping && !buf.empty()) {
                if (echoBegun(buf)) {
                    if (buf.size() < request.size())
                        break;
                    buf.erase(buf.begin(), buf.begin() + static_cast<long>(request.size()));
                    ++m_stats.echoes;
                    m_echo = Echo::Yes;
                    echoed = true;
                    continue;
                }
                const std::size_t need = expectedReplyLength(buf);
                if (need == 0 || buf.size() < need)
                    break;
                Bytes f(buf.begin(), buf.begin() + static_cast<long>(need));
                Reply r;
                const Verdict v = judge(f, r);
                if (v == Verdict::Answer) {
                    m_stats.bytesIn += f.size();
                    if (m_echo == Echo::Unknown && !echoed)
                        m_echo = Echo::No;
                    if (buf.size() > need) {
                        // Bytes after the reply: dropped, and the line settles before the next send.
                        notTaken("after the reply", Bytes(buf.begin() + static_cast<long>(need), buf.end()));
                        m_guard = true;
                    }
                    return r;
                }
                notTaken(v == Verdict::Garbled ? "bad CRC" : "a frame for someone else", f);
                if (v == Verdict::Stranger && m_onFrameNotTaken)
                    m_onFrameNotTaken(f);
                m_guard = true;
                if (v == Verdict::Garbled) {
                    skipping = true;
                    buf.clear();
                } else {
                    buf.erase(buf.begin(), buf.begin() + static_cast<long>(need));
                }
            }
            const auto now = Clock::now();
            if (now >= hardEnd)
                break;
            const bool ours =
                !skipping && !buf.empty() && (echoBegun(buf) || mayBeOurs(buf)) && mayBeReply(buf);
            if (buf.empty() && !skipping) {
                if (now >= deadline)
                    break; // the window is over
            } else if (!ours && now >= deadline) {
                break; // someone else's frame in progress does not hold the window open
            } else {
                // A frame that may be our reply waits for the rest of its length as long as for its
                // first byte: USB adapters and serial servers hand a frame over in pieces, with pauses
                // far longer than the silent interval. Anything else ends at the silent interval.
                const auto limit = ours ? std::chrono::duration_cast<Clock::duration>(wait)
                                        : std::chrono::duration_cast<Clock::duration>(gap);
                if (now >= last + limit) {
                    // The line fell silent: what is gathered ends here, whatever it is.
                    Reply r;
                    if (!skipping && !buf.empty() && judge(buf, r) == Verdict::Answer) {
                        m_stats.bytesIn += buf.size();
                        if (m_echo == Echo::Unknown && !echoed)
                            m_echo = Echo::No;
                        return r;
                    }
                    if (!buf.empty())
                        notTaken(heard.rfind("a frame with a bad CRC", 0) == 0 ? "bad CRC"
                                                                               : "no frame of ours",
                                 buf);
                    m_guard = true;
                    skipping = false;
                    buf.clear();
                    continue;
                }
            }
            Clock::time_point until;
            if (buf.empty() && !skipping)
                until = deadline;
            else {
                const auto limit = ours ? std::chrono::duration_cast<Clock::duration>(wait)
                                        : std::chrono::duration_cast<Clock::duration>(gap);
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
