// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/portnames.h"

#include <QFile>
#include <QFileInfo>

namespace PortNames {

std::optional<Target> targetForPort(int port) {
    if (port >= kFirstBoundPort)
        return targetForName(boundName(port));
    if (port < kFirstPort || port > kLastPort)
        return std::nullopt;
    // The port folder holds serial servers' entries only here, the devices being the system's own
    // COM names; and an entry cannot be named COM<n> (with or without an extension that names the
    // device itself), so it is COM<n>-server.txt.
    const QString dir = portDirectory(currentEnvironment());
    if (!dir.isEmpty()) {
        const QFileInfo entry(dir + QStringLiteral("/COM%1-server.txt").arg(port));
        if (entry.isFile()) {
            if (entry.size() > kMaxEntryFileBytes)
                return std::nullopt;
            QFile file(entry.filePath());
            if (!file.open(QIODevice::ReadOnly))
                return std::nullopt;
            return parseEntryFile(file.read(kMaxEntryFileBytes + 1));
        }
    }
    Target target;
    target.device = QStringLiteral("COM%1").arg(port);
    return target;
}

bool isPseudoTerminal(const QString&) {
    return false;
}

} // namespace PortNames
