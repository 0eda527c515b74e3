// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What apply did to each module, as it happened: the settings written and read back equal (old
// -> new), the ones not written, the file's values a module kept its own for, what failed and
// why, and where its settings from before were kept. One record per module named, those never
// reached included; the report file gets them as CSV rows or JSON lines.
#include <QJsonObject>

#include <string>
#include <vector>

namespace vt36::cli {

inline constexpr const char* kResultPass = "PASS";
inline constexpr const char* kResultFail = "FAIL";
inline constexpr const char* kResultNotReached = "not reached";

struct Change {
    std::string key;
    std::string before; // the module's value before ("" when unknown)
    std::string after;  // the value wanted, written, or the file's (skipped)
};

struct ModuleRecord {
    std::string time; // ISO 8601 with the offset
    std::string port;
    int address = 0;
    std::string hardwareId; // empty: the module never told it
    std::string line;       // the line's settings, "9600 8N1"
    std::string result = kResultNotReached;
    std::vector<Change> written;    // written and read back equal
    std::vector<Change> notWritten; // wanted but not written, or written and not confirmed
    std::vector<Change> skipped;    // the file's value; the module keeps its own
    std::vector<std::string> failures;
    std::string backup;           // the file holding the module's settings before any write
    std::vector<Change> settings; // every setting: before -> after as read back (for records)
};

QJsonObject recordJson(const ModuleRecord& r);
ModuleRecord recordFromJson(const QJsonObject& o);

// A port's name or an ID as part of a file name: /dev/ttyUSB0 -> _dev_ttyUSB0.
std::string fileNamePart(const std::string& text);

// "alarm_temp_high 11.1 -> 30.5"
std::string changeText(const Change& c);

// The report's header row (CSV).
const std::string& csvHeader();
bool isJsonLinesReport(const std::string& path);
// Whether rows can be added to path: a writable target, and an old CSV report of the same
// columns. Empty, or the reason. Nothing is made.
std::string checkReport(const std::string& path);
// Adds the rows under a lock shared with every other run: a new report gets the header once, an
// old one keeps its rows, and the whole is replaced in one rename, every write checked (a full
// disk leaves the old report as it was). Empty, or the reason.
std::string addToReport(const std::string& path, const std::vector<ModuleRecord>& records);

} // namespace vt36::cli
