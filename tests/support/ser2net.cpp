// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ser2net.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QThread>

#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {
std::uint16_t freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort(); // closed again here; ser2net takes it a moment later
}
} // namespace

bool writePortEntry(const QString& portDir, int n, const QString& text) {
    const QString name = portDir + QStringLiteral("/COM%1").arg(n);
    QFile::remove(name);
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(text.toUtf8() + '\n') > 0;
}

Ser2net::Ser2net(Mode mode) : m_mode(mode) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
#ifdef __linux__
    // A test that crashes must not leave a server running behind it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
}

Ser2net::~Ser2net() {
    stop();
}

bool Ser2net::installed() {
    return QFileInfo(QString::fromLatin1(kProgram)).isExecutable();
}

QString Ser2net::url() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_mode == Mode::RawTcp ? QStringLiteral("tcp") : QStringLiteral("rfc2217"))
        .arg(m_port);
}

bool Ser2net::running() const {
    return m_process.state() != QProcess::NotRunning;
}

// Whether a socket listens on our port, read from the kernel's table so that no connection is
// made (a connection would open the device on ser2net's side).
bool Ser2net::listening() const {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local =
        QByteArray("0100007F:") + QByteArray::number(m_port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
            return true;
    }
    return false;
}

bool Ser2net::start(const QString& device) {
    stop();
    if (!installed()) {
        m_error = QStringLiteral("ser2net is not installed (it is on scripts/packages.txt)");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const bool firstStart = m_port == 0;
    for (int attempt = 0; attempt < (firstStart ? 3 : 1); ++attempt) {
        if (firstStart)
            m_port = freeLoopbackPort();
        if (m_port == 0) {
            m_error = QStringLiteral("no free loopback port");
            return false;
        }
        const QString accepter =
            (m_mode == Mode::RawTcp ? QStringLiteral("tcp(nodelay),127.0.0.1,%1")
                                    : QStringLiteral("telnet(rfc2217),tcp(nodelay),127.0.0.1,%1"))
                .arg(m_port);
        const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write ") + config;
            return false;
        }
        file.write(QStringLiteral("%YAML 1.1\n---\n"
                                  "connection: &line\n"
                                  "  accepter: %1\n"
                                  "  connector: serialdev,%2,9600n81,local\n"
                                  "  options:\n"
                                  "    kickolduser: true\n")
                       .arg(accepter, device)
                       .toUtf8());
        file.close();
        // -n: stay in the foreground; -u: no UUCP lock files outside the test's reach.
        m_process.start(QString::fromLatin1(kProgram),
                        {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config,
                         QStringLiteral("-P"), m_dir.filePath(QStringLiteral("ser2net.pid"))});
        if (!m_process.waitForStarted(kStartTimeoutMs)) {
            m_error = QStringLiteral("ser2net did not start: ") + m_process.errorString();
            return false;
        }
        const QDeadlineTimer deadline(kStartTimeoutMs);
        while (running() && !listening() && !deadline.hasExpired())
            QThread::msleep(10);
        if (running() && listening()) {
            m_error.clear();
            return true;
        }
        m_error = QStringLiteral("ser2net is not listening on %1: %2")
                      .arg(m_port)
                      .arg(QString::fromLocal8Bit(m_process.readAll()));
        stop();
    }
    return false;
}

void Ser2net::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(3000);
}
