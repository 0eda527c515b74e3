// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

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
    // A handful of keys: anything much larger is not this program's, and would be read whole.
    if (info.exists() && info.isFile() && info.size() <= kMaxStoreBytes)
        return true;
    static bool warned = false;
    if (!warned) {
        if (info.exists() && info.isFile())
            std::fprintf(stderr, "vt36: %s is larger than %lld bytes; the settings are not read or saved\n",
                         qUtf8Printable(path), static_cast<long long>(kMaxStoreBytes));
        else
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

// The store in this INI file, or with none the user's store under this program's name.
std::unique_ptr<QSettings> storeAt(const QString& file, const QString& program) {
    if (!file.isEmpty())
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::UserScope, QString::fromLatin1(kOrganization), program);
}

// Nothing when the store's file may not be used.
std::unique_ptr<QSettings> openStore() {
    if (!storeIsUsable(storePath()))
        return nullptr;
    return storeAt(storeFileSlot(), applicationName());
}

QString fullKey(const QString& key) {
    return QString::fromLatin1(kSection) + u'/' + key;
}

// Writes go to disk on a thread of their own: QSettings replaces the file and syncs it to disk,
// which on a busy disk holds the caller for hundreds of milliseconds, and the caller is the
// window's event loop. Until a value is on disk, reads take it from here.
class Writer {
public:
    ~Writer() { stop(); }

    // store: the INI file, or empty for the user's store under this program's name.
    void put(const QString& store, const QString& program, const QString& key, const QString& value) {
        std::lock_guard lock(m_mutex);
        m_program = program;
        m_pending[{store, key}] = value;
        ++m_queued;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_wake.notify_all();
    }
    std::optional<QString> pending(const QString& store, const QString& key) {
        std::lock_guard lock(m_mutex);
        const auto it = m_pending.find({store, key});
        if (it == m_pending.end())
            return std::nullopt;
        return it->second;
    }
    // Until everything put so far is on disk.
    void flush() {
        std::unique_lock lock(m_mutex);
        const std::uint64_t target = m_queued;
        m_done.wait(lock, [&] { return m_written >= target; });
    }
    void setDelay(std::chrono::milliseconds delay) {
        std::lock_guard lock(m_mutex);
        m_delay = delay;
    }
    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_wake.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_pending.empty(); });
            if (m_pending.empty())
                return; // stopping, and all is written
            const auto batch = m_pending;
            const std::uint64_t upTo = m_queued;
            const auto delay = m_delay;
            const QString program = m_program;
            lock.unlock();
            if (delay.count() > 0)
                std::this_thread::sleep_for(delay);
            std::map<QString, std::unique_ptr<QSettings>> stores;
            for (const auto& [where, value] : batch) {
                auto& store = stores[where.first];
                if (!store)
                    store = storeAt(where.first, program);
                store->setValue(fullKey(where.second), value);
            }
            for (auto& [where, store] : stores)
                store->sync();
            stores.clear();
            lock.lock();
            // A value put again meanwhile stays pending for the next round.
            for (const auto& [where, value] : batch)
                if (const auto it = m_pending.find(where); it != m_pending.end() && it->second == value)
                    m_pending.erase(it);
            m_written = std::max(m_written, m_pending.empty() ? m_queued : upTo);
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::map<std::pair<QString, QString>, QString> m_pending;
    std::uint64_t m_queued = 0, m_written = 0;
    std::chrono::milliseconds m_delay{0};
    QString m_program;
    bool m_stopping = false;
    std::thread m_thread;
};

Writer& writer() {
    static Writer w;
    return w;
}
} // namespace

QString applicationName() {
    const QString path = QCoreApplication::applicationFilePath();
    const QString name = QFileInfo(path).completeBaseName();
    return name.isEmpty() ? QStringLiteral("vt36") : name;
}

void setStoreFile(const QString& path) {
    flush(); // what was put goes to the store it was meant for
    storeFileSlot() = path;
}

void flush() {
    writer().flush();
}

void setWriteDelayForTests(int ms) {
    writer().setDelay(std::chrono::milliseconds(ms));
}

QString storeFile() {
    const auto store = openStore();
    return store ? store->fileName() : storePath();
}

QString readRaw(const QString& key) {
    if (!storeIsUsable(storePath()))
        return memoryStore().value(key);
    // A value leaves the pending ones only once it is on disk: asked in this order, it is in one
    // place or the other.
    if (const auto waiting = writer().pending(storeFileSlot(), key))
        return *waiting;
    const auto store = openStore();
    if (!store)
        return memoryStore().value(key);
    const QVariant v = store->value(fullKey(key));
    // An INI value with a comma comes back as a list; that is not a number either.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

void writeRaw(const QString& key, const QString& value) {
    if (!storeIsUsable(storePath())) {
        memoryStore()[key] = value;
        return;
    }
    writer().put(storeFileSlot(), applicationName(), key, value);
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
