// vt36ctl: the VT36 module from the command line.
#include "cli/commands.h"

#include <QCoreApplication>

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace {
void onStop(int) {
    vt36::cli::stopRequested().store(true);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The first Ctrl-C ends a watch or a scan cleanly at its next step; a second one ends at once.
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::vector<std::string> args(argv + 1, argv + argc);
    vt36::cli::Console console{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
    const int status = vt36::cli::run(args, console);
    std::cout.flush();
    return status;
}
