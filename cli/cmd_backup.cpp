// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/backup.h"
#include "cli/command.h"
#include "cli/safefile.h"
#include "cli/session.h"

namespace vt36::cli {

int cmdBackup(Session& ss) {
    if (ss.opt.args.size() > 1)
        fail(kExitUsage, "'backup' takes at most one FILE");
    // A target that may not be written is refused before the line is used.
    if (!ss.opt.args.empty())
        if (const Target t = checkTarget(ss.opt.args[0]); !t.ok())
            fail(kExitUsage, t.error);
    ss.openPort();
    const auto values = ss.read(readableSettings());
    BackupData data;
    data.time = isoNow();
    data.port = ss.opt.port;
    data.line = ss.rtu.line();
    data.address = ss.opt.address;
    std::vector<std::string> errors, warnings;
    bool lost = false;
    for (const Setting& s : allSettings()) {
        if (!s.readable())
            continue;
        const auto& v = values.at(s.key);
        lost = lost || v.lost;
        const bool information = !s.restorable() && std::string_view(s.key) != "hardware_id";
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
    ss.printStats();
    // A backup that lacks a setting would restore a different module: none is written then.
    if (!errors.empty())
        fail(lost ? kExitNoAnswer : kExitFailed,
             joined(errors, "\nvt36ctl: ") + "\nvt36ctl: no backup written");
    for (const auto& w : warnings)
        ss.con.err << "vt36ctl: warning: " << w << "\n";
    const std::string text = backupJson(data);
    if (ss.opt.args.empty()) {
        ss.con.out << text;
        return kExitDone;
    }
    if (std::string e = writeFileWhole(ss.opt.args[0], text); !e.empty())
        fail(kExitFailed, e);
    return kExitDone;
}

} // namespace vt36::cli
