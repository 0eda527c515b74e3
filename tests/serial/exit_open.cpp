// SPDX-License-Identifier: GPL-3.0-or-later
// Ends the process with a port still open in the default backend, first created by a sio_* call:
// the program's end must close it without a fault. Exit status 0 is the pass.
#include "serial/pcomm.h"
#include "tests/support/pty.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PtyPair pty;
    TempPortDir ports;
    if (!pty.ok() || !ports.link(4, pty.slavePath())) {
        std::fprintf(stderr, "no pty\n");
        return 2;
    }
    if (PComm::sio_open(4) != 0 || PComm::sio_ioctl(4, 12, PComm::kBit8) != 0) {
        std::fprintf(stderr, "the default backend did not open the pty\n");
        return 1;
    }
    return 0;
}
