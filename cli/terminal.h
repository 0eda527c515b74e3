// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What vt36ctl asks of the platform beyond Qt Core: one file per platform.
namespace vt36::cli {
// True when standard error is a terminal (progress bars go only there).
bool stderrIsTerminal();
} // namespace vt36::cli
