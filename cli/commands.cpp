#include "cli/commands.h"

#include "cli/backup.h"
#include "cli/options.h"
#include "cli/rtu.h"
#include "device/settings.h"
#include "modbus/module1.h"
#include "serial/global.h"
#include "serial/netbackend.h"
#include "serial/portnames.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <map>
#include <set>
#include <thread>

namespace vt36::cli {

std::atomic<bool>& stopRequested() {
    static std::atomic<bool> flag{false};
    return flag;
}

namespace {

using Clock = std::chrono::steady_clock;
using Words = std::vector<std::uint16_t>;

// A failure that ends the command with this status and message.
struct Failure {
    int status;
    std::string message;
};

[[noreturn]] void fail(int status, std::string message) {
    throw Failure{status, std::move(message)};
}

// The line settings and the address go last in every write, in this order: each takes effect after
// the module's echo, and the PC side follows it before the next request.
const std::vector<std::string> kLineKeys{"stop_bits", "parity", "baud_rate", "station_address"};
bool isLineKey(std::string_view key) {
    return std::find(kLineKeys.begin(), kLineKeys.end(), key) != kLineKeys.end();
}

std::string hex4(std::uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
}

// Local time with its offset from UTC, so that a log read elsewhere or across a clock change is
// still unambiguous.
std::string isoNow() {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

std::string jsonText(const QJsonDocument& doc) {
    return doc.toJson(QJsonDocument::Indented).toStdString();
}

std::string joined(const std::vector<std::string>& items, const char* sep = ", ") {
    std::string out;
    for (const auto& i : items)
        out += (out.empty() ? "" : sep) + i;
    return out;
}

const Setting& settingOrFail(const std::string& key) {
    const Setting* s = findSetting(key);
    if (!s)
        fail(kExitUsage, "unknown setting '" + key + "' ('vt36ctl list' shows them)");
    return *s;
}

// One command's run: the options, the port and the module's address.
class Session {
public:
    Session(const Options& o, Console& c) : opt(o), con(c), address(static_cast<std::uint8_t>(o.address)) {}

    const Options& opt;
    Console& con;
    RtuClient rtu;
    std::uint8_t address;

    void openPort(int defaultRetries = 1) {
        if (opt.port.empty())
            fail(kExitUsage, "'" + opt.command + "' needs --port PORT (COM3, /dev/ttyUSB0)");
        rtu.setTimeoutMs(opt.timeoutMs);
        rtu.setRetries(opt.retries.value_or(defaultRetries));
        switch (rtu.open(opt.port, opt.line)) {
        case RtuClient::OpenResult::Ok:
            return;
        case RtuClient::OpenResult::BadName:
            fail(kExitUsage, "--port: '" + opt.port + "' names no port (COM1 ... COM100 or a device path)");
        case RtuClient::OpenResult::BadRate:
            fail(kExitUsage, "--baud: the port cannot be set to " + std::to_string(opt.line.baud) + " bit/s");
        case RtuClient::OpenResult::OpenFailed: {
            const auto number = PortNames::portForName(QString::fromStdString(opt.port));
            const auto target = number ? PortNames::targetForPort(*number) : std::nullopt;
            if (target && target->remote()) {
                const QString host =
                    target->host.contains(QLatin1Char(':')) ? "[" + target->host + "]" : target->host;
                fail(kExitNoPort, "cannot open " + opt.port + ": no serial server answers at " +
                                      host.toStdString() + ":" + std::to_string(target->tcpPort) +
                                      " (refused, unreachable, or not within " +
                                      std::to_string(NetBackend::kConnectTimeoutMs / 1000) + " s)");
            }
            if (!target && opt.port.find("://") != std::string::npos)
                fail(kExitUsage, "--port: '" + opt.port +
                                     "' is no server address (tcp://HOST:PORT or rfc2217://HOST:PORT)");
            const QString device = number ? PortNames::deviceForPort(*number) : QString();
            if (device.isEmpty())
                fail(kExitNoPort,
                     "cannot open " + opt.port +
                         ": it names no device here (no COM link in the port folder " +
                         PortNames::portDirectory(PortNames::currentEnvironment()).toStdString() + ")");
            fail(kExitNoPort, "cannot open " + opt.port + " (" + device.toStdString() +
                                  "): missing, in use, or not permitted");
        }
        case RtuClient::OpenResult::SetupFailed:
            fail(kExitNoPort, "cannot set " + opt.port + " to " + describe(opt.line));
        }
    }

    void needYesForBroadcastWrite() const {
        if (address == 0 && !opt.yes)
            fail(kExitUsage, "a write to address 0 reaches every module on the line: add --yes to do it");
    }

    void printStats() const {
        if (!opt.stats)
            return;
        const auto& s = rtu.stats();
        const double lineMs =
            std::chrono::duration<double, std::milli>(lineTime(rtu.line(), s.bytesOut + s.bytesIn)).count();
        con.err << "vt36ctl: stats: requests=" << s.requests << " bytes_out=" << s.bytesOut
                << " bytes_in=" << s.bytesIn << " line_ms=" << std::fixed << std::setprecision(2) << lineMs
                << " rate=" << rtu.line().baud << "\n";
    }

    // Reads the settings given; a value word, or an error, per key. Contiguous registers go in one
    // request where the module takes it; a refused block is read setting by setting.
    struct Value {
        std::optional<std::string> word;
        Words words;
        std::string error;
    };
    std::map<std::string, Value> read(const std::vector<const Setting*>& list) {
        std::map<std::string, Value> out;
        std::vector<const Setting*> sorted = list;
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->reg < b->reg; });
        std::string lost; // once the module stops answering, the rest is not tried
        auto take = [&](const Setting* s, const Words& words) {
            Value v;
            v.words = words;
            v.word = formatValue(*s, words);
            if (!v.word) {
                std::string raw;
                for (auto w : words)
                    raw += (raw.empty() ? "" : " ") + hex4(w);
                v.error = "the module holds " + raw + ", which is no value of it (" + valueWords(*s) + ")";
            }
            out[s->key] = v;
        };
        for (std::size_t i = 0; i < sorted.size();) {
            std::size_t j = i + 1;
            int regs = sorted[i]->count;
            while (!m_singly.count(sorted[i]->reg) && j < sorted.size() &&
                   sorted[j]->reg == sorted[j - 1]->reg + sorted[j - 1]->count &&
                   regs + sorted[j]->count <= 125) {
                regs += sorted[j]->count;
                ++j;
            }
            if (!lost.empty()) {
                for (std::size_t k = i; k < j; ++k)
                    out[sorted[k]->key].error = lost;
                i = j;
                continue;
            }
            Reply r = rtu.readRegisters(address, sorted[i]->reg, static_cast<std::uint16_t>(regs));
            if (r.ok()) {
                std::size_t at = 0;
                for (std::size_t k = i; k < j; ++k) {
                    take(sorted[k], Words(r.words.begin() + static_cast<long>(at),
                                          r.words.begin() + static_cast<long>(at + sorted[k]->count)));
                    at += sorted[k]->count;
                }
            } else if (r.status == Reply::Status::NoAnswer || r.status == Reply::Status::PortFailed) {
                lost = r.message();
                continue; // marks this block too
            } else if (j - i > 1) {
                m_singly.insert(sorted[i]->reg); // not asked again as a block, e.g. by the next sample
                for (std::size_t k = i; k < j; ++k) {
                    Reply one = rtu.readRegisters(address, sorted[k]->reg, sorted[k]->count);
                    if (one.ok())
                        take(sorted[k], one.words);
                    else
                        out[sorted[k]->key].error = one.message();
                    if (one.status == Reply::Status::NoAnswer || one.status == Reply::Status::PortFailed) {
                        lost = one.message();
                        for (std::size_t m = k + 1; m < j; ++m)
                            out[sorted[m]->key].error = lost;
                        break;
                    }
                }
            } else {
                out[sorted[i]->key].error = r.message();
            }
            i = j;
        }
        return out;
    }

