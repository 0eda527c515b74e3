// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/portholder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cctype>
#include <climits>
#include <dirent.h>
#include <unistd.h>

namespace vt36::ui {

namespace {

// Finds who has a device open by comparing its resolved path with every descriptor link readable
// under /proc, and turns to a lock file when that scan finds nobody. Each PID found becomes text
// through describe, which asks commandOf for the name. The scan ends once this many holders are
// listed.
constexpr int kMaxHolders = 4;

QString commandOf(const QString& pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    // The kernel ends the name with a newline, which trimmed() removes.
    return QString::fromLocal8Bit(comm.read(64)).trimmed();
}

QString describe(const QString& pid) {
    const QString command = commandOf(pid);
    // A process that ended meanwhile has no name to read, so its bare PID is given.
    return command.isEmpty() ? pid : QStringLiteral("%1 (%2)").arg(pid, command);
}

} // namespace

QString portHolder(const QString& device) {
    // The links in /proc show resolved paths, so a device given through a symlink would match none
    // of them unresolved.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const QByteArray wanted = QFile::encodeName(target);
    QStringList holders;
    // Every process's open files: a link per descriptor to what it has open.
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return {};
    while (const dirent* p = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(p->d_name[0])))
            continue;
        const QByteArray fdDir = QByteArrayLiteral("/proc/") + p->d_name + QByteArrayLiteral("/fd");
        DIR* fds = ::opendir(fdDir.constData());
        if (!fds)
            continue; // another user's, or gone
        while (const dirent* f = ::readdir(fds)) {
            if (f->d_name[0] == '.')
                continue;
            char link[PATH_MAX];
            const QByteArray path = fdDir + '/' + f->d_name;
            const ssize_t n = ::readlink(path.constData(), link, sizeof link - 1);
            // readlink adds no terminating zero; the length n bounds the comparison.
            if (n > 0 && QByteArray(link, int(n)) == wanted) {
                holders << describe(QString::fromLatin1(p->d_name));
                // One matching descriptor is enough: a process that opened the device twice is
                // listed once.
                break;
            }
        }
        ::closedir(fds);
        if (holders.size() >= kMaxHolders)
            break;
    }
    ::closedir(proc);
    if (holders.isEmpty()) {
        // A UUCP-style lock file names its holder's PID.
        QFile lock(QStringLiteral("/var/lock/LCK..") + QFileInfo(target).fileName());
        if (lock.open(QIODevice::ReadOnly)) {
            // For /dev/ttyUSB0 the file is LCK..ttyUSB0. Padding around the PID is trimmed, and
            // content that is not a number is ignored.
            const QString pid = QString::fromLatin1(lock.read(32)).trimmed();
            bool numeric = false;
            pid.toInt(&numeric);
            if (numeric)
                holders << describe(pid);
        }
    }
    return holders.join(QStringLiteral(", "));
}

} // namespace vt36::ui
