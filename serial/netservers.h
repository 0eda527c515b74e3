// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The network backend as the system backend takes it, whether linked in or loaded as a module.
#include "serial/netbackend.h"
#include "serial/serverbackend.h"

// Passes each ServerBackend call to the one NetBackend held in m_net, with arguments and results
// unchanged. It keeps no state of its own, so opening, polling, reading and closing a port must
// all go through the same NetServers object. Because m_net is held by value, it is built and
// destroyed together with this object.
class NetServers final : public ServerBackend {
public:
    int openTarget(int port, const PortNames::Target& target) override {
        return m_net.openTarget(port, target);
    }
    int sio_open(int port) override { return m_net.sio_open(port); }
    int sio_openAsync(int port) override { return m_net.sio_openAsync(port); }
    int sio_openresult(int port) override { return m_net.sio_openresult(port); }
    int sio_close(int port) override { return m_net.sio_close(port); }
    int sio_ioctl(int port, int baud, int mode) override { return m_net.sio_ioctl(port, baud, mode); }
    int sio_flowctrl(int port, int mode) override { return m_net.sio_flowctrl(port, mode); }
    int sio_DTR(int port, int mode) override { return m_net.sio_DTR(port, mode); }
    int sio_RTS(int port, int mode) override { return m_net.sio_RTS(port, mode); }
    long sio_getbaud(int port) override { return m_net.sio_getbaud(port); }
    int sio_read(int port, char* buf, int len) override { return m_net.sio_read(port, buf, len); }
    int sio_write(int port, const char* buf, int len) override { return m_net.sio_write(port, buf, len); }
    int sio_SetWriteTimeouts(int port, std::uint32_t totalMs) override {
        return m_net.sio_SetWriteTimeouts(port, totalMs);
    }
    // totalMs is passed on by reference, so whatever NetBackend stores there lands directly in the
    // caller's variable.
    int sio_GetWriteTimeouts(int port, std::uint32_t& totalMs) override {
        return m_net.sio_GetWriteTimeouts(port, totalMs);
    }
    int sio_waitread(int port, int timeoutMs) override { return m_net.sio_waitread(port, timeoutMs); }
    Net::Failure netFailure(int port) const override { return m_net.netFailure(port); }

private:
    // The same limit is declared in two classes; changing only one of them stops the build here
    // instead of leaving the two sides with different connect times.
    static_assert(NetBackend::kConnectTimeoutMs == ServerBackend::kConnectTimeoutMs);
    NetBackend m_net;
};
