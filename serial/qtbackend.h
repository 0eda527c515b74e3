// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real PComm backend: Qt SerialPort on the device that PortNames gives for a port number.
// Pseudo-terminals have no modem lines and always run 8N1: there parity, data bits, DTR and RTS are
// accepted without effect, while the rate and the stop bits are really applied.
// A device that goes away under an open port is no longer read; only sio_close helps then.
#include "serial/closeatexit.h"
#include "serial/pcomm.h"

#include <QPointer>
#include <QSerialPort>

#include <map>
#include <memory>

class QtBackend : public PComm::Backend, public ClosedAtExit {
public:
    QtBackend();
    ~QtBackend() override;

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

    // Closes every port; also run when the application object goes away.
    void closeAll() override;

    // Until a write timeout is set, a write waits at most this long.
    static constexpr std::uint32_t kDefaultWriteTimeoutMs = 1000;

private:
    struct Port {
        std::unique_ptr<QSerialPort> serial;
        bool pty = false;
        std::shared_ptr<bool> gone = std::make_shared<bool>(false);
        long baud = 9600; // the rate set, which a pty reports as its own too
        std::uint32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
    };
    // The open port of that number, or the failure code to answer.
    Port* find(int port, int& failure);

    std::map<int, Port> m_ports;
    std::map<int, PComm::OpenFailure> m_failures; // why a port did not open
};
