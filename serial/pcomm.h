#pragma once
// Our own serial library in place of the vendor's: the sio_* calls the port object relies on,
// dispatched to one installed backend (Qt SerialPort for real ports, a scripted fake in tests).
#include <cstdint>
#include <memory>

namespace PComm {

class Backend {
public:
    virtual ~Backend() = default;
    virtual int sio_open(int port) = 0;                          // 0 when opened
    virtual int sio_close(int port) = 0;                         // result ignored by callers
    virtual int sio_ioctl(int port, int baud, int mode) = 0;     // 0 when accepted
    virtual int sio_flowctrl(int port, int mode) = 0;            // 0 when accepted
    virtual int sio_DTR(int port, int mode) = 0;                 // 0 when accepted
    virtual int sio_RTS(int port, int mode) = 0;                 // 0 when accepted
    virtual long sio_getbaud(int port) = 0;                      // bit/s, <= 0 when unknown
    virtual int sio_read(int port, char* buf, int len) = 0;      // bytes placed, <= 0 for none; never blocks
    virtual int sio_write(int port, const char* buf, int len) = 0; // bounded by the write timeout
    virtual int sio_SetWriteTimeouts(int port, std::uint32_t totalMs) = 0;
    virtual int sio_GetWriteTimeouts(int port, std::uint32_t& totalMs) = 0;
};

// Installs the backend used by every sio_* call and returns the previous one. With none
// installed, the real (Qt SerialPort) backend is created on first use.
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

} // namespace PComm
