// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command.h"
#include "cli/session.h"

#include <QJsonObject>

#include <set>

namespace vt36::cli {

namespace {
// Reads the chosen settings from each module and prints them as text lines or one JSON object per
// module. The keys are resolved once, before the port is opened here, from --all or from the names
// given. Each module is then read in one call, and what fails goes to the error stream, the JSON
// and the exit status.
int getOne(Session& ss, const std::vector<const Setting*>& wanted);
}

int cmdGet(Session& ss) {
    std::vector<const Setting*> wanted;
    if (ss.opt.all) {
        if (!ss.opt.args.empty())
            fail(kExitUsage, "'get --all' takes no keys");
        wanted = readableSettings();
    } else {
        if (ss.opt.args.empty())
            fail(kExitUsage, "'get' needs KEY... or --all");
        wanted = readableSettings(ss.opt.args);
    }
    return forEachModule(ss, [&](Session& m) { return getOne(m, wanted); });
}

namespace {
int getOne(Session& ss, const std::vector<const Setting*>& wanted) {
    ss.openPort();
    const auto values = ss.read(wanted);
    int status = kExitDone;
    QJsonObject json, errors;
    for (const Setting* s : wanted) {
        const auto& v = values.at(s->key);
        if (!v.error.empty() || !v.word) {
            // With --all, information that does not decode (a clock never set reads all zeros) is
            // a warning, not a failure.
            const bool warning = ss.opt.all && !v.lost && !s->restorable() && !v.words.empty();
            ss.con.err << ss.who() << (warning ? "warning: " : "") << s->key << ": " << v.error << "\n";
            // A lost value sets the status whatever came before. Another failure replaces only
            // kExitDone, so it cannot hide a lost one, and a warning changes nothing.
            if (v.lost)
                status = kExitNoAnswer;
            else if (!warning && status == kExitDone)
                status = kExitFailed;
            if (ss.opt.json) {
                if (warning)
                    json[s->key] = QJsonValue::Null;
                errors[s->key] = QString::fromStdString(v.error);
            }
            continue;
        }
        // The bare value, handy for scripts, is printed only when one key is asked of one untagged
        // module; --all keeps the key=value form.
        if (ss.opt.json)
            json[s->key] = jsonValue(*s, *v.word);
        else if (wanted.size() == 1 && !ss.opt.all && !ss.tagged)
            ss.con.out << *v.word << "\n";
        else
            ss.con.out << ss.tag() << s->key << "=" << *v.word << "\n";
    }
    if (ss.opt.json) {
        if (!errors.isEmpty())
            json["errors"] = errors;
        // Warnings alone leave this block out: the JSON then has errors but no exit_status.
        if (status != kExitDone) {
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
