// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/terminal.h"

#include <io.h>
#include <stdio.h>

namespace vt36::cli {
bool stderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}
} // namespace vt36::cli