    // First registers of blocks the module refused to read at once.
    std::set<std::uint16_t> m_singly;

    Reply write(const Setting& s, const Words& words) {
        return words.size() == 1 && s.type != ValueType::Clock ? rtu.writeRegister(address, s.reg, words[0])
                                                               : rtu.writeRegisters(address, s.reg, words);
    }

    // After a line setting's echo the module runs at its new value: the PC side follows. An error
    // text when it cannot.
    std::string follow(const Setting& s, const std::string& word) {
        LineSettings line = rtu.line();
        const std::string key = s.key;
        if (key == "station_address") {
            if (address != 0)
                address = static_cast<std::uint8_t>(std::stoi(word));
            return {};
        }
        if (key == "baud_rate") {
            const int rate = std::stoi(word);
            if (Global::GetBaudCode(rate) < 0)
                return "the module now runs at " + word + " bit/s, which this PC port cannot be set to";
            line.baud = rate;
        } else if (key == "stop_bits") {
            if (word != "1" && word != "2")
                return "the module now runs with " + word + " stop bits, which this PC port cannot be set to";
            line.stopBits = std::stoi(word);
        } else if (key == "parity") {
            line.parity = word == "odd" ? Parity::Odd : word == "even" ? Parity::Even : Parity::None;
        }
        if (!rtu.apply(line))
            return "the PC port could not be set to " + describe(line);
        return {};
    }

