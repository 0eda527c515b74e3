// SPDX-License-Identifier: GPL-3.0-or-later
// apply: commissioning a bus from one golden file. Each module keeps its own address, line
// settings and calibration unless --set names them, its settings are kept in a backup before
// anything is written, it gets what differs written, and it passes only when every setting reads
// back as wanted. The report says what happened, module by module, every module named included.
#include "cli/backup.h"
#include "cli/certificate.h"
#include "cli/command.h"
#include "cli/inputs.h"
#include "cli/report.h"
#include "cli/safefile.h"
#include "cli/session.h"
#include "cli/stop.h"
#include "vt36version.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace vt36::cli {

namespace {

// A port's process tells the run its records on standard output, each line starting with this.
constexpr char kRecordMark = '\x1e';

// What each module keeps of its own: where it is on the line, and its sensor's calibration.
const std::vector<std::string>& ownKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k = lineKeys();
        k.insert(k.end(), {"temp_correction", "hum_correction"});
        return k;
    }();
    return keys;
}

bool isOwnKey(const std::string& key) {
    return std::find(ownKeys().begin(), ownKeys().end(), key) != ownKeys().end();
}

struct Job {
    const BackupFile* golden = nullptr;
    std::vector<Session::Planned> overrides;
    std::string backupDir; // empty: none kept (--check, --dry-run)
    // What is known of a module just before its first write: its ID, its backup, the plan.
    std::function<void(const ModuleRecord&)> beforeWriting;
};

// Where a module's settings from before go: never over an earlier backup of it.
std::string backupPath(const Job& job, const Session& ss, const std::string& id) {
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")).toStdString();
    return job.backupDir + "/" + fileNamePart(ss.opt.port) + "-" + std::to_string(ss.address) + "-" +
           (id.empty() ? "unknown" : fileNamePart(id)) + "-" + stamp + ".json";
}

