// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"

#include "cli/command.h"
#include "cli/options.h"
#include "cli/session.h"
#include "cli/stop.h"

#include <QtGlobal>

namespace vt36::cli {

// Turns a parsed command line into one call of a handler and an exit status. A static table ties
// each command name to its own options, help text and handler; lookups walk that table and hand
// out pointers into it. run() parses the arguments, answers usage errors, the version and help by
// itself, and only then builds a Session and passes it to the handler found. Handlers end either
// by returning a status or by throwing Failure, which run() turns into a message and a status. The
// stop flag stands apart from this path: one process-wide atomic, reached through a function, that
// run() neither reads nor clears.
std::atomic<bool>& stopRequested() {
    // The initial value is a constant, so the flag is initialised before the block is first
    // entered and a first call from a signal handler has no set-up to run. The static makes every
    // caller share one flag, which also means that a stop set during one in-process run() is still
    // set at the next unless something clears it.
    static std::atomic<bool> flag{false};
    return flag;
}

// Callers get a reference to the one table, not a copy. findCommand() depends on this: the
// pointers it returns point into this vector and stay good only because the vector is const, lives
// until the program's static objects are destroyed, and never grows after it is built.
const std::vector<Command>& commandTable() {
    // Built once, on the first call; C++ makes that initialisation thread-safe. Each row is filled
    // by position: name, own options, help, handler, so the order must follow the fields of
    // Command. The options column leaves out global ones: the list row has {} although its help
    // shows --json, and restart has {} although it shows --yes. The help texts are raw strings
    // printed as they stand, line breaks included; a closing parenthesis directly followed by a
    // double quote inside one would end it early. A new command needs a row here as well as its
    // handler's declaration in command.h.
    static const std::vector<Command> table{
        {"list",
         {},
         R"(Usage: vt36ctl list [--json]
Every setting of the module: key, the window's caption, register, type and unit, range or value
words, and whether it can be read (r) and written (w). Needs no port.
)",
         cmdList},
        {"get",
         {"--all", "--addresses"},
         R"(Usage: vt36ctl --port PORT[,PORT...] [--addresses LIST] get KEY... | --all [--json]
Reads settings from the module. One key prints its value alone; several print KEY=VALUE lines;
--all every readable setting; --json one object, numbers as numbers. With several modules every
line starts with PORT ADDRESS (--json: one object a line with port and address). Exit 1 when a
setting cannot be read, 4 when a module does not answer. With --all a clock that does not
decode is a warning only.
)",
         cmdGet},
        {"set",
         {"--no-verify", "--force"},
         R"(Usage: vt36ctl --port PORT set KEY=VALUE... [--no-verify] [--force]
Writes settings. Every value is checked first by the window's rules; if any is bad, nothing is
sent (exit 2). Then each is written, confirmed by the module's echo and read back (not with
--no-verify). Line settings (stop_bits, parity, baud_rate) and station_address go last; after
each the PC side follows the module. A failure says which settings were written and exits 1
(4 when the module stopped answering). A value this PC's port cannot follow (baud_rate 43000 or
56000, stop_bits 1.5) is refused with the reason unless --force.
)",
         cmdSet},
        {"backup",
         {"--addresses"},
         R"(Usage: vt36ctl --port PORT[,PORT...] [--addresses LIST] backup [FILE | - | FOLDER/ | PATTERN]
Writes every readable setting into one JSON file (standard output without FILE or with -): the
format name and version (2: numbers as JSON numbers), the time, the PC's line settings, the
address, the module's hardware ID and the settings by key. Measurements and the clock are kept
as information, never restored; a clock that does not decode is kept as null with its raw words,
with a warning. The file is written only once every setting has been read. Several modules need
a FOLDER/ (files PORT-ADDRESS-ID.json) or a PATTERN with {port}, {address} and {hardware_id};
one module's file is never written over another's.
)",
         cmdBackup},
        {"restore",
         {"--dry-run", "--no-verify", "--force"},
         R"(Usage: vt36ctl --port PORT restore FILE [--dry-run] [--no-verify] [--force]
Checks the whole file first (format, version, every key known, every value valid; otherwise it
says which and sends nothing, exit 2). A file made from another module (its hardware_id is not
this module's) is restored only with --yes. Then reads the module and writes only what differs: the
other settings first, each read back; then stop_bits, parity, baud_rate and station_address,
each confirmed by its echo, the PC side following; then it verifies them at the new settings.
--dry-run prints the plan only. If the module is lost half-way, it says which settings were
written and verified, which were written only and which were not, and exits 1 (4 when it
stopped answering). It says "restored" only once every setting of FILE, the ones already equal
included, reads back as FILE has it. A value this PC's port cannot follow is refused unless
--force; --dry-run marks it. Version 1 and 2 files are read.
)",
         cmdRestore},
        {"apply",
         {"--addresses", "--set", "--report", "--force", "--backup-dir", "--check", "--dry-run",
          "--only-failed", "--certificates", "--operator"},
         R"(Usage: vt36ctl --port PORT[:A-B][,PORT[:A-B]...] [--addresses LIST] apply FILE [--set KEY=VALUE]...
                    [--report FILE] [--backup-dir DIR] [--check | --dry-run] [--only-failed REPORT]
                    [--certificates DIR [--operator NAME]] [--force]
Makes every module named match FILE (a backup: the golden module) and the --set overrides, then
reads every setting back and compares it, the ones already equal included. Each module keeps its
own station address, line settings (station_address, baud_rate, stop_bits, parity) and
calibration (temp_correction, hum_correction) unless a --set names them: the file's values for
them are reported as skipped. --set station_address is refused when more than one module is
named. Before anything is written to a module its settings are kept in a backup in DIR (default:
a folder beside the report, or beside FILE, named after it with -backups). Prints one line per
module: PASS or FAIL, port, address, hardware ID; for a FAIL what failed and why; then a summary.
--report FILE adds one row per module named, those not reached included: what was written and
read back equal (old -> new), what was not written, what the module kept, what failed, its
backup; CSV with a header when the file is new, JSON lines when FILE ends in .jsonl. Runs sharing
one report take turns, and the report is replaced whole (a full disk leaves it as it was, exit
1). --check writes nothing and compares every module with FILE, its own settings aside (exit 1
on a difference); --dry-run prints the writes each module would get. --only-failed REPORT runs
again on the modules whose last row in REPORT is not a PASS (of those named; every port of the
report when no --port is given). --certificates DIR writes a record of each module, one HTML page
printable on A4 (hardware ID, address, line, every setting before and after, the calibration,
PASS or FAIL and why, the golden file's SHA-256, the tool's version, --operator NAME, the time),
and a summary page of the run. PORT:A-B names a port's own modules (COM3:1-20,COM4:1-15);
progress shows on a terminal. The ports run at the same
time, the modules of a port one after another; a FAIL does not stop the others. Exit 0 when every
module passed, 1 when any failed or was not reached.
)",
         cmdApply},
        {"assign",
         {"--from"},
         R"(Usage: vt36ctl --port PORT assign --from N
Numbers fresh modules one at a time on the bench: each module connected at address 1 (or of
unknown address, through 0) is moved to N, verified there, and its line printed: PORT ADDRESS
HARDWARE_ID. Then it asks for the next module, which gets N + 1, until Ctrl-C. An address that
another module on the line answers at already is passed over. Exit 0 when ended by Ctrl-C.
)",
         cmdAssign},
        {"calibrate",
         {"--reference-temperature", "--reference-humidity", "--samples", "--interval", "--dry-run",
          "--report"},
         R"(Usage: vt36ctl --port PORT [--address N] calibrate --reference-temperature T
                    [--reference-humidity H] [--samples N] [--interval S] [--dry-run] [--report FILE]
Sets the module's corrections from a reference instrument beside it: averages N readings (default
10, one every S seconds, default 1) of temperature (and humidity), computes the new correction
from the old one (the readings carry it already: new = old + reference - average), writes it,
confirmed and read back, and reads the module again. Prints per correction: old -> new, the
average, the reference and what the module reads now. A correction the module does not take
is refused with nothing written. --dry-run only reads. --report FILE adds a row to apply's report
(the corrections old -> new as changed).
)",
         cmdCalibrate},
        {"diff",
         {"--addresses"},
         R"(Usage: vt36ctl --port PORT[,PORT...] [--addresses LIST] diff FILE [--json]
The settings where the module and FILE (a backup) differ: KEY: module VALUE, file VALUE.
Exit 0 when none differ, 1 when any do, 4 when the module does not answer (with --json an
object with "error", never the {} of no differences).
)",
         cmdDiff},
        {"scan",
         {"--addresses", "--rates"},
         R"(Usage: vt36ctl --port PORT[,PORT...] scan [--addresses LIST] [--rates R,...|all] [--json]
Asks each address (default 1-247) at each rate (default --baud; all: the common rates first,
9600, 19200, 115200, 38400, 57600, 4800, then 2400 ... 300) for its hardware ID, and lists those
that answer: PORT RATE ADDRESS hardware_id=ID. A try waits the line's own bound: the request's
line time, 3.5 characters, 5 ms for the module to turn round and the first byte (200 ms more
through a serial server); a reply a USB adapter holds back longer is still credited to its
own address. Several ports are scanned at the same time. A progress bar goes to standard error
when it is a terminal. --retries defaults to 0 here. Exit 4 when none answered.
)",
         cmdScan},
        {"detect",
         {"--first", "--addresses"},
         R"(Usage: vt36ctl [--port PORT[:A-B][,PORT...]] detect [--first] [--addresses LIST] [--json]
The port search: ports COM1 to COM16 and every COM<n> entry of the port folder (or the ports
named), 8N1, at every rate, the common ones first (9600, 19200, 115200, 38400, 57600, 4800, then
2400 ... 300), with the window's probe (a read of registers 0-4 at address 0) and then the same
read at address 1, each try waiting as long as a scan's (--retries N tries again, default 0).
Bytes from before a probe are no answer to it, any bytes after it are. At every rate where
anything answered it scans that port (addresses 1-247, or LIST, or the port's own A-B). The ports
are searched at the same time; at the end it prints the whole picture in order: PORT RATE and
what answered the probe, then each module: PORT RATE ADDRESS hardware_id=ID; and per port on
standard error how many modules answered at which rate. --first stops at the first answer, with
the window's probe alone, one port after another. Exit 4 when nothing answered.
)",
         cmdDetect},
        {"watch",
         {"--interval", "--csv", "--count", "--append", "--addresses", "--mqtt", "--mqtt-ca",
          "--mqtt-password-file", "--mqtt-cert", "--mqtt-key", "--every", "--ha-discovery",
          "--ha-discovery-remove", "--mqtt-keepalive"},
         R"(Usage: vt36ctl --port PORT[,PORT...] [--addresses LIST] watch [KEY...] [--interval S]
                    [--every KEY[,KEY...]=S]... [--csv FILE|- [--append]] [--count N]
                    [--mqtt URL [--mqtt-ca FILE] [--mqtt-password-file FILE]
                     [--mqtt-cert FILE --mqtt-key FILE] [--ha-discovery[=PREFIX]] [--ha-discovery-remove]]
Reads temperature and humidity (or the KEYs) every S seconds (default 1), one line each with an
ISO 8601 timestamp (and PORT ADDRESS with several modules). --csv also writes the samples to
FILE with a header row whose names carry the units, as temperature (°C); every row is written
out whole; --csv - writes the rows to standard output instead of the lines; --append adds to
FILE (the header only when it is new). Stops cleanly on Ctrl-C (or after N samples). A sample
the module did not give is left empty in the file and reported on standard error. --json
prints one JSON object a line. --every KEY[,KEY...]=S reads those keys every S seconds only (a
polling group, e.g. settings every 60 while temperature and humidity go every second); they are
left out of the samples between. A line that cannot keep its interval says so once, with the time
a sample of it takes.
--mqtt mqtt://[USER[:PASSWORD]@]HOST[:PORT]/PREFIX (mqtts:// for TLS with the system's CA store,
--mqtt-ca FILE for a site's own CA, --mqtt-cert and --mqtt-key for a client certificate) also
publishes every sample to the broker, retained, QoS 1: PREFIX/PORT/ADDRESS one JSON object
(temperature, humidity, the KEYs, quality, hardware_id, time, seq), PREFIX/PORT/ADDRESS/status
online or offline as the module answers, PREFIX/PORT/line/status online while a watch reads the
line and offline after it (the broker's last will if it ends otherwise). The password
is best given in VT36_MQTT_PASSWORD or the first line of --mqtt-password-file; one in the URL is
wiped from the program's arguments at once. A broker that goes away never ends the watch: it
keeps each module's latest sample and publishes it when the broker is back. --ha-discovery
publishes Home Assistant's discovery configs (under PREFIX, default homeassistant): a device per
module, its temperature and humidity sensors and a binary sensor for each switch among the KEYs;
--ha-discovery-remove publishes their removal instead. --mqtt-keepalive S (5..3600, default 15):
the broker says a watch cut off offline within 1.5 x S.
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
    }; // namespace vt36::cli
    return table;
}

