// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/terminal.h"

#include <unistd.h>

namespace vt36::cli {
bool stderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}
} // namespace vt36::cli
