// SPDX-License-Identifier: GPL-3.0-or-later
// vt36ctl: the VT36 module from the command line.
#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/mqtt.h"
#include "cli/options.h"
#include "cli/safefile.h"
#include "cli/stop.h"
#include "cli/terminal.h"

#include <QCoreApplication>

#include <csignal>
#include <iostream>

int main(int argc, char** argv) {
    // Before any thread: the first Ctrl-C stops after the request in flight, a second at once.
    vt36::cli::installStopHandling();
    QCoreApplication app(argc, argv);
    // Whatever our messages quote (keys, file names, arguments) reaches the terminal escaped.
    vt36::cli::PrintableBuf errFilter(std::cerr.rdbuf());
    std::ostream err(&errFilter);

    std::vector<std::string> args(argv + 1, argv + argc);
    vt36::cli::takePasswordsOut(args, argc, argv); // ps never shows a broker's password
    vt36::cli::Console console{std::cout, err, vt36::cli::stderrIsTerminal()};
    int status = vt36::cli::run(args, console);
    // A command that a signal cut short says so in its status.
    if (vt36::cli::stopSignal() != 0 && status != vt36::cli::kExitDone)
        status = 128 + vt36::cli::stopSignal();
    // Output that did not all arrive (a full disk, a closed pipe) is a failure too.
    if (const std::string e = vt36::cli::checkOutputStreams(); !e.empty()) {
        err << "vt36ctl: " << e << "\n" << std::flush;
        if (status == vt36::cli::kExitDone)
            status = vt36::cli::kExitFailed;
    }
    err.flush();
    return status;
}
