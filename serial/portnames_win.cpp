// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/portnames.h"

namespace PortNames {

std::optional<Target> targetForPort(int port) {
    if (port >= kFirstBoundPort)
        return targetForName(boundName(port));
    if (port < kFirstPort || port > kLastPort)
        return std::nullopt;
    Target target;
    target.device = QStringLiteral("COM%1").arg(port);
    return target;
}

bool isPseudoTerminal(const QString&) {
    return false;
}

} // namespace PortNames