    struct Planned {
        const Setting* s;
        Words words;
        std::string word;
    };
    // Unconfirmed: sent, but no echo came; the module may have acted on it or not.
    enum class State { NotWritten, Unconfirmed, Written, Verified, Differs };
    struct Done {
        State state = State::NotWritten;
        std::string note;
    };

    // Writes the plan: the other settings in their order, each read back; then the line settings,
    // each followed by the PC side; then those read back at the new settings. Returns the exit status
    // and reports on stderr whenever not everything was written and verified.
    int execute(std::vector<Planned> plan, bool verify) {
        std::stable_partition(plan.begin(), plan.end(),
                              [](const Planned& p) { return !isLineKey(p.s->key); });
        std::stable_sort(plan.begin(), plan.end(), [](const Planned& a, const Planned& b) {
            auto rank = [](const Planned& p) {
                auto it = std::find(kLineKeys.begin(), kLineKeys.end(), p.s->key);
                return it == kLineKeys.end() ? -1 : static_cast<int>(it - kLineKeys.begin());
            };
            return rank(a) < rank(b);
        });
        std::vector<Done> done(plan.size());
        std::string stopped;
        // Reads a written setting back; false when the module is lost.
        auto readBack = [&](std::size_t i) {
            const Planned& p = plan[i];
            if (!verify || !p.s->readable())
                return true;
            Reply r = rtu.readRegisters(address, p.s->reg, p.s->count);
            if (!r.ok()) {
                done[i].note = "read back: " + r.message();
                return r.status != Reply::Status::NoAnswer && r.status != Reply::Status::PortFailed;
            }
            // The clock runs on: its read-back is the time set, a few seconds later at most.
            if (p.s->type == ValueType::Clock) {
                const auto now = formatValue(*p.s, r.words);
                const auto set = QDateTime::fromString(QString::fromStdString(p.word), Qt::ISODate);
                const auto got =
                    now ? QDateTime::fromString(QString::fromStdString(*now), Qt::ISODate) : QDateTime();
                if (got.isValid() && std::llabs(set.secsTo(got)) <= 3)
                    done[i].state = State::Verified;
                else {
                    done[i].state = State::Differs;
                    done[i].note = "reads back " + now.value_or("?");
                }
                return true;
            }
            if (r.words == p.words) {
                done[i].state = State::Verified;
            } else {
                done[i].state = State::Differs;
                done[i].note = "reads back " + formatValue(*p.s, r.words).value_or("?");
            }
            return true;
        };
        std::size_t firstLine = plan.size();
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const Planned& p = plan[i];
            if (isLineKey(p.s->key) && firstLine == plan.size())
                firstLine = i;
            const Reply r = write(*p.s, p.words);
            if (!r.ok()) {
                // A refusal changed nothing; a write without its echo may have been done or not.
                if (r.status != Reply::Status::Exception)
                    done[i].state = State::Unconfirmed;
                stopped = std::string(p.s->key) + ": " + r.message();
                break;
            }
            done[i].state = State::Written;
            if (!isLineKey(p.s->key)) {
                if (!readBack(i)) {
                    stopped = std::string(p.s->key) + ": the module stopped answering";
                    break;
                }
                continue;
            }
            if (const std::string f = follow(*p.s, p.word); !f.empty()) {
                stopped = std::string(p.s->key) + ": " + f;
                break;
            }
        }
        // At the new settings, everything the line writes changed is read back.
        for (std::size_t i = firstLine; i < plan.size(); ++i)
            if (done[i].state == State::Written && !readBack(i))
                break;

