// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-user store of the port panel's two list positions: section "Config", keys "ComPort" and
// "Baudrate", decimal text, under the program's file name.
#include <QString>
#include <QtGlobal>

namespace vt36::settings {

inline constexpr const char* kSection = "Config";
inline constexpr const char* kComPortKey = "ComPort";
inline constexpr const char* kBaudrateKey = "Baudrate";
// The port last opened by its name ("COM3"): a position names another port once the list changes.
inline constexpr const char* kComPortNameKey = "ComPortName";
// The monitor pane's time switch: "1" on, anything else off.
inline constexpr const char* kMonitorTimeKey = "MonitorTime";
inline constexpr const char* kOrganization = "vt36";
// A store file larger than this is neither read nor replaced: the positions then live for the run.
inline constexpr qint64 kMaxStoreBytes = 64 * 1024;

// The running program's file name without its extension.
QString applicationName();

// Tests: keep the store in this INI file instead of the user's store; empty restores the default.
void setStoreFile(const QString& path);
QString storeFile();

// Writes reach the disk on a thread of their own, never in the caller's; reads see them at once.
// flush() returns once everything written so far is on disk (before a test reads the file itself,
// and at the program's end).
void flush();
// Tests: hold every write this long before it reaches the disk, as a busy disk would.
void setWriteDelayForTests(int ms);

// The stored position, or 0 when the key is missing or holds anything but a whole number from 0 to
// limit - 1 (limit <= 0: no upper bound).
int readPosition(const QString& key, int limit = 0);
void writePosition(const QString& key, int position);

// Raw access, for tests that plant values the program itself would never write.
QString readRaw(const QString& key);
void writeRaw(const QString& key, const QString& value);

} // namespace vt36::settings
