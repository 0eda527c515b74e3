// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

namespace vt36::settings {

namespace {
QString& storeFileSlot() {
    static QString path;
    return path;
}

// The file QSettings would read and replace; empty where the store is no file (the registry).
QString storePath() {
    if (!storeFileSlot().isEmpty())
        return storeFileSlot();
#ifdef Q_OS_WIN
    return {};
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
           QString::fromLatin1(kOrganization) + u'/' + applicationName() + QStringLiteral(".conf");
#endif
}

// Only a regular file (or a link to one) or a file not yet made is a store: a FIFO would hold the
// window at start, and QSettings would replace a device node a link points to. Otherwise the
// positions live in memory for this run, with one warning.
bool storeIsUsable(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || (!info.exists() && !info.isSymLink()))
        return true;
    if (info.exists() && info.isFile())
        return true;
    static bool warned = false;
    if (!warned) {
        std::fprintf(stderr, "vt36: %s is not a regular file; the settings are not read or saved\n",
                     qUtf8Printable(path));
        warned = true;
    }
    return false;
}

QMap<QString, QString>& memoryStore() {
    static QMap<QString, QString> values;
    return values;
}

// Nothing when the store's file may not be used.
std::unique_ptr<QSettings> openStore() {
    if (!storeIsUsable(storePath()))
        return nullptr;
    if (!storeFileSlot().isEmpty())
        return std::make_unique<QSettings>(storeFileSlot(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::UserScope, QString::fromLatin1(kOrganization),
                                       applicationName());
}

QString fullKey(const QString& key) {
    return QString::fromLatin1(kSection) + u'/' + key;
}
} // namespace

QString applicationName() {
    const QString path = QCoreApplication::applicationFilePath();
    const QString name = QFileInfo(path).completeBaseName();
    return name.isEmpty() ? QStringLiteral("vt36") : name;
}

void setStoreFile(const QString& path) {
    storeFileSlot() = path;
}

QString storeFile() {
    const auto store = openStore();
    return store ? store->fileName() : storePath();
}

QString readRaw(const QString& key) {
    const auto store = openStore();
    if (!store)
        return memoryStore().value(key);
    const QVariant v = store->value(fullKey(key));
    // An INI value with a comma comes back as a list; that is not a number either.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

void writeRaw(const QString& key, const QString& value) {
    auto store = openStore();
    if (!store) {
        memoryStore()[key] = value;
        return;
    }
    store->setValue(fullKey(key), value);
    store->sync();
}

int readPosition(const QString& key, int limit) {
    const QString text = readRaw(key).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < 0 || (limit > 0 && value >= limit))
        return 0;
    return value;
}

void writePosition(const QString& key, int position) {
    writeRaw(key, QString::number(position));
}

} // namespace vt36::settings
