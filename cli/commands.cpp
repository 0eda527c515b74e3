// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"

#include "cli/command.h"
#include "cli/options.h"
#include "cli/session.h"

namespace vt36::cli {

std::atomic<bool>& stopRequested() {
    static std::atomic<bool> flag{false};
    return flag;
}

const std::vector<Command>& commandTable() {
    static const std::vector<Command> table{
        {"list",
         {},
         R"(Usage: vt36ctl list [--json]
Every setting of the module: key, the window's caption, register, type and unit, range or value
words, and whether it can be read (r) and written (w). Needs no port.
)",
         cmdList},
        {"get",
         {"--all"},
         R"(Usage: vt36ctl --port PORT get KEY... | --all [--json]
Reads settings from the module. One key prints its value alone; several print KEY=VALUE lines;
--all every readable setting; --json one object. Exit 1 when a setting cannot be read.
)",
         cmdGet},
        {"set",
         {"--no-verify", "--force"},
         R"(Usage: vt36ctl --port PORT set KEY=VALUE... [--no-verify]
Writes settings. Every value is checked first by the window's rules; if any is bad, nothing is
sent (exit 2). Then each is written, confirmed by the module's echo and read back (not with
--no-verify). Line settings (stop_bits, parity, baud_rate) and station_address go last; after
each the PC side follows the module. A failure says which settings were written and exits 1.
)",
         cmdSet},
        {"backup",
         {},
         R"(Usage: vt36ctl --port PORT backup [FILE]
Writes every readable setting into one JSON file (standard output without FILE): the format
name and version, the time, the PC's line settings, the address, the module's hardware ID and
the settings by key. Measurements and the clock are kept as information, never restored. The
file is written only once everything has been read.
)",
         cmdBackup},
        {"restore",
         {"--dry-run", "--no-verify", "--force"},
         R"(Usage: vt36ctl --port PORT restore FILE [--dry-run] [--no-verify]
Checks the whole file first (format, version, every key known, every value valid; otherwise it
says which and sends nothing, exit 2). Then reads the module and writes only what differs: the
other settings first, each read back; then stop_bits, parity, baud_rate and station_address,
each confirmed by its echo, the PC side following; then it verifies them at the new settings.
--dry-run prints the plan only. If the module is lost half-way, it says which settings were
written and verified, which were written only and which were not, and exits 1.
)",
         cmdRestore},
        {"diff",
         {},
         R"(Usage: vt36ctl --port PORT diff FILE [--json]
The settings where the module and FILE (a backup) differ: KEY: module VALUE, file VALUE.
Exit 0 when none differ, 1 when any do.
)",
         cmdDiff},
        {"scan",
         {"--addresses", "--rates"},
         R"(Usage: vt36ctl --port PORT scan [--addresses A-B] [--rates R,...] [--json]
Asks each address (default 1-247) at each rate (default --baud) for its hardware ID, and lists
those that answer: RATE ADDRESS hardware_id=ID. A progress bar goes to standard error when it is
a terminal. A silent address costs one timeout; --retries defaults to 0 here. Exit 1 when none
answered.
)",
         cmdScan},
        {"detect",
         {},
         R"(Usage: vt36ctl detect [--json]
The port search: ports COM1 to COM16 and every COM<n> entry of the port folder, at 300 ...
115200 bit/s from the slowest, 8N1, with the window's probe (a read of registers 0-4 at address
0). As in the window, bytes from before a probe are no answer to it, any bytes after it are, and
the search stops at the first answer. Prints PORT RATE and what answered. Exit 1 when nothing
answered.
)",
         cmdDetect},
        {"watch",
         {"--interval", "--csv", "--count"},
         R"(Usage: vt36ctl --port PORT watch [KEY...] [--interval S] [--csv FILE] [--count N]
Reads temperature and humidity (or the KEYs) every S seconds (default 1), one line each with an
ISO 8601 timestamp. --csv also writes the samples to FILE with a header row; every row is
written out whole. Stops cleanly on Ctrl-C (or after N samples). A sample the module did not
give is left empty in the file and reported on standard error. --json prints one JSON object a
line.
)",
         cmdWatch},
        {"clock",
         {"--set", "--no-verify"},
         R"(Usage: vt36ctl --port PORT clock [--set] [--no-verify] [--json]
Reads the module's clock as ISO 8601 local time. --set sets it from the PC clock with the
window's frame (function 16, seven BCD registers) and reads it back.
)",
         cmdClock},
        {"restart",
         {},
         R"(Usage: vt36ctl --port PORT restart --yes
Restarts the module: writes the restart guard value, confirmed by the echo.
)",
         cmdRestart},
        {"reset",
         {},
         R"(Usage: vt36ctl --port PORT reset --yes
Resets the module's line settings to 9600 8N1 and its address to 1. The module accepts it only
within 2 seconds after power-up; this says whether the module confirmed it (exit 0) or refused
it (exit 1).
)",
         cmdReset},
        {"help",
         {},
         R"(Usage: vt36ctl help [COMMAND]
The program's help, or the help of one command.
)",
         nullptr},
    };
    return table;
}

const Command* findCommand(std::string_view name) {
    for (const Command& c : commandTable())
        if (name == c.name)
            return &c;
    return nullptr;
}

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
    const Command* command = findCommand(o.command);
    if (!command || !command->handler) {
        con.err << "vt36ctl: unknown command '" << o.command << "'\n";
        return kExitUsage;
    }
    Session ss(o, con);
    try {
        return command->handler(ss);
    } catch (const Failure& f) {
        con.err << "vt36ctl: " << f.message << "\n";
        if (o.json)
            con.out << jsonError(f.status, f.message);
        return f.status;
    }
}

} // namespace vt36::cli
