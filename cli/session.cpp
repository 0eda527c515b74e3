// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/session.h"

#include "cli/backup.h"
#include "cli/commands.h"
#include "cli/gateway.h"
#include "cli/openfailure.h"
#include "cli/stop.h"
#include "device/numbers.h"
#include "serial/global.h"
#include "serial/pcomm.h"
#include "serial/portnames.h"
#include "serial/serverbackend.h"

#include <QDateTime>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>

namespace vt36::cli {

// Carries out commands on a module over its line: opens the port, reads settings, writes them in a
// fixed order and reports the outcome. planFromArguments() turns KEY=VALUE words into a checked
// plan; execute() sorts it, sends each value, lets follow() move the PC port along after a line
// change, and reads values back. read() joins neighbouring registers into blocks and sends them in
// the order replyOrder() gives. Session's methods share the open port, the module address and the
// options, and openPort() must come before any request. fail() ends a command by throwing a
// Failure with exit status and message.
void fail(int status, std::string message) {
    throw Failure{status, std::move(message)};
}

// The settings that decide how the module is reached. Their order matters: sortForWriting() ranks
// by position in this list, so the station address is written last.
const std::vector<std::string>& lineKeys() {
    static const std::vector<std::string> keys{"stop_bits", "parity", "baud_rate", "station_address"};
    return keys;
}

bool isLineKey(std::string_view key) {
    return std::find(lineKeys().begin(), lineKeys().end(), key) != lineKeys().end();
}

std::string hex4(std::uint16_t v) {
    // The prefix, four digits and the closing zero take 7 bytes, so 8 are enough for any 16-bit
    // value; 26 gives 0x001A.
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

std::string joined(const std::vector<std::string>& items, const char* sep) {
    std::string out;
    for (const auto& i : items)
        out += (out.empty() ? "" : sep) + i;
    return out;
}

// Quotes a cell only if it holds a comma, a quote or a line feed, and doubles the quotes inside
// it: a"b becomes "a""b".
std::string csvCell(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos)
        return s;
    std::string q = "\"";
    for (char c : s)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// An unknown key throws, so callers can use the returned reference without a check.
const Setting& settingOrFail(const std::string& key) {
    const Setting* s = findSetting(key);
    if (!s)
        fail(kExitUsage, "unknown setting '" + key + "' ('vt36ctl list' shows them)");
    return *s;
}

bool Session::sameClock(const Setting& s, const Words& a, const Words& b) {
    // The clock runs on between a write and its read-back: within a few seconds is the same.
    if (s.type != ValueType::Clock)
        return false;
    // Words that do not decode to a valid time never count as the same, even when both sides are
    // equal.
    const auto x = formatValue(s, a), y = formatValue(s, b);
    if (!x || !y)
        return false;
    const auto tx = QDateTime::fromString(QString::fromStdString(*x), Qt::ISODate);
    const auto ty = QDateTime::fromString(QString::fromStdString(*y), Qt::ISODate);
    // secsTo() is signed, so the absolute value lets either time be the later one: 10:00:00
    // matches 10:00:03 but not 10:00:04.
    return tx.isValid() && ty.isValid() && std::llabs(tx.secsTo(ty)) <= 3;
}

QJsonValue jsonValue(const Setting& s, const std::string& word) {
    if (isNumberType(s.type)) {
        bool ok = false;
        const double v = QString::fromStdString(word).toDouble(&ok);
        if (ok)
            return v;
    }
    return QString::fromStdString(word);
}

std::string jsonError(int status, const std::string& message) {
    QJsonObject o;
    o["error"] = QString::fromStdString(message);
    o["exit_status"] = status;
    return jsonText(QJsonDocument(o));
}

// Returns why the PC port could not be set to this value, or an empty string if nothing stands
// against it or the words do not decode. planFromArguments() asks before anything is sent, because
// after the write follow() can only report that the module is out of reach.
std::string pcCannotFollow(const Setting& s, const Words& words) {
    const std::string key = s.key;
    const auto word = formatValue(s, words);
    if (!word)
        return {};
    if (key == "baud_rate" && Global::GetBaudCode(std::stoi(*word)) < 0)
        return "baud_rate=" + *word + ": this PC's port cannot be set to " + *word +
               " bit/s, so the module would be out of reach after the write";
    if (key == "stop_bits" && *word != "1" && *word != "2")
        return "stop_bits=" + *word + ": this PC's port cannot be set to " + *word +
               " stop bits, so the module would be out of reach after the write";
    return {};
}

std::vector<const Setting*> readableSettings() {
    std::vector<const Setting*> list;
    for (const Setting& s : allSettings())
        if (s.readable())
            list.push_back(&s);
    return list;
}

// Keeps the order of the keys and drops repeats: a, b, a gives a, b. The first unknown or
// unreadable key throws, so no partial list is returned.
std::vector<const Setting*> readableSettings(const std::vector<std::string>& keys) {
    std::vector<const Setting*> list;
    std::set<std::string> seen;
    for (const auto& key : keys) {
        const Setting& s = settingOrFail(key);
        if (!s.readable())
            fail(kExitUsage,
                 key + " cannot be read: it is " + ((s.flags & kAction) ? "an action" : "write-only"));
        if (seen.insert(key).second)
            list.push_back(&s);
    }
    return list;
}

// Empty unless several results must be told apart; the trailing space lets callers put it straight
// before their text.
std::string Session::tag() const {
    return tagged ? opt.port + " " + std::to_string(address) + " " : std::string();
}

std::string Session::who() const {
    return tagged ? "vt36ctl: " + opt.port + " " + std::to_string(address) + ": " : std::string("vt36ctl: ");
}

void Session::openPort(int defaultRetries) {
    if (rtu.isOpen())
        return; // a line shared by several modules, opened by the first
    if (opt.port.empty())
        fail(kExitUsage, "'" + opt.command + "' needs --port PORT (COM3, /dev/ttyUSB0)");
    // Timeout, log and retries are set before open(), so they hold from the first exchange.
    // defaultRetries counts only when the user gave no number.
    rtu.setTimeoutMs(opt.timeoutMs);
    if (opt.verbose)
        rtu.setLog([this](const std::string& line) { con.err << "vt36ctl: " << line << "\n"; });
    rtu.setRetries(opt.retries.value_or(defaultRetries));
    switch (rtu.open(opt.port, opt.line)) {
    case RtuClient::OpenResult::Ok:
        if (const std::string note = lineOptionsNote(opt); !note.empty())
            con.err << "vt36ctl: " << note << "\n";
        return;
    case RtuClient::OpenResult::BadName:
        fail(kExitUsage, "--port: '" + opt.port + "' names no port (COM1 ... COM100 or a device path)");
    case RtuClient::OpenResult::BadRate:
        fail(kExitUsage, "--baud: the port cannot be set to " + std::to_string(opt.line.baud) + " bit/s");
    // Three cases are told apart here: a network target gets the network's reason, a text with
    // "://" that gives no target is a usage error, and the rest is taken as a local device.
    case RtuClient::OpenResult::OpenFailed: {
        const auto number = PortNames::portForName(QString::fromStdString(opt.port));
        const auto target = number ? PortNames::targetForPort(*number) : std::nullopt;
        if (target && target->remote()) {
            // Why, in words: a name that does not resolve, a refusal, no RFC 2217, the server's own.
            const Net::Failure why = PComm::netFailure(*number);
            fail(kExitNoPort, "cannot open " + opt.port + ": " +
                                  (why ? Net::describe(why)
                                       : "no serial server answers within " +
                                             std::to_string(ServerBackend::kConnectTimeoutMs / 1000) + " s"));
        }
        if (!target && opt.port.find("://") != std::string::npos)
            fail(kExitUsage, "--port: '" + opt.port +
                                 "' is no server address (tcp://HOST:PORT, rfc2217://HOST:PORT or "
                                 "modbus-tcp://HOST[:PORT])");
        // A name without a port number is passed on as 0 with an empty device name.
        const QString device = number ? PortNames::deviceForPort(*number) : QString();
        fail(kExitNoPort, openFailureWords(opt.port, number.value_or(0), device));
    }
    case RtuClient::OpenResult::SetupFailed:
        fail(kExitNoPort, "cannot set " + opt.port + " to " + describe(opt.line));
    }
}

// Address 0 is the Modbus broadcast address, which every module obeys and none answers, so such a
// write needs the user's explicit consent.
void Session::needYesForBroadcastWrite() const {
    if (address == 0 && !opt.yes)
        fail(kExitUsage, "a write to address 0 reaches every module on the line: add --yes to do it");
}

// json is taken by value because port and address are added to it. Tagged output is one compact
// object per line, flushed at once so that a program reading a pipe gets each result as it comes.
void Session::printJson(QJsonObject json) const {
    if (!tagged) {
        con.out << jsonText(QJsonDocument(json));
        return;
    }
    json["port"] = QString::fromStdString(opt.port);
    json["address"] = address;
    con.out << QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString() << "\n" << std::flush;
}

void Session::printStats() const {
    if (!opt.stats)
        return;
    const auto& s = rtu.stats();
    // Calculated, not measured: the time that the bytes sent and received take at the present line
    // settings.
    const double lineMs = std::chrono::duration<double, std::milli>(
                              rtu::lineTime(timingLine(rtu.line()), s.bytesOut + s.bytesIn))
                              .count();
    con.err << "vt36ctl: stats: requests=" << s.requests << " bytes_out=" << s.bytesOut
            << " bytes_in=" << s.bytesIn << " echoes=" << s.echoes << " not_taken=" << s.notTaken
            << " dropped_bytes=" << s.droppedBytes << " guards=" << s.guards << " line_ms=" << std::fixed
            << std::setprecision(2) << lineMs << " rate=" << rtu.line().baud << "\n";
}

// Returns the indexes of counts in an order that avoids equal neighbours where possible. Each
// round takes the first unused index that differs from the last one and still leaves a solvable
// rest. For counts 1, 2, 3, 3 it takes 1, then passes over 2, because 3, 3 would remain, and takes
// 3; the result is the indexes 0, 2, 1, 3, which gives 1, 3, 2, 3.
std::vector<std::size_t> replyOrder(const std::vector<std::uint16_t>& counts) {
    const std::size_t n = counts.size();
    std::vector<std::size_t> order;
    std::vector<bool> used(n, false);
    std::map<std::uint16_t, std::size_t> left;
    for (auto c : counts)
        ++left[c];
    // Whether what is left can still follow `last` with no two neighbours alike.
    auto feasible = [&](std::uint16_t last, std::size_t rest) {
        // With rest places left, a count can fill every second one: of 3 places, 2 if it may
        // start, but only 1 if it equals last and must wait a place.
        for (const auto& [count, k] : left)
            if (k > (count == last ? rest / 2 : (rest + 1) / 2))
                return false;
        return true;
    };
    std::optional<std::uint16_t> last;
    for (std::size_t placed = 0; placed < n; ++placed) {
        // The value n means none found. fallback is the first index that at least differs from the
        // last reply, for when equal neighbours cannot be avoided later on.
        std::size_t pick = n;
        std::size_t fallback = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (used[i] || (last && counts[i] == *last))
                continue;
            if (fallback == n)
                fallback = i;
            // Index i is taken out on trial so that feasible() judges only what would remain, and
            // is then put back.
            --left[counts[i]];
            const bool ok = feasible(counts[i], n - placed - 1);
            ++left[counts[i]];
            if (ok) {
                pick = i;
                break;
            }
        }
        if (pick == n)
            pick = fallback;
        if (pick == n) // only replies like the last one are left
            pick = static_cast<std::size_t>(std::find(used.begin(), used.end(), false) - used.begin());
        used[pick] = true;
        --left[counts[pick]];
        last = counts[pick];
        order.push_back(pick);
    }
    return order;
}

// Returns an entry for each setting asked for, holding either its value or an error. An exception
// reply touches only the settings of that request, while a missing answer, a failed port or a stop
// signal ends all further requests and marks the rest as lost.
std::map<std::string, Session::Value> Session::read(const std::vector<const Setting*>& list) {
    std::map<std::string, Value> out;
    std::vector<const Setting*> sorted = list;
    // Blocks are built from adjacent entries, so the list must be in register order first.
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->reg < b->reg; });
    auto take = [&](const Setting* s, const Words& words) {
        Value v;
        v.words = words;
        v.word = formatValue(*s, words);
        // The register words were read but do not decode, so the raw words are shown, for example
        // "0x0007", with the values that would be allowed.
        if (!v.word) {
            std::string raw;
            for (auto w : words)
                raw += (raw.empty() ? "" : " ") + hex4(w);
            v.error = "the module holds " + raw + ", which is no value of it (" + valueWords(*s) + ")";
        }
        out[s->key] = v;
    };
    // Neighbouring settings go in one request, up to 125 registers.
    struct Block {
        // Half-open range of indexes into sorted: from is included, to is not.
        std::size_t from, to;
        std::uint16_t regs;
    };
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i + 1;
        int regs = sorted[i]->count;
        // A setting joins only if it starts right where the one before ends: with 2 registers at
        // 10 and 1 at 12, the block has 3 registers, and one at 14 starts a new block. If the
        // first register is in m_singly, that setting is read alone and the next one may start a
        // block again.
        while (!m_singly.count(sorted[i]->reg) && j < sorted.size() &&
               sorted[j]->reg == sorted[j - 1]->reg + sorted[j - 1]->count &&
               regs + sorted[j]->count <= 125) {
            regs += sorted[j]->count;
            ++j;
        }
        blocks.push_back({i, j, static_cast<std::uint16_t>(regs)});
        i = j;
    }
    // Two replies alike in a row make the line wait out a possible copy of the first (see
    // RtuClient), so the blocks go in an order where each reply differs from the one before.
    std::vector<std::uint16_t> counts;
    for (const Block& b : blocks)
        counts.push_back(b.regs);
    std::string lost; // once the module stops answering, the rest is not tried
    auto markLost = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            out[sorted[k]->key].error = lost;
            out[sorted[k]->key].lost = true;
        }
    };
    for (std::size_t at : replyOrder(counts)) {
        const auto [i, j, regs] = blocks[at];
        // A stop signal is treated like a lost module: the request under way is finished, and the
        // remaining blocks only get this text.
        if (lost.empty() && stopRequested())
            lost = "not read: stopped by " + stopSignalName();
        if (!lost.empty()) {
            markLost(i, j);
            continue;
        }
        Reply r = rtu.readRegisters(address, sorted[i]->reg, regs);
        if (r.ok()) {
            // w counts the words already handed out. With settings of 2 and 1 registers, the first
            // takes words 0 and 1 and the second word 2.
            std::size_t w = 0;
            for (std::size_t k = i; k < j; ++k) {
                take(sorted[k], Words(r.words.begin() + static_cast<long>(w),
                                      r.words.begin() + static_cast<long>(w + sorted[k]->count)));
                w += sorted[k]->count;
            }
        } else if (r.status == Reply::Status::NoAnswer || r.status == Reply::Status::PortFailed) {
            lost = r.message();
            markLost(i, j);
        } else if (j - i > 1) {
            m_singly.insert(sorted[i]->reg); // not asked again as a block, e.g. by the next sample
            // One bad register can make the module refuse the whole block, so each setting is
            // asked for alone and only the refused ones carry an error.
            for (std::size_t k = i; k < j; ++k) {
                Reply one = rtu.readRegisters(address, sorted[k]->reg, sorted[k]->count);
                if (one.ok())
                    take(sorted[k], one.words);
                else
                    out[sorted[k]->key].error = one.message();
                if (one.status == Reply::Status::NoAnswer || one.status == Reply::Status::PortFailed) {
                    lost = one.message();
                    // Starts at k, so the settings already read from this block keep their values.
                    markLost(k, j);
                    break;
                }
            }
        } else {
            out[sorted[i]->key].error = r.message();
        }
    }
    return out;
}

