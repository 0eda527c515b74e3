// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/simwindow.h"

#include "tests/support/sandbox.h"

#include "serial/ccomm.h"

#include <QComboBox>
#include <QPushButton>

using namespace std::chrono_literals;

// Joins a simulated module and the main window through the COM3 name in the sandbox's port folder.
// start brings up the module and then the window, open works the window's own controls as a user
// would, and reset takes both down in reverse order. The sandbox is held by reference and must
// outlive this object.
SimWindow::SimWindow(WindowSandbox& box, vt36::sim::Options options)
    : m_box(box), m_options(std::move(options)) {
    // Replaces any link path the caller put in the options.
    m_options.linkPath = (m_box.ports().path() + QStringLiteral("/COM3")).toStdString();
}

SimWindow::~SimWindow() {
    reset();
}

vt36::sim::Options SimWindow::defaultOptions() {
    vt36::sim::Options options;
    options.drift = false;
    options.replyDelay = 1ms;
    return options;
}

bool SimWindow::start(std::string* why) {
    m_sim = std::make_unique<vt36::sim::Simulator>(m_options);
    if (!m_sim->start(why))
        return false;
    m_window = std::make_unique<frmMain>();
    return true;
}

bool SimWindow::open(int rate, std::string* why) {
    // The reason is optional: a null why still gives false.
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    if (!m_window)
        return fail("no window: start() first");
    auto* comboPort = qobject_cast<QComboBox*>(m_window->control(QStringLiteral("ComboPort")));
    auto* combt = qobject_cast<QComboBox*>(m_window->control(QStringLiteral("Combt")));
    auto* openButton = qobject_cast<QPushButton*>(m_window->control(QStringLiteral("cmdOpenPort")));
    if (!comboPort || !combt || !openButton)
        return fail("the port panel is missing a control");
    // Index 0 is required, not just presence: -1 means COM3 is missing, and a higher index means
    // another port is listed before it.
    if (comboPort->findText(QStringLiteral("COM3")) != 0)
        return fail("COM3 is not the first port listed");
    const int position = combt->findText(QString::number(rate));
    if (position < 0)
        return fail("the rate is not in the rate list");
    comboPort->setCurrentIndex(0);
    combt->setCurrentIndex(position);
    // click() runs the connected slots before it returns when they are direct, so the port can be
    // checked on the next line.
    openButton->click();
    if (!m_window->comm() || !m_window->comm()->PortOpen())
        return fail("COM3 did not open");
    return true;
}

void SimWindow::reset() {
    // The window goes while its port still has the module behind it.
    m_window.reset();
    m_sim.reset();
}
