// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real peer program (broker, serial server) for a test: started on a free loopback port and
// waited for until it listens there, ended with the test.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace peer {
// A port on 127.0.0.1 that was free a moment ago, or 0.
std::uint16_t freeLoopbackPort();

// The child is killed when the test process dies, so that a crash leaves nothing behind it.
void dieWithParent(QProcess& process);

// Whether a socket listens on 127.0.0.1:port, read from the kernel's table so that no connection
// is made.
bool listening(std::uint16_t port);

// Kills the process if it runs and waits for it.
void kill(QProcess& process);

// Starts program on port, choosing a free one when port is 0 (three tries: another program may
// take it between the probe and the start), and waits at most timeoutMs for it to listen.
// arguments writes the program's set-up for the port and gives its command line, or sets error
// and gives nothing. name is the program's name in error. On failure the process is not left
// running.
bool startListening(QProcess& process, const QString& program, const QString& name, std::uint16_t& port,
                    int timeoutMs, const std::function<std::optional<QStringList>(QString& error)>& arguments,
                    QString& error);
} // namespace peer
