// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The backend PComm installs by default: each port goes where PortNames::targetForPort says,
// a local device to the devices' backend, a serial server to the network backend, which is made
// (or loaded, see transports.h) only then. The choice is made at sio_open and holds until
// sio_close.
#include "serial/serverbackend.h"

#include <QString>

#include <map>
#include <memory>

class SystemBackend : public PComm::Backend {
public:
    SystemBackend();
    ~SystemBackend() override;

    int sio_open(int port) override;
    int sio_openAsync(int port) override;
    int sio_openresult(int port) override;
    int sio_close(int port) override;
    Net::Failure netFailure(int port) const override;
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
    int sio_waitreadUs(int port, long long timeoutUs) override {
        return route(port).sio_waitreadUs(port, timeoutUs);
    }

private:
    // The backend holding port open; a port open nowhere goes to the devices' backend, which
    // answers kBadPort for it.
    PComm::Backend& route(int port);

    // The servers' backend, made on first use; nullptr (and why in m_serverError) when it cannot be.
    ServerBackend* servers();

    std::unique_ptr<PComm::Backend> m_devices;
    std::unique_ptr<ServerBackend> m_servers;
    QString m_serverError;
    std::map<int, PComm::Backend*> m_open;
};
