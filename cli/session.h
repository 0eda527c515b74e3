// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One command's run: the options, the console, the port and the module's address, and the work
// every command shares (reading settings in blocks, writing a plan and reading it back).
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/rtu.h"
#include "device/settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vt36::cli {

struct BackupFile;

using Words = std::vector<std::uint16_t>;

// A failure that ends the command with this status and message.
struct Failure {
    int status;
    std::string message;
};

[[noreturn]] void fail(int status, std::string message);

// The line settings and the address go last in every write, in this order: each takes effect after
// the module's echo, and the PC side follows it before the next request.
const std::vector<std::string>& lineKeys();
bool isLineKey(std::string_view key);

std::string hex4(std::uint16_t v);
// Local time with its offset from UTC.
std::string isoNow();
std::string jsonText(const QJsonDocument& doc);
std::string joined(const std::vector<std::string>& items, const char* sep = ", ");
// One CSV field, quoted when it holds a comma, a quote or a line break.
std::string csvCell(const std::string& s);
const Setting& settingOrFail(const std::string& key);
std::vector<const Setting*> readableSettings();
// The settings named, in order and each once; one that cannot be read is a usage error.
std::vector<const Setting*> readableSettings(const std::vector<std::string>& keys);
// A value word as JSON: numbers as numbers, every other word (switches, lists, the clock) as text.
QJsonValue jsonValue(const Setting& s, const std::string& word);
// With --json a failure is an object naming the error and the exit status, never {}.
std::string jsonError(int status, const std::string& message);
// Why this PC's port could not follow the module to this value (baud 56000, stop bits 1.5), or "".
std::string pcCannotFollow(const Setting& s, const Words& words);
// A value word to register words as vt36ctl takes it: the window's rules, except that a fraction
// for a whole-number setting is refused rather than rounded (station_address=1.5 is no address).
ParsedValue parseWord(const Setting& s, std::string_view word);
// What a write of a plan came to for one setting. Unconfirmed: sent, but no echo came; the
// module may have acted on it or not.
enum class WriteState { NotWritten, Unconfirmed, Written, Verified, Differs };
struct WriteDone {
    const Setting* s;
    std::string word;
    WriteState state;
    std::string note;
};

// The exit status of a read: 4 when anything was lost to no answer, 1 for other errors, else 0.
template <class Map> int readStatus(const Map& values) {
    int status = kExitDone;
    for (const auto& [key, v] : values) {
        if (v.lost)
            return kExitNoAnswer;
        if (!v.error.empty())
            status = kExitFailed;
    }
    return status;
}

class Session {
public:
    Session(const Options& o, Console& c)
        : opt(o), con(c), rtu(m_own), address(static_cast<std::uint8_t>(o.address)) {}
    // One module of several on a line: the line's client is shared, and every line printed names
    // the port and the address.
    Session(const Options& o, Console& c, RtuClient& line)
        : opt(o), con(c), rtu(line), address(static_cast<std::uint8_t>(o.address)), tagged(true) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const Options& opt;
    Console& con;

private:
    RtuClient m_own;

public:
    RtuClient& rtu;
    std::uint8_t address;
    bool tagged = false;

    // "COM3 5 " when several modules are served, else "".
    std::string tag() const;
    // "vt36ctl: " or "vt36ctl: COM3 5: ", the start of a message on stderr.
    std::string who() const;

    void openPort(int defaultRetries = 1);
    void needYesForBroadcastWrite() const;
    void printStats() const;
    // A command's JSON answer: indented, or when several modules are served one object a line,
    // naming its port and address.
    void printJson(QJsonObject json) const;

    // A value word, or an error, per key.
    struct Value {
        std::optional<std::string> word;
        Words words;
        std::string error;
        bool lost = false; // no answer, or the port failed
    };
    // Contiguous registers go in one request where the module takes it; a refused block is read
    // setting by setting.
    std::map<std::string, Value> read(const std::vector<const Setting*>& list);

    Reply write(const Setting& s, const Words& words);
    // After a line setting's echo the module runs at its new value: the PC side follows. An error
    // text when it cannot.
    std::string follow(const Setting& s, const std::string& word);

