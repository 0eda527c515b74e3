// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// vt36ctl's command line: global options anywhere, one command, its arguments and options.
#include "cli/rtu.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vt36::cli {

// Exit statuses.
enum Exit : int {
    kExitDone = 0,
    kExitFailed = 1,   // the module refused, or differs, or a value was refused here
    kExitUsage = 2,    // bad usage or a bad value: nothing was sent
    kExitNoPort = 3,   // the port could not be opened
    kExitNoAnswer = 4, // no answer: the module is silent or the line is lost
};

struct Options {
    std::string port;
    LineSettings line;
    int address = 1;
    int timeoutMs = 0; // 0: derived from the line
    std::optional<int> retries;
    bool json = false;
    bool yes = false;
    bool stats = false;
    bool help = false;
    bool version = false;

    std::string command;
    std::vector<std::string> args;

    // Options of single commands.
    bool all = false;
    bool noVerify = false;
    bool dryRun = false;
    bool setClock = false;
    std::vector<std::string> setValues; // apply --set KEY=VALUE, in the order given
    std::optional<std::string> report;  // apply --report FILE
    bool first = false;                 // detect --first
    bool append = false;                // watch --csv FILE --append
    bool force = false;                 // write values this PC's port cannot follow
    bool verbose = false;               // frames not taken, on standard error
    std::vector<int> addresses;         // --addresses LIST, in the order given; empty: not given
    std::vector<int> rates;
    std::vector<std::string> ports; // --port A,B,...: every port named
    // --port COM3:1-20,COM4:1-15: the modules of each port, where a port names its own.
    std::map<std::string, std::vector<int>> portAddresses;
    double intervalS = 1.0;
    std::optional<std::string> csv;
    std::optional<long> count;
    std::optional<std::string> mqtt, mqttCa, mqttPasswordFile; // watch's broker
    std::optional<std::string> mqttCert, mqttKey;              // its client certificate (mqtts)
    std::vector<std::string> every;                            // watch's polling groups, KEYS=INTERVAL
    std::optional<std::string> haDiscovery;                    // Home Assistant's discovery prefix
    bool haDiscoveryRemove = false;
    std::optional<int> mqttKeepAliveS;
    // The production line's: apply's backups, bus check, rerun and records; assign; calibrate.
    std::optional<std::string> backupDir, onlyFailed, certificates, operatorName;
    bool check = false;
    std::optional<int> from;
    std::optional<double> referenceTemperature, referenceHumidity;
    int samples = 10;

    std::set<std::string> given;      // long names of the options given, "--port"
    std::vector<std::string> rawArgs; // as given, for the process of each port
    bool portProcess = false;         // this run is one port's part of a run on several
};

struct Parsed {
    Options options;
    std::string error; // bad usage, with the reason
    bool ok() const { return error.empty(); }
};

Parsed parseArguments(const std::vector<std::string>& args);

// "1,2,5-8" to the addresses 1, 2, 5, 6, 7, 8 (each once, in the order given), lo..hi each; an
// error text in error otherwise.
std::vector<int> parseAddressList(const std::string& text, int lo, int hi, std::string& error);
// Every station address, 1..247.
std::vector<int> allStations();
// The rates a search tries, the common ones first and the slow ones last.
const std::vector<int>& searchRates();

// The commands, in the order of the help text.
const std::vector<std::string>& commandNames();

// Help texts: the program's (also the man page's source) and each command's.
std::string programHelp();
std::string commandHelp(const std::string& command); // empty for an unknown command
std::string versionText();

} // namespace vt36::cli
