// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/backup.h"

#include "cli/inputs.h"
#include "cli/safefile.h"
#include "cli/session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace vt36::cli {

namespace {
// A JSON string literal, quotes and escapes included.
std::string quoted(const std::string& s) {
    // A QJsonDocument holds an array or an object, not a bare string, so the text travels in a
    // one-element array and the brackets are cut off: a"b becomes ["a\"b"], then "a\"b".
    const QByteArray a = QJsonDocument(QJsonArray{QString::fromStdString(s)}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2).toStdString();
}

// A value as JSON: a number bare, any other word quoted.
std::string valueText(const std::string& key, const std::string& word) {
    // A key that findSetting does not know, or one of a non-number type, leaves number false, so
    // its word is quoted.
    const Setting* s = findSetting(key);
    bool number = false;
    if (s && isNumberType(s->type)) {
        // The type alone does not decide: a number setting can hold a word that is no number,
        // which would break the JSON if written bare.
        QString::fromStdString(word).toDouble(&number);
    }
    // The word itself is written, not the parsed double, so 25.0 keeps its decimal.
    return number ? word : quoted(word);
}

// Keeps the order of items. The indent is that of the line with the opening brace: the closing
// brace repeats it, and members get four spaces more.
std::string object(const std::vector<std::pair<std::string, std::string>>& items, const char* indent) {
    if (items.empty())
        return "{}";
    std::string out = "{\n";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += std::string(indent) + "    " + quoted(items[i].first) + ": " +
               valueText(items[i].first, items[i].second) + (i + 1 < items.size() ? ",\n" : "\n");
    return out + indent + "}";
}

// Same layout as object(), but an item without a word gives two members: key x with raw words 1
// and 65535 becomes "x": null, "x_raw": [1, 65535].
std::string information(const std::vector<InformationItem>& items, const char* indent) {
    if (items.empty())
        return "{}";
    std::string out = "{\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& it = items[i];
        out += std::string(indent) + "    " + quoted(it.key) + ": ";
        if (it.word) {
            out += valueText(it.key, *it.word);
        } else {
            // Words that are no value: null, and the raw register words beside it.
            std::string raw;
            for (auto w : it.raw)
                raw += (raw.empty() ? "" : ", ") + std::to_string(w);
            out += "null,\n" + std::string(indent) + "    " + quoted(it.key + "_raw") + ": [" + raw + "]";
        }
        out += i + 1 < items.size() ? ",\n" : "\n";
    }
    return out + indent + "}";
}
} // namespace

bool isNumberType(ValueType t) {
    return t == ValueType::Tenths || t == ValueType::TenthsOrError || t == ValueType::Signed ||
           t == ValueType::Unsigned;
}

std::string backupJson(const BackupData& d) {
    // Written by hand rather than by QJsonObject, which sorts keys: the settings keep the window's
    // order, so that a person reading or editing the file finds them as the window shows them.
    std::string out = "{\n";
    out += "    \"format\": " + quoted(kBackupFormat) + ",\n";
    out += "    \"version\": " + std::to_string(kBackupVersion) + ",\n";
    out += "    \"time\": " + quoted(d.time) + ",\n";
    out += "    \"line\": {\"port\": " + quoted(d.port) + ", \"baud\": " + std::to_string(d.line.baud) +
           ", \"data_bits\": 8, \"stop_bits\": " + std::to_string(d.line.stopBits) +
           ", \"parity\": " + quoted(parityWord(d.line.parity)) + "},\n";
    out += "    \"address\": " + std::to_string(d.address) + ",\n";
    // The null written for an empty id matches neither the number nor the text case in
    // parseBackup, so reading it back sets no id.
    out += "    \"hardware_id\": " +
           (d.hardwareId.empty() ? std::string("null") : valueText("hardware_id", d.hardwareId)) + ",\n";
    out += "    \"settings\": " + object(d.settings, "    ") + ",\n";
    out += "    \"information\": " + information(d.information, "    ") + "\n";
    return out + "}\n";
}

// Goes on past a value that failed, so that one pass reports them all. The data returned then
// lacks those settings: check errors before writing it out.
BackupData backupFrom(const Session& ss, const std::map<std::string, Session::Value>& values,
                      std::vector<std::string>& errors, std::vector<std::string>& warnings, bool& lost) {
    BackupData data;
    data.time = isoNow();
    data.port = ss.opt.port;
    data.line = ss.rtu.line();
    data.address = ss.address;
    lost = false;
    for (const Setting& s : allSettings()) {
        if (!s.readable())
            continue;
        // The map must hold the key of every readable setting, since at() throws for one that is
        // absent.
        const auto& v = values.at(s.key);
        lost = lost || v.lost;
        // Readable but not restorable means information; hardware_id is kept out of it because it
        // has a field of its own.
        const bool information = !s.restorable() && std::string_view(s.key) != "hardware_id";
        // A missing word is an error, except for information whose registers did arrive (not lost,
        // words not empty). Past this check only information can lack a word, which is what makes
        // the two *v.word below valid.
        if (!v.word && !(information && !v.lost && !v.words.empty())) {
            errors.push_back(std::string(s.key) + ": " + v.error);
            continue;
        }
        if (std::string_view(s.key) == "hardware_id")
            data.hardwareId = *v.word;
        else if (!information)
            data.settings.emplace_back(s.key, *v.word);
        else {
            // Information is never restored: a value that does not decode is kept raw, with a warning.
            if (!v.word)
                warnings.push_back(std::string(s.key) + ": " + v.error + "; kept as null with its raw words");
            data.information.push_back({s.key, v.word, v.words});
        }
    }
    return data;
}

