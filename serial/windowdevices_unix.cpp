// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/windowdevices.h"

#include "serial/qtbackend.h"

// Hands the caller sole ownership of a new Qt SerialPort backend.
std::unique_ptr<PComm::Backend> makeWindowDevices() {
    return std::make_unique<QtBackend>();
}
