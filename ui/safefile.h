// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every file the window writes (a saved monitor, a trend's CSV or PNG) goes through here: the
// whole content is written to a new file beside the target and only then put in its place, so a
// failure keeps the old file. A target that is, or links to, anything but a regular file (a FIFO,
// a device node, a socket, a folder) is refused: nothing opens it, so nothing blocks on it and no
// node is replaced.
#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace vt36::ui {

// Writes what write() puts into the device; false, with the reason in why, when the target is
// refused, write() returns false, or the file could not be written or put in place.
bool writeFileSafely(const QString& path, const std::function<bool(QIODevice&)>& write, QString* why);
bool writeFileSafely(const QString& path, const QByteArray& data, QString* why);

// Empty when path may be written: missing, or a regular file (through links); else the reason.
QString refusalFor(const QString& path);

} // namespace vt36::ui
