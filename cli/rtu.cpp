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
// One read of the port takes at most this many chunks of 512 bytes: a flood costs time, never
// memory.
constexpr int kMaxReadsAtOnce = 8;
// The turn-round measured on a module's answers is allowed with this margin: half as much again,
// at least 20 ms, and never more than kLongestAllowanceMs in all.
constexpr microseconds kLeastMargin{20000};
constexpr microseconds kLongestAllowance{300000};

// The driver's clock: the system's monotonic one, the same for every process (the line's record
// across runs reads it too).
microseconds now() {
    return std::chrono::duration_cast<microseconds>(Clock::now().time_since_epoch());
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
    return core::RtuFramer(timingLine(line), server)
        .replyWindow(Bytes(requestBytes), std::chrono::milliseconds(kTurnaroundMs));
}

microseconds scanWindow(const LineSettings& line, std::size_t requestBytes) {
    return core::RtuFramer(timingLine(line), false)
        .replyWindow(Bytes(requestBytes), std::chrono::milliseconds(kModuleTurnaroundMs));
}

int defaultTimeoutMs(const LineSettings& line, std::size_t requestBytes, bool server) {
    return rtu::ceilMs(replyWindow(line, requestBytes, server));
}

microseconds guardTime(const LineSettings& line, const Bytes& request, bool server) {
    return core::RtuFramer(timingLine(line), server)
        .guardTime(request, std::chrono::milliseconds(kTurnaroundMs));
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
        if (exceptionCode == core::kGatewayPathUnavailable || exceptionCode == core::kGatewayTargetFailed)
            return "the gateway answered: " + exceptionName(exceptionCode);
        return "the module refused: " + exceptionName(exceptionCode);
    case Status::NoAnswer:
        return detail.empty() ? "no answer" : "no answer (" + detail + ")";
    case Status::PortFailed:
        return "the port failed" + (detail.empty() ? std::string() : ": " + detail);
    }
    return "?";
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
    m_rtu = nullptr;
    m_tcp = nullptr;
    if (PortNames::isGatewayPort(m_port)) {
        // A gateway: Modbus TCP on the connection, the gateway's own timing.
        auto tcp = std::make_unique<core::ModbusTcpFramer>();
        m_tcp = tcp.get();
        m_framer = std::move(tcp);
    } else {
        auto rtuFramer = std::make_unique<core::RtuFramer>(timingLine(line), m_networked);
        m_rtu = rtuFramer.get();
        m_framer = std::move(rtuFramer);
    }
    // Set up as the window's port object does: no flow control, DTR and RTS raised.
    if (!apply(line) || PComm::sio_flowctrl(m_port, 0) != 0 || PComm::sio_DTR(m_port, 1) != 0 ||
        PComm::sio_RTS(m_port, 1) != 0) {
        close();
        return OpenResult::SetupFailed;
    }
    openCore();
    return OpenResult::Ok;
}

void RtuClient::openCore() {
    m_core = std::make_unique<core::RequestCore>(*m_framer);
    m_done.clear();
    m_measured.clear();
    m_sendFailed = false;
    // What the last run on this line left owed: its request's late reply may still come.
    if (!m_lineState)
        m_lineState = std::make_unique<LineState>();
    m_lineState->open(m_port);
    // Whatever a previous user of the port left on it is flushed (the core is told of it).
    execute(m_core->opened(now(), m_lineState->busyUntil()));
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
    if (m_rtu)
        m_rtu->setLine(timingLine(line));
    // A write only hands the bytes to the system; the longest frame goes in far less than this.
    PComm::sio_SetWriteTimeouts(m_port, 1000);
    return true;
}

void RtuClient::close() {
    if (m_port <= 0)
        return;
    if (m_core) {
        const auto busy = m_core->lineBusyUntil();
        execute(m_core->closed(now()));
        if (m_lineState)
            m_lineState->close(busy);
    }
    m_core.reset();
    PComm::sio_close(m_port);
    m_port = 0;
}

int RtuClient::timeoutFor(std::size_t requestBytes) const {
    if (m_timeoutMs > 0)
        return m_timeoutMs;
    return defaultTimeoutMs(m_line, requestBytes, m_networked);
}

