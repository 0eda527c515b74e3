// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The devices' backend on Windows: the COM port that PortNames gives for a port number, driven by
// the Win32 communications calls with synchronous reads and writes bounded by COMMTIMEOUTS, with
// no event loop. A port is held exclusively (no sharing at CreateFile). The same code runs under
// Wine, whose overlapped serial events never fire on a COM port mapped to a pseudo-terminal while
// its synchronous ReadFile reads. A device that goes away under an open port is let go at once;
// only sio_close helps then.
#include "serial/pcomm.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>

class Win32Backend : public PComm::Backend {
public:
    Win32Backend() = default;
    ~Win32Backend() override;
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;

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
    PComm::OpenFailure openFailure(int port) const override;

    // Until a write timeout is set, a write waits at most this long.
    static constexpr std::uint32_t kDefaultWriteTimeoutMs = 1000;

private:
    struct Port {
        void* handle = nullptr; // nullptr once the device has gone
        long baud = 9600;
        std::uint32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
        // The read timeout in force: 0 returns at once, else the longest wait for a first byte.
        std::uint32_t readWaitMs = 0;
        // Bytes a wait read ahead, handed out by the next sio_read.
        std::array<char, 4096> held{};
        int heldStart = 0;
        int heldEnd = 0;
    };
    Port* find(int port, int& failure);
    static int lose(Port& p);
    // Reads what the system has into p.held, waiting up to waitUs for bytes (rounded up to the
    // millisecond, the finest the system's read timeout takes; a wait returns once the line has
    // been quiet for a millisecond): > 0 when bytes are held, 0 when none came, a failure code
    // otherwise. The one wait of this backend.
    static int fill(Port& p, std::int64_t waitUs);
    static bool setTimeouts(Port& p, std::uint32_t readWaitMs);
    static int modemLine(Port& p, unsigned long function);

    // Why a port did not open, the Windows error put as the errno it stands for.
    int refuse(int port, const QString& device, unsigned long windowsError);

    std::map<int, Port> m_ports;
    std::map<int, PComm::OpenFailure> m_failures;
};
