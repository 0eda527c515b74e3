// vt36ctl: the VT36 module from the command line.
#include "cli/commands.h"
#include "cli/mqtt.h"
#include "cli/terminal.h"

#include <QCoreApplication>

#include <csignal>
#include <iostream>

namespace {
// The first Ctrl-C ends a watch or a scan cleanly at its next step; a second one ends at once.
extern "C" void onStop(int signal) {
    vt36::cli::stopRequested().store(true);
    std::signal(signal, SIG_DFL);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);

    std::vector<std::string> args(argv + 1, argv + argc);
    vt36::cli::takePasswordsOut(args, argc, argv); // ps never shows a broker's password
    vt36::cli::Console console{std::cout, std::cerr, vt36::cli::stderrIsTerminal()};
    const int status = vt36::cli::run(args, console);
    std::cout.flush();
    return status;
}
