// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test helper (target vt36_testsupport): a misbehaving serial server on 127.0.0.1, on a thread of
// its own, for one connection at a time. Bounded: it stops after kLifetimeMs or when destroyed.
//
//   HostilePeer peer(HostilePeer::Kind::IacFlood);
//   writePortEntry(ports.path(), 7, peer.url(true)); // rfc2217://127.0.0.1:PORT
#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class HostilePeer {
public:
    enum class Kind {
        SilentAccept,  // accepts and never says or reads anything
        NoReadFlood,   // sends data without end and never reads
        IacFlood,      // sends telnet DO requests without end and never reads the answers
        ConfirmOneBit, // takes the COM-PORT-OPTION, confirms every rate as 1 bit/s, then reads nothing
        Noise,         // answers the offer, then sends noiseBytes of noise once; then answers
                       // every request (8 bytes or more) with reply()
        InUse,         // says what ser2net 4.3 says when its device is held, and hangs up
    };
    static constexpr int kLifetimeMs = 20000;

    // telnet: the InUse peer speaks as ser2net's rfc2217 accepter does.
    explicit HostilePeer(Kind kind, qsizetype noiseBytes = 0, bool telnet = false);
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    std::uint16_t port() const { return m_port; }
    QString url(bool telnet) const;
    // Bytes sent to us so far, and bytes we sent.
    qint64 sent() const { return m_sent; }
    QByteArray received();
    // The answer of a Noise peer to each request: the module's 23.5 °C.
    static QByteArray reply();

private:
    void run();
    void serve(int fd);

    Kind m_kind;
    qsizetype m_noise;
    bool m_telnet;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::mutex m_mutex;
    QByteArray m_received;
};
