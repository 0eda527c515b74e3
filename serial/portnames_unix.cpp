// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/portnames.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace PortNames {

std::optional<Target> targetForPort(int port) {
    if (port >= kFirstBoundPort)
        return targetForName(boundName(port));
    const QString path = unixDevicePath(port, currentEnvironment(), [](const QString& p) {
        struct stat st;
        return ::lstat(QFile::encodeName(p).constData(), &st) == 0;
    });
    if (path.isEmpty())
        return std::nullopt;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A regular file, not a link: a serial server's entry, read without following anything.
        if (st.st_size > kMaxEntryFileBytes)
            return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return parseEntryFile(file.read(kMaxEntryFileBytes + 1));
    }
    Target target;
    target.device = path;
    return target;
}

bool isPseudoTerminal(const QString& path) {
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.startsWith(QLatin1String("/dev/pts/")))
        return true;
    struct stat st;
    if (real.isEmpty() || ::stat(QFile::encodeName(real).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // Unix98 pty slaves use majors 136 to 143 wherever devpts happens to be mounted.
    const unsigned int maj = major(st.st_rdev);
    return maj >= 136 && maj <= 143;
}

} // namespace PortNames
