#pragma once
// vt36ctl's command line: global options anywhere, one command, its arguments and options.
#include "cli/rtu.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vt36::cli {

// Exit statuses.
enum Exit : int {
    kExitDone = 0,
    kExitFailed = 1, // the module refused, did not answer, or differs
    kExitUsage = 2,  // bad usage or a bad value: nothing was sent
    kExitNoPort = 3, // the port could not be opened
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
    int firstAddress = 1, lastAddress = 247;
    std::vector<int> rates;
    double intervalS = 1.0;
    std::optional<std::string> csv;
    std::optional<long> count;
    std::optional<std::string> mqtt, mqttCa, mqttPasswordFile; // watch's broker

    std::set<std::string> given; // long names of the options given, "--port"
};

struct Parsed {
    Options options;
    std::string error; // bad usage, with the reason
    bool ok() const { return error.empty(); }
};

Parsed parseArguments(const std::vector<std::string>& args);

// The commands, in the order of the help text.
const std::vector<std::string>& commandNames();

// Help texts: the program's (also the man page's source) and each command's.
std::string programHelp();
std::string commandHelp(const std::string& command); // empty for an unknown command
std::string versionText();

} // namespace vt36::cli
