// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include "cli/command.h"
#include "device/commandline.h"
#include "device/registers.h"
#include "serial/global.h"
#include "vt36version.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

namespace vt36::cli {

namespace {
// The addresses a module can hold, from the settings table; 0 is the broadcast.
constexpr long kLowestStation = reg::rowOf("station_address").min;
// Both bounds are constexpr, so the settings table must stay readable at compile time. They are
// long to match wholeNumber's bounds, and are cast to int where parseAddressList takes them.
constexpr long kHighestStation = reg::rowOf("station_address").max;
// The text for error messages is built from the same two bounds, so a change to the settings table
// reaches the check and its wording together.
const std::string kStationRange = std::to_string(kLowestStation) + ".." + std::to_string(kHighestStation);

// One row of the option table: takesValue tells the shared parser how to read the option, global
// tells parseArguments whether the command has to list it.
struct OptionInfo {
    bool takesValue;
    bool global; // else an option of the commands that list it
};

// The one list of options, read by parseArguments both to split the command line and to check what
// a command accepts. It is built on first use and lives until exit, so pointers to its keys stay
// good. A new row also needs a branch in apply, which accepts a name without one and does nothing
// with it.
const std::map<std::string, OptionInfo>& optionTable() {
    static const std::map<std::string, OptionInfo> table{
        {"--port", {true, true}},
        {"--baud", {true, true}},
        {"--stop-bits", {true, true}},
        {"--parity", {true, true}},
        {"--address", {true, true}},
        {"--timeout", {true, true}},
        {"--retries", {true, true}},
        {"--json", {false, true}},
        {"--yes", {false, true}},
        {"--stats", {false, true}},
        {"--help", {false, true}},
        {"--version", {false, true}},
        {"--all", {false, false}},
        {"--no-verify", {false, false}},
        {"--dry-run", {false, false}},
        {"--addresses", {true, false}},
        {"--rates", {true, false}},
        {"--interval", {true, false}},
        {"--csv", {true, false}},
        {"--count", {true, false}},
        {"--set", {false, false}},
        {"--force", {false, false}},
        {"--verbose", {false, true}},
        {"--report", {true, false}},
        {"--first", {false, false}},
        {"--append", {false, false}},
        {"--mqtt", {true, false}},
        {"--mqtt-ca", {true, false}},
        {"--mqtt-password-file", {true, false}},
        {"--mqtt-cert", {true, false}},
        {"--mqtt-key", {true, false}},
        {"--every", {true, false}},
        {"--ha-discovery", {false, false}},
        {"--ha-discovery-remove", {false, false}},
        {"--mqtt-keepalive", {true, false}},
        {"--backup-dir", {true, false}},
        {"--check", {false, false}},
        {"--only-failed", {true, false}},
        {"--certificates", {true, false}},
        {"--operator", {true, false}},
        {"--from", {true, false}},
        {"--reference-temperature", {true, false}},
        {"--reference-humidity", {true, false}},
        {"--samples", {true, false}},
    };
    return table;
}

// Reads a whole number within lo..hi, both included, or gives nothing. from_chars skips no blanks
// and takes no plus sign, so " 5" and "+5" are refused, and a number too big for a long comes back
// as an error instead of wrapping round.
std::optional<long> wholeNumber(const std::string& text, long lo, long hi) {
    long v = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // ptr != end refuses text with anything left over: "96x0" stops after 96 and is no number.
    if (text.empty() || ec != std::errc() || ptr != end || v < lo || v > hi)
        return std::nullopt;
    return v;
}

// Reads a decimal number with a point whatever the locale. The fixed format knows no exponent, so
// "1e3" stops at the e and is refused. The callers set the range.
std::optional<double> decimalNumber(const std::string& text) {
    double v = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v, std::chars_format::fixed);
    // from_chars also accepts "inf" and "nan". They must go here, because a NaN would pass the
    // callers' range checks: each comparison with it is false.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Applies one option; an error text when its value is bad.
std::string apply(Options& o, const std::string& name, const std::string& value) {
    if (name == "--port") {
        if (value.empty())
            return "--port needs a port name (COM3, /dev/ttyUSB0)";
        // A server URL holds no comma; a list of ports is split at each one.
        o.ports.clear();
        // A second --port replaces the first with its addresses; without this clearing, addresses
        // of a port no longer named would stay behind.
        o.portAddresses.clear();
        std::size_t from = 0;
        for (;;) {
            const auto comma = value.find(',', from);
            // After a trailing comma, from equals the length of value; substr allows that and
            // gives an empty piece, which is refused next, as the one in "COM3,,COM4" is.
            std::string piece =
                value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            if (piece.empty())
                return "--port: an empty name in '" + value + "'";
            // PORT:A-B names the port's own modules. A server's URL has a colon before its TCP
            // port: there the addresses follow a second one (tcp://host:7001:1-5); a device whose
            // name holds a colon is taken whole.
            std::string addresses;
            // Only a last colon followed by nothing but digits and hyphens can start addresses.
            // The file system is asked last, so a device path such as /dev/x:1 that exists keeps
            // its colon.
            if (const auto colon = piece.rfind(':');
                colon != std::string::npos && colon + 1 < piece.size() &&
                piece.find_first_not_of("0123456789-", colon + 1) == std::string::npos &&
                !std::filesystem::exists(piece)) {
                const auto scheme = piece.find("://");
                const std::string authority = scheme == std::string::npos ? piece : piece.substr(scheme + 3);
                const auto brackets = authority.rfind(']');
                const std::string outside =
                    brackets == std::string::npos ? authority : authority.substr(brackets);
                if (scheme == std::string::npos || std::count(outside.begin(), outside.end(), ':') >= 2) {
                    // The addresses are copied before piece is cut, since both come from the same
                    // string. From here on piece is the bare port name, which serves as the key in
                    // portAddresses and the entry in ports, so the two can be matched.
                    addresses = piece.substr(colon + 1);
                    piece = piece.substr(0, colon);
                }
            }
            if (!addresses.empty()) {
                std::string error;
                // The commas have already split the ports, so what arrives here is one address or
                // one range, never a list: in "COM3:1-5,8" the 8 is taken for a second port.
                o.portAddresses[piece] = parseAddressList(addresses, static_cast<int>(kLowestStation),
                                                          static_cast<int>(kHighestStation), error);
                if (!error.empty())
                    return "--port " + piece + ": " + error;
            }
            // Names are compared as text with their addresses cut off, so "COM3:1-5,COM3:7-9" is
            // refused as COM3 named twice, and the second range cannot quietly replace the first.
            if (std::find(o.ports.begin(), o.ports.end(), piece) != o.ports.end())
                return "--port: " + piece + " is named twice";
            o.ports.push_back(piece);
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        // port holds the first name for commands that take one port. ports cannot be empty here,
        // because the loop either adds a piece or returns.
        o.port = o.ports.front();
    } else if (name == "--baud") {
        const auto v = wholeNumber(value, 1, 10000000);
        // The range check comes first: it keeps the number within 32 bits for the cast.
        // GetBaudCode then decides, a negative code meaning that the rate cannot be set, so a
        // number such as 9601 needs no list of rates here.
        if (!v || Global::GetBaudCode(static_cast<std::int32_t>(*v)) < 0)
            return "--baud: " + value + " is not a rate the port can be set to (300 ... 115200)";
        o.line.baud = static_cast<int>(*v);
    } else if (name == "--stop-bits") {
        if (value != "1" && value != "2")
            return "--stop-bits must be 1 or 2";
        // The check above leaves only "1" and "2", so what is not "1" is 2.
        o.line.stopBits = value == "1" ? 1 : 2;
    } else if (name == "--parity") {
        if (value == "none")
            o.line.parity = Parity::None;
        else if (value == "odd")
            o.line.parity = Parity::Odd;
        else if (value == "even")
            o.line.parity = Parity::Even;
        else
            return "--parity must be none, odd or even";
    } else if (name == "--address") {
        // The lower bound is 0 and not kLowestStation because the broadcast address is allowed
        // here, unlike in --addresses and --from.
        const auto v = wholeNumber(value, 0, kHighestStation);
        if (!v)
            return "--address must be 0 or a station address " + kStationRange +
                   " (0 reaches a module of unknown address)";
        o.address = static_cast<int>(*v);
    } else if (name == "--timeout") {
        const auto v = wholeNumber(value, 1, 60000);
        if (!v)
            return "--timeout must be 1..60000 milliseconds";
        o.timeoutMs = static_cast<int>(*v);
    } else if (name == "--retries") {
        const auto v = wholeNumber(value, 0, 10);
        if (!v)
            return "--retries must be 0..10";
        o.retries = static_cast<int>(*v);
    } else if (name == "--json") {
        o.json = true;
    } else if (name == "--yes") {
        o.yes = true;
    } else if (name == "--stats") {
        o.stats = true;
    } else if (name == "--help") {
        o.help = true;
    } else if (name == "--version") {
        o.version = true;
    } else if (name == "--all") {
        o.all = true;
    } else if (name == "--no-verify") {
        o.noVerify = true;
    } else if (name == "--dry-run") {
        o.dryRun = true;
    } else if (name == "--set") {
        // clock --set takes no value; apply --set KEY=VALUE does.
        if (value.empty())
            o.setClock = true;
        else
            o.setValues.push_back(value);
    } else if (name == "--report") {
        if (value.empty())
            return "--report needs a file name";
        o.report = value;
    } else if (name == "--first") {
        o.first = true;
    } else if (name == "--append") {
        o.append = true;
    } else if (name == "--force") {
        o.force = true;
    } else if (name == "--verbose") {
        o.verbose = true;
    } else if (name == "--addresses") {
        std::string error;
        // The result is stored before the error is looked at; that does no harm, because
        // parseArguments stops at the first error text.
        o.addresses = parseAddressList(value, static_cast<int>(kLowestStation),
                                       static_cast<int>(kHighestStation), error);
        if (!error.empty())
            return "--addresses: " + error;
    } else if (name == "--rates" && value == "all") {
        // The word "all" has its own branch ahead of the general one, which would refuse it as no
        // number. The rates are copied in the order of searchRates.
        o.rates = searchRates();
    } else if (name == "--rates") {
        // A list given again replaces the earlier one. Within one list the order is kept and a
        // rate written twice stays twice, unlike the addresses in parseAddressList.
        o.rates.clear();
        std::size_t from = 0;
        for (;;) {
            const auto comma = value.find(',', from);
            const std::string piece =
                value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            // Each piece passes the same two checks as --baud. An empty piece, as in
            // "9600,,19200", is no number and is refused with the rest.
            const auto v = wholeNumber(piece, 1, 10000000);
            if (!v || Global::GetBaudCode(static_cast<std::int32_t>(*v)) < 0)
                return "--rates: '" + piece + "' is not a rate the port can be set to (300 ... 115200)";
            o.rates.push_back(static_cast<int>(*v));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
    } else if (name == "--interval") {
        const auto v = decimalNumber(value);
        if (!v || *v < 0.05 || *v > 86400)
            return "--interval must be 0.05..86400 seconds";
        o.intervalS = *v;
    } else if (name == "--csv") {
        if (value.empty())
            return "--csv needs a file name";
        o.csv = value;
    } else if (name == "--count") {
        // The upper bound fits a long even where that has 32 bits.
        const auto v = wholeNumber(value, 1, 1000000000);
        if (!v)
            return "--count must be a whole number from 1";
        o.count = *v;
    } else if (name == "--ha-discovery") {
        // --ha-discovery, or --ha-discovery=PREFIX (a following word would be taken for a KEY).
        o.haDiscovery = value.empty() ? std::string("homeassistant") : value;
    } else if (name == "--mqtt-keepalive") {
        const auto v = wholeNumber(value, 5, 3600);
        if (!v)
            return "--mqtt-keepalive must be 5..3600 seconds";
        o.mqttKeepAliveS = static_cast<int>(*v);
    } else if (name == "--ha-discovery-remove") {
        o.haDiscoveryRemove = true;
    } else if (name == "--every") {
        // KEY[,KEY...]=INTERVAL, checked by watch against the settings; may be given again.
        if (value.find('=') == std::string::npos)
            return "--every takes KEY[,KEY...]=INTERVAL, as relay_mode,alarm_temp_enable=60";
        // Unlike most options with a value, this one collects: "--every a=5 --every b=60" leaves
        // two entries in the order given. Only the '=' is checked here, as the keys and the
        // interval need the settings.
        o.every.push_back(value);
    } else if (name == "--mqtt") {
        // Checked by watch itself; never repeated here, since it may hold a password.
        o.mqtt = value;
    } else if (name == "--backup-dir" || name == "--only-failed" || name == "--certificates" ||
               name == "--operator") {
        // The four options share this check. The conditional after it yields the member itself and
        // not a copy, so the assignment lands in Options; that needs the four members to be of one
        // type.
        if (value.empty())
            return name + (name == "--operator" ? " needs a name" : " needs a file or folder name");
        (name == "--backup-dir"     ? o.backupDir
         : name == "--only-failed"  ? o.onlyFailed
         : name == "--certificates" ? o.certificates
                                    : o.operatorName) = value;
    } else if (name == "--check") {
        o.check = true;
    } else if (name == "--from") {
        // Here 0 is refused, as the number is given to a module as its own address and the
        // broadcast belongs to none.
        const auto v = wholeNumber(value, kLowestStation, kHighestStation);
        if (!v)
            return "--from must be a station address " + kStationRange;
        o.from = static_cast<int>(*v);
    } else if (name == "--reference-temperature" || name == "--reference-humidity") {
        // One branch serves both instruments; the limits, the message and the member written are
        // chosen by temperature. The test for no value comes first, so *v is read only when there
        // is one.
        const auto v = decimalNumber(value);
        const bool temperature = name == "--reference-temperature";
        if (!v || (temperature ? (*v < -100 || *v > 200) : (*v < 0 || *v > 100)))
            return name + (temperature ? " must be a temperature in °C, -100..200" : " must be 0..100 %RH");
        (temperature ? o.referenceTemperature : o.referenceHumidity) = *v;
    } else if (name == "--samples") {
        const auto v = wholeNumber(value, 1, 100);
        if (!v)
            return "--samples must be 1..100";
        o.samples = static_cast<int>(*v);
    } else if (name == "--mqtt-ca" || name == "--mqtt-password-file" || name == "--mqtt-cert" ||
               name == "--mqtt-key") {
        if (value.empty())
            return name + " needs a file name";
        (name == "--mqtt-ca"     ? o.mqttCa
         : name == "--mqtt-cert" ? o.mqttCert
         : name == "--mqtt-key"  ? o.mqttKey
                                 : o.mqttPasswordFile) = value;
    }
    // Reached by each branch that accepted its value: an empty text means no error.
    return {};
}

} // namespace

// Turns "1,2,5-8" into 1, 2, 5, 6, 7, 8. The order is the one given and a repeated address counts
// once at its first place: "5,3-6" gives 5, 3, 4, 6. On a bad piece the list is empty and error is
// set. On success error is left as it was, so the caller must pass an empty one.
std::vector<int> parseAddressList(const std::string& text, int lo, int hi, std::string& error) {
    std::vector<int> out;
    std::set<int> seen;
    const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
    std::size_t from = 0;
    for (;;) {
        const auto comma = text.find(',', from);
        const std::string piece =
            text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const auto dash = piece.find('-');
        // Without a dash, substr(0, npos) is the whole piece, and b below repeats a, so a single
        // address is a range of one. "-5" has an empty first half and "1-3-5" a second half "3-5";
        // both are refused, as is an empty piece.
        const auto a = wholeNumber(piece.substr(0, dash), lo, hi);
        const auto b = dash == std::string::npos ? a : wholeNumber(piece.substr(dash + 1), lo, hi);
        if (!a || !b || *a > *b) {
            error = "'" + piece + "' is no address or range A-B (A <= B) in " + range +
                    "; a list is like 1,2,5-8";
            return {};
        }
        // Both ends are within lo..hi by now, so the loop is bounded and the casts to int lose
        // nothing when the caller's limits are ints. insert().second is true only for an address
        // not seen before.
        for (long v = *a; v <= *b; ++v)
            if (seen.insert(static_cast<int>(v)).second)
                out.push_back(static_cast<int>(v));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return out;
}

// The full range in ascending order, without the broadcast address 0, as the count starts at
// kLowestStation.
std::vector<int> allStations() {
    std::vector<int> all;
    for (long a = kLowestStation; a <= kHighestStation; ++a)
        all.push_back(static_cast<int>(a));
    return all;
}

// The order matters, as it is the order in which "--rates all" puts them into the options. The
// reference stays good until exit.
const std::vector<int>& searchRates() {
    // Most modules run at one of the first six; 300 and 600 cost the most time a try and come last.
    static const std::vector<int> rates{9600, 19200, 115200, 38400, 57600, 4800, 2400, 1200, 600, 300};
    return rates;
}

// The names are taken once from commandTable and kept in its order, so a command added to that
// table appears here without a second list.
const std::vector<std::string>& commandNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Command& c : commandTable())
            n.emplace_back(c.name);
        return n;
    }();
    return names;
}

// Works in stages: the shared parser splits the words into options and arguments, apply checks and
// stores each option, and the command is then looked up to see whether it accepts what was given.
// The first error ends it. Options read before that stay in the result, so the caller must look at
// error before using them.
Parsed parseArguments(const std::vector<std::string>& args) {
    Parsed p;
    Options& o = p.options;
    // The words are kept as they came, before any of them is interpreted.
    o.rawArgs = args;
    // The table's rows as the shared parser takes them; --set has a value only as apply's KEY=VALUE.
    static const std::vector<commandline::Row> rows = [] {
        // Built once from optionTable, so an option is described in one place. The names are
        // pointers into that table's keys, which is fine only because the table is static too.
        std::vector<commandline::Row> r;
        for (const auto& [name, info] : optionTable())
            // --ha-discovery: its prefix only with '=' (a following word would be a KEY).
            r.push_back({name.c_str(), name == "--set" || name == "--ha-discovery"
                                           ? commandline::Takes::KeyValueOrNothing
                                       : info.takesValue ? commandline::Takes::Value
                                                         : commandline::Takes::Nothing});
        return r;
    }();
    const commandline::Parsed split = commandline::parse(rows, args);
    if (!split.ok()) {
        p.error = split.error;
        return p;
    }
    for (const commandline::Given& g : split.options) {
        // Without this check "--set=" would reach apply with an empty value and be taken for the
        // clock's --set; hasValue tells the two apart.
        if (g.name == "--set" && g.hasValue && g.value.find('=') == std::string::npos) {
            p.error = "--set takes KEY=VALUE (apply), or nothing (clock)";
            return p;
        }
        // Options are applied in the order given, so for those with a single value the last one
        // wins: "--baud 9600 --baud 19200" leaves 19200.
        if (std::string e = apply(o, g.name, g.value); !e.empty()) {
            p.error = e;
            return p;
        }
        // Recorded only once the value was accepted; the check against the command's own options
        // below goes through these names.
        o.given.insert(g.name);
    }
    if (!split.arguments.empty()) {
        // The first word that is no option is the command and the rest are its arguments, such as
        // KEY=VALUE or a file name.
        o.command = split.arguments.front();
        o.args.assign(split.arguments.begin() + 1, split.arguments.end());
    }
    // Help and version need no valid command, so they leave before the checks below. Option values
    // were already checked: a bad --baud is reported even beside --help.
    if (o.help || o.version)
        return p;
    if (o.command.empty()) {
        p.error = "no command given";
        return p;
    }
    const Command* command = findCommand(o.command);
    if (!command) {
        p.error = "unknown command '" + o.command + "'";
        return p;
    }
    // A command that lists --addresses is one that works through several modules; the same mark
    // decides whether it may take several ports and PORT:A-B.
    const bool several =
        std::find(command->options.begin(), command->options.end(), "--addresses") != command->options.end();
    if (o.ports.size() > 1 && !several) {
        p.error = "'" + o.command + "' takes one port";
        return p;
    }
    // This needs its own check: "COM3:1-5" is a single port and passes the one above, yet names
    // several modules.
    if (!o.portAddresses.empty() && !several) {
        p.error = "'" + o.command + "' takes no addresses with its port (PORT:A-B)";
        return p;
    }
    // A global option goes with any command; the others must be in the command's own list, so that
    // an option without effect is refused and not ignored. at() throws on an unknown name, so
    // given may hold only names from optionTable.
    for (const auto& name : o.given) {
        if (optionTable().at(name).global)
            continue;
        if (std::find(command->options.begin(), command->options.end(), name) == command->options.end()) {
            p.error = name + " is not an option of '" + o.command + "'";
            return p;
        }
    }
    return p;
}

// The licence notice follows on the next line; no line end is added after it here.
std::string versionText() {
    return std::string("vt36ctl ") + vt36::kVersion + "\n" + vt36::kLicenseNotice;
}

// The text is one raw string, printed as it stands, line ends and indents included. Ranges and
// defaults such as 1-247, 0..247 and 300 ... 115200 are typed out and do not follow kStationRange
// or the checks in apply, so a change there has to be made here as well. The sequence )" would end
// the string early.
std::string programHelp() {
    return R"(Usage: vt36ctl [OPTION]... COMMAND [ARGUMENT]...
Set up, save, restore and watch a VT36 temperature and humidity module over Modbus RTU.

Commands:
  list                   every setting: key, the window's caption, register, type, unit,
                         range or value words, read/write
  get KEY... | --all     read settings (one key prints the value alone)
  set KEY=VALUE...       write settings, each checked first; nothing is sent if any is bad
  backup [FILE]          every readable setting into one JSON file (standard output without FILE)
  restore FILE           write what differs from FILE, line settings and address last
  apply FILE             make every module named match a golden FILE; PASS or FAIL each
  assign --from N        number fresh modules one at a time on the bench: N, N + 1, ...
  calibrate --reference-temperature T
                         the module's correction from a reference instrument beside it
  diff FILE              the settings where the module and FILE differ
  scan                   which addresses answer at which rates on each port
  detect                 search ports COM1-COM16 and the port folder for every module
  watch [KEY...]         temperature and humidity (or KEYs) with timestamps, until Ctrl-C
  clock                  read the module's clock; with --set set it from the PC clock
  restart                restart the module (needs --yes)
  reset                  reset the line settings to 9600 8N1, address 1 (needs --yes; only within
                         2 seconds after power-up)
  help COMMAND           the options of one command (also: vt36ctl COMMAND --help)

Options:
  --port PORT[,PORT...]  COM<n> as the window names ports (the port folder and the default
                         table), or a device path such as /dev/ttyUSB0; several ports (get,
                         backup, diff, apply, scan, watch, detect) are served at the same time;
                         PORT:A-B names a port's own modules (COM3:1-20,COM4:1-15)
  --addresses LIST       the modules of each line, as 1,2,5-8 (get, backup, diff, apply,
                         watch; scan: the addresses to try, default 1-247), one after another
  --baud RATE            the PC's rate in bit/s, 300 ... 115200 (default 9600)
  --stop-bits 1|2        stop bits (default 1)
  --parity none|odd|even parity (default none)
  --address N            station address 0..247 (default 1, the address after a reset); 0
                         reaches a module of unknown address, but every module on the line acts
                         on a write to 0: writes at 0 need --yes
  --timeout MS           wait for the first byte of a reply (default: the reply window, the
                         request's line time, 3.5 characters, 21 ms for the module and a USB
                         adapter to turn round, and the first byte; 200 ms more through a
                         serial server); a reply whose length is still to come waits as long
                         for each further piece
  --retries N            requests repeated after no answer (default 1; scan and detect: 0)
  --json                 JSON output (get, list, diff, scan, detect, clock; watch: one object
                         a line)
  --yes                  confirm a restart, a reset, or a write to address 0
  --stats                figures on standard error at the end: requests, bytes, echoes
                         skipped, frames and bytes not taken, guard waits, line time
  --verbose              every frame or byte not taken, and why, on standard error
  -h, --help             show this help, or with a command that command's help
  --version              show the version

Value words:
  Numbers as the window shows them (-20, 25.5); baud_rate the rate (9600); stop_bits 1, 1.5, 2;
  parity none, odd, even; relay_mode remote, mode1, mode2; autosend_protocol 1, 2; sensor_type
  the sensor's name (PT100 ... RES); on/off settings on, off; a sensor error reads error; clock
  ISO 8601 local time (2026-12-31T10:00:00).

Replies:
  A reply is taken only while its request is pending and only if it matches it: the station
  addressed, the function sent, a good CRC, the right byte count or, for writes, the right echo.
  Exception replies are reported by name. A reply ends as soon as its length is complete; a
  reply still short of its length waits for the rest as long as for its first byte. Pending
  input is dropped before each request. After a timeout, a frame not taken or bytes after a
  reply, nothing is sent until the line has been quiet for the guard time (the reply window
  again and the reply's line time); what comes meanwhile is dropped. An adapter's local echo
  of the request is recognised, skipped and counted; an echo with nothing after it is no
  answer. Other stations' traffic never holds the reply window open.

Exit status:
  0 done; 1 the module refused, a value was refused here, or differs (diff), or a module
  failed (apply); 2 bad usage or a bad value (nothing was sent); 3 the port could not be
  opened (watch --mqtt: or the broker refused us); 4 no answer (the module or the line). With --json an error is an object with
  "error" and "exit_status".

Examples:
  vt36ctl --port COM3 get --all
  vt36ctl --port COM3 set alarm_temp_high=30.5 alarm_temp_enable=on
  vt36ctl --port COM3 backup module.json && vt36ctl --port COM4 restore module.json
  vt36ctl --port /dev/ttyUSB0 scan --rates 9600,19200
  vt36ctl --port COM3 watch --interval 5 --csv log.csv
  vt36ctl --port COM3,COM4 --addresses 1-8 apply golden.json --report line.csv
)";
}

// An unknown command gives an empty text, so the caller can tell it from a command with help. The
// null check must come first, as findCommand returns null for a name it does not know.
std::string commandHelp(const std::string& command) {
    const Command* c = findCommand(command);
    return c ? std::string(c->help) : std::string();
}

} // namespace vt36::cli
