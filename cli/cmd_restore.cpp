// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/backup.h"
#include "cli/command.h"
#include "cli/gateway.h"
#include "cli/session.h"

namespace vt36::cli {

// Writes a backup file's settings back to a module, but only those whose register words differ
// from what it holds now. The module is read first and the differences become a plan. In a real
// run, an unreadable value, another module's hardware_id without --yes, or a value this PC's port
// cannot follow without --force stops it before the first write. A dry run prints the plan and
// ends there. Otherwise the plan is written and, unless --no-verify is given, the file's entries
// are verified.
int cmdRestore(Session& ss) {
    BackupFile file = loadOrFail(ss.opt.args, "restore");
    for (const std::string& note : keepGatewayLine(ss.opt, file.entries))
        ss.con.err << ss.who() << note << "\n";
    if (!ss.opt.dryRun)
        ss.needYesForBroadcastWrite();
    ss.openPort();
    std::vector<const Setting*> keys;
    for (const auto& e : file.entries)
        keys.push_back(e.setting);
    // Read together with the settings, though it is no entry of the plan: it serves only the
    // identity check below.
    if (!file.hardwareId.empty())
        keys.push_back(findSetting("hardware_id"));
    const auto now = ss.read(keys);
    // Another module's file would give this one that module's address and calibration: only when
    // told so.
    if (!file.hardwareId.empty()) {
        const auto& id = now.at("hardware_id");
        if (id.word && *id.word != file.hardwareId) {
            const std::string whose =
                "the file is module " + file.hardwareId + "'s backup and this is module " + *id.word;
            if (!ss.opt.yes && !ss.opt.dryRun)
                fail(kExitFailed,
                     whose + ": add --yes to restore it onto this one\nvt36ctl: nothing was written");
            ss.con.err << ss.who() << "warning: " << whose << "\n";
        }
    }
    std::vector<Session::Planned> plan;
    std::vector<std::string> unread, refused;
    bool lost = false;
    for (const auto& e : file.entries) {
        const auto& v = now.at(e.setting->key);
        // An error that still came with words is let through: the raw words can be compared and
        // replaced even if they do not decode.
        if (!v.error.empty() && v.words.empty()) {
            unread.push_back(std::string(e.setting->key) + ": " + v.error);
            lost = lost || v.lost;
            continue;
        }
        if (v.words == e.words)
            continue;
        // A refused entry still goes into the plan, so that a dry run can list it with its reason.
        if (const std::string why = pcCannotFollow(*e.setting, e.words); !why.empty() && !ss.opt.force)
            refused.push_back(why);
        plan.push_back({e.setting, e.words, e.word});
    }
    if (!unread.empty())
        fail(lost ? kExitNoAnswer : kExitFailed,
             "cannot read the module: " + joined(unread, "; ") + "\nvt36ctl: nothing was written");
    // Unread entries have ended the run by now, so each entry left out of the plan is equal: 10
    // entries with 3 planned give 7.
    const std::size_t same = file.entries.size() - plan.size();
    if (ss.opt.dryRun) {
        // The order the writes would go in.
        sortForWriting(plan);
        for (const auto& p : plan)
            ss.con.out << "write " << p.s->key << "=" << p.word
                       << " (module: " << now.at(p.s->key).word.value_or("?") << ")"
                       << (pcCannotFollow(*p.s, p.words).empty() ? ""
                           : ss.opt.force ? " [this PC's port cannot follow it: written as --force asks]"
                                          : " [refused: this PC's port cannot follow it; --force writes it]")
                       << "\n";
        ss.con.out << plan.size() << " to write, " << same << " already equal\n";
        ss.printStats();
        return refused.empty() ? kExitDone : kExitFailed;
    }
    // One refused value stops the whole restore, so the module is not left with part of the file.
    if (!refused.empty())
        fail(kExitFailed, joined(refused, "\nvt36ctl: ") +
                              "\nvt36ctl: --force writes it all the same\nvt36ctl: nothing was written");
    const int status = ss.execute(plan, !ss.opt.noVerify);
    if (status != kExitDone) {
        ss.printStats();
        return status;
    }
    if (ss.opt.noVerify) {
        ss.con.out << "written: " << plan.size() << ", not verified (--no-verify), " << same
                   << " judged equal before\n";
        ss.printStats();
        return kExitDone;
    }
    // Success only once every setting of the file reads back as the file has it, the ones judged
    // equal before included.
    const int verified = ss.verifyAll(file.entries);
    if (verified == kExitDone)
        ss.con.out << "restored: " << plan.size() << " written, " << same << " already equal, all "
                   << file.entries.size() << " read back equal\n";
    ss.printStats();
    return verified;
}

} // namespace vt36::cli
