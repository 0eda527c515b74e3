// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The devices' backend on Unix: the device that PortNames gives for a port number, driven by
// termios directly, with no event loop and no lock file. A port is held exclusively by flock()
// (against every other program that locks so, root's included) and TIOCEXCL (against any other
// opener but root's); Qt SerialPort sets TIOCEXCL too, so the window and vt36ctl keep off each
// other's ports.
// Pseudo-terminals have no modem lines and always run 8N1: there parity, data bits, DTR and RTS are
// accepted without effect, while the rate and the stop bits are really applied.
// A device that goes away under an open port is let go at once; only sio_close helps then.
#include "serial/pcomm.h"

#include <map>

class TermiosBackend : public PComm::Backend {
public:
    TermiosBackend() = default;
    ~TermiosBackend() override;
    TermiosBackend(const TermiosBackend&) = delete;
    TermiosBackend& operator=(const TermiosBackend&) = delete;

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baud, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int mode) override;
    int sio_RTS(int port, int mode) override;
    long sio_getbaud(int port) override;
    int sio_read(int port, char* buf, int len) override;
    int sio_write(int port, const char* buf, int len) override;
    int sio_SetWriteTimeouts(int port, std::uint32_t totalMs) override;
    int sio_GetWriteTimeouts(int port, std::uint32_t& totalMs) override;
    int sio_waitread(int port, int timeoutMs) override;
    int sio_waitreadUs(int port, long long timeoutUs) override;

    // Until a write timeout is set, a write waits at most this long.
    static constexpr std::uint32_t kDefaultWriteTimeoutMs = 1000;

private:
    struct Port {
        int fd = -1; // -1 once the device has gone
        bool pty = false;
        long baud = 9600; // the rate set, which a pty reports as its own too
        std::uint32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
    };
    // The open port of that number, or the failure code to answer.
    Port* find(int port, int& failure);
    // The device went away: let go of it now.
    static int lose(Port& p);
    static int modemLine(Port& p, int line, int mode);

    std::map<int, Port> m_ports;
};
