// SPDX-License-Identifier: GPL-3.0-or-later
// Who holds a device and which serial devices there are, from /proc and /dev.
#include "serial/openproblem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vt36 {

// Answers both questions from the file system alone. Holders are found by comparing the links in
// each process's /proc fd folder with the device's resolved path; devices are found by name
// patterns under /dev. Each call scans afresh, so a result is only a snapshot.
QStringList portHolders(const QString& device) {
    QStringList out;
    // The fd links show resolved paths, so a /dev/serial/by-id name must first become, say,
    // /dev/ttyUSB0 to match. A device that does not exist resolves to an empty string.
    const QString wanted = QFileInfo(device).canonicalFilePath();
    if (wanted.isEmpty())
        return out;
    // Another user's processes show their open files to root only; those stay unnamed.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& pid : pids) {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() != wanted)
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            const QString name =
                comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
            // The process may have ended since its fd folder was listed; its bare number is then
            // given.
            out << (name.isEmpty() ? pid : QStringLiteral("%1 (%2)").arg(pid, name));
            // One match is enough: a process holding the device on two descriptors is listed once.
            break;
        }
    }
    return out;
}

QStringList serialDevicesPresent() {
    QStringList out;
    const QDir dev(QStringLiteral("/dev"));
    // Device nodes are not regular files, so without QDir::System they would be left out.
    for (const QString& name : dev.entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
                                             QDir::System | QDir::Files, QDir::Name))
        out << dev.filePath(name);
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    // An adapter can appear twice in the result, under its tty name and its by-id link.
    for (const QString& name : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        out << byId.filePath(name);
    return out;
}

} // namespace vt36