        std::vector<std::string> verified, writtenOnly, differs, unconfirmed, notWritten;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const std::string item = std::string(plan[i].s->key) + "=" + plan[i].word;
            switch (done[i].state) {
            case State::Verified:
                verified.push_back(item);
                break;
            case State::Written:
                writtenOnly.push_back(item + (done[i].note.empty() ? "" : " (" + done[i].note + ")"));
                break;
            case State::Differs:
                differs.push_back(item + " (" + done[i].note + ")");
                break;
            case State::Unconfirmed:
                unconfirmed.push_back(item);
                break;
            case State::NotWritten:
                notWritten.push_back(item);
                break;
            }
        }
        const bool complete = stopped.empty() && differs.empty() &&
                              (!verify || std::all_of(plan.begin(), plan.end(), [&](const Planned& p) {
                                  const auto i = static_cast<std::size_t>(&p - plan.data());
                                  return done[i].state == State::Verified || !p.s->readable();
                              }));
        if (complete)
            return kExitDone;
        if (!stopped.empty())
            con.err << "vt36ctl: " << stopped << "\n";
        auto line = [&](const char* what, const std::vector<std::string>& items) {
            if (!items.empty())
                con.err << "vt36ctl: " << what << ": " << joined(items) << "\n";
        };
        line(verify ? "written and verified" : "written", verified);
        line(verify ? "written, not verified" : "written", writtenOnly);
        line("written, but reads back otherwise", differs);
        line("sent without an echo, may or may not be written", unconfirmed);
        line("not written", notWritten);
        return kExitFailed;
    }
};

std::string captionOf(const Setting& s) {
    std::string c = s.group ? s.group : "";
    if (s.row)
        c += std::string(" ") + s.row;
    return c;
}

const char* typeName(ValueType t) {
    switch (t) {
    case ValueType::Tenths:
        return "tenths";
    case ValueType::TenthsOrError:
        return "tenths";
    case ValueType::Signed:
        return "signed";
    case ValueType::Unsigned:
        return "unsigned";
    case ValueType::List:
        return "list";
    case ValueType::OnOff:
        return "on/off";
    case ValueType::SensorCode:
        return "sensor";
    case ValueType::Clock:
        return "clock";
    case ValueType::Guard:
        return "action";
    }
    return "?";
}

std::string accessText(const Setting& s) {
    return std::string(s.readable() ? "r" : "-") + (s.writable() ? "w" : "-");
}

std::string registerText(const Setting& s) {
    return s.count > 1 ? hex4(s.reg) + "-" + hex4(static_cast<std::uint16_t>(s.reg + s.count - 1))
                       : hex4(s.reg);
}

int cmdList(Session& ss) {
    if (!ss.opt.args.empty())
        fail(kExitUsage, "'list' takes no arguments");
    if (ss.opt.json) {
        QJsonArray rows;
        for (const Setting& s : allSettings()) {
            QJsonObject o;
            o["key"] = s.key;
            o["caption"] = QString::fromStdString(captionOf(s));
            o["register"] = QString::fromStdString(registerText(s));
            o["type"] = typeName(s.type);
            o["unit"] = s.unit;
            o["values"] = QString::fromStdString(valueWords(s));
            o["access"] = QString::fromStdString(accessText(s));
            rows.append(o);
        }
        ss.con.out << jsonText(QJsonDocument(rows));
        return kExitDone;
    }
    std::size_t keyWidth = 0;
    for (const Setting& s : allSettings())
        keyWidth = std::max(keyWidth, std::strlen(s.key));
    // Units hold non-ASCII letters ("°C"): pad by characters, not bytes.
    auto padded = [](const std::string& text, std::size_t width) {
        const auto chars = static_cast<std::size_t>(QString::fromStdString(text).size());
        return text + std::string(chars < width ? width - chars : 0, ' ');
    };
    ss.con.out << padded("KEY", keyWidth) << "  ACCESS  REGISTER       TYPE      UNIT  VALUES  (CAPTION)\n";
    for (const Setting& s : allSettings())
        ss.con.out << padded(s.key, keyWidth) << "  " << padded(accessText(s), 6) << "  "
                   << padded(registerText(s), 13) << "  " << padded(typeName(s.type), 8) << "  "
                   << padded(s.unit, 4) << "  " << valueWords(s) << "  (" << captionOf(s) << ")\n";
    return kExitDone;
}

