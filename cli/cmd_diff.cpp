// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/backup.h"
#include "cli/command.h"
#include "cli/session.h"

#include <QJsonObject>

namespace vt36::cli {

namespace {
// Compares a backup file with what the modules hold now. The file is loaded once, before the port
// is opened here; each module's settings are then read in one call and compared entry by entry.
// Differences come out as text lines or one JSON object per module, and the exit status tells
// equal from different or unreadable.
int diffOne(Session& ss, const BackupFile& file);
}

int cmdDiff(Session& ss) {
    const BackupFile file = loadOrFail(ss.opt.args, "diff");
    return forEachModule(ss, [&](Session& m) { return diffOne(m, file); });
}

namespace {
int diffOne(Session& ss, const BackupFile& file) {
    ss.openPort();
    std::vector<const Setting*> keys;
    for (const auto& e : file.entries)
        keys.push_back(e.setting);
    const auto now = ss.read(keys);
    int status = kExitDone;
    QJsonObject json, errors;
    for (const auto& e : file.entries) {
        const auto& v = now.at(e.setting->key);
        if (!v.error.empty()) {
            ss.con.err << ss.who() << e.setting->key << ": " << v.error << "\n";
            // No answer outranks the other failures: once it is set, a later value that has an
            // error but is not lost leaves it standing.
            status = v.lost ? kExitNoAnswer : status == kExitNoAnswer ? status : kExitFailed;
            errors[e.setting->key] = QString::fromStdString(v.error);
            continue;
        }
        // Equality is judged on the register words, not on their text.
        if (v.words == e.words)
            continue;
        // A difference must not overwrite the status an earlier read error left.
        if (status == kExitDone)
            status = kExitFailed;
        if (ss.opt.json) {
            QJsonObject o;
            o["module"] = jsonValue(*e.setting, v.word.value_or(""));
            o["file"] = jsonValue(*e.setting, e.word);
            json[e.setting->key] = o;
        } else {
            ss.con.out << ss.tag() << e.setting->key << ": module " << v.word.value_or("?") << ", file "
                       << e.word << "\n";
        }
    }
    if (ss.opt.json) {
        // A module that could not be read is never "no differences".
        if (!errors.isEmpty()) {
            json["errors"] = errors;
            json["error"] = status == kExitNoAnswer ? "no answer" : "some settings could not be read";
            json["exit_status"] = status;
        }
        ss.printJson(json);
    }
    if (!ss.tagged)
        ss.printStats();
    return status;
}
} // namespace

} // namespace vt36::cli
