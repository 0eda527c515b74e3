// SPDX-License-Identifier: GPL-3.0-or-later
#include "detect/detecthandlers.h"

#include "detect/portproblem.h"

#include "device/controlnames.h"
#include "device/registermap.h"
#include "modbus/module1.h"
#include "serial/ccomm.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace vt36 {

namespace {
// Runs one port search at a time from click to end. A click builds the probe, makes a fresh
// detector, connects its events to the handlers here and starts it with the window's port and
// timer. The handlers turn each event into a monitor line, and an answer also fills in the found
// port and rate. The detector's last event and a cancellation both end in finish(), which gives
// the controls back. m_searching guards the whole span: a click is ignored while it is set, and a
// cancel while it is clear.
constexpr const char* kProbeText = "00 03 00 00 00 05";

// The head is marked for translation at the call and translated here, so a new head needs
// QT_TRANSLATE_NOOP with the same context. Port 3 at 9600 gives "开始检测: COM-3, 波特率 = 9600".
QString probeLine(const char* head, int port, int rate) {
    return DetectHandlers::tr(head) + QString::number(port) + DetectHandlers::tr(", 波特率 = ") +
           QString::number(rate);
}
} // namespace

// The view and the timer are held by reference and must outlive this object. A null comm is
// accepted: clicks do nothing until setComm supplies one.
DetectHandlers::DetectHandlers(View& view, cComm* comm, QTimer& timer1, RequestCodeSetter setRequestCode,
                               QObject* parent)
    : QObject(parent), m_view(view), m_comm(comm), m_timer1(timer1),
      m_setRequestCode(std::move(setRequestCode)), m_oAC(std::make_unique<cAutoComm>()) {}

DetectHandlers::~DetectHandlers() = default;

void DetectHandlers::setComm(cComm* comm) {
    m_comm = comm;
}

void DetectHandlers::setDetectorSetup(DetectorSetup setup) {
    m_setup = std::move(setup);
}

// Should the text not parse, the probe starts empty instead of throwing. The CRC goes on last
// because it covers the bytes before it.
Bytes DetectHandlers::MakeProbe() {
    Bytes probe = Module1::GetByteArrForHexString(kProbeText, " ").value_or(Bytes{});
    Module1::AppendCRC(probe);
    return probe;
}

void DetectHandlers::Command1_Click() {
    if (m_searching || !m_comm)
        return;
    m_view.setListIndex(control::kModuleBaud, 0);
    m_view.setText(control::kStationAddress, QStringLiteral(" "));
    const Bytes probe = MakeProbe();
    m_view.setEnabled(control::kSearchButton, false);
    // Under this code the engine leaves frame ends and Timer1 to the search.
    if (m_setRequestCode)
        m_setRequestCode(kDetectingRequestCode);

    // Set before searchStarted is emitted, so that a slot asking isSearching() sees the search,
    // and a second click from such a slot returns at once.
    m_searching = true;
    m_cancelled = false;
    m_foundPort = m_foundRate = 0;
    emit searchStarted();
    // If the previous detector's queued release has not run yet, it is destroyed here instead.
    m_oAC = std::make_unique<cAutoComm>();
    cAutoComm* ac = m_oAC.get();
    connect(ac, &cAutoComm::StartDetect, this, &DetectHandlers::onStartDetect);
    connect(ac, &cAutoComm::EndDetect, this, &DetectHandlers::onEndDetect);
    // This connection has to stay direct: the event passes references, and isContinue is the
    // handler's reply to the detector.
    connect(ac, &cAutoComm::RecvData, this, &DetectHandlers::onRecvData);
    connect(ac, &cAutoComm::AllOK, this, &DetectHandlers::onAllOK);
    if (m_setup)
        m_setup(*ac);
    ac->InitComm(m_comm, &m_timer1, probe);
    ac->StartAutoDetect();
}

