// SPDX-License-Identifier: GPL-3.0-or-later
// Reply timing of the real window against the simulated module on a pty: from the last reply byte
// on the line to the port object's frame end (OnComm), from the frame end to the value shown, and
// what the user feels, from the click to the value shown. Every value shown must be the one the
// module sent for that read.
// Polling every 50 ms with a 100 ms gap puts the frame end in (100, 200] ms after the last byte;
// Timer1 puts the value 300 ms after the frame end. Each bound gets 5 ms for timer jitter.
//
//   vt36_bench_reply_timing [--reads N]     (default 50 reads at 9600 and at 115200 bit/s)
#include "device/engine.h"
#include "device/numbers.h"
#include "device/registers.h"
#include "serial/ccomm.h"
#include "serial/pcomm.h"
#include "sim/simulator.h"
#include "tests/support/sandbox.h"
#include "tests/support/simwindow.h"
#include "tests/support/wait.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Stats {
    double min, median, max;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {v.front(), median, v.back()};
}

bool runRate(int baudPosition, WindowSandbox& box, int reads) {
    const int rate = vt36::reg::kModuleBaudRates[static_cast<std::size_t>(baudPosition)];
    vt36::sim::Options options = SimWindow::defaultOptions();
    options.baudPosition = baudPosition;
    SimWindow rig(box, options);
    std::string error;
    if (!rig.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return false;
    }
    vt36::sim::Simulator& sim = rig.sim();
    frmMain& window = rig.window();
    window.engine()->setLocale(QLocale::c());
    if (!rig.open(rate, &error)) {
        std::fprintf(stderr, "could not open COM3 at %d: %s\n", rate, error.c_str());
        return false;
    }
    window.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));

    Clock::time_point frameEnd{}, shown{};
    QString shownText;
    QObject::connect(window.comm(), &cComm::OnComm, [&] { frameEnd = Clock::now(); });
    auto* tc = qobject_cast<QLineEdit*>(window.control(QStringLiteral("TC")));
    QObject::connect(tc, &QLineEdit::textChanged, [&](const QString& text) {
        if (!text.isEmpty()) {
            shown = Clock::now();
            shownText = text;
        }
    });
    auto* read = qobject_cast<QPushButton*>(window.control(QStringLiteral("Command8")));

    std::vector<double> toFrameEnd, toShown, clickToShown;
    int lost = 0, wrong = 0;
    for (int i = 0; i < reads; ++i) {
        sim.writeRegister(vt36::reg::kTemperature, static_cast<std::uint16_t>(200 + i));
        // What the module sends for this read, as the window must show it.
        const auto sent = sim.readRegister(vt36::reg::kTemperature);
        const QString expected =
            vt36::numbers::numberText(static_cast<std::int16_t>(sent.value_or(0)) / 10.0f, QLocale::c());
        frameEnd = shown = Clock::time_point{};
        shownText.clear();
        const Clock::time_point clicked = Clock::now();
        read->click();
        // The event loop runs throughout (the times are taken in the handlers), looked at every 1 ms.
        if (!waitUntil([&] { return shown != Clock::time_point{}; }, 2000, 1)) {
            ++lost;
            continue;
        }
        if (shownText != expected) {
            ++wrong;
            std::fprintf(stderr, "%d bit/s read %d: shown %s, module sent %s\n", rate, i,
                         shownText.toUtf8().constData(), expected.toUtf8().constData());
        }
        const Clock::time_point last = sim.lastReplyEnd();
        toFrameEnd.push_back(ms(frameEnd - last));
        toShown.push_back(ms(shown - frameEnd));
        clickToShown.push_back(ms(shown - clicked));
        runFor(10 + (i * 7) % 40, 1); // vary where the reply falls between two polls
    }
    if (toFrameEnd.empty()) {
        std::fprintf(stderr, "%d bit/s: no reply shown\n", rate);
        return false;
    }

    const Stats f = stats(toFrameEnd), s = stats(toShown), c = stats(clickToShown);
    const bool frameOk = f.min > 100.0 && f.max <= 205.0;
    const bool shownOk = s.max <= 305.0;
    std::printf("%6d bit/s  %2zu reads  last byte -> frame end: min %6.1f  median %6.1f  max %6.1f ms  %s\n",
                rate, toFrameEnd.size(), f.min, f.median, f.max, frameOk ? "ok" : "OUT OF BOUND (100, 205]");
    std::printf("%6d bit/s  %2zu reads  frame end -> shown:     min %6.1f  median %6.1f  max %6.1f ms  %s\n",
                rate, toShown.size(), s.min, s.median, s.max, shownOk ? "ok" : "OUT OF BOUND <= 305");
    std::printf(
        "%6d bit/s  %2zu reads  click -> shown:         min %6.1f  median %6.1f  max %6.1f ms  values %s\n",
        rate, clickToShown.size(), c.min, c.median, c.max, wrong == 0 ? "as sent" : "WRONG");
    if (lost)
        std::printf("%6d bit/s  %d reads got no reply\n", rate, lost);
    if (wrong)
        std::printf("%6d bit/s  %d reads showed another value than the module sent\n", rate, wrong);
    return frameOk && shownOk && lost == 0 && wrong == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int reads = 50;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--reads") == 0)
            reads = std::max(1, std::atoi(argv[i + 1]));
    QApplication app(argc, argv);

    // Only the simulator's port exists for the window, and the user's settings stay untouched.
    WindowSandbox box;
    box.onMessage = [](const QString& text, vt36::MessageIcon, const QString&) {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    };

    bool ok = true;
    for (int position : {5, 11}) // 9600 and 115200
        ok = runRate(position, box, reads) && ok;

    // The real serial backend goes while the program is still whole.
    PComm::setBackend(nullptr).reset();
    return ok ? 0 : 1;
}
