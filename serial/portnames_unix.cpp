#include "serial/portnames.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace PortNames {

QString deviceForPort(int port) {
    if (port >= kFirstBoundPort)
        return boundName(port);
    return unixDevicePath(port, currentEnvironment(), [](const QString& path) {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    });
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
