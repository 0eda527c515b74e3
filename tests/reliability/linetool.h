// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The port object and the engine wired as the window wires them, on the real (Qt SerialPort)
// backend, with a window face that records what the engine shows. Drive it with waitUntil.
#include "device/engine.h"
#include "device/view.h"
#include "serial/ccomm.h"
#include "tests/support/fakeview.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHash>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <functional>

// The kit's window face, talking to station 1, and a count of the replies it logged.
class RecordingView : public FakeView {
public:
    RecordingView() { texts[QStringLiteral("Slaveaddr")] = QStringLiteral("1"); }

    int received() const {
        return int(std::count_if(monitor.begin(), monitor.end(),
                                 [](const QString& l) { return l.startsWith(QStringLiteral("接收")); }));
    }
};

struct LineTool {
    RecordingView view;
    QTimer pollTimer;
    QTimer timer1;
    cComm comm;
    vt36::CommandEngine engine{view, comm, timer1};
    int maxDataLen = 0;
    int polls = 0;

    LineTool() {
        timer1.setInterval(300);
        timer1.setTimerType(Qt::PreciseTimer);
        comm.InitObject(&pollTimer);
        // Connected after the port object's own poll, so it sees the state each poll leaves.
        QObject::connect(&pollTimer, &QTimer::timeout, &comm, [this] {
            ++polls;
            maxDataLen = std::max(maxDataLen, comm.DataLen());
        });
        QObject::connect(&comm, &cComm::OnComm, &engine, &vt36::CommandEngine::onComm);
        QObject::connect(&timer1, &QTimer::timeout, &engine, &vt36::CommandEngine::onTimer1Tick);
        engine.setLocale(QLocale::c());
    }
    bool click(const char* button) { return engine.handleButton(QString::fromLatin1(button)); }
};
