// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test helper (target vt36_testsupport): Debian's ser2net in front of a device, on a free
// 127.0.0.1 port, with a generated configuration. Bounded in time: start waits at most
// kStartTimeoutMs for the server to listen, stop kills it.
//
//   Ser2net server(Ser2net::Mode::Rfc2217);
//   ASSERT_TRUE(server.start(sim.slavePath())) << server.error();
//   writePortEntry(ports.path(), 7, server.url()); // COM7 is now this server (a TempPortDir)
//   server.stop();  server.start(...);       // the same TCP port again after a restart
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

// Writes the port-folder entry COM<n> as a one-line file holding text, replacing what was there.
bool writePortEntry(const QString& portDir, int n, const QString& text);

class Ser2net {
public:
    enum class Mode { RawTcp, Rfc2217 };
    static constexpr int kStartTimeoutMs = 5000;
    static constexpr const char* kProgram = "/usr/sbin/ser2net";

    explicit Ser2net(Mode mode);
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    static bool installed();

    // Serves device (at 9600 8N1 until a client sets otherwise) and waits until it listens. The
    // first start picks a free port; later starts reuse it. False with error() on failure.
    bool start(const QString& device);
    void stop();
    bool running() const;

    std::uint16_t port() const { return m_port; }
    QString url() const; // tcp://127.0.0.1:PORT or rfc2217://127.0.0.1:PORT
    Mode mode() const { return m_mode; }
    QString error() const { return m_error; }

private:
    Mode m_mode;
    std::uint16_t m_port = 0;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
};
