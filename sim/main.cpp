// SPDX-License-Identifier: GPL-3.0-or-later
// vt36-sim: serves simulated VT36 modules on a pseudo-terminal until SIGINT or SIGTERM.
#include "device/commandline.h"
#include "device/registers.h"
#include "device/settings.h"
#include "sim/modbustcp.h"
#include "sim/simulator.h"
#include "vt36version.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Turns the command line into one set of simulator options plus two lists of edits that may be
// limited to some modules, then runs the simulator until a stopping signal comes. The options are
// read and checked in full before the simulator is built, so a usage error leaves no
// pseudo-terminal, link or port behind. The edits are kept back until the module addresses are
// known, because --on may stand before --address, and are applied to each module before the line
// starts. The optional TCP gateway shares the simulator's modules, so it starts after the
// simulator and stops before it. From then on the main thread only waits for signals.
constexpr const char* kHelp = R"(Usage: vt36-sim [options]

Serves simulated VT36 modules (Modbus RTU slaves) on a new pseudo-terminal, one by default,
and prints the slave device's path on the first line of standard output. Stops on SIGINT or
SIGTERM and then removes the link made by --link.

Module settings (what the modules' own registers hold at power-up):
  --address LIST     station addresses 1..247, one module each, e.g. 1,2,5-8 (default 1)
  --hardware-id N    the first module's hardware ID, 0..65535; each next one is one more
                     (default @HWID@)
  --baud RATE        module baud rate (default 9600), one of:
                     @RATES@
  --stop-bits S      module stop bits: 1, 1.5 or 2 (default 1)
  --parity P         module parity: none, odd or even (default none)
  --delay MS         reply delay in milliseconds before the first reply byte (default 3)
  --link PATH        make a symbolic link to the slave path here, e.g. <port folder>/COM3;
                     a link whose target is gone is replaced; a live link (another running
                     simulator's) or any other file is left alone (then it fails)
  --no-drift         temperature and humidity hold still
  --verbose          log every frame heard and sent on standard error
  --modbus-tcp PORT  serve the same modules as a Modbus TCP gateway would, on 127.0.0.1:PORT
                     too (0: a free port); the second line of standard output is then its
                     URL, modbus-tcp://127.0.0.1:PORT. The unit id is the station address; no
                     answer on the line is exception 0B (target failed to respond)

Test switches (for every module, or after --on for only some):
  --on LIST          the switches that follow act only on the modules at these addresses (of
                     --address), up to the next --on; --on all: every module again. --baud,
                     --stop-bits and --parity after --on set those modules' own line settings
  --slow MS          wait MS more before every reply
  --bad-crc          send replies with a wrong CRC
  --exception CODE   answer every request with this Modbus exception code (1..255)
  --split N:MS       pause MS milliseconds after the first N bytes of every reply
  --twice            send every reply twice
  --silent           hear requests (and act on writes) but answer nothing
  --sensor-error     temperature and humidity read -2048
  --refuse KEY[:CODE]  answer writes to this setting (e.g. alarm_temp_high) with exception
                     CODE (1..255, default 4) and store nothing
  --forget KEY       echo writes to this setting as taken but keep the old value
  e.g. --address 1-4 --on 2 --silent --on 3 --slow 70 --baud 19200 --on 4 --refuse relay_mode

Signals: SIGUSR1 restarts the module (its 2-second reset window opens again);
         SIGUSR2 turns the sensor error on and off.

The module answers only when the PC side's port is set to its baud rate and stop bits (read
from the pty at every request); otherwise it stays silent. A pseudo-terminal cannot carry
parity, so the parity setting is kept in its register but never compared. Module stop bits
1.5 match no PC setting. Replies go out byte by byte at the module's rate. Each module answers
only its own address. All act on the broadcast address 0; a module alone on its line answers it
as well, one of several never does. A write that would give a module an address another module
holds (the station address, or the reset's default 1) gets exception 4 and changes nothing: on a
real line both modules would take it and then answer at once, garbling each other.

  --help             show this text
  --version          show the version and licence
)";

// Takes the text only if the whole of it is one decimal number within lo..hi. The copy gives
// strtol the terminating zero that a string_view need not have. errno is cleared first because
// strtol sets it on overflow but does not reset it on success. "70x" fails since parsing stops at
// the x; an empty text has to be tested by itself, because there the end pointer already stands on
// the terminator.
std::optional<long> number(std::string_view text, long lo, long hi) {
    std::string s(text);
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        return std::nullopt;
    return v;
}

// Returns the exit status along with printing the message, so main can report a mistake and leave
// in one return statement.
int usageError(const std::string& text) {
    return vt36::commandline::usage("vt36-sim", text);
}

using vt36::commandline::Takes;
// Every option, one row each; what each does is in main's loop below.
const std::vector<vt36::commandline::Row> kOptions{
    {"--help", Takes::Nothing},         {"--version", Takes::Nothing},  {"--address", Takes::Value},
    {"--hardware-id", Takes::Value},    {"--on", Takes::Value},         {"--refuse", Takes::Value},
    {"--forget", Takes::Value},         {"--baud", Takes::Value},       {"--stop-bits", Takes::Value},
    {"--parity", Takes::Value},         {"--delay", Takes::Value},      {"--slow", Takes::Value},
    {"--link", Takes::Value},           {"--exception", Takes::Value},  {"--split", Takes::Value},
    {"--bad-crc", Takes::Nothing},      {"--twice", Takes::Nothing},    {"--silent", Takes::Nothing},
    {"--sensor-error", Takes::Nothing}, {"--no-drift", Takes::Nothing}, {"--verbose", Takes::Nothing},
    {"--modbus-tcp", Takes::Value},
};

} // namespace