void DetectHandlers::onStartDetect(int CurCommPort, int CurBaudrate) {
    m_view.AddMonitorLine(
        probeLine(QT_TRANSLATE_NOOP("vt36::DetectHandlers", "开始检测: COM-"), CurCommPort, CurBaudrate));
    emit progress(CurCommPort, CurBaudrate);
}

// LastOpenFailed() describes the candidate that has just ended, so it is read inside the event. A
// port that opened and stayed silent is logged as "通讯超时".
void DetectHandlers::onEndDetect(int CurCommPort, int CurBaudrate, bool isOK) {
    QString outcome = isOK ? tr("通讯正常") : tr("通讯超时");
    // A port that never opened did not time out: say what stopped it.
    if (!isOK && m_oAC && m_oAC->LastOpenFailed())
        outcome = searchFailureWords(classifyOpenFailure(CurCommPort, m_oAC->LastRateRefused()));
    m_view.AddMonitorLine(
        probeLine(QT_TRANSLATE_NOOP("vt36::DetectHandlers", "完成检测: COM-"), CurCommPort, CurBaudrate) +
        QStringLiteral(", ") + outcome);
}

void DetectHandlers::cancel() {
    if (!m_searching)
        return;
    // CancelAutoDetect raises no AllOK, so finish() must be called below or the search button
    // would stay disabled.
    if (m_oAC)
        m_oAC->CancelAutoDetect();
    m_cancelled = true;
    // An answer may already have been recorded before the cancel; a cancelled search reports no
    // port.
    m_foundPort = m_foundRate = 0;
    m_view.AddMonitorLine(QCoreApplication::translate("DetectHandlers", "检测已取消"));
    finish();
}

void DetectHandlers::onRecvData(Bytes& outData, bool& isContinue) {
    cAutoComm* ac = m_oAC.get();
    m_view.AddMonitorLine(tr("收到: ") + QStringLiteral("\r\n    ") + cAutoComm::GetHEXString(outData));
    isContinue = false;
    if (!ac)
        return;
    // Stored before the lists are searched, so the result stands even when neither list has a
    // matching entry.
    m_foundPort = ac->ComPort();
    m_foundRate = ac->Baudrate();

    const QString portText = QStringLiteral("COM") + QString::number(ac->ComPort());
    const QString ports = control::kPortList;
    for (int i = 0, n = m_view.listCount(ports); i < n; ++i) {
        // The whole text is compared, so COM1 does not select COM10. Without a match the selection
        // stays as it was.
        if (m_view.listItemText(ports, i) == portText) {
            m_view.setListIndex(ports, i);
            break;
        }
    }

    const QString rates = control::kPortBaud;
    for (int i = 0, n = m_view.listCount(rates); i < n; ++i) {
        bool ok = false;
        const double rate = m_view.listItemText(rates, i).trimmed().toDouble(&ok);
        // Entries that are not numbers are skipped through ok. The comparison is exact, as a
        // double holds every 32-bit integer.
        if (ok && rate == ac->Baudrate()) {
            m_view.setListIndex(rates, i);
            break;
        }
    }
}

void DetectHandlers::onAllOK() {
    m_view.AddMonitorLine(tr("检测完成!"));
    finish();
}

void DetectHandlers::finish() {
    // The search borrowed Timer1 and set its own waits: the window's display wait is back in force
    // whatever the search found.
    m_timer1.setInterval(cAutoComm::kAnswerDelayMs);
    m_view.setEnabled(control::kSearchButton, true);
    // The search closed the user's port: the panel must not offer "关闭" for it any more.
    m_view.refreshPortPanel();
    m_searching = false;

    // The detector raised this event and is still on the stack: release it once it has returned.
    QPointer<cAutoComm> finished(m_oAC.get());
    // With this as the context, the queued call is dropped if the handlers are destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, finished] {
            // A new search may have replaced the detector before this runs; the comparison keeps
            // that one from being released.
            if (finished && m_oAC.get() == finished.data())
                m_oAC.reset();
        },
        Qt::QueuedConnection);
    emit searchFinished();
}

} // namespace vt36
