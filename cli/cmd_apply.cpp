// SPDX-License-Identifier: GPL-3.0-or-later
// apply: commissioning a bus from one golden file. Each module keeps its own address and line
// settings unless --set names them, gets what differs written, and passes only when every setting
// reads back as wanted.
#include "cli/backup.h"
#include "cli/command.h"
#include "cli/safefile.h"
#include "cli/session.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <map>

namespace vt36::cli {

namespace {

bool jsonLines(const std::string& path) {
    return QString::fromStdString(path).endsWith(QLatin1String(".jsonl"), Qt::CaseInsensitive);
}

// One row, appended in one write: the ports' processes append to the same file.
void appendRow(const std::string& path, const std::string& row) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) ||
        f.write(row.data(), static_cast<qint64>(row.size())) != static_cast<qint64>(row.size()))
        fail(kExitFailed, "cannot add to the report " + path + ": " + f.errorString().toStdString());
}

constexpr const char* kCsvHeader = "time,port,address,hardware_id,result,changed,failures\n";

struct Outcome {
    bool pass = false;
    std::string hardwareId = "-";
    std::vector<std::string> changed, failures;
};

void report(Session& ss, const Outcome& o) {
    const std::string result = o.pass ? "PASS" : "FAIL";
    ss.con.out << result << " " << ss.opt.port << " " << static_cast<int>(ss.address) << " " << o.hardwareId;
    if (o.pass)
        ss.con.out << " (" << o.changed.size() << " changed)";
    else
        ss.con.out << ": " << joined(o.failures, "; ");
    ss.con.out << "\n" << std::flush;
    if (!ss.opt.report)
        return;
    const std::string time = isoNow();
    if (jsonLines(*ss.opt.report)) {
        QJsonObject row;
        row["time"] = QString::fromStdString(time);
        row["port"] = QString::fromStdString(ss.opt.port);
        row["address"] = ss.address;
        row["hardware_id"] = o.hardwareId == "-" ? QJsonValue() : QJsonValue(std::stoi(o.hardwareId));
        row["result"] = QString::fromStdString(result);
        QJsonArray changed, failures;
        for (const auto& c : o.changed)
            changed.append(QString::fromStdString(c));
        for (const auto& f : o.failures)
            failures.append(QString::fromStdString(f));
        row["changed"] = changed;
        row["failures"] = failures;
        appendRow(*ss.opt.report, QJsonDocument(row).toJson(QJsonDocument::Compact).toStdString() + "\n");
    } else {
        appendRow(*ss.opt.report, time + "," + csvCell(ss.opt.port) + "," + std::to_string(ss.address) + "," +
                                      o.hardwareId + "," + result + "," + csvCell(joined(o.changed, ";")) +
                                      "," + csvCell(joined(o.failures, "; ")) + "\n");
    }
}

Outcome applyOne(Session& ss, const BackupFile& golden, const std::vector<Session::Planned>& overrides) {
    Outcome o;
    ss.openPort();
    // What the module has now: the file's settings, its own line settings and its ID.
    std::vector<const Setting*> keys;
    for (const auto& e : golden.entries)
        keys.push_back(e.setting);
    for (const auto& k : lineKeys())
        if (std::find(keys.begin(), keys.end(), findSetting(k)) == keys.end())
            keys.push_back(findSetting(k));
    keys.push_back(findSetting("hardware_id"));
    const auto now = ss.read(keys);
    if (const auto& id = now.at("hardware_id"); id.word)
        o.hardwareId = *id.word;
    for (const auto& [key, v] : now) {
        if (v.lost) {
            o.failures = {"no answer"};
            return o;
        }
        if (!v.error.empty() && v.words.empty())
            o.failures.push_back(key + ": " + v.error);
    }
    if (!o.failures.empty())
        return o;

    // The wanted values: the file's, but the module's own address and line settings, then --set.
    std::map<std::string, BackupEntry> wanted;
    std::vector<std::string> order;
    auto want = [&](const Setting* s, const Words& words, const std::string& word) {
        if (!wanted.count(s->key))
            order.push_back(s->key);
        wanted[s->key] = BackupEntry{s, words, word};
    };
    for (const auto& e : golden.entries)
        if (!isLineKey(e.setting->key))
            want(e.setting, e.words, e.word);
    for (const auto& k : lineKeys()) {
        const auto& v = now.at(k);
        want(findSetting(k), v.words, v.word.value_or(""));
    }
    for (const auto& p : overrides)
        want(p.s, p.words, p.word);

    std::vector<Session::Planned> plan;
    std::vector<BackupEntry> target;
    for (const auto& key : order) {
        const BackupEntry& e = wanted.at(key);
        target.push_back(e);
        if (now.at(key).words != e.words) {
            if (const std::string why = pcCannotFollow(*e.setting, e.words); !why.empty() && !ss.opt.force) {
                o.failures.push_back("refused: " + why);
                continue;
            }
            plan.push_back({e.setting, e.words, e.word});
        }
    }
    if (!o.failures.empty())
        return o;
    for (const auto& p : plan)
        o.changed.push_back(p.s->key);
    const int written = ss.execute(plan, true);
    if (written != kExitDone && !ss.lastStopped.empty())
        o.failures.push_back(ss.lastStopped);
    // Every setting read back at the end, the ones judged equal before included.
    std::vector<std::string> differs;
    const int verified = ss.verifyAll(target, &differs);
    if (verified == kExitNoAnswer && differs.size() == target.size())
        differs = {"no answer on reading back"};
    o.failures.insert(o.failures.end(), differs.begin(), differs.end());
    o.pass = o.failures.empty() && written == kExitDone && verified == kExitDone;
    if (!o.pass && o.failures.empty())
        o.failures.push_back("not confirmed");
    return o;
}

} // namespace

int cmdApply(Session& ss) {
    const BackupFile golden = loadOrFail(ss.opt.args, "apply");
    const auto overrides = planFromArguments(ss.opt.setValues, ss.opt.force, ss.opt.port);
    for (const auto& p : overrides)
        if (!p.s->restorable() && !isLineKey(p.s->key))
            fail(kExitUsage,
                 std::string("--set ") + p.s->key + ": not a setting a module is commissioned with");
    if (ss.address == 0 && !ss.opt.yes && ss.opt.addresses.empty())
        fail(kExitUsage, "a write to address 0 reaches every module on the line: add --yes to do it");
    // A report that may not be written is refused before the line is used. Rows are appended in
    // place, one write each (O_APPEND), so the ports' processes can add to the same file.
    if (ss.opt.report)
        if (const Target t = checkTarget(*ss.opt.report); !t.ok())
            fail(kExitUsage, t.error);
    // The report's header once, before the ports' processes append to it.
    if (ss.opt.report && !ss.opt.portProcess && !jsonLines(*ss.opt.report)) {
        const QFileInfo info(QString::fromStdString(*ss.opt.report));
        if (!info.exists() || info.size() == 0)
            appendRow(*ss.opt.report, kCsvHeader);
    }
    const int status = forEachModule(ss, [&](Session& m) {
        Outcome o;
        try {
            o = applyOne(m, golden, overrides);
        } catch (const Failure& f) {
            if (f.status == kExitUsage || f.status == kExitNoPort)
                throw;
            o.failures.push_back(f.message);
        }
        report(m, o);
        return o.pass ? kExitDone : kExitFailed;
    });
    // A module with no answer is a FAIL like any other here.
    return status == kExitNoAnswer ? kExitFailed : status;
}

} // namespace vt36::cli
