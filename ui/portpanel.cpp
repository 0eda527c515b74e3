// SPDX-License-Identifier: GPL-3.0-or-later
// The port panel (通迅口) of the main window: the port list, open and close, the panel's states
// and its menu.
#include "detect/detecthandlers.h"
#include "detect/portproblem.h"
#include "device/engine.h"
#include "serial/ccomm.h"
#include "ui/frmmain.h"
#include "ui/language.h"
#include "ui/settings.h"

#include <QComboBox>
#include <QMenu>
#include <QPushButton>

#include <vector>

using namespace vt36;
using namespace vt36::ui;

namespace {

// The port number in a port entry: the whole number after "COM"; 0 when there is none.
int portNumberOf(const QString& entry) {
    if (!entry.startsWith(QLatin1String("COM")))
        return 0;
    bool ok = false;
    const int n = entry.mid(3).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

} // namespace

void frmMain::fillPortList() {
    std::vector<std::int32_t> ports;
    const std::int32_t count = oComm->GetComPortList(ports);
    QComboBox* comboPort = list(QStringLiteral("ComboPort"));
    if (count <= 0) {
        QString text = tr("未发现串口!");
        // Ports this user may not open are not listed: say so, with the remedy.
        const QStringList forbidden = forbiddenDevices();
        if (!forbidden.isEmpty())
            text += QStringLiteral("\n\n") +
                    tr("这些串口设备没有权限打开: %1").arg(forbidden.join(QStringLiteral(", "))) +
                    QStringLiteral("\n") + permissionRemedy();
        showMessage(text, MessageIcon::Information, tr("警告"));
    } else {
        // Ports this user may not open are missing from the list: the pane says which and why.
        const QStringList forbidden = forbiddenDevices();
        if (!forbidden.isEmpty())
            AddMonitorLine(tr("这些串口设备没有权限打开: %1").arg(forbidden.join(QStringLiteral(", "))) +
                           QStringLiteral("\r\n") + permissionRemedy());
        comboPort->clear();
        const int listed = std::min<int>(count, int(ports.size()));
        for (int i = 0; i < listed; ++i)
            comboPort->addItem(QStringLiteral("COM") + QString::number(ports[i]));
        const int p = settings::readPosition(QString::fromLatin1(settings::kComPortKey));
        comboPort->setCurrentIndex(p < comboPort->count() ? p : 0);
    }
}

void frmMain::SetButtonState() {
    const bool open = oComm && oComm->PortOpen();
    const bool connecting = oComm && oComm->Connecting();
    control(QStringLiteral("ComboPort"))->setEnabled(!open && !connecting);
    // While a serial server is being reached, "打开" says so and stops it when pressed.
    auto* openButton = qobject_cast<QPushButton*>(control(QStringLiteral("cmdOpenPort")));
    if (!openButton->property("caption").isValid())
        openButton->setProperty("caption", openButton->text());
    openButton->setText(connecting ? tr("取消") : openButton->property("caption").toString());
    openButton->setToolTip(connecting ? tr("正在连接串口服务器, 按此取消") : QString());
    openButton->setEnabled(!open);
    control(QStringLiteral("cmdClosePort"))->setEnabled(open);
}

void frmMain::refreshPortPanel() {
    // A search holds the panel until it has ended.
    if (m_searchLocked)
        return;
    SetButtonState();
    const bool open = oComm && oComm->PortOpen();
    for (const char* name : {"Combt", "StopBit", "Parity"})
        control(QString::fromLatin1(name))->setEnabled(!open);
}

void frmMain::cmdOpenPort_Click() {
    if (!oComm)
        return;
    // A search's own connecting is the search's: 关闭 or Esc ends it.
    if (m_detectHandlers && m_detectHandlers->isSearching())
        return;
    if (oComm->Connecting()) {
        oComm->CancelOpen();
        AddMonitorLine(Net::describeForWindow({Net::Fault::Cancelled, {}}));
        refreshPortPanel();
        return;
    }
    QComboBox* comboPort = list(QStringLiteral("ComboPort"));
    QComboBox* combt = list(QStringLiteral("Combt"));
    if (comboPort->currentText().isEmpty())
        return;

    const int port = portNumberOf(comboPort->currentText());
    const int rate = combt->currentText().toInt();
    const int stopBit = list(QStringLiteral("StopBit"))->currentIndex();
    const int parity = list(QStringLiteral("Parity"))->currentIndex();
    // A serial server is reached in the background: opened() ends it (onOpened).
    const cComm::OpenResult result = oComm->OpenCommAsync(port, rate, stopBit, parity);
    m_openPort = port;
    m_openRate = rate;
    m_openPositions = {comboPort->currentIndex(), combt->currentIndex()};
    if (result == cComm::kConnecting) {
        AddMonitorLine(tr("正在连接串口服务器…"));
        SetButtonState();
        for (const char* name : {"Combt", "StopBit", "Parity"})
            control(QString::fromLatin1(name))->setEnabled(false);
        return;
    }
    openFinished(result);
}

void frmMain::openFinished(cComm::OpenResult result) {
    if (!oComm->PortOpen()) {
        // Said in words, nothing locked, and a setting that failed is not kept for the next start.
        QString text = openFailureText(m_openPort, m_openRate,
                                       classifyOpenFailure(m_openPort, result == cComm::kRateUnknown));
        const QString why = Net::describeForWindow(oComm->LastNetFailure());
        if (!why.isEmpty()) {
            AddMonitorLine(why);
            text += QLatin1Char('\n') + why;
        }
        refreshPortPanel();
        showMessage(text, MessageIcon::Warning);
        return;
    }
    // What the system held for the port from before answers nothing.
    if (m_engine)
        m_engine->portOpened();
    SetButtonState();

    settings::writePosition(QString::fromLatin1(settings::kComPortKey), m_openPositions.first);
    settings::writePosition(QString::fromLatin1(settings::kBaudrateKey), m_openPositions.second);

    for (const char* name : {"Combt", "StopBit", "Parity"})
        control(QString::fromLatin1(name))->setEnabled(false);
}

void frmMain::cmdClosePort_Click() {
    if (!oComm)
        return;
    // During a search 关闭 stops it; the search closes its own port.
    if (m_detectHandlers && m_detectHandlers->isSearching()) {
        cancelAutoDetect();
        return;
    }
    oComm->CloseComm();
    // Nothing that waited for this port may go out on the next one opened.
    if (m_engine)
        m_engine->portClosed();
    refreshPortPanel();
}

void frmMain::onPortLost() {
    // A search opens and closes ports itself and reports each outcome in its own lines.
    if (m_detectHandlers && m_detectHandlers->isSearching())
        return;
    if (m_engine)
        m_engine->portClosed();
    // The closed state, as after "关闭", so that "打开" reopens the port once the device is back.
    refreshPortPanel();
    const QString why = Net::describeForWindow(oComm->LastNetFailure());
    AddMonitorLine(why.isEmpty() ? tr("串口已断开") : tr("串口已断开: ") + why);
}

void frmMain::onOpened(cComm::OpenResult result) {
    // A search opens its candidates itself and reports each in its own lines.
    if (m_detectHandlers && m_detectHandlers->isSearching())
        return;
    // The panel as after an open that answered at once.
    openFinished(result);
}

QMenu* frmMain::createPortPanelMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("Frame1_menu"));
    menu->setToolTipsVisible(true);
    const QWidget* command1 = control(QStringLiteral("Command1"));
    QAction* search = menu->addAction(command1 ? command1->property("text").toString() : QString());
    search->setObjectName(QStringLiteral("Frame1_search"));
    // As the hidden button would be: not while a search runs, and not while a port is open.
    const bool open = oComm && oComm->PortOpen();
    search->setEnabled(command1 && command1->isEnabled() && !open && m_detectHandlers);
    if (!search->isEnabled() && command1)
        search->setToolTip(command1->toolTip());
    connect(search, &QAction::triggered, this, &frmMain::startAutoDetect);
    addLanguageMenu(menu);
    return menu;
}
