// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/fakebackend.h"

#include "serial/global.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

// Stands in for the port library in tests: it notes what callers ask and answers from a script or
// from a small model of ports. Each recorded sio_ call is noted first, then takes a scripted
// answer if one is set, and only without one checks and changes the port's state. A scripted
// answer therefore changes nothing: after a scripted success of sio_open the port is still closed
// to the calls that follow. Delivered bytes wait in a queue per port until sio_read takes them.
std::string FakeBackend::Call::text() const {
    std::string out = function + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            out += ",";
        // The bytes are not among args, so they are slipped in ahead of the length; the loop has
        // already written its comma, hence the one after the bracket.
        if (function == "sio_write" && i == 1) {
            out += "[";
            for (std::size_t b = 0; b < data.size(); ++b) {
                // Room for a space, two digits and the terminating zero.
                char hex[4];
                std::snprintf(hex, sizeof hex, b == 0 ? "%02X" : " %02X", data[b]);
                out += hex;
            }
            out += "],";
        }
        out += std::to_string(args[i]);
    }
    return out + ")";
}

std::vector<std::string> FakeBackend::callTexts() const {
    std::vector<std::string> out;
    out.reserve(calls.size());
    for (const auto& call : calls)
        out.push_back(call.text());
    return out;
}

std::vector<std::string> FakeBackend::callTexts(const std::string& function) const {
    std::vector<std::string> out;
    for (const auto& call : calls)
        if (call.function == function)
            out.push_back(call.text());
    return out;
}

// Appends behind bytes not yet read, so several deliveries form one stream and a single read may
// span them.
void FakeBackend::deliver(int port, const vt36::Bytes& bytes) {
    auto& queue = m_incoming[port];
    queue.insert(queue.end(), bytes.begin(), bytes.end());
}

std::size_t FakeBackend::pending(int port) const {
    auto it = m_incoming.find(port);
    return it == m_incoming.end() ? 0 : it->second.size();
}

int FakeBackend::sio_waitreadUs(int port, long long timeoutUs) {
    if (!isOpen(port))
        return PComm::kBadPort;
    if (pending(port) > 0)
        return 1;
    // A wait of 5000 µs sleeps 1000 and a negative one 0; the answer is then 0 without another
    // look at the queue.
    std::this_thread::sleep_for(std::chrono::microseconds(std::clamp(timeoutUs, 0LL, 1000LL)));
    return 0;
}

std::uint32_t FakeBackend::writeTimeout(int port) const {
    auto it = m_ports.find(port);
    return it == m_ports.end() ? 0 : it->second.writeTimeoutMs;
}

int FakeBackend::dtr(int port) const {
    auto it = m_ports.find(port);
    return it == m_ports.end() ? 0 : it->second.dtr;
}

int FakeBackend::rts(int port) const {
    auto it = m_ports.find(port);
    return it == m_ports.end() ? 0 : it->second.rts;
}

void FakeBackend::record(const char* function, std::vector<long> args, vt36::Bytes data) {
    calls.push_back(Call{function, std::move(args), std::move(data)});
}

std::optional<int> FakeBackend::scripted(const std::string& function) {
    // A used-up queue stays in the map, so it must be tested for emptiness before front().
    if (auto once = m_once.find(function); once != m_once.end() && !once->second.empty()) {
        const int result = once->second.front();
        once->second.pop_front();
        return result;
    }
    auto it = m_results.find(function);
    if (it == m_results.end())
        return std::nullopt;
    return it->second;
}

int FakeBackend::sio_open(int port) {
    record("sio_open", {port});
    if (auto r = scripted("sio_open"))
        return *r;
    if (!openable.count(port))
        return PComm::kBadPort;
    if (m_open.count(port))
        return PComm::kOpenFail; // in use
    m_open.insert(port);
    // Settings of an earlier opening do not carry over: the rate is 9600 again, DTR, RTS and the
    // write timeout 0.
    m_ports[port] = PortState{};
    return PComm::kOk;
}

int FakeBackend::sio_close(int port) {
    record("sio_close", {port});
    if (auto r = scripted("sio_close"))
        return *r;
    // Only the open mark goes. The port's last settings stay readable through dtr(), rts() and
    // writeTimeout(), and unread bytes stay queued for the next opening.
    if (!m_open.erase(port))
        return PComm::kBadPort;
    return PComm::kOk;
}

int FakeBackend::sio_ioctl(int port, int baud, int mode) {
    record("sio_ioctl", {port, baud, mode});
    if (auto r = scripted("sio_ioctl"))
        return *r;
    if (!m_open.count(port))
        return PComm::kBadPort;
    // baud is a table code, not a rate: 12 gives 9600. An unknown code gives -1 and is refused
    // before any state changes.
    const long rate = Global::BaudRateOfCode(baud);
    if (rate <= 0)
        return PComm::kBadParam;
    m_ports[port].baud = rate;
    m_ports[port].mode = mode;
    return PComm::kOk;
}

