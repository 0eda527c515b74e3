// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PComm backend for serial servers: raw RTU over TCP, or telnet with the COM-PORT-OPTION
// (RFC 2217), over QTcpSocket on the calling thread. It works with an event loop (the window
// polls sio_read from a timer and opens with sio_openAsync) and without one (vt36ctl: sio_open
// waits, sio_waitread blocks in the socket's own wait).
//
// Opening looks the name up and connects within kConnectTimeoutMs, never on a thread left behind;
// an address is taken from its own text (PortNames::literalAddress), never from the C library's
// number forms. Over RFC 2217 the server must answer our offer of the COM-PORT-OPTION within
// kNegotiationWaitMs: a server that refuses it, or says nothing (a raw port), does not open, and
// nothing but the offer reaches its line. Line settings are sent and take effect there without
// waiting for a confirmation; a rate the server claims is never used for timing.
//
// Bounds against a server that misbehaves: what it has not taken of ours past kMaxUnsentBytes
// drops the connection (it reads nothing, or floods us with telnet commands to answer); data not
// yet read is held up to kReadBufferBytes, beyond which TCP holds the server back; a write waits
// at most kMaxWriteWaitMs. TCP keepalive finds a server that died without closing.
//
// A dropped connection is a device that went away: reads give what had arrived, then kDeviceGone;
// netFailure() says why (the server's own words when it closed with some).
#include "serial/closeatexit.h"
#include "serial/netfault.h"
#include "serial/pcomm.h"
#include "serial/portnames.h"
#include "serial/telnet.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>

#include <functional>
#include <map>
#include <memory>

class QObject;
class QTcpSocket;

class NetBackend : public PComm::Backend, public ClosedAtExit {
public:
    static constexpr int kConnectTimeoutMs = 2000; // name lookup and connection together
    static constexpr int kNegotiationWaitMs = 500;
    static constexpr std::uint32_t kDefaultWriteTimeoutMs = 1000;
    static constexpr int kMaxWriteWaitMs = 2000;
    static constexpr qint64 kMaxUnsentBytes = 64 * 1024;
    static constexpr qint64 kReadBufferBytes = 32 * 1024;
    // Telnet requests answered on one connection before it counts as a flood and is dropped.
    static constexpr long kMaxTelnetAnswers = 200;
    // Keepalive: first probe after 10 s idle, then every 5 s; 3 unanswered probes end it.
    static constexpr int kKeepAliveIdleS = 10, kKeepAliveIntervalS = 5, kKeepAliveProbes = 3;

    // Looks host up and later calls done on this thread with what it found (found false when
    // the name does not exist); nothing is called once context is gone. Returns a QHostInfo
    // lookup id to abort, or -1. Tests put in a slow one.
    using LookupDone = std::function<void(const QList<QHostAddress>& addresses, bool found)>;
    using Lookup = std::function<int(const QString& host, QObject* context, LookupDone done)>;
    // Installs lookup for every NetBackend; an empty one puts back the system's (QHostInfo).
    static void setLookup(Lookup lookup);

    NetBackend();
    ~NetBackend() override;

    // Opens port, which must name a serial server (PortNames::targetForPort), and waits.
    int sio_open(int port) override;
    // Begins the open for a caller with an event loop (the window): the port's writes then never
    // wait, the socket sending in the background within kMaxUnsentBytes.
    int sio_openAsync(int port) override;
    int sio_openresult(int port) override;
    // Opens port as the given server: waiting, or begun only (kPending, kOk or a failure).
    int openTarget(int port, const PortNames::Target& target);
    int beginOpen(int port, const PortNames::Target& target);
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
    Net::Failure netFailure(int port) const override;
    // The open connection's socket, for checks of its options; -1 when none.
    qintptr descriptor(int port) const;

    // Closes every connection; also run when the application object goes away.
    void closeAll() override;

private:
    enum class Stage { Lookup, Connect, Negotiate, Open, Failed };
    struct Port {
        PortNames::Target target;
        Stage stage = Stage::Lookup;
        std::unique_ptr<QObject> context; // the lookup's receiver: deleting it drops the lookup
        int lookupId = -1;
        std::unique_ptr<QTcpSocket> socket;
        bool telnet = false;
        Telnet::Session session;
        QByteArray data;         // received data bytes not yet read
        QByteArray heard;        // the first bytes the server sent, for its own words if it closes
        QDeadlineTimer deadline; // of the stage under way
        long baud = 9600;
        std::uint32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
        bool gone = false;
        bool eventDriven = false; // opened with sio_openAsync: writes never wait
        Net::Failure failure;
    };
    Port* find(int port, int& failure);
    // Moves the stages of an open on: lookup, connection, negotiation. Returns the open's state.
    int advance(int number, Port& p);
    void connectTo(Port& p, const QHostAddress& address);
    void fail(Port& p, Net::Fault fault, const QString& detail = {});
    // Moves what the socket has (waiting up to waitMs for something when it has nothing) through
    // the telnet session into p.data, and sends the answers the session owes.
    void pump(Port& p, int waitMs);
    // The data bytes in what came from the server; over telnet its commands are answered.
    QByteArray decode(Port& p, const QByteArray& raw, QByteArray& reply);
    // Sends bytes at once; false when the connection is gone or was dropped for not reading.
    bool send(Port& p, const QByteArray& bytes);
    void noteLoss(Port& p);
    int control(int port, std::uint8_t value);

    std::map<int, Port> m_ports;
    // Why the last open of a number failed, kept after the port is closed again.
    std::map<int, Net::Failure> m_lastFailure;
};
