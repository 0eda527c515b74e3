// SPDX-License-Identifier: GPL-3.0-or-later
// The cost a serial server adds to one register read (function 03, one register, 9600 bit/s),
// against the simulated module on a direct pty, through ser2net as raw TCP and as RFC 2217:
//   line:   request written -> whole reply read, with sio_waitread and no event loop, as vt36ctl
//           waits (its reply ends by its length);
//   window: click of "读取" -> value shown, through the window's frame gap and reply timer;
//   vt36ctl: one "vt36ctl --port COM7 get temperature" run in-process, the port's open (the
//           connection to the server) included.
// Each figure is the median (and the 90th percentile) of N reads; "added" is the median minus the
// direct pty's.
//
//   vt36_bench_remote_read [--reads N]     (default 40)
#include "cli/commands.h"
#include "device/engine.h"
#include "device/registers.h"
#include "modbus/module1.h"
#include "serial/ccomm.h"
#include "serial/global.h"
#include "serial/pcomm.h"
#include "serial/portnames.h"
#include "sim/simulator.h"
#include "tests/support/ser2net.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"
#include "ui/settings.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Times one register read in three ways, over three connections to the same simulated module, and
// prints how much slower the two server connections are than the direct one. What COM7 means is
// decided by its entry in a temporary port folder: first a link to the pty, then an entry with the
// server's URL. lineReads(), windowReads() and ctlReads() each open the port by number and know
// nothing of the connection behind it, so main() swaps the entry between rounds and runs them one
// after another. A lost read in any round makes the exit status 1.
constexpr int kPort = 7;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// With no successful read, both times stay 0 and lost tells why.
struct Figure {
    double median = 0, p90 = 0;
    int lost = 0;
};

// Takes its own copy of the times because it sorts them.
Figure figure(std::vector<double> v, int lost) {
    Figure f;
    f.lost = lost;
    if (v.empty())
        return f;
    std::sort(v.begin(), v.end());
    // An even count has no middle value, so the two around it are averaged: for 40 times, those at
    // index 19 and 20. The 90th percentile is then at index 40 * 9 / 10 = 36.
    f.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    f.p90 = v[std::min(v.size() - 1, v.size() * 9 / 10)];
    return f;
}

// A real event loop until done() or the time is up (QTest's waits would add their own sleeps).
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    // Checks done() once a millisecond while events are handled. The loop is the context of the
    // timeout, so a timeout still pending on return is dropped with it. Calling done() again at
    // the end lets a condition met at the last moment count, and a done() that is never true makes
    // this a plain wait with events running.
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    check.start(1);
    loop.exec();
    return done();
}

// Writes the request and counts bytes until the reply is complete. If the port can't be opened or
// set up, all reads are reported as lost.
Figure lineReads(int reads) {
    std::vector<double> times;
    int lost = 0;
    if (PComm::sio_open(kPort) != 0 ||
        PComm::sio_ioctl(kPort, Global::GetBaudCode(9600), PComm::kBit8) != 0) {
        std::fprintf(stderr, "could not open COM%d\n", kPort);
        PComm::sio_close(kPort);
        return figure({}, reads);
    }
    // Module 1, function 3, start register 0, one register. The CRC brings these 6 bytes to 8.
    vt36::Bytes request{0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    Module1::AppendCRC(request);
    // Address, function, byte count, two data bytes and two CRC bytes.
    constexpr int kReplyBytes = 7;
    for (int i = 0; i < reads; ++i) {
        const auto start = Clock::now();
        PComm::sio_write(kPort, reinterpret_cast<const char*>(request.data()), int(request.size()));
        int got = 0;
        char buf[64];
        // The reply may arrive in pieces, so reading goes on until 7 bytes are there or a second
        // has passed. An error ends it early, and the short count then makes the read a lost one.
        while (got < kReplyBytes && Clock::now() - start < 1s) {
            if (PComm::sio_waitread(kPort, 100) < 0)
                break;
            const int n = PComm::sio_read(kPort, buf, sizeof buf);
            if (n > 0)
                got += n;
        }
        if (got >= kReplyBytes)
            times.push_back(ms(Clock::now() - start));
        else
            ++lost;
        // A Modbus RTU frame is closed by 3.5 characters of silence, about 4 ms at 9600 bit/s, so
        // 5 ms keeps the next request apart from this exchange. The pause is outside the measured
        // time.
        std::this_thread::sleep_for(5ms);
    }
    PComm::sio_close(kPort);
    return figure(times, lost);
}

Figure ctlReads(int reads) {
    std::vector<double> times;
    int lost = 0;
    for (int i = 0; i < reads; ++i) {
        // Fresh streams for each run, so that output from an earlier one can't pass for a value
        // read now.
        std::ostringstream out, err;
        vt36::cli::Console console{out, err, false};
        const auto start = Clock::now();
        const int status =
            vt36::cli::run({"--port", "COM" + std::to_string(kPort), "get", "temperature"}, console);
        if (status == 0 && !out.str().empty())
            times.push_back(ms(Clock::now() - start));
        else
            ++lost;
    }
    return figure(times, lost);
}

// Operates the window through its own controls: picks port and speed, opens the port, then clicks
// the read button and waits for the temperature field to change. Needs the QApplication, and the
// simulator to set a new value before each click.
Figure windowReads(vt36::sim::Simulator& sim, int reads) {
    frmMain window;
    window.engine()->setLocale(QLocale::c());
    auto* comboPort = qobject_cast<QComboBox*>(window.control(QStringLiteral("ComboPort")));
    auto* combt = qobject_cast<QComboBox*>(window.control(QStringLiteral("Combt")));
    comboPort->setCurrentIndex(comboPort->findText(QStringLiteral("COM%1").arg(kPort)));
    combt->setCurrentIndex(combt->findText(QStringLiteral("9600")));
    qobject_cast<QPushButton*>(window.control(QStringLiteral("cmdOpenPort")))->click();
    if (!window.comm()->PortOpen()) {
        std::fprintf(stderr, "the window could not open COM%d\n", kPort);
        return figure({}, reads);
    }
    window.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    auto* tc = qobject_cast<QLineEdit*>(window.control(QStringLiteral("TC")));
    auto* read = qobject_cast<QPushButton*>(window.control(QStringLiteral("Command8")));
    Clock::time_point shown{};
    // The time is taken in the signal itself, so the 1 ms checking in runUntil() doesn't add to
    // the figure. An emptied field is not a shown value and is ignored.
    QObject::connect(tc, &QLineEdit::textChanged, [&](const QString& text) {
        if (!text.isEmpty())
            shown = Clock::now();
    });
    std::vector<double> times;
    int lost = 0;
    for (int i = 0; i < reads; ++i) {
        // A line edit signals a change only when its text differs, so each read gets a temperature
        // of its own: 200, 201, 202 and so on. The same value again could go unnoticed and count
        // as lost.
        sim.writeRegister(vt36::reg::kTemperature, static_cast<std::uint16_t>(200 + i));
        // The default time point stands for "not shown yet" and must be restored before the click,
        // or the previous read's time would end the wait at once.
        shown = Clock::time_point{};
        const auto start = Clock::now();
        read->click();
        if (runUntil([&] { return shown != Clock::time_point{}; }, 2000))
            times.push_back(ms(shown - start));
        else
            ++lost;
        // The waits run 10, 17, 24, 31, 38, 45, 12 ms and so on, between 10 and 49; 40 reads use
        // each of these 40 lengths once.
        runUntil([] { return false; }, 10 + (i * 7) % 40); // vary the phase of the polling timer
    }
    return figure(times, lost);
}

} // namespace

