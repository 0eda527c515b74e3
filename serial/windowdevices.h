// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The devices' backend linked into the window: Qt SerialPort on Unix; on Windows the same
// synchronous Win32 backend as vt36ctl's, which reads under Wine too.
#include "serial/pcomm.h"

#include <memory>

std::unique_ptr<PComm::Backend> makeWindowDevices();