ModuleRecord applyOne(Session& ss, const Job& job) {
    ModuleRecord r;
    r.time = isoNow();
    r.port = ss.opt.port;
    r.address = ss.address;
    ss.openPort();
    // Everything the module has now: the backup needs it all, the plan the file's and its own.
    const auto now = ss.read(readableSettings());
    if (const auto& id = now.at("hardware_id"); id.word)
        r.hardwareId = *id.word;
    r.line = describe(ss.rtu.line());
    // Every setting as it was; what it is after, once read back.
    for (const Setting& s : allSettings())
        if (s.restorable())
            if (const auto& v = now.at(s.key); v.word)
                r.settings.push_back({s.key, *v.word, *v.word});
    auto failed = [&](std::string why) {
        r.result = kResultFail;
        r.failures.push_back(std::move(why));
        return r;
    };
    for (const auto& [key, v] : now)
        if (v.lost)
            return failed(v.error);
    std::vector<std::string> unread;
    for (const auto& e : job.golden->entries)
        if (const auto& v = now.at(e.setting->key); !v.word)
            unread.push_back(std::string(e.setting->key) + ": " + v.error);
    for (const auto& k : ownKeys())
        if (const auto& v = now.at(k); !v.word)
            unread.push_back(k + ": " + v.error);
    if (!unread.empty())
        return failed("cannot read the module (" + joined(unread, "; ") + "); nothing written");

    // The wanted values: the file's, but the module's own where it keeps them, then --set.
    std::map<std::string, BackupEntry> wanted;
    std::vector<std::string> order;
    std::vector<Change>& skipped = r.skipped;
    auto want = [&](const Setting* s, const Words& words, const std::string& word) {
        if (!wanted.count(s->key))
            order.push_back(s->key);
        wanted[s->key] = BackupEntry{s, words, word};
    };
    for (const auto& e : job.golden->entries) {
        if (!isOwnKey(e.setting->key)) {
            want(e.setting, e.words, e.word);
            continue;
        }
        if (const auto& v = now.at(e.setting->key); v.words != e.words)
            skipped.push_back({e.setting->key, *v.word, e.word});
    }
    for (const auto& k : ownKeys()) {
        const auto& v = now.at(k);
        want(findSetting(k), v.words, *v.word);
    }
    for (const auto& p : job.overrides) {
        want(p.s, p.words, p.word);
        std::erase_if(skipped, [&](const Change& c) { return c.key == p.s->key; });
    }

    std::vector<Session::Planned> plan;
    std::vector<BackupEntry> target;
    for (const auto& key : order) {
        const BackupEntry& e = wanted.at(key);
        target.push_back(e);
        if (now.at(key).words == e.words)
            continue;
        r.notWritten.push_back({key, *now.at(key).word, e.word});
        if (ss.opt.check)
            continue;
        if (const std::string why = pcCannotFollow(*e.setting, e.words); !why.empty() && !ss.opt.force) {
            r.failures.push_back("refused: " + why);
            continue;
        }
        plan.push_back({e.setting, e.words, e.word});
    }
    if (ss.opt.check) {
        // A bus check: what differs from the file, each module's own settings aside.
        for (const Change& c : r.notWritten)
            r.failures.push_back(c.key + ": module " + c.before + ", file " + c.after);
        r.notWritten.clear();
        r.result = r.failures.empty() ? kResultPass : kResultFail;
        return r;
    }
    if (!r.failures.empty()) {
        r.failures.push_back("nothing written");
        r.result = kResultFail;
        return r;
    }
    if (ss.opt.dryRun) {
        sortForWriting(plan);
        for (const auto& p : plan)
            ss.con.out << ss.tag() << "would write " << changeText({p.s->key, *now.at(p.s->key).word, p.word})
                       << "\n";
        r.result = kResultPass;
        r.written.clear();
        return r;
    }
    // Nothing is written before the module's own settings are safe in a file.
    if (!plan.empty()) {
        std::vector<std::string> errors, warnings;
        bool lost = false;
        const BackupData data = backupFrom(ss, now, errors, warnings, lost);
        if (!errors.empty())
            return failed("cannot keep a backup (" + joined(errors, "; ") + "); nothing written");
        const std::string path = backupPath(job, ss, r.hardwareId);
        if (std::string e = writeFileWhole(path, backupJson(data)); !e.empty())
            return failed("cannot keep a backup: " + e + "; nothing written");
        r.backup = path;
    }

    if (job.beforeWriting)
        job.beforeWriting(r);
    const int written = ss.execute(plan, true);
    if (written != kExitDone && !ss.lastStopped.empty())
        r.failures.push_back(ss.lastStopped);
    r.notWritten.clear();
    std::set<std::string> verifiedKeys, failedBefore;
    for (const WriteDone& d : ss.lastWrites) {
        const Change c{d.s->key, *now.at(d.s->key).word, d.word};
        if (d.state == WriteState::Verified) {
            for (Change& each : r.settings)
                if (each.key == c.key)
                    each.after = c.after;
            r.written.push_back(c);
            verifiedKeys.insert(c.key);
            continue;
        }
        r.notWritten.push_back(c);
        failedBefore.insert(c.key);
        if (d.state == WriteState::Unconfirmed)
            r.failures.push_back(c.key + ": sent without an echo, may or may not be written");
        else if (d.state == WriteState::Differs)
            r.failures.push_back(c.key + ": written, but " + d.note);
        else if (d.state == WriteState::Written)
            r.failures.push_back(c.key + ": written, not verified" +
                                 (d.note.empty() ? "" : " (" + d.note + ")"));
    }
    // Every setting read back at the end, the ones judged equal before included; not after a stop,
    // which ends the command before its next request.
    if (!stopRequested()) {
        std::vector<const Setting*> keys;
        for (const auto& e : target)
            keys.push_back(e.setting);
        const auto back = ss.read(keys);
        std::string lost;
        for (const auto& e : target) {
            const auto& v = back.at(e.setting->key);
            if (v.lost) {
                lost = v.error;
                continue;
            }
            for (Change& c : r.settings)
                if (c.key == e.setting->key)
                    c.after = v.word.value_or("?");
            if (!v.error.empty())
                r.failures.push_back(std::string(e.setting->key) + ": read back: " + v.error);
            else if (v.words != e.words && !failedBefore.count(e.setting->key)) {
                r.failures.push_back(std::string(e.setting->key) + ": reads back " + *v.word + ", not " +
                                     e.word);
                if (verifiedKeys.count(e.setting->key)) // it held a moment, then went back
                    std::erase_if(r.written, [&](const Change& c) { return c.key == e.setting->key; });
            }
        }
        if (!lost.empty())
            r.failures.push_back("reading back: " + lost);
    }
    r.line = describe(ss.rtu.line());
    r.result = r.failures.empty() && written == kExitDone ? kResultPass : kResultFail;
    if (r.result == kResultFail && r.failures.empty())
        r.failures.push_back("not confirmed");
    return r;
}

