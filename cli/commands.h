// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// vt36ctl's commands over the settings table. run() is the whole program but for its main(), so
// tests drive it in-process with their own streams.
#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace vt36::cli {

struct Console {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false; // progress bars only then
};

// Set from a signal handler (SIGINT, SIGTERM): long-running commands stop cleanly at the next
// sample. Lock-free, so safe to store from a handler.
std::atomic<bool>& stopRequested();

// args without the program name. Returns the exit status (see Exit in options.h).
int run(const std::vector<std::string>& args, Console& console);

} // namespace vt36::cli