int main(int argc, char** argv) {
    // Has to be set before the QApplication is made, which picks its platform then. A platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int reads = 40;
    // Stops one short of the end so that a value always follows the option; 0, negative or
    // non-numeric counts become 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--reads") == 0)
            reads = std::max(1, std::atoi(argv[i + 1]));
    QApplication app(argc, argv);

    // The folder and the variables naming it are set up before a port is opened, so that COM7 is
    // looked up here and not among the machine's own ports.
    QTemporaryDir dir;
    qputenv("VT36_PORT_DIR", dir.path().toLocal8Bit());
    qputenv("VT36_PORT_DEFAULTS", "0");
    vt36::settings::setStoreFile(dir.filePath(QStringLiteral("vt36.ini")));
    // With nobody there to close a message box, the text goes to stderr and the run continues.
    vt36::setMessageBoxHandler([](const QString& text, vt36::MessageIcon, const QString&) {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    });

    // Without drift the temperature changes just when windowReads() writes it. The 1 ms reply
    // delay is part of each connection's figure and so cancels out in the "added" columns.
    vt36::sim::Options options;
    options.drift = false;
    options.replyDelay = 1ms;
    vt36::sim::Simulator sim(options);
    std::string error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    const QString entry = dir.filePath(QStringLiteral("COM%1").arg(kPort));
    const QString device = QString::fromStdString(sim.slavePath());

    std::printf("one read of one register at 9600 bit/s, %d reads each, medians\n", reads);
    QFile::link(device, entry);
    // The direct round comes first, as its medians are what the server rounds are compared with.
    const Figure directLine = lineReads(reads);
    const Figure directWindow = windowReads(sim, reads);
    const Figure directCtl = ctlReads(reads);
    std::printf("%-10s line %7.2f ms (p90 %7.2f)                window %7.1f ms (p90 %7.1f)              "
                "vt36ctl %6.2f ms (p90 %6.2f)\n",
                "pty", directLine.median, directLine.p90, directWindow.median, directWindow.p90,
                directCtl.median, directCtl.p90);
    bool ok = directLine.lost == 0 && directWindow.lost == 0 && directCtl.lost == 0;

    for (const auto mode : {Ser2net::Mode::RawTcp, Ser2net::Mode::Rfc2217}) {
        Ser2net server(mode);
        if (!server.start(device)) {
            std::fprintf(stderr, "%s\n", server.error().toLocal8Bit().constData());
            return 1;
        }
        // The old entry must go first: in the first round it is a link, and writing to that name
        // would follow it to the pty.
        QFile::remove(entry);
        writePortEntry(dir.path(), kPort, server.url());
        const Figure line = lineReads(reads);
        const Figure window = windowReads(sim, reads);
        const Figure cli = ctlReads(reads);
        // With a direct median of 20.00 ms and 21.50 ms through the server, the added column shows
        // +1.50.
        std::printf(
            "%-10s line %7.2f ms (p90 %7.2f) added %+6.2f   window %7.1f ms (p90 %7.1f) added %+6.1f   "
            "vt36ctl %6.2f ms (p90 %6.2f) added %+6.2f",
            mode == Ser2net::Mode::RawTcp ? "raw TCP" : "RFC 2217", line.median, line.p90,
            line.median - directLine.median, window.median, window.p90, window.median - directWindow.median,
            cli.median, cli.p90, cli.median - directCtl.median);
        if (line.lost || window.lost || cli.lost)
            std::printf("   lost %d line, %d window, %d vt36ctl", line.lost, window.lost, cli.lost);
        std::printf("\n");
        ok = ok && line.lost == 0 && window.lost == 0 && cli.lost == 0;
    }
    // Takes the port backend out and destroys it here, while the QApplication and the port folder
    // still exist.
    PComm::setBackend(nullptr).reset();
    return ok ? 0 : 1;
}