int main(int argc, char** argv) {
    vt36::sim::Options opt;
    // Each switch as an edit of the faults of the modules in its scope (nothing: every module).
    std::optional<std::vector<std::uint8_t>> scope;
    // Kept in command-line order and replayed in that order for each module, so where two edits
    // set the same field the later one wins.
    std::vector<std::pair<std::optional<std::vector<std::uint8_t>>, std::function<void(vt36::sim::Faults&)>>>
        edits;
    // scope is captured by reference but copied into the entry, so each edit keeps the scope in
    // force where its switch stood. With "--slow 5 --on 2 --silent" the slow edit holds no scope
    // and reaches every module, while the silent edit holds {2}.
    auto edit = [&](std::function<void(vt36::sim::Faults&)> f) { edits.emplace_back(scope, std::move(f)); };
    // --baud, --stop-bits and --parity after --on: those modules' own line settings.
    struct LineEdit {
        std::vector<std::uint8_t> only;
        std::uint16_t reg;
        std::uint16_t value;
    };
    // Kept apart from edits because these end as register writes in a module, not as changes to
    // its Faults.
    std::vector<LineEdit> lineEdits;
    // An optional and not a plain 0, because port 0 is itself a valid request; empty means that no
    // gateway is started.
    std::optional<std::uint16_t> tcpPort;
    const vt36::commandline::Parsed split =
        vt36::commandline::parse(kOptions, std::vector<std::string>(argv + 1, argv + argc));
    if (!split.ok())
        return usageError(split.error);
    if (!split.arguments.empty())
        return usageError("unexpected argument '" + split.arguments.front() + "'");
    // A first pass for help and version alone, so that they win over a bad value in another
    // option: "--baud x --help" prints the help and not the baud rate error.
    for (const vt36::commandline::Given& g : split.options) {
        if (g.name == "--help") {
            std::string help = kHelp;
            // The rates and the default hardware ID come from the settings table, so the help
            // follows the table when it changes. The 7 and 6 are the lengths of the placeholders;
            // if a placeholder is renamed in kHelp, its length here must change too, and a name
            // that find misses makes replace throw.
            help.replace(help.find("@RATES@"), 7, vt36::valueWords(vt36::reg::rowOf("baud_rate")));
            help.replace(help.find("@HWID@"), 6, std::to_string(vt36::reg::rowOf("hardware_id").initial));
            return vt36::commandline::answer("vt36-sim", help);
        }
        if (g.name == "--version")
            return vt36::commandline::answer("vt36-sim", std::string("vt36-sim ") + vt36::kVersion + "\n" +
                                                             vt36::kLicenseNotice);
    }
    // The second pass does the work. It relies on the options coming in the order they were typed,
    // since --on changes the meaning of the switches after it.
    for (const vt36::commandline::Given& g : split.options) {
        const std::string_view a = g.name;
        auto value = [&]() -> std::optional<std::string_view> { return std::string_view(g.value); };
        auto needs = [&](std::string_view name) { return usageError(std::string(name) + " needs a value"); };
        if (a == "--help" || a == "--version") {
            continue;
        } else if (a == "--address") {
            auto v = value();
            if (!v)
                return needs(a);
            std::string why;
            auto list = vt36::sim::parseAddressList(*v, &why);
            if (!list)
                return usageError("--address: " + why);
            // A single address goes into address alone and leaves the list empty; several fill
            // both. "5" gives address 5 and an empty list, "1,2" gives address 1 and the list {1,
            // 2}. The code after the loop turns both forms back into one list.
            opt.address = list->front();
            opt.addresses = list->size() > 1 ? *list : std::vector<std::uint8_t>{};
        } else if (a == "--hardware-id") {
            auto v = value();
            if (!v)
                return needs(a);
            auto n = number(*v, 0, 65535);
            if (!n)
                return usageError("hardware ID must be 0..65535");
            opt.hardwareId = std::uint16_t(*n);
        } else if (a == "--on") {
            auto v = value();
            if (!v)
                return needs(a);
            // Tested before the text is parsed as addresses. Clearing scope makes the following
            // switches reach every module again.
            if (*v == "all") {
                scope.reset();
                continue;
            }
            std::string why;
            // A new --on replaces the scope and does not add to it: after "--on 2 --on 3" only
            // module 3 is in scope. Whether such a module exists can't be judged yet, as --address
            // may still follow.
            scope = vt36::sim::parseAddressList(*v, &why);
            if (!scope)
                return usageError("--on: " + why);
        } else if (a == "--refuse" || a == "--forget") {
            auto v = value();
            if (!v)
                return needs(a);
            // Only --refuse looks for a colon. For --forget, or with no colon, npos makes the
            // substr below take the whole text as the key.
            const auto colon = a == "--refuse" ? v->find(':') : std::string_view::npos;
            const std::string key(v->substr(0, colon));
            // The key is looked up now, so a mistyped or read-only setting is a usage error
            // instead of a switch that silently does nothing.
            const vt36::Setting* row = vt36::findSetting(key);
            if (!row || !row->writable())
                return usageError(std::string(a) + ": '" + key + "' is not a setting one can write");
            // Stays 4 when no code is given. With a colon the text after it must be a number:
            // "relay_mode:" and "relay_mode:300" both empty this optional and end in the usage
            // error.
            std::optional<long> code = 4;
            if (colon != std::string_view::npos)
                code = number(v->substr(colon + 1), 1, 255);
            if (!code)
                return usageError("--refuse needs KEY or KEY:CODE, CODE 1..255");
            if (a == "--refuse")
                edit([key, c = std::uint8_t(*code)](vt36::sim::Faults& f) {
                    // Appended and not assigned, so several --refuse switches can name several
                    // settings of one module. The same holds for --forget below.
                    f.refuse.push_back(key);
                    f.refuseCode = c;
                });
            else
                edit([key](vt36::sim::Faults& f) { f.forget.push_back(key); });
        } else if (a == "--baud") {
            auto v = value();
            if (!v)
                return needs(a);
            // The text is parsed by the register's own row, so what is kept is the word that the
            // register holds.
            auto code = vt36::parseValue(vt36::reg::rowOf("baud_rate"), *v);
            if (!code.ok())
                return usageError("unknown module baud rate: " + std::string(*v) + " (" + code.error + ")");
            // Without a scope the word goes into the options that all modules start from; with one
            // it becomes a register write made after that. A scoped value therefore wins wherever
            // it stands: "--on 4 --baud 19200 --on all --baud 9600" leaves module 4 at 19200.
            // --stop-bits and --parity work the same way.
            if (scope)
                lineEdits.push_back({*scope, vt36::reg::kBaudRate, code.words[0]});
            else
                opt.baudPosition = code.words[0];
        } else if (a == "--stop-bits") {
            auto v = value();
            if (!v)
                return needs(a);
            auto code = vt36::parseValue(vt36::reg::rowOf("stop_bits"), *v);
            if (!code.ok())
                return usageError(code.error);
            if (scope)
                lineEdits.push_back({*scope, vt36::reg::kStopBits, code.words[0]});
            else
                opt.stopBitsPosition = code.words[0];
        } else if (a == "--parity") {
            auto v = value();
            if (!v)
                return needs(a);
            auto code = vt36::parseValue(vt36::reg::rowOf("parity"), *v);
            if (!code.ok())
                return usageError(code.error);
            if (scope)
                lineEdits.push_back({*scope, vt36::reg::kParity, code.words[0]});
            else
                opt.parityPosition = code.words[0];
        } else if (a == "--delay" || a == "--slow") {
            auto v = value();
            if (!v)
                return needs(a);
            auto n = number(*v, 0, 60000);
            if (!n)
                return usageError(std::string(a) + " must be 0..60000 ms");
            // --delay is one value for the whole line and ignores the scope; --slow is a fault and
            // follows it.
            if (a == "--delay")
                opt.replyDelay = std::chrono::milliseconds(*n);
            else
                edit([ms = std::chrono::milliseconds(*n)](vt36::sim::Faults& f) { f.slow = ms; });
        } else if (a == "--link") {
            auto v = value();
            // An empty path is refused here because an empty linkPath stands for "no link" further
            // down.
            if (!v || v->empty())
                return needs(a);
            opt.linkPath = std::string(*v);
        } else if (a == "--exception") {
            auto v = value();
            if (!v)
                return needs(a);
            auto n = number(*v, 1, 255);
            if (!n)
                return usageError("exception code must be 1..255");
            edit([c = std::uint8_t(*n)](vt36::sim::Faults& f) { f.exception = c; });
        } else if (a == "--split") {
            auto v = value();
            if (!v)
                return needs(a);
            auto colon = v->find(':');
            // Without a colon both halves stay empty and the one check below reports it. "3:200"
            // gives a pause of 200 ms after the third byte. N starts at 1 because a splitAfter of
            // 0 means that replies are not split.
            auto bytes = colon == std::string_view::npos ? std::nullopt : number(v->substr(0, colon), 1, 255);
            auto ms = colon == std::string_view::npos ? std::nullopt : number(v->substr(colon + 1), 0, 60000);
            if (!bytes || !ms)
                return usageError("--split needs N:MS, N 1..255, MS 0..60000");
            edit([n = std::size_t(*bytes), p = std::chrono::milliseconds(*ms)](vt36::sim::Faults& f) {
                f.splitAfter = n;
                f.splitPause = p;
            });
        } else if (a == "--bad-crc") {
            edit([](vt36::sim::Faults& f) { f.badCrc = true; });
        } else if (a == "--twice") {
            edit([](vt36::sim::Faults& f) { f.answerTwice = true; });
        } else if (a == "--silent") {
            edit([](vt36::sim::Faults& f) { f.silent = true; });
        } else if (a == "--sensor-error") {
            edit([](vt36::sim::Faults& f) { f.sensorError = true; });
        } else if (a == "--modbus-tcp") {
            auto v = value();
            if (!v)
                return needs(a);
            // 0 is let through: the system then picks the port, and gateway->port() tells which
            // one it was.
            auto n = number(*v, 0, 65535);
            if (!n)
                return usageError("--modbus-tcp needs a TCP port 0..65535");
            tcpPort = std::uint16_t(*n);
        } else if (a == "--no-drift") {
            opt.drift = false;
        } else if (a == "--verbose") {
            opt.verbose = true;
        }
    }

    // Signals are taken by sigwait below, so block them before the serving thread exists. A
    // shell starts background jobs with SIGINT ignored; take it back so Ctrl-C still stops us.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) {
        sigaddset(&signals, s);
        std::signal(s, SIG_DFL);
    }
    // Threads inherit the mask of the thread that makes them, so this has to come before sim.start
    // and gateway->start. Otherwise a signal could be delivered to a serving thread, where its
    // default action ends the process and the stop calls at the end of main never run.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const std::vector<std::uint8_t> addresses =
        opt.addresses.empty() ? std::vector<std::uint8_t>{opt.address} : opt.addresses;
    // The modules take consecutive IDs, so the last one is the first plus the count less one. From
    // 65533 three modules end at 65535 and pass; a fourth would need 65536. The sum is made in
    // size_t, where it can't wrap as it would in 16 bits.
    if (std::size_t(opt.hardwareId) + addresses.size() - 1 > 65535)
        return usageError("hardware IDs from " + std::to_string(opt.hardwareId) + " run past 65535");
    // Gathers the scopes of both lists so that one loop can check them against the final
    // addresses. "--address 1-4 --on 7 --silent" is refused here; an --on with no switch after it
    // left no entry and is not looked at.
    std::vector<std::vector<std::uint8_t>> scopes;
    for (const auto& [only, change] : edits)
        if (only)
            scopes.push_back(*only);
    for (const LineEdit& e : lineEdits)
        scopes.push_back(e.only);
    for (const auto& only : scopes)
        for (std::uint8_t at : only)
            if (std::find(addresses.begin(), addresses.end(), at) == addresses.end())
                return usageError("--on " + std::to_string(at) + ": no module has that address");

    vt36::sim::Simulator sim(opt);
    // The index i must mean the same module here and in the simulator, so the order of addresses
    // matters.
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // Starts from the defaults for each module; the edits without a scope and those naming
        // this address are then laid over them in order.
        vt36::sim::Faults faults;
        for (const auto& [only, change] : edits)
            if (!only || std::find(only->begin(), only->end(), addresses[i]) != only->end())
                change(faults);
        sim.setFaults(i, faults);
        // Done before sim.start, so the module's own line settings are in place when the first
        // request can arrive.
        for (const LineEdit& e : lineEdits)
            if (std::find(e.only.begin(), e.only.end(), addresses[i]) != e.only.end())
                sim.writeRegister(i, e.reg, e.value);
    }
    std::string error;
    if (!sim.start(&error)) {
        std::cerr << "vt36-sim: " << error << "\n";
        return 1;
    }
    std::optional<vt36::sim::ModbusTcpServer> gateway;
    if (tcpPort) {
        // Gets the simulator's own modules and not copies, so a register written over TCP reads
        // back the same on the pseudo-terminal.
        gateway.emplace(sim.modules(), opt);
        if (!gateway->start(*tcpPort, &error)) {
            // The simulator is already running at this point, so it must be stopped before the
            // early return.
            sim.stop();
            std::cerr << "vt36-sim: " << error << "\n";
            return 1;
        }
    }
    // endl flushes. Standard output into a pipe is buffered, and a script waiting for this first
    // line would otherwise wait until the program ends. Everything that is not the path or the URL
    // goes to standard error, which keeps the two lines easy to read by program.
    std::cout << sim.slavePath() << std::endl;
    if (gateway)
        std::cout << "modbus-tcp://127.0.0.1:" << gateway->port() << std::endl;
    if (!opt.linkPath.empty())
        std::cerr << "vt36-sim: linked " << opt.linkPath << " -> " << sim.slavePath() << "\n";

    // The signals stay blocked and sigwait takes them one at a time, so the code below runs as
    // ordinary code and may lock and allocate, which a signal handler must not do.
    for (;;) {
        int sig = 0;
        if (sigwait(&signals, &sig) != 0)
            continue;
        if (sig == SIGUSR1) {
            sim.restart();
        } else if (sig == SIGUSR2) {
            // Reads the present state and sets the opposite, so one signal serves for both on and
            // off.
            sim.setSensorError(!sim.faults().sensorError);
        } else {
            // SIGINT, SIGTERM and SIGHUP all end here and share the orderly stop below.
            break;
        }
    }
    // Stopping the gateway joins its thread, so no TCP request is still at work on the modules
    // when the simulator stops.
    if (gateway)
        gateway->stop();
    sim.stop();
    return 0;
}
