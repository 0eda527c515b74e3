// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: devices through Qt SerialPort.
#include "serial/qtbackend.h"
#include "serial/transports.h"

std::unique_ptr<PComm::Backend> Transports::makePlatformDevices() {
    return std::make_unique<QtBackend>();
}