    struct Planned {
        const Setting* s;
        Words words;
        std::string word;
    };
    // Writes the plan: the other settings in their order, each read back; then the line settings,
    // each followed by the PC side; then those read back at the new settings. Returns the exit
    // status and reports on stderr whenever not everything was written and verified.
    int execute(std::vector<Planned> plan, bool verify);
    // Why the last execute() stopped early ("KEY: the module refused: ..."), or "".
    std::string lastStopped;
    // What the last execute() did with each setting of its plan, in the order written.
    std::vector<WriteDone> lastWrites;

    // Reads every entry back and compares it; 0 when all equal, else the status, each difference
    // reported on stderr.
    template <class Entries>
    int verifyAll(const Entries& entries, std::vector<std::string>* differs = nullptr) {
        std::vector<const Setting*> keys;
        for (const auto& e : entries)
            keys.push_back(e.setting);
        const auto back = read(keys);
        int status = kExitDone;
        for (const auto& e : entries) {
            const auto& v = back.at(e.setting->key);
            std::string what;
            if (!v.error.empty())
                what = std::string(e.setting->key) + ": read back: " + v.error;
            else if (v.words != e.words && !sameClock(*e.setting, v.words, e.words))
                what =
                    std::string(e.setting->key) + ": reads back " + v.word.value_or("?") + ", not " + e.word;
            if (what.empty())
                continue;
            status = v.lost ? kExitNoAnswer : (status == kExitNoAnswer ? status : kExitFailed);
            con.err << who() << what << "\n";
            if (differs)
                differs->push_back(what);
        }
        return status;
    }

private:
    static bool sameClock(const Setting& s, const Words& a, const Words& b);
    // First registers of blocks the module refused to read at once.
    std::set<std::uint16_t> m_singly;
};

// The order to ask for blocks of these register counts in, so that no reply has the same length
// as the one before it wherever the counts allow: indexes into counts, near their own order.
std::vector<std::size_t> replyOrder(const std::vector<std::uint16_t>& counts);

// Several modules named: more than one port, --addresses, or a port's process of a run on several.
bool manyModules(const Options& o);
// The addresses of the modules on each port: --addresses, else the one --address.
std::vector<int> moduleAddresses(const Options& o);
// Runs one on every module named, each in its own session: the ports at the same time (a process
// each), the modules of one port one after another. A failure of one module ends that module
// only, reported with its port and address. The status: 4 when any had no answer, else 1 when
// any failed, else 0 (2 and 3 end the run at once). With one module, one runs on ss itself.
int forEachModule(Session& ss, const std::function<int(Session&)>& one);
// Several ports: runs this same command line once per port, at the same time, and passes their
// output on line by line. The combined status.
// args: the arguments of every port's process (default: this run's, without --port); rows: where
// their standard output goes, line by line (default: this run's); lost(port): at once when a
// port's process ended abnormally (killed), while the others go on; restartLost: then that port's
// process is started again (at most once a second).
int runPerPort(Session& ss, std::optional<std::vector<std::string>> args = std::nullopt,
               std::function<void(const std::string&)> rows = {},
               std::function<void(const std::string&)> lost = {}, bool restartLost = false);

// Asks each address for its hardware ID at the client's rate, a try waiting timeoutMs (0: the
// line's own bound). found(address, hardware ID word, "") for each that answers, a late answer
// included; found(address, "?", why) for one that answered otherwise. step before each try.
using ScanFound = std::function<void(int, const std::string&, const std::string&)>;
void scanAddresses(RtuClient& rtu, const std::vector<int>& addresses, int timeoutMs, const ScanFound& found,
                   const std::function<void()>& step = {});

// The order writes go in: the other settings first, then the line settings in lineKeys() order.
void sortForWriting(std::vector<Session::Planned>& plan);

// KEY=VALUE arguments to a plan, every one checked; nothing is sent when one is bad. A value this
// PC's port cannot follow, or a line setting through the gateway at port, is refused unless force.
std::vector<Session::Planned> planFromArguments(const std::vector<std::string>& args, bool force,
                                                const std::string& port = {});

// The one FILE argument of restore and diff, loaded and checked whole.
BackupFile loadOrFail(const std::vector<std::string>& args, const char* command);

} // namespace vt36::cli
