// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ser2net.h"

#include "tests/support/peerprocess.h"

#include <QFile>
#include <QFileInfo>

// Runs ser2net in front of a device and writes the port-folder entries that can lead to it. A
// start ends the previous run, checks the program and the temporary folder, then hands
// peer::startListening a callback that writes the configuration once the port is known. The port
// stays in m_port across stop, which is what lets a restart serve the same URL.
bool writePortEntry(const QString& portDir, int n, const QString& text) {
    const QString name = portDir + QStringLiteral("/COM%1").arg(n);
    // The entry may be a symbolic link; opening it without removing it would write into the link's
    // target.
    QFile::remove(name);
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(text.toUtf8() + '\n') > 0;
}

Ser2net::Ser2net(Mode mode) : m_mode(mode) {
    // startListening quotes the process's standard output in its error, so error output is merged
    // into it.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    peer::dieWithParent(m_process);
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
    // startListening gets m_port by reference and sets it before calling this, so the
    // configuration names the port of the current attempt.
    const auto arguments = [&](QString& error) -> std::optional<QStringList> {
        const QString accepter =
            (m_mode == Mode::RawTcp ? QStringLiteral("tcp(nodelay),127.0.0.1,%1")
                                    : QStringLiteral("telnet(rfc2217),tcp(nodelay),127.0.0.1,%1"))
                .arg(m_port);
        const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error = QStringLiteral("cannot write ") + config;
            return std::nullopt;
        }
        // arg() replaces only a percent sign followed by a number, so the %YAML line passes
        // through unchanged.
        file.write(QStringLiteral("%YAML 1.1\n---\n"
                                  "connection: &line\n"
                                  "  accepter: %1\n"
                                  "  connector: serialdev,%2,9600n81,local\n"
                                  "  options:\n"
                                  "    kickolduser: true\n")
                       .arg(accepter, device)
                       .toUtf8());
        // Flushes the buffered text; the server reads this file as soon as it starts.
        file.close();
        // -n: stay in the foreground; -u: no UUCP lock files outside the test's reach.
        return QStringList{QStringLiteral("-n"), QStringLiteral("-u"),
                           QStringLiteral("-c"), config,
                           QStringLiteral("-P"), m_dir.filePath(QStringLiteral("ser2net.pid"))};
    };
    return peer::startListening(m_process, QString::fromLatin1(kProgram), QStringLiteral("ser2net"), m_port,
                                kStartTimeoutMs, arguments, m_error);
}

void Ser2net::stop() {
    peer::kill(m_process);
}
