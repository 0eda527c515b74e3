// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/hangup.h"

namespace vt36::serial {

// Qt reports a removed device on Windows by its own errors; every read error counts as one there.
bool deviceHungUp(PortHandle) {
    return true;
}

} // namespace vt36::serial