microseconds RtuClient::allowanceFor(const Bytes& request) const {
    // Through a gateway the window is the gateway's (or --timeout's): the module's own part of it.
    if (m_tcp)
        return std::chrono::milliseconds(kModuleTurnaroundMs);
    if (m_timeoutMs > 0 && m_framer) {
        // --timeout is the whole window: the turn-round is what is left of it.
        const auto fixed = m_framer->replyWindow(request, microseconds{0});
        return std::max(microseconds(std::chrono::milliseconds(m_timeoutMs)) - fixed, microseconds{0});
    }
    const auto it = request.empty() ? m_measured.end() : m_measured.find(request[0]);
    if (it == m_measured.end())
        return std::chrono::milliseconds(kFirstContactMs);
    const microseconds m = it->second;
    return std::clamp(m + std::max(m / 2, kLeastMargin),
                      microseconds(std::chrono::milliseconds(kTurnaroundMs)), kLongestAllowance);
}

std::string RtuClient::allowanceText() const {
    if (m_timeoutMs > 0)
        return std::to_string(m_timeoutMs) + " ms for each reply (--timeout)";
    return std::to_string(kFirstContactMs) +
           " ms of turn-round for a module's first answer, then what its answers took, half again (at "
           "least " +
           std::to_string(kLeastMargin.count() / 1000) + " ms more, at most " +
           std::to_string(kLongestAllowance.count() / 1000) + " ms in all)";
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

void RtuClient::reportFrames(const Bytes& bytes) {
    if (!m_onFrameNotTaken)
        return;
    if (m_tcp) {
        // One whole Modbus TCP frame (a late reply under its own transaction id), in RTU form.
        if (m_tcp->frameLength(bytes) == bytes.size())
            m_onFrameNotTaken(core::ModbusTcpFramer::unwrap(bytes));
        return;
    }
    for (std::size_t at = 0; at + 5 <= bytes.size();) {
        const Bytes rest(bytes.begin() + static_cast<long>(at), bytes.end());
        const auto need = rtu::frameAt(rest);
        if (need) {
            m_onFrameNotTaken(Bytes(rest.begin(), rest.begin() + static_cast<long>(*need)));
            at += *need;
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

bool RtuClient::execute(const core::Actions& actions) {
    bool ok = true;
    for (const core::Action& a : actions) {
        switch (a.kind) {
        case core::Action::Kind::Send: {
            ++m_stats.requests;
            m_stats.bytesOut += a.bytes.size();
            // Before the bytes go: a run killed from here on leaves the next one its reply's time.
            if (m_lineState)
                m_lineState->record(m_core->lineBusyUntil());
            m_sentAt = now();
            const int n = PComm::sio_write(m_port, reinterpret_cast<const char*>(a.bytes.data()),
                                           static_cast<int>(a.bytes.size()));
            if (n != static_cast<int>(a.bytes.size())) {
                m_sendFailed = true;
                ok = false;
            }
            break;
        }
        case core::Action::Kind::Done:
            m_done[a.request] = a.outcome;
            break;
        case core::Action::Kind::Log:
            switch (a.label) {
            case core::Label::Taken:
                m_stats.bytesIn += a.bytes.size();
                break;
            case core::Label::Echo:
                ++m_stats.echoes;
                break;
            case core::Label::NotTaken:
                notTaken(core::reasonText(a.reason), a.bytes);
                reportFrames(a.bytes);
                break;
            case core::Label::WhileDraining:
                ++m_stats.guards;
                notTaken("while the line settles", a.bytes);
                reportFrames(a.bytes);
                break;
            case core::Label::Sent:
                break;
            }
            break;
        case core::Action::Kind::Flush: {
            Bytes stale;
            if (m_port > 0 && readInto(stale) && !stale.empty())
                ok = execute(m_core->bytesArrived(now(), stale)) && ok;
            break;
        }
        case core::Action::Kind::WakeAt:
            break; // the core keeps it: wakeAt()
        }
    }
    return ok;
}

namespace {
std::string portFailure(int port, const char* otherwise) {
    // A serial server's line says why: closed, taken, its own words.
    const Net::Failure why = PComm::netFailure(port);
    return why ? Net::describe(why) : otherwise;
}
} // namespace

bool RtuClient::pump(std::string& detail) {
    const auto wake = m_core->wakeAt();
    auto t = now();
    if (wake && *wake <= t)
        return execute(m_core->timerFired(t)) ||
               (detail = portFailure(m_port, "the request could not be written"), false);
    const long long waitUs = wake ? (*wake - t).count() : 100000;
    // A backend without a wait of its own only sleeps a little: read after every wait.
    if (PComm::sio_waitreadUs(m_port, std::max(waitUs, 1LL)) < 0) {
        detail = portFailure(m_port, "the device went away");
        return false;
    }
    Bytes got;
    if (!readInto(got)) {
        detail = portFailure(m_port, "the device went away");
        return false;
    }
    t = now();
    bool ok = true;
    if (!got.empty())
        ok = execute(m_core->bytesArrived(t, got));
    else if (wake && t >= *wake)
        ok = execute(m_core->timerFired(t));
    if (!ok)
        detail = portFailure(m_port, "the request could not be written");
    return ok;
}

std::optional<core::Outcome> RtuClient::runOne(const core::Request& request, std::string& detail) {
    core::RequestId id = 0;
    bool ok = execute(m_core->queue(request, now(), &id));
    while (ok && !m_done.count(id))
        ok = pump(detail);
    if (!ok) {
        if (detail.empty())
            detail = portFailure(m_port, "the request could not be written");
        // Start the line afresh: what was on its way is lost with the port.
        execute(m_core->closed(now()));
        m_done.clear();
        execute(m_core->opened(now(), m_core->lineBusyUntil()));
        return std::nullopt;
    }
    core::Outcome o = std::move(m_done[id]);
    m_done.erase(id);
    return o;
}

namespace {
// What was heard instead of an answer, for a message.
std::string heardText(const core::Outcome& o, const Bytes& request) {
    const std::string hex = Module1::GetHEXString(o.heardBytes);
    const bool read = request.size() > 1 && request[1] == rtu::kReadHolding;
    const int readCount = read && request.size() >= 6 ? request[4] << 8 | request[5] : 0;
    switch (o.heard) {
    case core::Reason::None:
        return o.echoOnly ? "only the adapter's echo of the request" : "";
    case core::Reason::BadCrc:
    case core::Reason::TooShort:
        return "a frame with a bad CRC: " + hex;
    case core::Reason::WrongShape:
        return read ? "a reply of " + std::to_string(o.heardBytes.size() > 2 ? o.heardBytes[2] : 0) +
                          " bytes to a read of " + std::to_string(readCount) + " registers: " + hex
                    : "an echo that differs from the request: " + hex;
    case core::Reason::Unfinished:
        return "unfinished at the end of the wait: " + hex;
    case core::Reason::SecondStation:
        return kSeveralAtZero;
    case core::Reason::PortClosed:
        return "the port closed";
    case core::Reason::WrongTransaction:
        return "a reply under another transaction id: " + hex;
    case core::Reason::OtherStation:
    case core::Reason::WrongFunction:
    case core::Reason::TrailingBytes:
    case core::Reason::NoRequest:
        break;
    }
    return "a frame for someone else: " + hex;
}
} // namespace

Reply RtuClient::transact(const Bytes& request) {
    Reply reply;
    if (m_port <= 0 || !m_core || request.size() < 8) {
        reply.status = Reply::Status::PortFailed;
        reply.detail = m_port <= 0 ? "the port is not open" : "no request to send";
        return reply;
    }
    const std::uint8_t address = request[0];
    const std::uint16_t readCount =
        request[1] == rtu::kReadHolding ? static_cast<std::uint16_t>(request[4] << 8 | request[5]) : 0;
    std::string heard;
    if (m_tcp) // --timeout (or a scan's own bound) in place of the gateway's window
        m_tcp->setReplyWindow(m_timeoutMs > 0
                                  ? std::optional<microseconds>(std::chrono::milliseconds(m_timeoutMs))
                                  : std::nullopt);
    for (int attempt = 0; attempt <= m_retries; ++attempt) {
        if (attempt > 0 && stopRequested())
            break; // a stop waits for the request in flight, never for its retries
        std::string detail;
        // Through a gateway each try goes under a transaction id of its own.
        const Bytes wire = m_tcp ? m_tcp->wrap(request) : request;
        auto o = runOne(core::Request{wire, allowanceFor(request), false}, detail);
        if (!o) {
            reply.status = Reply::Status::PortFailed;
            reply.detail = detail;
            return reply;
        }
        if (m_tcp && o->answered())
            o->frame = core::ModbusTcpFramer::unwrap(o->frame); // the commands decode RTU frames
        if (m_tcp && o->answered() && o->exception == core::kGatewayTargetFailed) {
            // The gateway heard nothing from the module: no answer, and worth another try.
            heard = "the gateway answered: " + exceptionName(*o->exception);
            continue;
        }
        switch (o->kind) {
        case core::Outcome::Kind::Answered: {
            reply = Reply{};
            reply.from = o->from;
            reply.frame = o->frame;
            if (o->exception) {
                reply.status = Reply::Status::Exception;
                reply.exceptionCode = *o->exception;
            } else {
                reply.status = Reply::Status::Ok;
                for (std::size_t i = 0; i < readCount && 4 + 2 * i < o->frame.size(); ++i)
                    reply.words.push_back(std::uint16_t(o->frame[3 + 2 * i] << 8 | o->frame[4 + 2 * i]));
            }
            // The module's turn-round, as the host saw it: from the send to the reply's end, less
            // both frames' line time.
            const auto took =
                now() - m_sentAt - m_framer->lineTime(wire.size()) - m_framer->lineTime(o->frame.size());
            auto& measured = m_measured[address];
            measured = std::max(measured, std::max(took, microseconds{0}));
            return reply;
        }
        case core::Outcome::Kind::Several:
            reply.status = Reply::Status::NoAnswer;
            reply.detail = kSeveralAtZero;
            return reply;
        case core::Outcome::Kind::Unconfirmed:
            reply.status = Reply::Status::NoAnswer;
            reply.detail = "only one copy of the write came back: the adapter's echo or the module's answer";
            return reply;
        case core::Outcome::Kind::Refused:
            reply.status = Reply::Status::PortFailed;
            reply.detail = "the port is not open";
            return reply;
        case core::Outcome::Kind::Unanswered:
            if (const std::string h = heardText(*o, request); !h.empty())
                heard = h;
            else if (m_tcp)
                heard = "the gateway said nothing within " +
                        std::to_string(m_tcp->replyWindow(wire, allowanceFor(request)).count() / 1000) +
                        " ms";
            // A module slower than it was: the retry allows a first contact's time again.
            m_measured.erase(address);
            break;
        }
    }
    reply.status = Reply::Status::NoAnswer;
    reply.detail = heard;
    return reply;
}

std::optional<Bytes> RtuClient::probe(const Bytes& frame, int timeoutMs) {
    if (m_port <= 0 || !m_core || frame.empty())
        return std::nullopt;
    if (m_tcp) {
        // A search's try through a gateway: its window, never the line's (the search works that
        // out for a line it cannot see). The gateway's own "no answer" (0A, 0B) is nobody there.
        m_tcp->setReplyWindow(std::nullopt);
        std::string detail;
        auto o = runOne(
            core::Request{m_tcp->wrap(frame), std::chrono::milliseconds(kModuleTurnaroundMs), false}, detail);
        if (!o)
            return std::nullopt;
        if (!o->answered() || o->exception == core::kGatewayPathUnavailable ||
            o->exception == core::kGatewayTargetFailed)
            return Bytes{};
        return core::ModbusTcpFramer::unwrap(o->frame);
    }
    const auto fixed = m_framer->replyWindow(frame, microseconds{0});
    const auto turnaround =
        std::max(microseconds(std::chrono::milliseconds(std::max(timeoutMs, 0))) - fixed, microseconds{0});
    std::string detail;
    const auto o = runOne(core::Request{frame, turnaround, false}, detail);
    if (!o)
        return std::nullopt;
    if (o->kind == core::Outcome::Kind::Answered)
        return o->frame;
    return o->heardBytes;
}

bool RtuClient::settle() {
    if (m_port <= 0 || !m_core)
        return false;
    // Until the line owes nothing: a late reply has its chance to show up, and is reported.
    const auto start = now();
    const auto cap = start + microseconds(LineState::kLongestWait);
    for (;;) {
        const auto t = now();
        const auto until = std::min(std::max(m_core->lineBusyUntil(), start + m_framer->quietTime()), cap);
        if (t >= until)
            break;
        if (PComm::sio_waitreadUs(m_port, (until - t).count()) < 0)
            return false;
        Bytes got;
        if (!readInto(got))
            return false;
        if (!got.empty())
            execute(m_core->bytesArrived(now(), got));
        else
            execute(m_core->timerFired(now()));
    }
    return true;
}

Reply RtuClient::readRegisters(std::uint8_t address, std::uint16_t start, std::uint16_t count) {
    return transact(rtu::readRequest(address, start, count));
}

Reply RtuClient::writeRegister(std::uint8_t address, std::uint16_t reg, std::uint16_t value) {
    // The core checks the line's echo before a port's first write when it must.
    return transact(rtu::writeRequest(address, reg, value));
}

Reply RtuClient::writeRegisters(std::uint8_t address, std::uint16_t start,
                                const std::vector<std::uint16_t>& words) {
    return transact(rtu::writeManyRequest(address, start, words));
}

} // namespace vt36::cli
