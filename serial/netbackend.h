#pragma once
// PComm backend for serial servers: raw RTU over TCP, or telnet with the COM-PORT-OPTION
// (RFC 2217), over QTcpSocket on the calling thread. It works with an event loop (the window
// polls sio_read from a timer) and without one (sio_waitread blocks in the socket's own wait).
//
// Opening connects within kConnectTimeoutMs, name lookup included; a refused or unreachable
// server is an open failure. Over raw TCP the line settings are accepted and kept only for the
// write timeouts: the server's side has its own. Over RFC 2217 they are sent to the server and
// take effect there without waiting for its confirmation. A dropped connection is a device that
// went away: reads give what had arrived, then kDeviceGone; only sio_close helps.
#include "serial/closeatexit.h"
#include "serial/pcomm.h"
#include "serial/portnames.h"
#include "serial/telnet.h"

#include <QByteArray>

#include <map>
#include <memory>

class QTcpSocket;

class NetBackend : public PComm::Backend, public ClosedAtExit {
public:
    static constexpr int kConnectTimeoutMs = 2000;
    // Longest wait at open for the server's answer to our offer of the COM-PORT-OPTION.
    static constexpr int kNegotiationWaitMs = 500;
    static constexpr std::uint32_t kDefaultWriteTimeoutMs = 1000;

    NetBackend();
    ~NetBackend() override;

    // Opens port, which must name a serial server (PortNames::targetForPort).
    int sio_open(int port) override;
    // Opens port as the given server.
    int openTarget(int port, const PortNames::Target& target);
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

    // Closes every connection; also run when the application object goes away.
    void closeAll() override;

private:
    struct Port {
        std::unique_ptr<QTcpSocket> socket;
        bool telnet = false;
        Telnet::Session session;
        QByteArray data; // received data bytes not yet read
        long baud = 9600;
        std::uint32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
        bool gone = false;
    };
    Port* find(int port, int& failure);
    // Moves what the socket has (waiting up to waitMs for something when it has nothing) through
    // the telnet session into p.data, and sends the answers the session owes.
    void pump(Port& p, int waitMs);
    // Sends bytes at once; false when the connection is gone.
    bool send(Port& p, const QByteArray& bytes);
    int control(int port, std::uint8_t value);

    std::map<int, Port> m_ports;
};
