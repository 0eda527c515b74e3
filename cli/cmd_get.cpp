#include "cli/command.h"
#include "cli/session.h"

#include <QJsonObject>

#include <set>

namespace vt36::cli {

int cmdGet(Session& ss) {
    std::vector<const Setting*> wanted;
    if (ss.opt.all) {
        if (!ss.opt.args.empty())
            fail(kExitUsage, "'get --all' takes no keys");
        wanted = readableSettings();
    } else {
        if (ss.opt.args.empty())
            fail(kExitUsage, "'get' needs KEY... or --all");
        std::set<std::string> seen;
        for (const auto& key : ss.opt.args) {
            const Setting& s = settingOrFail(key);
            if (!s.readable())
                fail(kExitUsage,
                     key + " cannot be read: it is " + ((s.flags & kAction) ? "an action" : "write-only"));
            if (seen.insert(key).second)
                wanted.push_back(&s);
        }
    }
    ss.openPort();
    const auto values = ss.read(wanted);
    int status = kExitDone;
    QJsonObject json;
    for (const Setting* s : wanted) {
        const auto& v = values.at(s->key);
        if (!v.error.empty() || !v.word) {
            ss.con.err << "vt36ctl: " << s->key << ": " << v.error << "\n";
            status = kExitFailed;
            continue;
        }
        if (ss.opt.json)
            json[s->key] = QString::fromStdString(*v.word);
        else if (wanted.size() == 1 && !ss.opt.all)
            ss.con.out << *v.word << "\n";
        else
            ss.con.out << s->key << "=" << *v.word << "\n";
    }
    if (ss.opt.json)
        ss.con.out << jsonText(QJsonDocument(json));
    ss.printStats();
    return status;
}

} // namespace vt36::cli
