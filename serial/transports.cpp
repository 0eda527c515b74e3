// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/transports.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace Transports {

namespace {
// Chooses where the two transports come from: a factory linked in wins, else the platform's
// devices or a network module loaded from the install's folders. The two factory pointers are
// function-local statics, so a static registrar in another source file can set them at any point
// of start-up, and the make functions read them afresh on each call.
DeviceFactory& linkedDevices() {
    static DeviceFactory factory = nullptr;
    return factory;
}
ServerFactory& linkedServers() {
    static ServerFactory factory = nullptr;
    return factory;
}
} // namespace

void linkDevices(DeviceFactory factory) {
    linkedDevices() = factory;
}

void linkServers(ServerFactory factory) {
    linkedServers() = factory;
}

std::unique_ptr<PComm::Backend> makeDevices() {
    return linkedDevices() ? linkedDevices()() : makePlatformDevices();
}

QStringList moduleFolders() {
    QStringList folders;
    // Qt knows the program's folder only through the application object; without one the list
    // stays empty and makeServers reports "no folder".
    if (!QCoreApplication::instance())
        return folders;
    // Only folders of the install itself: never one that the environment names.
    const QString bin = QCoreApplication::applicationDirPath();
    // cleanPath folds any ".." by text alone, so the folder need not exist.
    folders << bin << QDir::cleanPath(bin + QStringLiteral("/" VT36_MODULE_DIR_FROM_BIN));
    return folders;
}

std::unique_ptr<ServerBackend> makeServers(QString& error) {
    if (linkedServers())
        return linkedServers()();
    using Create = ServerBackend* (*)();
    const QStringList folders = moduleFolders();
    for (const QString& folder : folders) {
        // Never unloaded: the backend's code must outlive every port it holds.
        QLibrary library(folder + QStringLiteral("/vt36_serial_net"));
        if (!library.load())
            continue;
        // The cast is unchecked: the entry must take no arguments and return an object that
        // unique_ptr may delete.
        if (const auto create = reinterpret_cast<Create>(library.resolve(kModuleEntry)))
            return std::unique_ptr<ServerBackend>(create());
        // A module that loads but lacks the entry ends the search; later folders are not tried.
        error = QStringLiteral("%1 is no network module of this program").arg(library.fileName());
        return nullptr;
    }
    error = QStringLiteral("the network module vt36_serial_net is not installed (looked in %1)")
                .arg(folders.isEmpty() ? QStringLiteral("no folder") : folders.join(QStringLiteral(", ")));
    return nullptr;
}

} // namespace Transports