std::string keptText(const ModuleRecord& r) {
    std::vector<std::string> keys;
    for (const Change& c : r.skipped)
        keys.push_back(c.key);
    return keys.empty() ? std::string() : "; kept its own " + joined(keys, ", ");
}

// The line a person reads: PASS COM3 5 36017 (2 changed), FAIL COM3 6 36018: why.
std::string humanLine(const ModuleRecord& r, const Options& o) {
    const bool dry = o.dryRun && r.result == kResultPass;
    std::string line = (r.result == kResultNotReached ? std::string("NOT REACHED")
                        : dry                         ? "DRY RUN"
                                                      : r.result) +
                       " " + r.port + " " + std::to_string(r.address) + " " +
                       (r.hardwareId.empty() ? "-" : r.hardwareId);
    if (dry)
        line += " (" + std::to_string(r.notWritten.size()) + " to write" + keptText(r) + ")";
    else if (r.result == kResultPass)
        line += o.check ? " (as the file" + keptText(r) + ")"
                        : " (" + std::to_string(r.written.size()) + " changed" + keptText(r) + ")";
    else
        line += ": " + joined(r.failures, "; ");
    return line + "\n";
}

struct Named {
    std::string port;
    int address;
};

// Every module the run names, port by port, in order.
std::vector<Named> namedModules(const Options& o) {
    std::vector<Named> all;
    for (const std::string& port : o.ports.empty() ? std::vector<std::string>{o.port} : o.ports) {
        Options one = o;
        one.port = port;
        for (int a : moduleAddresses(one))
            all.push_back({port, a});
    }
    return all;
}

std::string defaultBackupDir(const Options& o) {
    const QFileInfo beside(QString::fromStdString(o.report ? *o.report : o.args.at(0)));
    return (beside.path() + "/" + beside.completeBaseName() + "-backups").toStdString();
}

// One CSV line to its cells, quotes undone.
std::vector<std::string> csvCells(const std::string& line) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            cells.back() += line[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            cells.emplace_back();
        else
            cells.back() += c;
    }
    return cells;
}

// The modules whose last row in a report is not a PASS, by port.
std::map<std::string, std::set<int>> failedIn(const std::string& path) {
    const FileText f = readFileBounded(path, 256u * 1024 * 1024);
    if (!f.ok())
        fail(kExitUsage, "--only-failed: " + f.error);
    std::map<std::pair<std::string, int>, std::string> last;
    const bool json = isJsonLinesReport(path);
    bool header = !json;
    for (const QByteArray& raw : f.text.split('\n')) {
        const std::string line = raw.trimmed().toStdString();
        if (line.empty())
            continue;
        if (header) {
            header = false;
            if (line + "\n" != csvHeader())
                fail(kExitUsage, "--only-failed: " + path + " is no report of apply (its first line is not " +
                                     csvHeader().substr(0, csvHeader().size() - 1) + ")");
            continue;
        }
        std::string port, result;
        int address = 0;
        if (json) {
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            port = o.value("port").toString().toStdString();
            address = o.value("address").toInt();
            result = o.value("result").toString().toStdString();
        } else {
            const auto cells = csvCells(line);
            if (cells.size() >= 5) {
                port = cells[1];
                address = std::atoi(cells[2].c_str());
                result = cells[4];
            }
        }
        if (port.empty() || address < 1 || address > 247)
            fail(kExitUsage, "--only-failed: " + path + " holds a row that names no module: " + line);
        last[{port, address}] = result;
    }
    std::map<std::string, std::set<int>> failed;
    for (const auto& [where, result] : last)
        if (result != kResultPass)
            failed[where.first].insert(where.second);
    return failed;
}

int applyAll(Session& ss);

} // namespace

