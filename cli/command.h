// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The table of vt36ctl's commands: one entry per command with its name, its own options (beside
// the global ones), its help text and its handler. Each handler lives in its own cmd_*.cpp.
#include <string>
#include <string_view>
#include <vector>

namespace vt36::cli {

class Session;

struct Command {
    const char* name;
    std::vector<std::string> options; // long names, "--all"
    const char* help;
    int (*handler)(Session&); // nullptr for help, which run() answers itself
};

// In the order of the program's help.
const std::vector<Command>& commandTable();
const Command* findCommand(std::string_view name);

int cmdList(Session& ss);
int cmdGet(Session& ss);
int cmdSet(Session& ss);
int cmdBackup(Session& ss);
int cmdRestore(Session& ss);
int cmdApply(Session& ss);
int cmdAssign(Session& ss);
int cmdCalibrate(Session& ss);
int cmdDiff(Session& ss);
int cmdScan(Session& ss);
int cmdDetect(Session& ss);
int cmdWatch(Session& ss);
int cmdClock(Session& ss);
int cmdRestart(Session& ss);
int cmdReset(Session& ss);

} // namespace vt36::cli
