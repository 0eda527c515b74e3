// vt36-sim: serves one simulated VT36 module on a pseudo-terminal until SIGINT or SIGTERM.
#include "device/registers.h"
#include "device/settings.h"
#include "sim/simulator.h"
#include "vt36version.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* kHelp = R"(Usage: vt36-sim [options]

Serves one simulated VT36 module (Modbus RTU slave) on a new pseudo-terminal and prints the
slave device's path on the first line of standard output. Stops on SIGINT or SIGTERM and then
removes the link made by --link.

Module settings (what the module's own registers hold at power-up):
  --address N        station address, 1..247 (default 1)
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

Test switches:
  --slow MS          wait MS more before every reply
  --bad-crc          send replies with a wrong CRC
  --exception CODE   answer every request with this Modbus exception code (1..255)
  --split N:MS       pause MS milliseconds after the first N bytes of every reply
  --twice            send every reply twice
  --silent           hear requests (and act on writes) but answer nothing
  --sensor-error     temperature and humidity read -2048

Signals: SIGUSR1 restarts the module (its 2-second reset window opens again);
         SIGUSR2 turns the sensor error on and off.

The module answers only when the PC side's port is set to its baud rate and stop bits (read
from the pty at every request); otherwise it stays silent. A pseudo-terminal cannot carry
parity, so the parity setting is kept in its register but never compared. Module stop bits
1.5 match no PC setting. Replies go out byte by byte at the module's rate. The module answers
its own address and the broadcast address 0.

  --help             show this text
  --version          show the version and licence
)";

std::optional<long> number(std::string_view text, long lo, long hi) {
    std::string s(text);
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        return std::nullopt;
    return v;
}

int usageError(const std::string& text) {
    std::cerr << "vt36-sim: " << text << "\nTry 'vt36-sim --help'.\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    vt36::sim::Options opt;
    vt36::sim::Faults faults;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string_view(argv[++i]);
        };
        auto needs = [&](std::string_view name) { return usageError(std::string(name) + " needs a value"); };
        if (a == "--help" || a == "-h") {
            std::string help = kHelp;
            help.replace(help.find("@RATES@"), 7, vt36::valueWords(vt36::reg::rowOf("baud_rate")));
            std::cout << help;
            return 0;
        } else if (a == "--version") {
            std::cout << "vt36-sim " << vt36::kVersion << "\n" << vt36::kLicenseNotice;
            return 0;
        } else if (a == "--address") {
            auto v = value();
            if (!v)
                return needs(a);
            const vt36::Setting& row = vt36::reg::rowOf("station_address");
            auto n = number(*v, row.min, row.max);
            if (!n)
                return usageError("station address must be " + vt36::valueWords(row));
            opt.address = std::uint8_t(*n);
        } else if (a == "--baud") {
            auto v = value();
            if (!v)
                return needs(a);
            auto code = vt36::parseValue(vt36::reg::rowOf("baud_rate"), *v);
            if (!code.ok())
                return usageError("unknown module baud rate: " + std::string(*v) + " (" + code.error + ")");
            opt.baudPosition = code.words[0];
        } else if (a == "--stop-bits") {
            auto v = value();
            if (!v)
                return needs(a);
            auto code = vt36::parseValue(vt36::reg::rowOf("stop_bits"), *v);
            if (!code.ok())
                return usageError(code.error);
            opt.stopBitsPosition = code.words[0];
        } else if (a == "--parity") {
            auto v = value();
            if (!v)
                return needs(a);
            auto code = vt36::parseValue(vt36::reg::rowOf("parity"), *v);
            if (!code.ok())
                return usageError(code.error);
            opt.parityPosition = code.words[0];
        } else if (a == "--delay" || a == "--slow") {
            auto v = value();
            if (!v)
                return needs(a);
            auto n = number(*v, 0, 60000);
            if (!n)
                return usageError(std::string(a) + " must be 0..60000 ms");
            (a == "--delay" ? opt.replyDelay : faults.slow) = std::chrono::milliseconds(*n);
        } else if (a == "--link") {
            auto v = value();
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
            faults.exception = std::uint8_t(*n);
        } else if (a == "--split") {
            auto v = value();
            if (!v)
                return needs(a);
            auto colon = v->find(':');
            auto bytes = colon == std::string_view::npos ? std::nullopt : number(v->substr(0, colon), 1, 255);
            auto ms = colon == std::string_view::npos ? std::nullopt : number(v->substr(colon + 1), 0, 60000);
            if (!bytes || !ms)
                return usageError("--split needs N:MS, N 1..255, MS 0..60000");
            faults.splitAfter = std::size_t(*bytes);
            faults.splitPause = std::chrono::milliseconds(*ms);
        } else if (a == "--bad-crc") {
            faults.badCrc = true;
        } else if (a == "--twice") {
            faults.answerTwice = true;
        } else if (a == "--silent") {
            faults.silent = true;
        } else if (a == "--sensor-error") {
            faults.sensorError = true;
        } else if (a == "--no-drift") {
            opt.drift = false;
        } else if (a == "--verbose") {
            opt.verbose = true;
        } else {
            return usageError("unknown option: " + std::string(a));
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
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    vt36::sim::Simulator sim(opt);
    sim.setFaults(faults);
    std::string error;
    if (!sim.start(&error)) {
        std::cerr << "vt36-sim: " << error << "\n";
        return 1;
    }
    std::cout << sim.slavePath() << std::endl;
    if (!opt.linkPath.empty())
        std::cerr << "vt36-sim: linked " << opt.linkPath << " -> " << sim.slavePath() << "\n";

    for (;;) {
        int sig = 0;
        if (sigwait(&signals, &sig) != 0)
            continue;
        if (sig == SIGUSR1) {
            sim.restart();
        } else if (sig == SIGUSR2) {
            sim.setSensorError(!sim.faults().sensorError);
        } else {
            break;
        }
    }
    sim.stop();
    return 0;
}
