// SPDX-License-Identifier: GPL-3.0-or-later
// The address of a server's host, for the network backend alone (Qt Network).
#include "serial/portnames.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace PortNames {

std::optional<QHostAddress> literalAddress(const QString& host) {
    if (isStrictIPv4(host)) {
        quint32 value = 0;
        for (const QString& part : host.split(QLatin1Char('.')))
            value = (value << 8) | part.toUInt();
        return QHostAddress(value);
    }
    static const QRegularExpression v6(QStringLiteral("^[0-9A-Fa-f:.]+\\z"));
    if (!host.contains(QLatin1Char(':')) || !v6.match(host).hasMatch())
        return std::nullopt;
    // An IPv4 tail (::ffff:192.0.2.1) follows the IPv4 rule too.
    if (host.contains(QLatin1Char('.')) && !isStrictIPv4(host.mid(host.lastIndexOf(QLatin1Char(':')) + 1)))
        return std::nullopt;
    QHostAddress address;
    if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    return address;
}

} // namespace PortNames
