// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

namespace Startup {

bool SplashTimerOn = false;

namespace {
frmSplash::MainWindowFactory& factory() {
    static frmSplash::MainWindowFactory f;
    return f;
}
QPointer<frmSplash>& currentSplash() {
    // Turns null when the splash deletes itself on close, so splash() never dangles.
    static QPointer<frmSplash> s;
    return s;
}
} // namespace

void setMainWindowFactory(frmSplash::MainWindowFactory f) {
    factory() = std::move(f);
}

frmSplash* splash() {
    return currentSplash().data();
}

void Main() {
    // Must precede show(): the splash's showEvent calls Form_Activate, which starts the timer only
    // if this is true.
    SplashTimerOn = true;
    auto* s = new frmSplash(factory());
    currentSplash() = s;
    s->show();
    s->activateWindow();
}

} // namespace Startup
