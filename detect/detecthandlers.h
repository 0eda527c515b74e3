// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's side of a port search: starts it as Command1's click does, logs the detector's
// events in the monitor pane, selects the found port and rate in the port panel and has the window
// show the panel as the port is once the search has ended.
// It reaches the window only through View, so it runs without a window in tests.
#include "detect/cautocomm.h"
#include "device/view.h"
#include "modbus/bytes.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class cComm;
class QTimer;

namespace vt36 {

class DetectHandlers : public QObject {
    Q_OBJECT
public:
    using RequestCodeSetter = std::function<void(std::int32_t)>;
    using DetectorSetup = std::function<void(cAutoComm&)>;

    // Creates the idle detector of the window's load. comm may be given later with setComm.
    DetectHandlers(View& view, cComm* comm, QTimer& timer1, RequestCodeSetter setRequestCode,
                   QObject* parent = nullptr);
    ~DetectHandlers() override;

    void setComm(cComm* comm);
    // Applied to each new detector before it starts (tests install an event pump here).
    void setDetectorSetup(DetectorSetup setup);

    // Click of Command1: starts a search. Ignored while one runs (the button is disabled then).
    void Command1_Click();

    // Stops a running search (关闭 or Esc in the window): the port is closed, the monitor says so,
    // and searchFinished follows as after a search that ran out. Nothing when none runs.
    void cancel();

    cAutoComm* oAC() const { return m_oAC.get(); }
    bool isSearching() const { return m_searching; }
    // The outcome of the last search: the port and rate that answered (0 when none did), and
    // whether the user cancelled it.
    int foundPort() const { return m_foundPort; }
    int foundRate() const { return m_foundRate; }
    bool wasCancelled() const { return m_cancelled; }

    // The probe: a read of five registers from address 0, with its CRC.
    static Bytes MakeProbe();

    // Handlers of the detector's events.
    void onStartDetect(int CurCommPort, int CurBaudrate);
    void onEndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    void onRecvData(Bytes& outData, bool& isContinue);
    void onAllOK();

private:
    void finish();

signals:
    // The search takes the line from the window: module buttons wait until it has finished.
    void searchStarted();
    void searchFinished();
    // The candidate being tried, for the port panel.
    void progress(int port, int rate);

private:
    View& m_view;
    cComm* m_comm;
    QTimer& m_timer1;
    RequestCodeSetter m_setRequestCode;
    DetectorSetup m_setup;
    std::unique_ptr<cAutoComm> m_oAC;
    bool m_searching = false;
    bool m_cancelled = false;
    int m_foundPort = 0;
    int m_foundRate = 0;
};

} // namespace vt36
