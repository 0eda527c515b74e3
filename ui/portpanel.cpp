// SPDX-License-Identifier: GPL-3.0-or-later
// The port panel (通迅口) of the main window: the port list, open and close, the panel's states
// and its menu.
#include "detect/detecthandlers.h"
#include "detect/portproblem.h"
#include "device/engine.h"
#include "serial/ccomm.h"
#include "serial/portnames.h"
#include "ui/controls.h"
#include "ui/frmmain.h"
#include "ui/language.h"
#include "ui/look.h"
#include "ui/portholder.h"
#include "ui/settings.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <vector>

using namespace vt36;
using namespace vt36::ui;

namespace {

// The port number in a port entry: the whole number after "COM" ("COM3", or "COM3 (使用中)" for a
// port held elsewhere); 0 when there is none.
int portNumberOf(const QString& entry) {
    if (!entry.startsWith(QLatin1String("COM")))
        return 0;
    qsizetype end = 3;
    while (end < entry.size() && entry.at(end).isDigit() && entry.at(end).unicode() < 128)
        ++end;
    bool ok = false;
    const int n = entry.mid(3, end - 3).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

QString portName(int port) {
    return QStringLiteral("COM") + QString::number(port);
}

// A port that is there and that this user may open, but that would not open: someone holds it.
bool heldElsewhere(int port) {
    const PortInspection p = inspectPort(port);
    return p.named && !p.remote && p.exists && p.accessible;
}

} // namespace

void frmMain::fillPortList() {
    std::vector<std::int32_t> ports;
    const std::int32_t count = oComm->GetComPortList(ports);
    // The ports that opened, and those that are there but held elsewhere, marked so, in the order
    // of their numbers: a port in use must not vanish from the list.
    std::vector<int> numbers(ports.begin(), ports.begin() + std::clamp<int>(count, 0, int(ports.size())));
    std::vector<int> held;
    for (int n = PortNames::kFirstPort; n <= PortNames::kLastPort; ++n)
        if (std::find(numbers.begin(), numbers.end(), n) == numbers.end() && heldElsewhere(n))
            held.push_back(n);
    QComboBox* comboPort = list(QStringLiteral("ComboPort"));
    const QStringList forbidden = forbiddenDevices();
    if (numbers.empty() && held.empty()) {
        QString text = tr("未发现串口!");
        // Ports this user may not open are not listed: say so, with the remedy.
        if (!forbidden.isEmpty())
            text += QStringLiteral("\n\n") +
                    tr("这些串口设备没有权限打开: %1").arg(forbidden.join(QStringLiteral(", "))) +
                    QStringLiteral("\n") + permissionRemedy();
        showMessage(text, MessageIcon::Information, tr("警告"));
        return;
    }
    // Ports this user may not open are missing from the list: the pane says which and why.
    if (!forbidden.isEmpty())
        AddMonitorLine(tr("这些串口设备没有权限打开: %1").arg(forbidden.join(QStringLiteral(", "))) +
                       QStringLiteral("\r\n") + permissionRemedy());
    comboPort->clear();
    numbers.insert(numbers.end(), held.begin(), held.end());
    std::stable_sort(numbers.begin(), numbers.end());
    for (int n : numbers) {
        const bool busy = std::find(held.begin(), held.end(), n) != held.end();
        comboPort->addItem(busy ? tr("%1 (使用中)").arg(portName(n)) : portName(n), n);
        if (busy) {
            const QString who = portHolder(inspectPort(n).device);
            comboPort->setItemData(comboPort->count() - 1,
                                   who.isEmpty() ? tr("此串口正被其他程序使用")
                                                 : tr("此串口正被其他程序使用: %1").arg(who),
                                   Qt::ToolTipRole);
        }
    }
    // The list is narrow: its popup is as wide as its longest entry, and a port in use says so in
    // the list's tooltip too.
    comboPort->view()->setMinimumWidth(comboPort->view()->sizeHintForColumn(0) + 8);
    const auto tellPick = [comboPort] {
        comboPort->setToolTip(comboPort->currentData(Qt::ToolTipRole).toString());
    };
    connect(comboPort, &QComboBox::currentIndexChanged, comboPort, tellPick);
    // The stored port by its name; the stored position only where no name was kept (an older
    // store) or the named port is gone.
    const int byName =
        comboPort->findData(portNumberOf(settings::readRaw(QString::fromLatin1(settings::kComPortNameKey))));
    const int p = settings::readPosition(QString::fromLatin1(settings::kComPortKey));
    comboPort->setCurrentIndex(byName >= 0 ? byName : p < comboPort->count() ? p : 0);
    tellPick();
}

void frmMain::fitPortList() {
    // The list is narrow and a Latin face's capitals are wide: its font goes down in half points
    // until every port's name fits ("COM100" at most), from the layout's size; a narrow Latin face
    // first, where there is one.
    QComboBox* combo = list(QStringLiteral("ComboPort"));
    const ControlDef* def = findControl("ComboPort");
    if (!combo || !def)
        return;
    QFont font = combo->font();
    font.setPointSizeF(def->fontPt);
    font.setFamilies(latinFace() ? QStringList{QStringLiteral("Liberation Sans Narrow")} + windowFamilies()
                                 : windowFamilies());
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = false;
    opt.frame = combo->hasFrame();
    opt.subControls = QStyle::SC_All;
    const int room = combo->style()
                         ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo)
                         .width() -
                     2;
    QStringList names{portName(PortNames::kLastPort)};
    for (int i = 0; i < combo->count(); ++i)
        names << portName(combo->itemData(i).toInt());
    const auto widest = [&names](const QFont& f) {
        const QFontMetrics fm(f);
        int w = 0;
        for (const QString& n : names)
            w = std::max(w, fm.horizontalAdvance(n));
        return w;
    };
    while (widest(font) > room && font.pointSizeF() > 6.0)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    if (font != combo->font())
        combo->setFont(font);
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

    const int port = comboPort->currentData().isValid() ? comboPort->currentData().toInt()
                                                        : portNumberOf(comboPort->currentText());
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
        const PortProblem problem = classifyOpenFailure(m_openPort, result == cComm::kRateUnknown);
        QString text = openFailureText(m_openPort, m_openRate, problem);
        const QString why = Net::describeForWindow(oComm->LastNetFailure());
        if (!why.isEmpty()) {
            AddMonitorLine(why);
            text += QLatin1Char('\n') + why;
        }
        if (problem == PortProblem::Busy) {
            // Who has it, where the system tells.
            const QString who = portHolder(inspectPort(m_openPort).device);
            if (!who.isEmpty())
                text += QLatin1Char('\n') + tr("正在使用它的进程: %1").arg(who);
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
    settings::writeRaw(QString::fromLatin1(settings::kComPortNameKey), portName(m_openPort));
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