// A single word goes out as a single-register write; several words, and a clock in any case, go
// out as one multiple-register write.
Reply Session::write(const Setting& s, const Words& words) {
    return words.size() == 1 && s.type != ValueType::Clock ? rtu.writeRegister(address, s.reg, words[0])
                                                           : rtu.writeRegisters(address, s.reg, words);
}

// Called after the module has accepted a line setting, to move this side to the same value;
// otherwise the next request would go out with the old settings. Returns an empty string on
// success or when the key is no line setting that needs action, else the reason why the PC cannot
// follow.
std::string Session::follow(const Setting& s, const std::string& word) {
    LineSettings line = rtu.line();
    const std::string key = s.key;
    if (key == "station_address") {
        // A broadcast session stays at address 0, since the write went to all modules and no
        // single one is being talked to.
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
    // line is a copy of the current settings with one field changed, so the other fields stay as
    // they were.
    if (!rtu.apply(line))
        return "the PC port could not be set to " + describe(line);
    return {};
}

namespace {
using State = WriteState;
// The outcome of the plan entry at the same index. An entry starts as NotWritten, so those never
// reached after a stop are reported correctly without further work.
struct Done {
    State state = State::NotWritten;
    std::string note;
};
} // namespace

ParsedValue parseWord(const Setting& s, std::string_view word) {
    if (s.type == ValueType::Signed || s.type == ValueType::Unsigned) {
        const auto v = numbers::parse(
            QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())).trimmed(), QLocale::c());
        if (v && *v != std::floor(*v))
            return {{}, std::string(s.key) + ": " + std::string(word) + " is not a whole number"};
    }
    return parseValue(s, word);
}

