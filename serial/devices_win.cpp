// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: devices through the Win32 communications calls, synchronously.
#include "serial/transports.h"
#include "serial/win32backend.h"

std::unique_ptr<PComm::Backend> Transports::makePlatformDevices() {
    return std::make_unique<Win32Backend>();
}
