// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial library under the port object: the sio_* calls it relies on,
// dispatched to one installed backend (real ports and serial servers, or a scripted fake in tests).
// Ports are named by number (1 is COM1). Results: 0 or a count on success, a negative code below
// on failure.
#include "serial/netfault.h"

#include <cstdint>
#include <memory>

namespace PComm {

// Failure codes. Callers only tell 0 from the rest; the values say why, for people and tests.
enum Result : int {
    kOk = 0,
    kBadPort = -1,       // the number names no device, or the port is not open here
    kOpenFail = -5,      // the device exists but would not open (missing, in use, no permission)
    kBadParam = -7,      // a code outside what the library knows, or a null buffer
    kOsFail = -8,        // the system refused a setting or an operation
    kDeviceGone = -9,    // the device went away under the open port; only sio_close helps
    kWriteTimeout = -12, // not everything was written within the write timeout
    kPending = -20       // an open begun with sio_openAsync is still under way
};

// Mode bits of sio_ioctl: data bits | stop bits | parity.
inline constexpr int kBit5 = 0x00, kBit6 = 0x01, kBit7 = 0x02, kBit8 = 0x03;
inline constexpr int kStop1 = 0x00, kStop2 = 0x04;
inline constexpr int kParityNone = 0x00, kParityOdd = 0x08, kParityEven = 0x18;
// Flow-control bits of sio_flowctrl.
inline constexpr int kFlowHardware = 0x03, kFlowSoftware = 0x0C;

class Backend {
public:
    virtual ~Backend() = default;
    virtual int sio_open(int port) = 0;  // 0 when opened
    virtual int sio_close(int port) = 0; // result ignored by callers
    virtual int sio_ioctl(int port, int baud,
                          int mode) = 0;              // baud is a Global::BaudCodes code; 0 when accepted
    virtual int sio_flowctrl(int port, int mode) = 0; // 0 when accepted
    virtual int sio_DTR(int port, int mode) = 0;      // 0 when accepted
    virtual int sio_RTS(int port, int mode) = 0;      // 0 when accepted
    virtual long sio_getbaud(int port) = 0;           // bit/s, <= 0 when unknown
    virtual int sio_read(int port, char* buf, int len) = 0; // bytes placed, <= 0 for none; never blocks
    virtual int sio_write(int port, const char* buf,
                          int len) = 0; // bytes written; bounded by the write timeout
    virtual int sio_SetWriteTimeouts(int port, std::uint32_t totalMs) = 0;
    virtual int sio_GetWriteTimeouts(int port, std::uint32_t& totalMs) = 0; // totalMs untouched on failure
    // Blocks until bytes can be read or timeoutMs has passed, for callers without an event loop:
    // > 0 when bytes are ready, 0 when the time ran out, a failure code otherwise. The default
    // waits the time out (at most 1 ms), so a polling caller never spins.
    virtual int sio_waitread(int port, int timeoutMs);
    // The same wait timed in microseconds, for a frame's silence (3.646 ms at 9600, not 4). The
    // default rounds up to whole milliseconds.
    virtual int sio_waitreadUs(int port, long long timeoutUs);

    // Opening without waiting, for callers with an event loop: 0 when open at once, kPending while
    // it is under way (a serial server being reached), else a failure code. sio_openresult then
    // tells kPending, 0, or the failure; sio_close stops it. The default opens at once.
    virtual int sio_openAsync(int port) { return sio_open(port); }
    virtual int sio_openresult(int port);
    // Why the last open of port failed, or why its open connection was lost, when a serial
    // server is behind it; no fault otherwise.
    virtual Net::Failure netFailure(int port) const;
};

// Installs the backend used by every sio_* call and returns the previous one. With none
// installed, the real one (SystemBackend: devices through Qt SerialPort, serial servers over the
// network) is created on first use.
std::unique_ptr<Backend> setBackend(std::unique_ptr<Backend> backend);
Backend& backend();

int sio_open(int port);
int sio_close(int port);
int sio_ioctl(int port, int baud, int mode);
int sio_flowctrl(int port, int mode);
int sio_DTR(int port, int mode);
int sio_RTS(int port, int mode);
long sio_getbaud(int port);
int sio_read(int port, char* buf, int len);
int sio_write(int port, const char* buf, int len);
int sio_SetWriteTimeouts(int port, std::uint32_t totalMs);
int sio_GetWriteTimeouts(int port, std::uint32_t& totalMs);
int sio_waitread(int port, int timeoutMs);
int sio_waitreadUs(int port, long long timeoutUs);
int sio_openAsync(int port);
int sio_openresult(int port);
Net::Failure netFailure(int port);

} // namespace PComm