int FakeBackend::sio_flowctrl(int port, int mode) {
    record("sio_flowctrl", {port, mode});
    if (auto r = scripted("sio_flowctrl"))
        return *r;
    return m_open.count(port) ? PComm::kOk : PComm::kBadPort;
}

int FakeBackend::sio_DTR(int port, int mode) {
    record("sio_DTR", {port, mode});
    if (auto r = scripted("sio_DTR"))
        return *r;
    if (!m_open.count(port))
        return PComm::kBadPort;
    m_ports[port].dtr = mode;
    return PComm::kOk;
}

int FakeBackend::sio_RTS(int port, int mode) {
    record("sio_RTS", {port, mode});
    if (auto r = scripted("sio_RTS"))
        return *r;
    if (!m_open.count(port))
        return PComm::kBadPort;
    m_ports[port].rts = mode;
    return PComm::kOk;
}

long FakeBackend::sio_getbaud(int port) {
    record("sio_getbaud", {port});
    if (auto r = scripted("sio_getbaud"))
        return *r;
    // Comes before the open check, so a set rate is reported for a closed port too.
    if (reportedBaud)
        return *reportedBaud;
    if (!m_open.count(port))
        return PComm::kBadPort;
    return m_ports[port].baud;
}

int FakeBackend::sio_read(int port, char* buf, int len) {
    // Polls are many; they are recorded like every other call so that tests can check the port.
    record("sio_read", {port, len});
    if (auto r = scripted("sio_read"))
        return *r;
    if (!m_open.count(port))
        return PComm::kBadPort;
    if (!buf || len < 0)
        return PComm::kBadParam;
    auto& queue = m_incoming[port];
    // len is known not to be negative here, so the cast keeps its value. With 5 bytes queued and
    // len 3, 3 are returned and 2 stay; an empty queue gives 0.
    const int n = static_cast<int>(std::min<std::size_t>(queue.size(), static_cast<std::size_t>(len)));
    std::copy_n(queue.begin(), n, buf);
    queue.erase(queue.begin(), queue.begin() + n);
    return n;
}

int FakeBackend::sio_write(int port, const char* buf, int len) {
    // Copied ahead of the checks so that a refused write is recorded with its bytes as well.
    vt36::Bytes bytes;
    if (buf && len > 0)
        bytes.assign(reinterpret_cast<const std::uint8_t*>(buf),
                     reinterpret_cast<const std::uint8_t*>(buf) + len);
    record("sio_write", {port, len}, bytes);
    if (auto r = scripted("sio_write"))
        return *r;
    if (!m_open.count(port))
        return PComm::kBadPort;
    if ((!buf && len > 0) || len < 0)
        return PComm::kBadParam;
    // Only writes that get this far are listed here; scripted or refused ones appear in calls
    // alone. The entry is added before onWrite runs, so the hook already finds it, and a reply it
    // delivers is queued before this call returns.
    writes.push_back(Write{port, bytes, m_ports[port].writeTimeoutMs});
    if (onWrite)
        onWrite(port, bytes);
    return len;
}

int FakeBackend::sio_SetWriteTimeouts(int port, std::uint32_t totalMs) {
    record("sio_SetWriteTimeouts", {port, static_cast<long>(totalMs)});
    if (auto r = scripted("sio_SetWriteTimeouts"))
        return *r;
    if (!m_open.count(port))
        return PComm::kBadPort;
    m_ports[port].writeTimeoutMs = totalMs;
    return PComm::kOk;
}

// totalMs is set only on the last path; a scripted answer or a closed port leaves the caller's
// value as it was.
int FakeBackend::sio_GetWriteTimeouts(int port, std::uint32_t& totalMs) {
    record("sio_GetWriteTimeouts", {port});
    if (auto r = scripted("sio_GetWriteTimeouts"))
        return *r;
    if (!m_open.count(port))
        return PComm::kBadPort;
    totalMs = m_ports[port].writeTimeoutMs;
    return PComm::kOk;
}

ScopedFakeBackend::ScopedFakeBackend() {
    auto fake = std::make_unique<FakeBackend>();
    // Taken before the move, which leaves fake empty; from then on the pointer only refers to the
    // backend and does not own it.
    m_fake = fake.get();
    m_previous = PComm::setBackend(std::move(fake));
}

// Nested scopes must end in reverse order, or a backend other than the one each found is put back.
ScopedFakeBackend::~ScopedFakeBackend() {
    PComm::setBackend(std::move(m_previous));
}
