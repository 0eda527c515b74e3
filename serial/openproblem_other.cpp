// SPDX-License-Identifier: GPL-3.0-or-later
// Systems where this program cannot see who holds a device or list serial devices by name.
#include "serial/openproblem.h"

namespace vt36 {

QStringList portHolders(const QString&) {
    return {};
}

QStringList serialDevicesPresent() {
    return {};
}

} // namespace vt36
