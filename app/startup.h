// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's entry: shows the splash, which brings up the main window.
#include "app/frmsplash.h"

#include <QPointer>

namespace Startup {

// True from Main until the splash's 15th tick; decides whether the splash's timer runs when the
// splash becomes the active window.
extern bool SplashTimerOn;

// The main window that Main's splash creates; replaceable for tests.
void setMainWindowFactory(frmSplash::MainWindowFactory factory);

// Shows the splash without waiting and returns; the rest happens in event handlers.
void Main();

// The splash that Main showed, while it is open.
frmSplash* splash();

} // namespace Startup
