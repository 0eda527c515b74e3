#include "cli/backup.h"
#include "cli/command.h"
#include "cli/session.h"

namespace vt36::cli {

int cmdBackup(Session& ss) {
    if (ss.opt.args.size() > 1)
        fail(kExitUsage, "'backup' takes at most one FILE");
    ss.openPort();
    const auto values = ss.read(readableSettings());
    BackupData data;
    data.time = isoNow();
    data.port = ss.opt.port;
    data.line = ss.rtu.line();
    data.address = ss.opt.address;
    std::vector<std::string> errors;
    for (const Setting& s : allSettings()) {
        if (!s.readable())
            continue;
        const auto& v = values.at(s.key);
        if (!v.word) {
            errors.push_back(std::string(s.key) + ": " + v.error);
            continue;
        }
        if (std::string_view(s.key) == "hardware_id")
            data.hardwareId = *v.word;
        else if (s.restorable())
            data.settings.emplace_back(s.key, *v.word);
        else
            data.information.emplace_back(s.key, *v.word);
    }
    ss.printStats();
    // A backup that lacks a setting would restore a different module: none is written then.
    if (!errors.empty())
        fail(kExitFailed, joined(errors, "\nvt36ctl: ") + "\nvt36ctl: no backup written");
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