std::vector<const Setting*> readableSettings() {
    std::vector<const Setting*> list;
    for (const Setting& s : allSettings())
        if (s.readable())
            list.push_back(&s);
    return list;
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

// KEY=VALUE arguments to a plan, every one checked; nothing is sent when one is bad.
std::vector<Session::Planned> planFromArguments(const std::vector<std::string>& args) {
    std::vector<Session::Planned> plan;
    std::vector<std::string> errors;
    std::set<std::string> seen;
    for (const auto& a : args) {
        const auto eq = a.find('=');
        if (eq == std::string::npos) {
            errors.push_back("'" + a + "' is not KEY=VALUE");
            continue;
        }
        const std::string key = a.substr(0, eq), word = a.substr(eq + 1);
        const Setting* s = findSetting(key);
        if (!s) {
            errors.push_back("unknown setting '" + key + "' ('vt36ctl list' shows them)");
            continue;
        }
        if (!seen.insert(key).second) {
            errors.push_back(key + " is given twice");
            continue;
        }
        if (s->flags & kAction && s->type == ValueType::Guard) {
            errors.push_back(key + " is an action: use 'vt36ctl " + key + " --yes'");
            continue;
        }
        const ParsedValue v = parseValue(*s, word);
        if (!v.ok()) {
            errors.push_back(v.error);
            continue;
        }
        plan.push_back({s, v.words, formatValue(*s, v.words).value_or(word)});
    }
    if (!errors.empty())
        fail(kExitUsage, joined(errors, "\nvt36ctl: ") + "\nvt36ctl: nothing was sent");
    return plan;
}

int cmdSet(Session& ss) {
    if (ss.opt.args.empty())
        fail(kExitUsage, "'set' needs KEY=VALUE...");
    auto plan = planFromArguments(ss.opt.args);
    ss.needYesForBroadcastWrite();
    ss.openPort();
    const int status = ss.execute(plan, !ss.opt.noVerify);
    ss.printStats();
    return status;
}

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

BackupFile loadOrFail(const std::vector<std::string>& args, const char* command) {
    if (args.size() != 1)
        fail(kExitUsage, std::string("'") + command + "' needs one FILE");
    BackupFile file = loadBackup(args[0]);
    if (!file.ok())
        fail(kExitUsage, joined(file.errors, "\nvt36ctl: ") + "\nvt36ctl: nothing was sent");
    return file;
}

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
        std::stable_partition(plan.begin(), plan.end(), [](const auto& p) { return !isLineKey(p.s->key); });
        std::stable_sort(plan.begin(), plan.end(), [](const auto& a, const auto& b) {
            auto rank = [](const auto& p) {
                auto it = std::find(kLineKeys.begin(), kLineKeys.end(), p.s->key);
                return it == kLineKeys.end() ? -1 : static_cast<int>(it - kLineKeys.begin());
            };
            return rank(a) < rank(b);
        });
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

int cmdDiff(Session& ss) {
    const BackupFile file = loadOrFail(ss.opt.args, "diff");
    ss.openPort();
    std::vector<const Setting*> keys;
    for (const auto& e : file.entries)
        keys.push_back(e.setting);
    const auto now = ss.read(keys);
    int status = kExitDone;
    QJsonObject json;
    for (const auto& e : file.entries) {
        const auto& v = now.at(e.setting->key);
        if (!v.error.empty()) {
            ss.con.err << "vt36ctl: " << e.setting->key << ": " << v.error << "\n";
            status = kExitFailed;
            continue;
        }
        if (v.words == e.words)
            continue;
        status = kExitFailed;
        if (ss.opt.json) {
            QJsonObject o;
            o["module"] = QString::fromStdString(v.word.value_or(""));
            o["file"] = QString::fromStdString(e.word);
            json[e.setting->key] = o;
        } else {
            ss.con.out << e.setting->key << ": module " << v.word.value_or("?") << ", file " << e.word
                       << "\n";
        }
    }
    if (ss.opt.json)
        ss.con.out << jsonText(QJsonDocument(json));
    ss.printStats();
    return status;
}

void progress(Session& ss, int rate, int doneCount, int total) {
    if (!ss.con.errIsTerminal)
        return;
    constexpr int kWidth = 30;
    const int filled = total ? doneCount * kWidth / total : kWidth;
    ss.con.err << "\r" << rate << " bit/s [" << std::string(static_cast<std::size_t>(filled), '#')
               << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << doneCount << "/"
               << total << std::flush;
}

int cmdScan(Session& ss) {
    if (!ss.opt.args.empty())
        fail(kExitUsage, "'scan' takes no arguments");
    const Setting& id = settingOrFail("hardware_id");
    std::vector<int> rates = ss.opt.rates.empty() ? std::vector<int>{ss.opt.line.baud} : ss.opt.rates;
    ss.openPort(0);
    const int total = static_cast<int>(rates.size()) * (ss.opt.lastAddress - ss.opt.firstAddress + 1);
    int doneCount = 0;
    QJsonArray found;
    for (int rate : rates) {
        LineSettings line = ss.rtu.line();
        line.baud = rate;
        if (!ss.rtu.apply(line))
            fail(kExitNoPort, "cannot set " + ss.opt.port + " to " + describe(line));
        for (int a = ss.opt.firstAddress; a <= ss.opt.lastAddress && !stopRequested(); ++a) {
            progress(ss, rate, doneCount++, total);
            const Reply r = ss.rtu.readRegisters(static_cast<std::uint8_t>(a), id.reg, id.count);
            if (r.status == Reply::Status::PortFailed)
                fail(kExitFailed, r.message());
            if (r.status == Reply::Status::NoAnswer)
                continue;
            std::string idWord = r.ok() ? formatValue(id, r.words).value_or("?") : "?";
            if (ss.con.errIsTerminal)
                ss.con.err << "\r" << std::string(50, ' ') << "\r";
            QJsonObject o;
            o["rate"] = rate;
            o["address"] = a;
            if (r.ok())
                o["hardware_id"] = QString::fromStdString(idWord);
            else
                o["answer"] = QString::fromStdString(r.message());
            found.append(o);
            if (!ss.opt.json)
                ss.con.out << rate << " " << a << " "
                           << (r.ok() ? "hardware_id=" + idWord : "answered: " + r.message()) << "\n"
                           << std::flush;
        }
    }
    if (ss.con.errIsTerminal)
        ss.con.err << "\r" << std::string(50, ' ') << "\r" << std::flush;
    if (ss.opt.json)
        ss.con.out << jsonText(QJsonDocument(found));
    if (found.isEmpty())
        ss.con.err << "vt36ctl: no module answered on " << ss.opt.port << "\n";
    ss.printStats();
    return found.isEmpty() ? kExitFailed : kExitDone;
}

// The ports the window's search covers, and every COM<n> of the port folder beyond them.
std::vector<int> detectPorts() {
    std::set<int> ports;
    for (int n = 1; n <= 16; ++n)
        ports.insert(n);
    const QString dir = PortNames::portDirectory(PortNames::currentEnvironment());
    if (!dir.isEmpty()) {
        static const QRegularExpression com(QStringLiteral("^COM([0-9]{1,3})$"));
        for (const QString& name :
             QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const auto m = com.match(name);
            const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
            if (n >= PortNames::kFirstPort && n <= PortNames::kLastPort)
                ports.insert(n);
        }
    }
    return {ports.begin(), ports.end()};
}

int cmdDetect(Session& ss) {
    if (!ss.opt.args.empty())
        fail(kExitUsage, "'detect' takes no arguments");
    // The window's probe: a read of five registers from 0 at address 0.
    const Bytes probe{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};
    const std::vector<int> rates{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (int port : detectPorts()) {
        if (stopRequested())
            break;
        const std::string name = "COM" + std::to_string(port);
        RtuClient rtu;
        if (rtu.open(name, LineSettings{rates.front(), 1, Parity::None}) != RtuClient::OpenResult::Ok)
            continue;
        for (int rate : rates) {
            if (ss.con.errIsTerminal)
                ss.con.err << "\r" << name << " " << rate << " bit/s      " << std::flush;
            const LineSettings line{rate, 1, Parity::None};
            if (!rtu.apply(line))
                continue;
            const int wait = ss.opt.timeoutMs > 0 ? ss.opt.timeoutMs : defaultTimeoutMs(line, probe.size());
            const auto got = rtu.probe(probe, wait);
            if (!got)
                break; // the port failed: on to the next
            if (got->empty())
                continue;
            if (ss.con.errIsTerminal)
                ss.con.err << "\r" << std::string(40, ' ') << "\r" << std::flush;
            const Bytes& f = *got;
            // The answer counts whatever it is; whether it is a module's reply is told apart.
            const bool valid = f.size() == 15 && f[1] == 0x03 && f[2] == 10 &&
                               Module1::CheckCRC(f, static_cast<int>(f.size()));
            const std::string what =
                valid ? "a module at address " + std::to_string(f[0]) : "an answer that is no valid reply";
            if (ss.opt.json) {
                QJsonObject o;
                o["port"] = QString::fromStdString(name);
                o["device"] = PortNames::deviceForPort(port);
                o["rate"] = rate;
                o["valid"] = valid;
                if (valid)
                    o["address"] = f[0];
                o["reply"] = QString::fromStdString(Module1::GetHEXString(f));
                ss.con.out << jsonText(QJsonDocument(o));
            } else {
                ss.con.out << name << " " << rate << ": " << what << " (" << Module1::GetHEXString(f)
                           << ")\n";
            }
            return kExitDone;
        }
    }
    if (ss.con.errIsTerminal)
        ss.con.err << "\r" << std::string(40, ' ') << "\r" << std::flush;
    ss.con.err << "vt36ctl: no module answered on COM1-COM16 or the port folder\n";
    return kExitFailed;
}

std::string csvCell(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos)
        return s;
    std::string q = "\"";
    for (char c : s)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

int cmdWatch(Session& ss) {
    std::vector<const Setting*> keys;
    std::set<std::string> seen;
    for (const auto& k :
         ss.opt.args.empty() ? std::vector<std::string>{"temperature", "humidity"} : ss.opt.args) {
        const Setting& s = settingOrFail(k);
        if (!s.readable())
            fail(kExitUsage,
                 k + " cannot be read: it is " + ((s.flags & kAction) ? "an action" : "write-only"));
        if (seen.insert(k).second)
            keys.push_back(&s);
    }
    std::ofstream csv;
    if (ss.opt.csv) {
        csv.open(*ss.opt.csv, std::ios::out | std::ios::trunc);
        if (!csv)
            fail(kExitUsage, "cannot write " + *ss.opt.csv);
    }
    ss.openPort();
    if (csv) {
        std::string header = "time";
        for (auto* s : keys)
            header += std::string(",") + s->key;
        csv << header << "\n" << std::flush;
    }
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ss.opt.intervalS));
    auto next = Clock::now();
    long samples = 0;
    bool anyGood = false;
    while (!stopRequested() && (!ss.opt.count || samples < *ss.opt.count)) {
        const std::string time = isoNow();
        const auto values = ss.read(keys);
        std::string line = time, row = time;
        QJsonObject json;
        json["time"] = QString::fromStdString(time);
        for (auto* s : keys) {
            const auto& v = values.at(s->key);
            const std::string word = v.word.value_or("");
            if (!v.word)
                ss.con.err << "vt36ctl: " << time << " " << s->key << ": " << v.error << "\n";
            else
                anyGood = true;
            line += std::string(" ") + s->key + "=" + (v.word ? word : "?");
            row += "," + csvCell(word);
            if (v.word)
                json[s->key] = QString::fromStdString(word);
        }
        if (ss.opt.json)
            ss.con.out << QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString() << "\n"
                       << std::flush;
        else
            ss.con.out << line << "\n" << std::flush;
        if (csv)
            csv << row << "\n" << std::flush; // one whole row at a time
        ++samples;
        if (ss.opt.count && samples >= *ss.opt.count)
            break;
        next += interval;
        if (next < Clock::now())
            next = Clock::now(); // fell behind: no burst to catch up
        while (!stopRequested() && Clock::now() < next)
            std::this_thread::sleep_for(
                std::min<Clock::duration>(next - Clock::now(), std::chrono::milliseconds(20)));
    }
    if (csv) {
        csv.close();
        if (csv.fail())
            fail(kExitFailed, "could not finish " + *ss.opt.csv);
    }
    ss.printStats();
    return anyGood ? kExitDone : kExitFailed;
}

