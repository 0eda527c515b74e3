// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who holds a serial device that would not open, as far as the system tells: the processes that
// have it open (on Linux from /proc; only those this user may see) or the PID of its lock file.
#include <QString>

namespace vt36::ui {

// "1234 (minicom)", several joined by ", "; empty when the system does not tell.
QString portHolder(const QString& device);

} // namespace vt36::ui
