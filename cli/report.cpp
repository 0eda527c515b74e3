// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/report.h"

#include "cli/filelock.h"
#include "cli/inputs.h"
#include "cli/safefile.h"
#include "cli/session.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cctype>

namespace vt36::cli {

namespace {

// An empty word becomes JSON null, so a value that was never known stays distinct from a real one.
// A key found among the settings gets that setting's JSON type; an unknown key keeps its word as a
// string.
QJsonValue valueOf(const std::string& key, const std::string& word) {
    if (word.empty())
        return QJsonValue();
    const Setting* s = findSetting(key);
    return s ? jsonValue(*s, word) : QJsonValue(QString::fromStdString(word));
}

// The way back from valueOf: a number is printed with up to 15 significant digits, so 30.5 gives
// "30.5" again, and null gives the empty word because toString() of a non-string is empty.
std::string wordOf(const QJsonValue& v) {
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15).toStdString();
    return v.toString().toStdString();
}

QJsonArray changes(const std::vector<Change>& list) {
    QJsonArray a;
    for (const Change& c : list)
        a.append(QJsonObject{{"key", QString::fromStdString(c.key)},
                             {"old", valueOf(c.key, c.before)},
                             {"new", valueOf(c.key, c.after)}});
    return a;
}

// A missing or non-array value reads as an empty list, which is how a record written without
// "settings" comes back.
std::vector<Change> changesFrom(const QJsonValue& v) {
    std::vector<Change> out;
    for (const QJsonValue& item : v.toArray()) {
        const QJsonObject o = item.toObject();
        out.push_back(
            {o.value("key").toString().toStdString(), wordOf(o.value("old")), wordOf(o.value("new"))});
    }
    return out;
}

std::string changeList(const std::vector<Change>& list, bool kept = false) {
    std::vector<std::string> items;
    for (const Change& c : list)
        items.push_back(kept ? c.key + " " + c.before + " (file: " + c.after + ")" : changeText(c));
    return joined(items, "; ");
}

// The cells must stay in the order of csvHeader(). The line's settings and the full settings list
// have no column here; only the JSON form carries them.
std::string csvRow(const ModuleRecord& r) {
    return r.time + "," + csvCell(r.port) + "," + std::to_string(r.address) + "," +
           (r.hardwareId.empty() ? "-" : csvCell(r.hardwareId)) + "," + csvCell(r.result) + "," +
           csvCell(changeList(r.written)) + "," + csvCell(joined(r.failures, "; ")) + "," +
           csvCell(changeList(r.notWritten)) + "," + csvCell(changeList(r.skipped, true)) + "," +
           csvCell(r.backup) + "\n";
}

} // namespace

// Works byte by byte, so different names can give the same result: "a/b" and "a_b" both become
// "a_b". The cast is needed because isalnum is undefined for negative char values.
std::string fileNamePart(const std::string& text) {
    std::string out;
    for (char c : text)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
    return out;
}

std::string changeText(const Change& c) {
    return c.key + " " + (c.before.empty() ? "?" : c.before) + " -> " + c.after;
}

QJsonObject recordJson(const ModuleRecord& r) {
    QJsonObject o;
    o["time"] = QString::fromStdString(r.time);
    o["port"] = QString::fromStdString(r.port);
    o["address"] = r.address;
    // Goes through valueOf so that the ID gets the type its setting has, as it would in a list of
    // changes.
    o["hardware_id"] = r.hardwareId.empty() ? QJsonValue() : valueOf("hardware_id", r.hardwareId);
    o["result"] = QString::fromStdString(r.result);
    if (!r.line.empty())
        o["line"] = QString::fromStdString(r.line);
    o["changed"] = changes(r.written);
    o["not_written"] = changes(r.notWritten);
    o["skipped"] = changes(r.skipped);
    QJsonArray failures;
    for (const auto& f : r.failures)
        failures.append(QString::fromStdString(f));
    o["failures"] = failures;
    o["backup"] = r.backup.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(r.backup));
    if (!r.settings.empty())
        o["settings"] = changes(r.settings);
    return o;
}

// Reads what recordJson wrote. Absent fields turn into empty text, 0 or empty lists, so a missing
// "result" replaces the default "not reached" with an empty string.
ModuleRecord recordFromJson(const QJsonObject& o) {
    ModuleRecord r;
    r.time = o.value("time").toString().toStdString();
    r.port = o.value("port").toString().toStdString();
    r.address = o.value("address").toInt();
    r.hardwareId = o.value("hardware_id").isNull() ? std::string() : wordOf(o.value("hardware_id"));
    r.result = o.value("result").toString().toStdString();
    r.line = o.value("line").toString().toStdString();
    r.written = changesFrom(o.value("changed"));
    r.notWritten = changesFrom(o.value("not_written"));
    r.skipped = changesFrom(o.value("skipped"));
    for (const QJsonValue& f : o.value("failures").toArray())
        r.failures.push_back(f.toString().toStdString());
    r.backup = o.value("backup").toString().toStdString();
    r.settings = changesFrom(o.value("settings"));
    return r;
}

// The newline belongs to the header: checkReport compares a whole line including its end.
const std::string& csvHeader() {
    static const std::string header =
        "time,port,address,hardware_id,result,changed,failures,not_written,skipped,backup\n";
    return header;
}

bool isJsonLinesReport(const std::string& path) {
    return QString::fromStdString(path).endsWith(QLatin1String(".jsonl"), Qt::CaseInsensitive);
}

std::string checkReport(const std::string& path) {
    if (path == "-")
        return "--report needs a file, not standard output";
    const Target t = checkTarget(path);
    if (!t.ok())
        return t.error;
    // JSON lines have no header to compare, so a usable target is enough.
    if (isJsonLinesReport(path))
        return {};
    QFile f(QString::fromStdString(t.path));
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly))
        return "cannot read the report " + path + ": " + f.errorString().toStdString();
    // The read is bounded, so a file without line ends is not loaded whole. No text mode is set: a
    // header ending in CR LF differs from csvHeader() and is refused.
    const QByteArray first = f.readLine(4096);
    if (first.isEmpty() || first.toStdString() == csvHeader())
        return {};
    return "the report " + path + " has other columns (its first line is not " +
           csvHeader().substr(0, csvHeader().size() - 1) + "): name a new file";
}

std::string addToReport(const std::string& path, const std::vector<ModuleRecord>& records) {
    // Held until the function returns, so the check, the test for an empty file and the commit all
    // see the same report.
    const FileLock lock(path);
    if (!lock.error().empty())
        return lock.error();
    // Checked again under the lock: another run may have made the file meanwhile.
    if (std::string e = checkReport(path); !e.empty())
        return e;
    const Target t = checkTarget(path);
    // QFileInfo gives size 0 for a missing file too, so a new report and an existing empty one
    // both get the header.
    const bool fresh = QFileInfo(QString::fromStdString(t.path)).size() == 0;
    SafeFile f;
    if (std::string e = f.open(path, false, true); !e.empty())
        return e;
    const bool json = isJsonLinesReport(path);
    std::string text = fresh && !json ? csvHeader() : std::string();
    // Compact JSON escapes line breaks inside strings, which keeps each record on one line.
    for (const ModuleRecord& r : records)
        text += json ? QJsonDocument(recordJson(r)).toJson(QJsonDocument::Compact).toStdString() + "\n"
                     : csvRow(r);
    // Returning here skips commit(), the step that puts the new content in place.
    if (!f.write(text))
        return f.error();
    return f.commit();
}

} // namespace vt36::cli
