// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/peerprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QThread>

#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif

namespace peer {

// Starts a helper program on a loopback port and tells from the kernel's socket table when it is
// ready. startListening ties the parts together: it probes for a port if the caller has none, has
// the caller build the command line, starts the process and polls the table until the port shows
// up or time runs out. The port is kept in the caller's variable, so a nonzero value there fixes
// it for the next start.
std::uint16_t freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort(); // closed again here; the peer takes it a moment later
}

void dieWithParent(QProcess& process) {
#ifdef __linux__
    // Runs in the child between fork and exec; the setting outlives the exec of an ordinary
    // program.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#else
    (void)process;
#endif
}

bool listening(std::uint16_t port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The table holds address and port in hex: port 8080 becomes 0100007F:1F90, and port 80 is
    // padded to 0050. State 0A is a listening socket, so connections on the same port do not
    // count.
    const QByteArray local =
        QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
            return true;
    }
    return false;
}

void kill(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    // Waiting reaps the child, so the same QProcess can be started again.
    process.waitForFinished(3000);
}

bool startListening(QProcess& process, const QString& program, const QString& name, std::uint16_t& port,
                    int timeoutMs, const std::function<std::optional<QStringList>(QString& error)>& arguments,
                    QString& error) {
    const auto running = [&] { return process.state() != QProcess::NotRunning; };
    const bool firstStart = port == 0;
    // Only a port chosen here may be swapped for another; a port the caller brings gets one try.
    for (int attempt = 0; attempt < (firstStart ? 3 : 1); ++attempt) {
        if (firstStart)
            port = freeLoopbackPort();
        if (port == 0) {
            error = QStringLiteral("no free loopback port");
            return false;
        }
        const std::optional<QStringList> args = arguments(error);
        if (!args)
            return false;
        process.start(program, *args);
        if (!process.waitForStarted(timeoutMs)) {
            error = name + QStringLiteral(" did not start: ") + process.errorString();
            return false;
        }
        const QDeadlineTimer deadline(timeoutMs);
        while (running() && !listening(port) && !deadline.hasExpired())
            QThread::msleep(10);
        if (running() && listening(port)) {
            error.clear();
            return true;
        }
        error = QStringLiteral("%1 is not listening on %2: %3")
                    .arg(name)
                    .arg(port)
                    .arg(QString::fromLocal8Bit(process.readAll()));
        kill(process);
    }
    return false;
}

} // namespace peer