// Looks a command up by its exact name, case included, and returns nullptr when there is none.
// Abbreviations do not match: "res" finds none of restore, restart and reset. The result belongs
// to the table and must not be deleted. A row can be found and still have no handler, as help
// does, so a caller has to check both before calling.
const Command* findCommand(std::string_view name) {
    // The loop variable has to be a reference: with a copy, &c would point at a local that is gone
    // once the function returns. If two rows had the same name, the first would win.
    for (const Command& c : commandTable())
        if (name == c.name)
            return &c;
    return nullptr;
}

// The order of the steps decides what wins when several things are asked at once: a parse error,
// then the version, then help, then the command. Each of the first three returns before a Session
// exists. Output that was asked for goes to con.out and complaints to con.err, so a caller that
// reads only the output stream does not get usage errors mixed into it.
int run(const std::vector<std::string>& args, Console& con) {
    const Parsed parsed = parseArguments(args);
    // A copy, because parsed is const and one more option is filled in below that does not come
    // from the arguments.
    Options o = parsed.options;
    // Only the presence of the variable counts, not its value: VT36CTL_PORT_PROCESS=0 switches
    // this on just as 1 does. It is set before the Session is built from o further down, so the
    // Session is given the final value.
    o.portProcess = qEnvironmentVariableIsSet("VT36CTL_PORT_PROCESS");
    // Checked before any option is acted on, so a command line that fails to parse ends with the
    // usage status even if it also holds --version or --help.
    if (!parsed.ok()) {
        con.err << "vt36ctl: " << parsed.error << "\nTry 'vt36ctl --help'.\n";
        return kExitUsage;
    }
    // Comes before help and the command lookup: with --version present the command is not run, and
    // its name is not even checked.
    if (o.version) {
        con.out << versionText();
        return kExitDone;
    }
    // Has to come before the lookup below, since the help row has no handler to call. The topic
    // for each form: "help get" gives "get"; "help" alone gives an empty topic; "help --help"
    // falls through to the last case and gives "help", the text of help's own row; "get --help"
    // gives "get". With "help get set" only the first name is used.
    if (o.help || o.command == "help") {
        // "help X" and "X --help" give X's help; "help" and "--help" alone the program's.
        const std::string topic = o.command == "help" && !o.args.empty() ? o.args[0]
                                  : o.command == "help" && !o.help       ? std::string()
                                                                         : o.command;
        // Empty for a bare "help", and also for --help without a command, where o.command itself
        // is empty.
        if (topic.empty()) {
            con.out << programHelp();
            return kExitDone;
        }
        const std::string text = commandHelp(topic);
        // An empty text is how an unknown topic shows, so a command whose help was left empty in
        // the table would be reported as unknown here. A mistyped "help gte" therefore ends with
        // the usage status and a message on con.err, not with an empty success.
        if (text.empty()) {
            con.err << "vt36ctl: unknown command '" << topic << "'\nTry 'vt36ctl --help'.\n";
            return kExitUsage;
        }
        con.out << text;
        return kExitDone;
    }
    // Points into the static table, so it stays valid for the whole call and nothing has to be
    // freed.
    const Command* command = findCommand(o.command);
    // The null test comes first, as the handler can be read only from a row that was found. The
    // second test keeps a row without a handler from being called through a null pointer; help,
    // the one such row, has already been answered above.
    if (!command || !command->handler) {
        con.err << "vt36ctl: unknown command '" << o.command << "'\n";
        return kExitUsage;
    }
    // A port's process names its port in what it says on a stop, as in every other message.
    if (o.portProcess)
        setStopMessagePrefix(o.port + ": ");
    // Built from the finished options, after the stop prefix is set. Being declared outside the
    // try, it is still alive while the catch below writes its message, and is destroyed only as
    // run() returns; the catch covers what the handler throws, not this constructor.
    Session ss(o, con);
    try {
        // The handler's status becomes the program's unchanged. A non-zero result need not be a
        // Failure: by its help, diff ends with 1 when settings differ, and a status returned this
        // way adds no error text here.
        return command->handler(ss);
    } catch (const Failure& f) {
        // Only Failure is turned into a status; an exception of another type passes on to the
        // caller of run(). Whatever the handler had already written to con.out stays there, and
        // this message follows on con.err.
        con.err << "vt36ctl: " << f.message << "\n";
        // With --json the failure also goes to the output stream as JSON, so that a program
        // reading only that stream can tell a failure from a result with nothing in it. The text
        // on con.err is written in both cases.
        if (o.json)
            con.out << jsonError(f.status, f.message);
        // The code that threw chose the status, so commands can tell their failures apart, such as
        // 1 for a setting that cannot be read and 4 for a module that does not answer in get's
        // help, without run() knowing the reasons.
        return f.status;
    }
}

} // namespace vt36::cli
