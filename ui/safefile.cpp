// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/safefile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>

namespace vt36::ui {

QString refusalFor(const QString& path) {
    if (path.isEmpty())
        return QCoreApplication::translate("SafeFile", "没有文件名");
    // stat, never open: a FIFO would hold the window until someone read it.
    const QFileInfo info(path);
    if (!info.exists()) {
        // A dangling link would be replaced by a file where its target was meant to be.
        if (info.isSymLink())
            return QCoreApplication::translate("SafeFile", "这是一个指向不存在文件的链接");
        return {};
    }
    if (info.isFile())
        return {};
    if (info.isDir())
        return QCoreApplication::translate("SafeFile", "这是一个文件夹");
    return QCoreApplication::translate("SafeFile", "这不是普通文件 (可能是管道或设备)");
}

bool writeFileSafely(const QString& path, const std::function<bool(QIODevice&)>& write, QString* why) {
    const QString refused = refusalFor(path);
    if (!refused.isEmpty()) {
        if (why)
            *why = refused;
        return false;
    }
    // Through a link the target is written, in its own folder; never in place, so a failure or a
    // full disk leaves the old file whole.
    const QFileInfo info(path);
    QSaveFile file(info.isSymLink() ? info.canonicalFilePath() : path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        if (why)
            *why = file.errorString();
        return false;
    }
    if (!write(file)) {
        if (why)
            *why = file.errorString().isEmpty() ? QCoreApplication::translate("SafeFile", "写入失败")
                                                : file.errorString();
        file.cancelWriting();
        file.commit();
        return false;
    }
    // The target may have changed kind since the check: refuse rather than replace a node.
    const QString late = refusalFor(path);
    if (!late.isEmpty()) {
        if (why)
            *why = late;
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (!file.commit()) {
        if (why)
            *why = file.errorString();
        return false;
    }
    return true;
}

bool writeFileSafely(const QString& path, const QByteArray& data, QString* why) {
    return writeFileSafely(
        path, [&data](QIODevice& out) { return out.write(data) == data.size(); }, why);
}

} // namespace vt36::ui