// Puts ordinary settings first, in the order given, so that they are written while the line is
// still as it was opened. The line settings follow in the order of lineKeys(): baud_rate, x,
// parity becomes x, parity, baud_rate.
void sortForWriting(std::vector<Session::Planned>& plan) {
    std::stable_partition(plan.begin(), plan.end(),
                          [](const Session::Planned& p) { return !isLineKey(p.s->key); });
    std::stable_sort(plan.begin(), plan.end(), [](const Session::Planned& a, const Session::Planned& b) {
        auto rank = [](const Session::Planned& p) {
            auto it = std::find(lineKeys().begin(), lineKeys().end(), p.s->key);
            // Ordinary settings share the rank -1, which keeps them ahead of the line settings,
            // and the stable sort keeps their own order.
            return it == lineKeys().end() ? -1 : static_cast<int>(it - lineKeys().begin());
        };
        return rank(a) < rank(b);
    });
}

// Writes the plan in order and stops at the first failure, refusal or stop signal. Ordinary
// settings are read back straight after their write, line settings only once all of them are
// through. Returns kExitDone only if everything was written and, with verify, every readable
// setting was confirmed.
int Session::execute(std::vector<Planned> plan, bool verify) {
    sortForWriting(plan);
    // done[i] belongs to plan[i], so the plan must not be reordered after this point.
    std::vector<Done> done(plan.size());
    // An alias of the member, so the reason for stopping is still there for the caller after the
    // return.
    std::string& stopped = lastStopped;
    stopped.clear();
    // What was written and verified, for the end and for a second Ctrl-C that ends us at once.
    auto report = [&] {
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
        std::string text;
        auto line = [&](const char* what, const std::vector<std::string>& items) {
            if (!items.empty())
                text += who() + what + ": " + joined(items) + "\n";
        };
        // Without verify nothing becomes Verified, so only the second line appears, and it says
        // just "written".
        line(verify ? "written and verified" : "written", verified);
        line(verify ? "written, not verified" : "written", writtenOnly);
        line("written, but reads back otherwise", differs);
        line("sent without an echo, may or may not be written", unconfirmed);
        line("not written", notWritten);
        return text;
    };
    const StopReport onStop(report);
    // The change is made under StopReport's lock because the report for a second stop signal may
    // read done at the same time. An empty note leaves an earlier one in place.
    auto mark = [&](std::size_t i, State state, std::string note = {}) {
        const auto lock = StopReport::lock();
        done[i].state = state;
        if (!note.empty())
            done[i].note = std::move(note);
    };
    bool lost = false; // stopped for want of an answer rather than by a refusal
    // Reads a written setting back; false when the module is lost.
    auto readBack = [&](std::size_t i) {
        const Planned& p = plan[i];
        if (!verify || !p.s->readable())
            return true;
        Reply r = rtu.readRegisters(address, p.s->reg, p.s->count);
        if (!r.ok()) {
            // The write itself was accepted, so the state stays as it is and only the note tells
            // why it could not be confirmed. An exception reply still shows that the module is
            // there, so only a missing answer or a failed port returns false.
            mark(i, done[i].state, "read back: " + r.message());
            return r.status != Reply::Status::NoAnswer && r.status != Reply::Status::PortFailed;
        }
        // The clock runs on: its read-back is the time set, a few seconds later at most.
        if (p.s->type == ValueType::Clock) {
            const auto now = formatValue(*p.s, r.words);
            const auto set = QDateTime::fromString(QString::fromStdString(p.word), Qt::ISODate);
            const auto got =
                now ? QDateTime::fromString(QString::fromStdString(*now), Qt::ISODate) : QDateTime();
            if (got.isValid() && std::llabs(set.secsTo(got)) <= 3)
                mark(i, State::Verified);
            else
                mark(i, State::Differs, "reads back " + now.value_or("?"));
            return true;
        }
        if (r.words == p.words)
            mark(i, State::Verified);
        else
            mark(i, State::Differs, "reads back " + formatValue(*p.s, r.words).value_or("?"));
        return true;
    };
    // Index of the first line setting, or plan.size() if there is none, in which case the last
    // read-back loop does nothing. After the sort, all entries from here on are line settings.
    std::size_t firstLine = plan.size();
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const Planned& p = plan[i];
        if (isLineKey(p.s->key) && firstLine == plan.size())
            firstLine = i;
        // Checked only between writes, so a request already sent is completed and its result
        // recorded.
        if (stopRequested()) {
            stopped = "stopped by " + stopSignalName() + " before " + p.s->key;
            break;
        }
        const Reply r = write(*p.s, p.words);
        if (!r.ok()) {
            // A refusal changed nothing; a write without its echo may have been done or not.
            if (r.status != Reply::Status::Exception)
                mark(i, State::Unconfirmed);
            lost = r.status != Reply::Status::Exception;
            stopped = std::string(p.s->key) + ": " + r.message();
            break;
        }
        mark(i, State::Written);
        if (!isLineKey(p.s->key)) {
            if (!readBack(i)) {
                stopped = std::string(p.s->key) + ": the module stopped answering";
                lost = true;
                break;
            }
            continue;
        }
        // The port has to change before the next write, because the module listens at its new
        // setting from here on. If the PC cannot follow, the remaining entries are left unwritten.
        if (const std::string f = follow(*p.s, p.word); !f.empty()) {
            stopped = std::string(p.s->key) + ": " + f;
            break;
        }
    }
    // At the new settings, everything the line writes changed is read back.
    for (std::size_t i = firstLine; i < plan.size(); ++i)
        if (done[i].state == State::Written && !readBack(i))
            break;

    // Kept for the caller in the sorted order, including entries that were never sent.
    lastWrites.clear();
    for (std::size_t i = 0; i < plan.size(); ++i)
        lastWrites.push_back({plan[i].s, plan[i].word, done[i].state, done[i].note});
    const bool differs =
        std::any_of(done.begin(), done.end(), [](const Done& d) { return d.state == State::Differs; });
    const bool complete = stopped.empty() && !differs &&
                          (!verify || std::all_of(plan.begin(), plan.end(), [&](const Planned& p) {
                              // The lambda gets a reference into plan itself, so the pointer
                              // difference is the entry's index, which also finds its place in
                              // done.
                              const auto i = static_cast<std::size_t>(&p - plan.data());
                              return done[i].state == State::Verified || !p.s->readable();
                          }));
    if (complete)
        return kExitDone;
    if (!stopped.empty())
        con.err << who() << stopped << "\n";
    con.err << report();
    // A lost module gives a status of its own, so that scripts can tell it from a refusal or a
    // differing value.
    return lost ? kExitNoAnswer : kExitFailed;
}

