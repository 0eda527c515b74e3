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

Environment currentEnvironment() {
    auto get = [](const char* name) -> std::optional<QString> {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qEnvironmentVariable(name);
    };
    return Environment{get("VT36_PORT_DIR"), get("XDG_CONFIG_HOME"), get("HOME"), get("VT36_PORT_DEFAULTS")};
}

} // namespace PortNames
