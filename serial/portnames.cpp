#include "serial/portnames.h"

#include <QHostAddress>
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
    if (name.isEmpty())
        return std::nullopt;
    static const QRegularExpression com(QStringLiteral("^COM([0-9]{1,4})$"),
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

std::optional<Target> parseServerUrl(const QString& text) {
    static const QRegularExpression url(
        QStringLiteral("^(tcp|rfc2217)://(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+):([0-9]{1,5})$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = url.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int tcpPort = m.captured(3).toInt();
    if (tcpPort < 1 || tcpPort > 65535)
        return std::nullopt;
    QString host = m.captured(2);
    if (host.startsWith(QLatin1Char('['))) {
        host = host.mid(1, host.size() - 2);
        if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
    } else {
        // Host names by their usual rules: labels of 1 to 63 letters, digits and inner hyphens.
        if (host.size() > 253)
            return std::nullopt;
        for (const QString& label : host.split(QLatin1Char('.'))) {
            if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) ||
                label.endsWith(QLatin1Char('-')))
                return std::nullopt;
        }
    }
    Target target;
    target.transport = m.captured(1).compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0
                           ? Transport::RawTcp
                           : Transport::Rfc2217;
    target.host = host;
    target.tcpPort = static_cast<std::uint16_t>(tcpPort);
    return target;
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
    if (name.isEmpty())
        return std::nullopt;
    if (name.contains(QLatin1String("://")))
        return parseServerUrl(name);
    Target target;
    target.device = name;
    return target;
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
