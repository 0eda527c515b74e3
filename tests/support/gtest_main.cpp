// SPDX-License-Identifier: GPL-3.0-or-later
// The GoogleTest main of every suite: Qt timers, serial ports and settings need an application
// object (a QApplication, always offscreen, in the suites that build windows: VT36_TEST_WIDGETS).
#include "serial/pcomm.h"

#include <gtest/gtest.h>

#ifdef VT36_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef VT36_TEST_WIDGETS
    // Also when CTest lists the cases, which it does without the tests' environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // Release the serial backend while the application still exists, not among the static
    // destructors (the serial library's bookkeeping of live backends may be gone by then).
    PComm::setBackend(nullptr).reset();
    return result;
}
