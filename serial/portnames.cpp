#include "serial/portnames.h"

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

Environment currentEnvironment() {
    auto get = [](const char* name) -> std::optional<QString> {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qEnvironmentVariable(name);
    };
    return Environment{get("VT36_PORT_DIR"), get("XDG_CONFIG_HOME"), get("HOME"), get("VT36_PORT_DEFAULTS")};
}

} // namespace PortNames
