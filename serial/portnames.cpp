// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/portnames.h"

#include <QRegularExpression>

#include <vector>

namespace PortNames {

namespace {
bool isSet(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

QString defaultDevice(int port) {
    if (port >= 1 && port <= 4)
        return QStringLiteral("/dev/ttyS%1").arg(port - 1);
    if (port >= 5 && port <= 12)
        return QStringLiteral("/dev/ttyUSB%1").arg(port - 5);
    if (port >= 13 && port <= 16)
        return QStringLiteral("/dev/ttyACM%1").arg(port - 13);
    if (port >= 17 && port <= kLastPort)
        return QStringLiteral("/dev/ttyS%1").arg(port - 17 + 4);
    return {};
}
} // namespace

QString portDirectory(const Environment& env) {
    if (isSet(env.portDir))
        return *env.portDir;
    // An empty XDG_CONFIG_HOME counts as unset, as the base-directory rules say.
    if (isSet(env.xdgConfigHome))
        return *env.xdgConfigHome + QStringLiteral("/vt36/ports");
    if (isSet(env.home))
        return *env.home + QStringLiteral("/.config/vt36/ports");
    return {};
}

QString unixDevicePath(int port, const Environment& env,
                       const std::function<bool(const QString&)>& linkExists) {
    if (port < kFirstPort || port > kLastPort)
        return {};
    const QString dir = portDirectory(env);
    if (!dir.isEmpty()) {
        const QString link = dir + QStringLiteral("/COM%1").arg(port);
        if (linkExists && linkExists(link))
            return link;
    }
    if (env.portDefaults && env.portDefaults->trimmed() == QLatin1String("0"))
        return {};
    return defaultDevice(port);
}

namespace {
// Names bound by portForName(), by number from kFirstBoundPort on.
std::vector<QString>& boundNames() {
    static std::vector<QString> names;
    return names;
}
} // namespace

std::optional<int> portForName(const QString& name) {
    if (name.isEmpty() || hasControlCharacter(name))
        return std::nullopt;
    static const QRegularExpression com(QStringLiteral("^COM([0-9]{1,4})\\z"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = com.match(name); m.hasMatch()) {
        const int n = m.captured(1).toInt();
        if (n < kFirstPort || n > kLastPort)
            return std::nullopt;
        return n;
    }
    auto& names = boundNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return kFirstBoundPort + static_cast<int>(i);
    names.push_back(name);
    return kFirstBoundPort + static_cast<int>(names.size() - 1);
}

QString boundName(int port) {
    const auto& names = boundNames();
    if (port < kFirstBoundPort || port - kFirstBoundPort >= static_cast<int>(names.size()))
        return {};
    return names[static_cast<std::size_t>(port - kFirstBoundPort)];
}

bool hasControlCharacter(const QString& name) {
    for (const QChar c : name) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

bool isStrictIPv4(const QString& host) {
    // \z and not $: a pattern's $ also matches before a final line end.
    static const QRegularExpression quad(QStringLiteral(
        "^(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\z"));
    const auto m = quad.match(host);
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i)
        if (m.captured(i).toInt() > 255)
            return false;
    return true;
}

namespace {
// A label that the C library's address parser (inet_aton) reads as a number: decimal, octal with
// a leading 0, or hexadecimal with 0x.
bool isNumberLabel(const QString& label) {
    static const QRegularExpression number(QStringLiteral("^([0-9]+|0[xX][0-9A-Fa-f]*)\\z"));
    return number.match(label).hasMatch();
}
} // namespace

bool isHostName(const QString& host) {
    if (host.isEmpty() || host.size() > 253)
        return false;
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\z"));
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString& l : labels)
        if (!label.match(l).hasMatch())
            return false;
    // A last label that is a number makes the whole an address in some reader's eyes (127.1,
    // 0x7f.1, 2130706433, Qt's 1.2.3.0B0): the last label begins with a letter, as top-level
    // domains do. Without a colon nothing reads it as IPv6, so no reader, Qt's included, takes
    // such a name for an address (tests cross-check with Qt's own reader; this file stays free of
    // Qt Network, which vt36ctl loads only for a server port).
    const QString& last = labels.last();
    return !isNumberLabel(last) && last.front().isLetter();
}

bool isIPv6Literal(const QString& host) {
    // Groups of one to four hex digits, one "::" at most for a run of zero groups, and an IPv4
    // tail by the IPv4 rule above (::ffff:192.0.2.1) counting as two groups.
    const qsizetype gap = host.indexOf(QLatin1String("::"));
    if (host.isEmpty() || (gap >= 0 && host.indexOf(QLatin1String("::"), gap + 1) >= 0))
        return false;
    auto count = [](const QString& part, bool tail, int& groups) {
        groups = 0;
        if (part.isEmpty())
            return true;
        static const QRegularExpression group(QStringLiteral("^[0-9A-Fa-f]{1,4}\\z"));
        const QStringList items = part.split(QLatin1Char(':'));
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (tail && i == items.size() - 1 && items[i].contains(QLatin1Char('.'))) {
                if (!isStrictIPv4(items[i]))
                    return false;
                groups += 2;
            } else if (group.match(items[i]).hasMatch()) {
                ++groups;
            } else {
                return false;
            }
        }
        return true;
    };
    int head = 0, tail = 0;
    if (gap < 0)
        return count(host, true, head) && head == 8;
    return count(host.left(gap), false, head) && count(host.mid(gap + 2), true, tail) && head + tail <= 7;
}

std::optional<Target> parseServerUrl(const QString& text) {
    static const QRegularExpression url(
        QStringLiteral(
            "^(tcp|rfc2217|modbus-tcp)://(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+)(?::(0|[1-9][0-9]{0,4}))?\\z"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = url.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QString scheme = m.captured(1).toLower();
    const Transport transport = scheme == QLatin1String("tcp")       ? Transport::RawTcp
                                : scheme == QLatin1String("rfc2217") ? Transport::Rfc2217
                                                                     : Transport::ModbusTcp;
    // Only a Modbus TCP gateway has a port of its own to fall back on; a serial server has none.
    if (!m.hasCaptured(3) && transport != Transport::ModbusTcp)
        return std::nullopt;
    const int tcpPort = m.hasCaptured(3) ? m.captured(3).toInt() : kModbusTcpPort;
    if (tcpPort < 1 || tcpPort > 65535)
        return std::nullopt;
    QString host = m.captured(2);
    if (host.startsWith(QLatin1Char('['))) {
        host = host.mid(1, host.size() - 2);
        if (!isIPv6Literal(host))
            return std::nullopt;
    } else if (!isStrictIPv4(host) && !isHostName(host)) {
        return std::nullopt;
    }
    Target target;
    target.transport = transport;
    target.host = host;
    target.tcpPort = static_cast<std::uint16_t>(tcpPort);
    return target;
}

QString serverUrl(const Target& target) {
    if (!target.remote())
        return {};
    const QString host = target.host.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + target.host + QLatin1Char(']')
                             : target.host;
    const QString scheme = target.transport == Transport::RawTcp    ? QStringLiteral("tcp")
                           : target.transport == Transport::Rfc2217 ? QStringLiteral("rfc2217")
                                                                    : QStringLiteral("modbus-tcp");
    return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(target.tcpPort);
}

std::optional<Target> parseEntryFile(const QByteArray& contents) {
    if (contents.size() > kMaxEntryFileBytes)
        return std::nullopt;
    QByteArray line = contents;
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.contains('\n') || line.contains('\r') || line.contains('\0'))
        return std::nullopt;
    return parseServerUrl(QString::fromLatin1(line.trimmed()));
}

std::optional<Target> targetForName(const QString& name) {
    if (name.isEmpty() || hasControlCharacter(name))
        return std::nullopt;
    if (name.contains(QLatin1String("://")))
        return parseServerUrl(name);
    Target target;
    target.device = name;
    return target;
}

bool isGatewayPort(int port) {
    const auto target = targetForPort(port);
    return target && target->transport == Transport::ModbusTcp;
}

bool isServerPort(int port) {
    const auto target = targetForPort(port);
    return target && target->remote();
}

QString deviceForPort(int port) {
    const auto target = targetForPort(port);
    return target && !target->remote() ? target->device : QString();
}

Environment currentEnvironment() {
    auto get = [](const char* name) -> std::optional<QString> {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qEnvironmentVariable(name);
    };
    return Environment{get("VT36_PORT_DIR"), get("XDG_CONFIG_HOME"), get("HOME"), get("VT36_PORT_DEFAULTS")};
}

} // namespace PortNames