int cmdClock(Session& ss) {
    if (!ss.opt.args.empty())
        fail(kExitUsage, "'clock' takes no arguments (--set takes the PC clock)");
    const Setting& clock = settingOrFail("clock");
    if (ss.opt.setClock)
        ss.needYesForBroadcastWrite();
    ss.openPort();
    std::string word;
    if (ss.opt.setClock) {
        const std::string now = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
        const ParsedValue v = parseValue(clock, now);
        if (!v.ok())
            fail(kExitUsage, "the PC clock: " + v.error);
        const int status = ss.execute({{&clock, v.words, now}}, !ss.opt.noVerify);
        if (status != kExitDone)
            return status;
        word = now;
    } else {
        const auto values = ss.read({&clock});
        const auto& v = values.at("clock");
        if (!v.word)
            fail(kExitFailed, "clock: " + v.error);
        word = *v.word;
    }
    if (ss.opt.json) {
        QJsonObject o;
        o["clock"] = QString::fromStdString(word);
        ss.con.out << jsonText(QJsonDocument(o));
    } else {
        ss.con.out << word << "\n";
    }
    ss.printStats();
    return kExitDone;
}

int cmdGuard(Session& ss, const char* key) {
    if (!ss.opt.args.empty())
        fail(kExitUsage, std::string("'") + key + "' takes no arguments");
    if (!ss.opt.yes)
        fail(kExitUsage, std::string("'") + key + "' acts on the module at once: add --yes to do it");
    const Setting& s = settingOrFail(key);
    ss.openPort();
    const Reply r = ss.rtu.writeRegister(ss.address, s.reg, s.guard);
    ss.printStats();
    const bool isReset = std::string_view(key) == "reset";
    if (!r.ok()) {
        if (isReset && r.status == Reply::Status::Exception)
            fail(kExitFailed, "the module refused the reset: " + exceptionName(r.exceptionCode) +
                                  "; it takes a reset only within 2 seconds after power-up");
        fail(kExitFailed,
             std::string(key) + ": " + r.message() + (isReset ? "; the reset is not confirmed" : ""));
    }
    if (isReset)
        ss.con.out << "reset confirmed: the module now runs at 9600 8N1, address 1\n";
    else
        ss.con.out << "restart confirmed\n";
    return kExitDone;
}

} // namespace

