// SPDX-License-Identifier: GPL-3.0-or-later
// The Win32 devices' backend where no device answers: what it refuses, and that a refusal holds
// nothing open. Its reads and writes on a live line are checked under Wine against the simulator
// (scripts/check-windows-run.sh).
#include "serial/pcomm.h"
#include "serial/win32backend.h"

#include <gtest/gtest.h>

TEST(Win32Backend, APortNotOpenOrWithoutADeviceIsRefused) {
    Win32Backend backend;
    char buf[8] = {};
    constexpr int kPort = 99; // no device behind it on a test machine
    EXPECT_EQ(backend.sio_read(kPort, buf, 8), PComm::kBadPort);
    EXPECT_EQ(backend.sio_write(kPort, buf, 8), PComm::kBadPort);
    EXPECT_EQ(backend.sio_waitread(kPort, 10), PComm::kBadPort);
    EXPECT_EQ(backend.sio_ioctl(kPort, 12, PComm::kBit8), PComm::kBadPort);
    EXPECT_EQ(backend.sio_close(kPort), PComm::kBadPort);
    EXPECT_EQ(backend.sio_open(0), PComm::kBadPort) << "no number, no name";
    // COM99 has no device: the open fails, and a second try fails the same way (nothing held).
    EXPECT_EQ(backend.sio_open(kPort), PComm::kOpenFail);
    EXPECT_EQ(backend.sio_open(kPort), PComm::kOpenFail);
    EXPECT_EQ(backend.sio_close(kPort), PComm::kBadPort);
}
