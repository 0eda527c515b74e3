// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/pcomm.h"

#include "serial/systembackend.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace PComm {

namespace {
// Holds the one installed Backend and sends each free sio_* call to it through backend(). The slot
// owns the object: setBackend() hands the previous one to the caller, and a reference obtained
// from backend() is good only while that object lives. The Backend methods defined here are
// fallbacks for backends that do not override them.
std::unique_ptr<Backend>& installed() {
    static std::unique_ptr<Backend> instance;
    return instance;
}
} // namespace

std::unique_ptr<Backend> setBackend(std::unique_ptr<Backend> backend) {
    std::unique_ptr<Backend> previous = std::move(installed());
    // Installing a null pointer empties the slot, and the next call through backend() then creates
    // a new SystemBackend.
    installed() = std::move(backend);
    return previous;
}

int Backend::sio_waitread(int, int timeoutMs) {
    // A timeout of 500 sleeps 1 ms and a negative one not at all; the 0 returned sends the caller
    // back to poll again.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(timeoutMs, 0, 1)));
    return 0;
}

int Backend::sio_waitreadUs(int port, long long timeoutUs) {
    // Rounding up keeps the wait from ending early: 3646 gives 4645 / 1000 = 4 ms, and 1 gives 1
    // ms. The upper bound keeps the value within int before the cast.
    return sio_waitread(port, static_cast<int>(std::clamp((timeoutUs + 999) / 1000, 0LL, 1LL << 30)));
}

int Backend::sio_openresult(int) {
    // The default sio_openAsync() finishes within its own call, so there is no open under way to
    // report on.
    return kBadPort;
}

Net::Failure Backend::netFailure(int) const {
    return {};
}

Backend& backend() {
    auto& current = installed();
    if (!current)
        current = std::make_unique<SystemBackend>();
    return *current;
}

int sio_open(int port) {
    return backend().sio_open(port);
}
int sio_close(int port) {
    return backend().sio_close(port);
}
int sio_ioctl(int port, int baud, int mode) {
    return backend().sio_ioctl(port, baud, mode);
}
int sio_flowctrl(int port, int mode) {
    return backend().sio_flowctrl(port, mode);
}
int sio_DTR(int port, int mode) {
    return backend().sio_DTR(port, mode);
}
int sio_RTS(int port, int mode) {
    return backend().sio_RTS(port, mode);
}
long sio_getbaud(int port) {
    return backend().sio_getbaud(port);
}
int sio_read(int port, char* buf, int len) {
    return backend().sio_read(port, buf, len);
}
int sio_write(int port, const char* buf, int len) {
    return backend().sio_write(port, buf, len);
}
int sio_SetWriteTimeouts(int port, std::uint32_t totalMs) {
    return backend().sio_SetWriteTimeouts(port, totalMs);
}
int sio_GetWriteTimeouts(int port, std::uint32_t& totalMs) {
    return backend().sio_GetWriteTimeouts(port, totalMs);
}

int sio_waitread(int port, int timeoutMs) {
    return backend().sio_waitread(port, timeoutMs);
}
// Dispatched as its own virtual call, so a backend with a finer timer can use the microseconds;
// the default ends up in that backend's sio_waitread().
int sio_waitreadUs(int port, long long timeoutUs) {
    return backend().sio_waitreadUs(port, timeoutUs);
}
// Poll sio_openresult() only after kPending: a backend using the defaults gives its final answer
// here and kBadPort there.
int sio_openAsync(int port) {
    return backend().sio_openAsync(port);
}
int sio_openresult(int port) {
    return backend().sio_openresult(port);
}
Net::Failure netFailure(int port) {
    return backend().netFailure(port);
}

} // namespace PComm
