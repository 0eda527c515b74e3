// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The backend PComm installs by default: each port goes where PortNames::targetForPort says,
// a local device to the Qt SerialPort backend, a serial server to the network backend. The
// choice is made at sio_open and holds until sio_close.
#include "serial/netbackend.h"
#include "serial/qtbackend.h"

#include <map>

class SystemBackend : public PComm::Backend {
public:
    int sio_open(int port) override;
    int sio_openAsync(int port) override;
    int sio_openresult(int port) override;
    int sio_close(int port) override;
    Net::Failure netFailure(int port) const override { return m_servers.netFailure(port); }
    int sio_ioctl(int port, int baud, int mode) override { return route(port).sio_ioctl(port, baud, mode); }
    int sio_flowctrl(int port, int mode) override { return route(port).sio_flowctrl(port, mode); }
    int sio_DTR(int port, int mode) override { return route(port).sio_DTR(port, mode); }
    int sio_RTS(int port, int mode) override { return route(port).sio_RTS(port, mode); }
    long sio_getbaud(int port) override { return route(port).sio_getbaud(port); }
    int sio_read(int port, char* buf, int len) override { return route(port).sio_read(port, buf, len); }
    int sio_write(int port, const char* buf, int len) override {
        return route(port).sio_write(port, buf, len);
    }
    int sio_SetWriteTimeouts(int port, std::uint32_t totalMs) override {
        return route(port).sio_SetWriteTimeouts(port, totalMs);
    }
    int sio_GetWriteTimeouts(int port, std::uint32_t& totalMs) override {
        return route(port).sio_GetWriteTimeouts(port, totalMs);
    }
    int sio_waitread(int port, int timeoutMs) override { return route(port).sio_waitread(port, timeoutMs); }

private:
    // The backend holding port open; a port open nowhere goes to the devices' backend, which
    // answers kBadPort for it.
    PComm::Backend& route(int port);

    QtBackend m_devices;
    NetBackend m_servers;
    std::map<int, PComm::Backend*> m_open;
};