// KEY=VALUE arguments to a plan, every one checked; nothing is sent when one is bad.
std::vector<Session::Planned> planFromArguments(const std::vector<std::string>& args, bool force,
                                                const std::string& port) {
    // Errors and refusals are collected over all arguments, so the user sees them together. force
    // lifts only the refusals; a malformed, unknown or repeated argument still ends the command.
    std::vector<Session::Planned> plan;
    std::vector<std::string> errors, refused;
    std::set<std::string> seen;
    for (const auto& a : args) {
        const auto eq = a.find('=');
        if (eq == std::string::npos) {
            errors.push_back("'" + a + "' is not KEY=VALUE");
            continue;
        }
        // Only the first equals sign separates, so the value may hold more of them: a=b=c gives
        // key a and value b=c.
        const std::string key = a.substr(0, eq), word = a.substr(eq + 1);
        const Setting* s = findSetting(key);
        if (!s) {
            errors.push_back("unknown setting '" + key + "' ('vt36ctl list' shows them)");
            continue;
        }
        // Two values for one key would leave it to the order which one holds, so the second is an
        // error.
        if (!seen.insert(key).second) {
            errors.push_back(key + " is given twice");
            continue;
        }
        if (s->flags & kAction && s->type == ValueType::Guard) {
            errors.push_back(key + " is an action: use 'vt36ctl " + key + " --yes'");
            continue;
        }
        const ParsedValue v = parseWord(*s, word);
        if (!v.ok()) {
            errors.push_back(v.error);
            continue;
        }
        if (const std::string why = pcCannotFollow(*s, v.words); !why.empty() && !force) {
            refused.push_back(why + " (--force writes it all the same)");
            continue;
        }
        if (const std::string why = gatewayRefusal(port, *s); !why.empty() && !force) {
            refused.push_back(why + " (--force writes it all the same)");
            continue;
        }
        // Keeps the value as formatValue() writes it, not as typed, because follow() and the clock
        // read-back parse this text later. The typed word is used only if the words do not format.
        plan.push_back({s, v.words, formatValue(*s, v.words).value_or(word)});
    }
    // The separator starts each further line with the program's name. Errors come before refusals,
    // so refusals are shown only once all arguments are well formed.
    if (!errors.empty())
        fail(kExitUsage, joined(errors, "\nvt36ctl: ") + "\nvt36ctl: nothing was sent");
    if (!refused.empty())
        fail(kExitFailed, joined(refused, "\nvt36ctl: ") + "\nvt36ctl: nothing was sent");
    return plan;
}

// Returns only a backup that loaded without errors; anything else throws before a request can be
// made from it.
BackupFile loadOrFail(const std::vector<std::string>& args, const char* command) {
    if (args.size() != 1)
        fail(kExitUsage, std::string("'") + command + "' needs one FILE");
    BackupFile file = loadBackup(args[0]);
    if (!file.ok())
        fail(kExitUsage, joined(file.errors, "\nvt36ctl: ") + "\nvt36ctl: nothing was sent");
    return file;
}

} // namespace vt36::cli
