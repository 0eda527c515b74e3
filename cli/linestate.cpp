// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/linestate.h"

#include "serial/portnames.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace vt36::cli {

namespace {
// The line's name: the device it opens (through its links), or the server's URL.
QString lineKey(int port) {
    const auto target = PortNames::targetForPort(port);
    if (!target)
        return {};
    if (target->remote())
        return PortNames::serverUrl(*target);
    const QString canonical = QFileInfo(target->device).canonicalFilePath();
    return canonical.isEmpty() ? target->device : canonical;
}
// The user's runtime folder (XDG_RUNTIME_DIR), else one of their own in the temporary folder; a
// folder that is a link, or (on Unix) another user's or open to others, is not used.
QString privateFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString base = runtime.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(runtime);
    QString folder = base + "/vt36ctl";
#ifdef Q_OS_UNIX
    if (runtime.isEmpty())
        folder += "-" + QString::number(::geteuid());
#endif
    const QFileInfo info(folder);
    if (info.isSymLink())
        return {};
    if (!info.exists() && !QDir().mkdir(folder))
        return {};
    if (!QFile::setPermissions(folder,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return {};
#ifdef Q_OS_UNIX
    QFileInfo made(folder);
    if (!made.isDir() || made.isSymLink() || made.ownerId() != ::geteuid())
        return {};
#endif
    return folder;
}
} // namespace

LineState::LineState() = default;
LineState::~LineState() = default;

void LineState::open(int port) {
    m_file.reset();
    m_left = std::chrono::microseconds{0};
    m_written = std::chrono::microseconds{-1};
    const QString key = lineKey(port);
    const QString folder = privateFolder();
    if (key.isEmpty() || folder.isEmpty())
        return;
    // A hash of the name: no path of a user's choosing ends up in a file name.
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    auto file = std::make_unique<QFile>(folder + "/line-" + name);
    if (QFileInfo(file->fileName()).isSymLink() || !file->open(QIODevice::ReadWrite))
        return;
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray text = file->read(64);
    long long until = 0;
    if (std::sscanf(text.constData(), "%lld", &until) == 1 && until > 0) {
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        const auto left = std::chrono::microseconds(until) - now;
        if (left > std::chrono::microseconds{0})
            m_left = now + std::min<std::chrono::microseconds>(left, kLongestWait);
    }
    m_file = std::move(file);
}

void LineState::record(std::chrono::microseconds until) {
    if (!m_file || until == m_written)
        return;
    // One fixed-width line, rewritten in place: a write per send, no file made or renamed.
    char line[24];
    std::snprintf(line, sizeof line, "%20lld\n",
                  static_cast<long long>(std::max<long long>(until.count(), 0)));
    if (m_file->seek(0) && m_file->write(line, 21) == 21 && m_file->flush())
        m_written = until;
}

void LineState::close(std::chrono::microseconds until) {
    if (!m_file)
        return;
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    if (until <= now) {
        m_file->close();
        QFile::remove(m_file->fileName());
    } else {
        record(until);
        m_file->close();
    }
    m_file.reset();
}

} // namespace vt36::cli
