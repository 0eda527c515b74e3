// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The backup file: one module's settings by key as JSON, and the check of a file before restoring.
#include "cli/rtu.h"
#include "cli/session.h"
#include "device/settings.h"

#include <QByteArray>

#include <map>
#include <optional>

#include <string>
#include <utility>
#include <vector>

namespace vt36::cli {

inline constexpr const char* kBackupFormat = "vt36ctl-backup";
// Version 2 writes numbers as JSON numbers; version 1 (every value a text) is still read.
inline constexpr int kBackupVersion = 2;

// Tenths and whole numbers: written as JSON numbers.
bool isNumberType(ValueType t);

// A setting kept as information: its word, or nothing with the raw words when they do not decode
// (a clock never set reads all zeros).
struct InformationItem {
    std::string key;
    std::optional<std::string> word;
    std::vector<std::uint16_t> raw;
};

struct BackupData {
    std::string time; // ISO 8601 with the offset from UTC
    std::string port;
    LineSettings line;
    int address = 1;
    std::string hardwareId;
    std::vector<std::pair<std::string, std::string>> settings; // restorable, table order
    std::vector<InformationItem> information;                  // measurements and the clock
};

std::string backupJson(const BackupData& data);

// A backup of the module ss serves from a read of every readable setting. errors: the settings
// a backup cannot do without that did not read (none is written then); warnings: information kept
// raw; lost: the module stopped answering.
BackupData backupFrom(const Session& ss, const std::map<std::string, Session::Value>& values,
                      std::vector<std::string>& errors, std::vector<std::string>& warnings, bool& lost);

struct BackupEntry {
    const Setting* setting;
    std::vector<std::uint16_t> words;
    std::string word;
};

struct BackupFile {
    std::vector<BackupEntry> entries; // table order
    std::vector<std::string> errors;  // every fault found, each naming the file and the setting
    std::string hardwareId;           // the module the file was made from; empty when it says none
    bool ok() const { return errors.empty(); }
};

// Reads and checks the whole file: format, version, every key known and restorable, every value
// valid by the window's rules.
BackupFile loadBackup(const std::string& path);
BackupFile parseBackup(const std::string& name, const QByteArray& text);

// Writes text to path in one piece: a reader never sees half a file, and a failure leaves any old
// file as it was. An error text, or empty.
std::string writeFileWhole(const std::string& path, const std::string& text);

} // namespace vt36::cli