// A fault in the file's structure ends the parse at once, while faults in single settings are
// collected, so entries may be partly filled when errors is not empty.
BackupFile parseBackup(const std::string& name, const QByteArray& text) {
    BackupFile file;
    auto error = [&](const std::string& e) { file.errors.push_back(name + ": " + e); };
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError) {
        error("not JSON (" + pe.errorString().toStdString() + " at byte " + std::to_string(pe.offset) + ")");
        return file;
    }
    if (!doc.isObject()) {
        error("not a vt36ctl backup (no JSON object)");
        return file;
    }
    // The JSON reader keeps the last of two equal keys: a file that says two things is refused.
    if (const std::string dup = duplicateKey(text); !dup.empty()) {
        error("the key \"" + dup + "\" appears twice");
        return file;
    }
    const QJsonObject top = doc.object();
    if (top.value("format").toString() != QLatin1String(kBackupFormat)) {
        error("not a vt36ctl backup (format must be \"" + std::string(kBackupFormat) + "\")");
        return file;
    }
    const QJsonValue version = top.value("version");
    // Compared as a double, so 1.5 is refused instead of being cut to 1; a version given as text
    // is refused too.
    if (!version.isDouble() || (version.toDouble() != 1 && version.toDouble() != kBackupVersion)) {
        error("version " +
              QJsonDocument(QJsonArray{version})
                  .toJson(QJsonDocument::Compact)
                  .mid(1)
                  .chopped(1)
                  .toStdString() +
              " is not one this vt36ctl reads (1 or " + std::to_string(kBackupVersion) + ")");
        return file;
    }
    if (!top.value("settings").isObject()) {
        error("\"settings\" must be an object of KEY: VALUE");
        return file;
    }
    if (const QJsonValue id = top.value("hardware_id"); id.isDouble())
        file.hardwareId = QString::number(id.toDouble(), 'g', 15).toStdString();
    else if (id.isString())
        file.hardwareId = id.toString().toStdString();
    const QJsonObject settingsObject = top.value("settings").toObject();
    // QJsonObject iterates in key order, so entries are gathered here first and put in the order
    // of allSettings() at the end. The lookup there is by address: findSetting must return
    // pointers into that same table, or entries would be dropped silently.
    std::map<const Setting*, BackupEntry> found;
    for (auto it = settingsObject.begin(); it != settingsObject.end(); ++it) {
        const std::string key = it.key().toStdString();
        const Setting* s = findSetting(key);
        if (!s) {
            error("unknown setting '" + key + "'");
            continue;
        }
        if (!s->restorable()) {
            // The first match names the reason: a measurement that is also read-only is reported
            // as information.
            error(key + " is " +
                  ((s->flags & kAction)        ? "an action"
                   : (s->flags & kMeasurement) ? "information, never restored"
                   : !s->writable()            ? "read-only"
                                               : "not restorable") +
                  "; it belongs outside \"settings\"");
            continue;
        }
        // Brings each JSON form to the word parseWord takes: "25.5" and 25.5 both give 25.5, true
        // gives on. Fifteen digits keep 1234567 whole, where the default six would give
        // 1.23457e+06.
        std::string word;
        if (it.value().isString())
            word = it.value().toString().toStdString();
        else if (it.value().isDouble())
            word = QString::number(it.value().toDouble(), 'g', 15).toStdString();
        else if (it.value().isBool())
            word = it.value().toBool() ? "on" : "off";
        else {
            error(key + ": the value must be a text such as \"25.5\" or \"on\"");
            continue;
        }
        const ParsedValue v = parseWord(*s, word);
        if (!v.ok()) {
            error(v.error);
            continue;
        }
        // The text is formatted back from the register words, so different spellings of one value
        // end up alike; the file's own word stands in when the words cannot be formatted.
        found[s] = BackupEntry{s, v.words, formatValue(*s, v.words).value_or(word)};
    }
    for (const Setting& s : allSettings())
        if (auto it = found.find(&s); it != found.end())
            file.entries.push_back(it->second);
    return file;
}

BackupFile loadBackup(const std::string& path) {
    // The size limit applies before any parsing, and a failed read is returned through the same
    // errors list as a parse fault, so callers have one place to check.
    const FileText f = readFileBounded(path, kMaxBackupBytes);
    if (!f.ok()) {
        BackupFile file;
        file.errors.push_back(f.error);
        return file;
    }
    return parseBackup(path, f.text);
}

std::string writeFileWhole(const std::string& path, const std::string& text) {
    return writeFileSafely(path, text);
}

} // namespace vt36::cli
