#include "ui/settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <memory>

namespace vt36::settings {

namespace {
QString& storeFileSlot() {
    static QString path;
    return path;
}

std::unique_ptr<QSettings> openStore() {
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
    return openStore()->fileName();
}

QString readRaw(const QString& key) {
    const QVariant v = openStore()->value(fullKey(key));
    // An INI value with a comma comes back as a list; that is not a number either.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

void writeRaw(const QString& key, const QString& value) {
    auto store = openStore();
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
