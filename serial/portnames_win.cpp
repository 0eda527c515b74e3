#include "serial/portnames.h"

namespace PortNames {

QString deviceForPort(int port) {
    if (port >= kFirstBoundPort)
        return boundName(port);
    if (port < kFirstPort || port > kLastPort)
        return {};
    return QStringLiteral("COM%1").arg(port);
}

bool isPseudoTerminal(const QString&) {
    return false;
}

} // namespace PortNames
