#include "cli/backup.h"
#include "cli/command.h"
#include "cli/session.h"

namespace vt36::cli {

int cmdRestore(Session& ss) {
    const BackupFile file = loadOrFail(ss.opt.args, "restore");
    if (!ss.opt.dryRun)
        ss.needYesForBroadcastWrite();
    ss.openPort();
    std::vector<const Setting*> keys;
    for (const auto& e : file.entries)
        keys.push_back(e.setting);
    const auto now = ss.read(keys);
    std::vector<Session::Planned> plan;
    std::vector<std::string> unread;
    for (const auto& e : file.entries) {
        const auto& v = now.at(e.setting->key);
        if (!v.error.empty() && v.words.empty()) {
            unread.push_back(std::string(e.setting->key) + ": " + v.error);
            continue;
        }
        if (v.words != e.words)
            plan.push_back({e.setting, e.words, e.word});
    }
    if (!unread.empty())
        fail(kExitFailed,
             "cannot read the module: " + joined(unread, "; ") + "\nvt36ctl: nothing was written");
    const std::size_t same = file.entries.size() - plan.size();
    if (ss.opt.dryRun) {
        // The order the writes would go in.
        sortForWriting(plan);
        for (const auto& p : plan)
            ss.con.out << "write " << p.s->key << "=" << p.word
                       << " (module: " << now.at(p.s->key).word.value_or("?") << ")\n";
        ss.con.out << plan.size() << " to write, " << same << " already equal\n";
        ss.printStats();
        return kExitDone;
    }
    const int status = ss.execute(plan, !ss.opt.noVerify);
    if (status == kExitDone)
        ss.con.out << "restored: " << plan.size() << " written, " << same << " already equal\n";
    ss.printStats();
    return status;
}

} // namespace vt36::cli
