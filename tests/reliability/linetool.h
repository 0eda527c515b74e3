#pragma once
// The port object and the engine wired as the window wires them, on the real (Qt SerialPort)
// backend, with a window face that records what the engine shows. Drive it with waitUntil.
#include "device/engine.h"
#include "device/view.h"
#include "serial/ccomm.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHash>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <functional>

class RecordingView : public vt36::View {
public:
    QHash<QString, QString> texts{{QStringLiteral("Slaveaddr"), QStringLiteral("1")}};
    QHash<QString, int> picks;
    QStringList monitor;
    QStringList messages;

    QString text(const QString& control) const override { return texts.value(control); }
    void setText(const QString& control, const QString& text) override { texts[control] = text; }
    int listIndex(const QString& control) const override { return picks.value(control, -1); }
    int listCount(const QString&) const override { return 12; }
    QString listItemText(const QString&, int) const override { return {}; }
    void setListIndex(const QString& control, int index) override { picks[control] = index; }
    void setLampColor(const QString&, std::uint32_t) override {}
    void setEnabled(const QString&, bool) override {}
    void showMessage(const QString& text, vt36::MessageIcon, const QString&) override { messages << text; }
    void AddMonitorLine(const QString& text) override { monitor << text; }

    int received() const
    {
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

    LineTool()
    {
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

