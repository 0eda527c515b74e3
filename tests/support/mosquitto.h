// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test helper (target vt36_testsupport): Debian's mosquitto broker on a free 127.0.0.1 port with a
// generated configuration, and mosquitto_sub as the independent subscriber. Bounded in time:
// start waits at most kStartTimeoutMs for the broker to listen; stop ends it.
//
//   MosquittoBroker broker;
//   broker.setUser("plant", "s3cret");            // optional: no anonymous clients then
//   broker.setTls(cert, key);                     // optional: the listener speaks TLS
//   ASSERT_TRUE(broker.start()) << broker.error();
//   MqttSubscriber sub;  ASSERT_TRUE(sub.start(broker, "plant/#"));
//   sub.waitFor("plant/COM3/line/status online", 3000);
//   broker.stop();  broker.start();              // the same port again, retained state gone
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>

class MosquittoBroker {
public:
    static constexpr int kStartTimeoutMs = 5000;
    static constexpr const char* kProgram = "/usr/sbin/mosquitto";

    MosquittoBroker();
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    static bool installed();

    void setUser(const QString& user, const QString& password);
    void setTls(const QString& certFile, const QString& keyFile);
    // With setTls: clients must show a certificate signed by caFile (mutual TLS).
    void requireCertificate(const QString& caFile);

    // The first start picks a free port; later starts reuse it. False with error() on failure.
    bool start();
    void stop(); // SIGTERM, as a service stop would
    void kill(); // SIGKILL
    bool running() const;
    qint64 pid() const { return m_process.processId(); }

    std::uint16_t port() const { return m_port; }
    QString error() const { return m_error; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // mosquitto_sub / mosquitto_pub options to reach this broker (host, port, user, CA).
    QStringList clientArguments(const QString& caFile = {}) const;

private:
    std::uint16_t m_port = 0;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_user, m_password, m_cert, m_key, m_clientCa, m_error;
};

// mosquitto_sub -v on a topic filter: every message as "TOPIC PAYLOAD", in arrival order.
class MqttSubscriber {
public:
    ~MqttSubscriber();
    bool start(const MosquittoBroker& broker, const QString& filter, const QString& caFile = {});
    void stop();
    // Lines so far.
    QStringList lines();
    // True once a line equal to `line` (or, with prefix, starting with it) has arrived.
    bool waitFor(const QString& line, int timeoutMs, bool prefix = false);
    // True once count messages of topic have arrived.
    bool waitForCount(const QString& topic, qsizetype count, int timeoutMs);
    // Lines of topic, payloads only.
    QStringList payloads(const QString& topic);

private:
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
};

// The retained messages under filter right now, "TOPIC PAYLOAD" each (mosquitto_sub --retained-only).
QStringList retainedMessages(const MosquittoBroker& broker, const QString& filter,
                             const QString& caFile = {});

// A CA and a server certificate for 127.0.0.1 and localhost made by openssl in folder: ca.crt,
// server.crt, server.key; and a client certificate of the same CA: client.crt, client.key. False
// when openssl failed.
bool makeTestCertificates(const QString& folder, QString* error = nullptr);

// After makeTestCertificates, server certificates for the same key (server.key) that a client
// trusting ca.crt refuses, each for its own reason: expired.crt, future.crt (not yet valid),
// wrongname.crt (names elsewhere.example only), stranger.crt (signed by another CA), and
// self.crt with self.key (self-signed). False when openssl failed.
bool makeRefusedCertificates(const QString& folder, QString* error = nullptr);
