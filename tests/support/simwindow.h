// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated module on COM3 of a sandbox's port folder, and the main window that lists it as
// its only port. The window is made after the module is up, so its port list holds COM3.
//
//   WindowSandbox box;
//   SimWindow rig(box);             // options as for vt36-sim; the link path is set here
//   ASSERT_TRUE(rig.start(&why)) << why;
//   ASSERT_TRUE(rig.open(9600, &why)) << why;   // COM3 at 9600 on the port panel, "打开"
#include "sim/simulator.h"
#include "ui/frmmain.h"

#include <memory>
#include <string>

class WindowSandbox;

class SimWindow {
public:
    explicit SimWindow(WindowSandbox& box, vt36::sim::Options options = defaultOptions());
    ~SimWindow();

    // No wander in the readings, and a quick reply.
    static vt36::sim::Options defaultOptions();

    // Starts the module, then makes the window; false (with the reason) when either failed.
    bool start(std::string* why);
    // Picks COM3 and rate on the port panel and clicks "打开"; false (with the reason) when the
    // port is not open afterwards.
    bool open(int rate, std::string* why);

    vt36::sim::Simulator& sim() { return *m_sim; }
    frmMain& window() { return *m_window; }
    // Closes the window first, then the module.
    void reset();

private:
    WindowSandbox& m_box;
    vt36::sim::Options m_options;
    std::unique_ptr<vt36::sim::Simulator> m_sim;
    std::unique_ptr<frmMain> m_window;
};
