// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/mqttlib.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <windows.h>

#include <shlobj.h>

namespace vt36::cli::mqttlib {

namespace {
// Eclipse Mosquitto's installer puts it (and the TLS libraries it needs) in Program Files.
QString mosquittoFolder() {
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &path)))
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path)) + QStringLiteral("/mosquitto");
    CoTaskMemFree(path);
    return folder;
}
} // namespace

void* open(std::string& error) {
    // Full paths only: a bare name would also search the current folder, which anyone may fill.
    QStringList tried;
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
    if (const QString installed = mosquittoFolder(); !installed.isEmpty())
        folders << installed;
    for (const QString& folder : folders) {
        const QString file = QDir::toNativeSeparators(folder + QStringLiteral("/mosquitto.dll"));
        tried << file;
        // Its own dependencies are then looked for in its folder first.
        if (HMODULE library = LoadLibraryExW(reinterpret_cast<LPCWSTR>(file.utf16()), nullptr,
                                             LOAD_WITH_ALTERED_SEARCH_PATH))
            return library;
        if (GetLastError() != ERROR_MOD_NOT_FOUND) {
            error =
                QStringLiteral("watch --mqtt cannot load %1: %2").arg(file, qt_error_string()).toStdString();
            return nullptr;
        }
    }
    error = QStringLiteral("watch --mqtt needs mosquitto.dll (from Eclipse Mosquitto's installer), beside "
                           "this program or in the Mosquitto folder; looked for %1")
                .arg(tried.join(QStringLiteral(", ")))
                .toStdString();
    return nullptr;
}

Symbol symbol(void* library, const char* name) {
    return reinterpret_cast<Symbol>(GetProcAddress(static_cast<HMODULE>(library), name));
}

} // namespace vt36::cli::mqttlib