int run(const std::vector<std::string>& args, Console& con) {
    const Parsed parsed = parseArguments(args);
    const Options& o = parsed.options;
    if (!parsed.ok()) {
        con.err << "vt36ctl: " << parsed.error << "\nTry 'vt36ctl --help'.\n";
        return kExitUsage;
    }
    if (o.version) {
        con.out << versionText();
        return kExitDone;
    }
    if (o.help || o.command == "help") {
        // "help X" and "X --help" give X's help; "help" and "--help" alone the program's.
        const std::string topic = o.command == "help" && !o.args.empty() ? o.args[0]
                                  : o.command == "help" && !o.help       ? std::string()
                                                                         : o.command;
        if (topic.empty()) {
            con.out << programHelp();
            return kExitDone;
        }
        const std::string text = commandHelp(topic);
        if (text.empty()) {
            con.err << "vt36ctl: unknown command '" << topic << "'\nTry 'vt36ctl --help'.\n";
            return kExitUsage;
        }
        con.out << text;
        return kExitDone;
    }
    Session ss(o, con);
    try {
        const std::string& c = o.command;
        if (c == "list")
            return cmdList(ss);
        if (c == "get")
            return cmdGet(ss);
        if (c == "set")
            return cmdSet(ss);
        if (c == "backup")
            return cmdBackup(ss);
        if (c == "restore")
            return cmdRestore(ss);
        if (c == "diff")
            return cmdDiff(ss);
        if (c == "scan")
            return cmdScan(ss);
        if (c == "detect")
            return cmdDetect(ss);
        if (c == "watch")
            return cmdWatch(ss);
        if (c == "clock")
            return cmdClock(ss);
        if (c == "restart" || c == "reset")
            return cmdGuard(ss, c.c_str());
    } catch (const Failure& f) {
        con.err << "vt36ctl: " << f.message << "\n";
        return f.status;
    }
    con.err << "vt36ctl: unknown command '" << o.command << "'\n";
    return kExitUsage;
}

} // namespace vt36::cli