int cmdApply(Session& ss) {
    if (!ss.opt.onlyFailed || ss.opt.portProcess)
        return applyAll(ss);
    // A rerun of the modules that did not pass: those of the modules named (every module of the
    // report when no port is named) whose last row is not a PASS.
    const auto failed = failedIn(*ss.opt.onlyFailed);
    Options o = ss.opt;
    o.ports.clear();
    o.portAddresses.clear();
    o.addresses.clear();
    auto add = [&](const std::string& port, int address) {
        if (std::find(o.ports.begin(), o.ports.end(), port) == o.ports.end())
            o.ports.push_back(port);
        o.portAddresses[port].push_back(address);
    };
    if (ss.opt.port.empty()) {
        for (const auto& [port, addresses] : failed)
            for (int a : addresses)
                add(port, a);
    } else {
        for (const Named& n : namedModules(ss.opt))
            if (const auto it = failed.find(n.port); it != failed.end() && it->second.count(n.address))
                add(n.port, n.address);
    }
    if (o.ports.empty()) {
        ss.con.out << "apply: no module to run again: every module named passed in " << *ss.opt.onlyFailed
                   << "\n";
        return kExitDone;
    }
    o.port = o.ports.front();
    Session again(o, ss.con);
    return applyAll(again);
}

namespace {

int applyAll(Session& ss) {
    if (ss.opt.port.empty())
        fail(kExitUsage, "'apply' needs --port PORT (COM3, /dev/ttyUSB0), or --only-failed REPORT");
    const BackupFile golden = loadOrFail(ss.opt.args, "apply");
    Job job;
    job.golden = &golden;
    job.overrides = planFromArguments(ss.opt.setValues, ss.opt.force, ss.opt.port);
    if (ss.opt.check && ss.opt.dryRun)
        fail(kExitUsage, "--check and --dry-run: a check writes nothing already; give one");
    for (const auto& p : job.overrides) {
        if (!p.s->restorable() && !isLineKey(p.s->key))
            fail(kExitUsage,
                 std::string("--set ") + p.s->key + ": not a setting a module is commissioned with");
        // One address for every module would put them all on one: never on a bus.
        if (std::string_view(p.s->key) == "station_address" && namedModules(ss.opt).size() > 1)
            fail(kExitUsage, "--set station_address gives every module named the same address: name one "
                             "module (--address N), or number fresh modules with 'vt36ctl assign --from N'");
    }
    if (ss.address == 0 && !ss.opt.yes && ss.opt.addresses.empty() && !ss.opt.check && !ss.opt.dryRun)
        fail(kExitUsage, "a write to address 0 reaches every module on the line: add --yes to do it");
    const bool writes = !ss.opt.check && !ss.opt.dryRun;
    // The report and the backups' folder are checked before the line is used.
    if (ss.opt.report && !ss.opt.portProcess && !ss.opt.dryRun)
        if (const std::string e = checkReport(*ss.opt.report); !e.empty())
            fail(kExitUsage, e);
    if (writes) {
        job.backupDir = ss.opt.backupDir ? *ss.opt.backupDir : defaultBackupDir(ss.opt);
        if (!QDir().mkpath(QString::fromStdString(job.backupDir)))
            fail(kExitUsage, "cannot make the folder for the modules' backups, " + job.backupDir +
                                 " (--backup-dir names another)");
    }

    auto runModule = [&](Session& m, const std::function<void(const ModuleRecord&)>& done) {
        ModuleRecord r;
        try {
            r = applyOne(m, job);
        } catch (const Failure& f) {
            if (f.status == kExitUsage || f.status == kExitNoPort)
                throw;
            r.result = kResultFail;
            r.failures.push_back(f.message);
        }
        m.con.out << humanLine(r, ss.opt) << std::flush;
        done(r);
        return r.result == kResultPass ? kExitDone : kExitFailed;
    };

    // A port's process: its modules one after another, each record told to the run.
    if (ss.opt.portProcess) {
        job.beforeWriting = [&](const ModuleRecord& r) {
            ss.con.out << kRecordMark
                       << QJsonDocument(QJsonObject{{"partial", recordJson(r)}})
                              .toJson(QJsonDocument::Compact)
                              .toStdString()
                       << "\n"
                       << std::flush;
        };
        return forEachModule(ss, [&](Session& m) {
            ss.con.out << kRecordMark
                       << QJsonDocument(
                              QJsonObject{{"start", m.address}, {"port", QString::fromStdString(m.opt.port)}})
                              .toJson(QJsonDocument::Compact)
                              .toStdString()
                       << "\n"
                       << std::flush;
            return runModule(m, [&](const ModuleRecord& r) {
                ss.con.out << kRecordMark
                           << QJsonDocument(recordJson(r)).toJson(QJsonDocument::Compact).toStdString()
                           << "\n"
                           << std::flush;
            });
        });
    }

    // The records name the golden file by its bytes, as read now.
    std::string goldenSha256;
    if (ss.opt.certificates && !ss.opt.dryRun) {
        if (!QDir().mkpath(QString::fromStdString(*ss.opt.certificates)))
            fail(kExitUsage, "cannot make the folder for the records, " + *ss.opt.certificates);
        const FileText text = readFileBounded(ss.opt.args.at(0), kMaxBackupBytes);
        goldenSha256 = QCryptographicHash::hash(text.text, QCryptographicHash::Sha256).toHex().toStdString();
    }
    const std::string startTime = isoNow();
    QElapsedTimer clock;
    clock.start();
    const std::vector<Named> named = namedModules(ss.opt);
    std::map<std::pair<std::string, int>, ModuleRecord> records;
    std::set<std::pair<std::string, int>> started;
    std::map<std::pair<std::string, int>, ModuleRecord> partial; // modules being written to
    std::map<std::string, std::string> portTrouble;              // why a port's modules were not reached
    bool reportDone = false;
    // The records of every module named: those with none were not reached, or were cut short.
    auto complete = [&] {
        std::vector<ModuleRecord> all;
        for (const Named& n : named) {
            if (auto it = records.find({n.port, n.address}); it != records.end()) {
                all.push_back(it->second);
                continue;
            }
            ModuleRecord r;
            r.time = isoNow();
            r.port = n.port;
            r.address = n.address;
            const auto trouble = portTrouble.find(n.port);
            const std::string why = trouble != portTrouble.end() ? trouble->second
                                    : stopSignal()               ? "stopped by " + stopSignalName()
                                                                 : std::string("the run ended first");
            if (const auto p = partial.find({n.port, n.address}); p != partial.end()) {
                // Cut short while writing: what was planned is not known to be written; its
                // settings from before are in its backup.
                r = p->second;
                r.result = kResultFail;
                r.failures = {
                    why + " while writing to this module: what was written is not known" +
                    (r.backup.empty() ? std::string() : "; its settings from before are in " + r.backup)};
            } else if (started.count({n.port, n.address})) {
                r.result = kResultFail;
                r.failures.push_back(why +
                                     " while this module was being set up: what was written is not known");
            } else {
                r.result = kResultNotReached;
                r.failures.push_back(why);
            }
            all.push_back(r);
        }
        return all;
    };
    auto writeReport = [&]() -> std::string {
        if (reportDone || !ss.opt.report || ss.opt.dryRun)
            return {};
        reportDone = true;
        return addToReport(*ss.opt.report, complete());
    };
    // A second signal ends this run at once: the report is still written, every module in it.
    const StopReport onStop([&] {
        const std::string e = writeReport();
        return e.empty() ? std::string() : "vt36ctl: " + e + "\n";
    });
    auto take = [&](const ModuleRecord& r) {
        std::size_t n = 0;
        {
            const auto lock = StopReport::lock();
            records[{r.port, r.address}] = r;
            n = records.size();
        }
        // Progress where a person watches: module n of m, and the time left at this pace.
        if (ss.con.errIsTerminal && named.size() > 1) {
            const double left = double(clock.elapsed()) / 1000.0 / double(n) * double(named.size() - n);
            char text[96];
            std::snprintf(text, sizeof text, "\rapply: module %zu of %zu, about %.0f s left   ", n,
                          named.size(), left);
            ss.con.err << text << (n == named.size() ? "\r" + std::string(48, ' ') + "\r" : "") << std::flush;
        }
    };

    int status = kExitDone;
    std::optional<Failure> ended;
    if (ss.opt.ports.size() > 1) {
        // The ports' processes print their lines; their records come back marked.
        status = runPerPort(
            ss, std::nullopt,
            [&](const std::string& text) {
                std::size_t from = 0;
                for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
                    const std::string line = text.substr(from, nl - from);
                    if (line.empty() || line[0] != kRecordMark) {
                        ss.con.out << line << "\n";
                        continue;
                    }
                    const QJsonObject o =
                        QJsonDocument::fromJson(QByteArray::fromStdString(line.substr(1))).object();
                    if (o.contains("partial")) {
                        const ModuleRecord p = recordFromJson(o.value("partial").toObject());
                        const auto lock = StopReport::lock();
                        partial[{p.port, p.address}] = p;
                        continue;
                    }
                    if (o.contains("start")) {
                        const auto lock = StopReport::lock();
                        started.insert({o.value("port").toString().toStdString(), o.value("start").toInt()});
                        continue;
                    }
                    take(recordFromJson(o));
                }
                if (from < text.size())
                    ss.con.out << text.substr(from);
                ss.con.out << std::flush;
            },
            [&](const std::string& port) {
                const auto lock = StopReport::lock();
                portTrouble[port] = "the process serving " + port + " ended abnormally";
            });
        // Processes that ended on their own with modules left: the port did not open, most likely.
        for (const Named& n : named)
            if (!records.count({n.port, n.address}) && !portTrouble.count(n.port) && !stopSignal())
                portTrouble[n.port] = "the run on " + n.port + " ended first (see its messages)";
    } else {
        job.beforeWriting = [&](const ModuleRecord& r) {
            const auto lock = StopReport::lock();
            partial[{r.port, r.address}] = r;
        };
        try {
            status = forEachModule(ss, [&](Session& m) {
                {
                    const auto lock = StopReport::lock();
                    started.insert({m.opt.port, m.address});
                }
                if (m.tagged)
                    return runModule(m, take);
                // One module too: every line on stderr names its port and address.
                Session one(m.opt, m.con, m.rtu);
                return runModule(one, take);
            });
        } catch (const Failure& f) {
            const auto lock = StopReport::lock();
            portTrouble[ss.opt.port] = f.message;
            ended = f;
        }
    }
    std::string reportError;
    std::vector<ModuleRecord> all;
    {
        const auto lock = StopReport::lock();
        all = complete();
        reportError = writeReport();
    }
    std::string recordsError;
    if (ss.opt.certificates && !ss.opt.dryRun) {
        RecordRun run;
        run.golden = ss.opt.args.at(0);
        run.goldenSha256 = goldenSha256;
        run.operatorName = ss.opt.operatorName.value_or("");
        run.version = kVersion;
        run.time = startTime;
        recordsError = writeCertificates(*ss.opt.certificates, all, run);
    }
    // The modules no one printed a line for.
    for (const ModuleRecord& r : all)
        if (r.result == kResultNotReached || (r.result == kResultFail && !records.count({r.port, r.address})))
            ss.con.out << humanLine(r, ss.opt);
    if (named.size() > 1 || ss.opt.report) {
        std::map<std::string, int> count;
        for (const ModuleRecord& r : all)
            ++count[r.result];
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", double(clock.elapsed()) / 1000.0);
        ss.con.out << (ss.opt.check    ? "check: "
                       : ss.opt.dryRun ? "dry run: "
                                       : "apply: ")
                   << count[kResultPass] << " PASS, " << count[kResultFail] << " FAIL, "
                   << count[kResultNotReached] << " not reached, " << all.size()
                   << (all.size() == 1 ? " module in " : " modules in ") << seconds << " s\n";
    }
    ss.con.out << std::flush;
    if (ended)
        throw *ended;
    if (!recordsError.empty()) {
        ss.con.err << "vt36ctl: the records: " << recordsError << "\n";
        return kExitFailed;
    }
    if (!reportError.empty()) {
        ss.con.err << "vt36ctl: " << reportError
                   << "\nvt36ctl: the report was left as it was; this run's rows "
                   << "are the lines above\n";
        return kExitFailed;
    }
    const bool allPass =
        std::all_of(all.begin(), all.end(), [](const ModuleRecord& r) { return r.result == kResultPass; });
    if (!allPass && status == kExitDone)
        status = kExitFailed;
    // A module with no answer is a FAIL like any other here.
    return status == kExitNoAnswer ? kExitFailed : status;
}

} // namespace

} // namespace vt36::cli
