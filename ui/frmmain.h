#pragma once
// The main window: built from the control tables, it owns the port object, the engine and the
// detector, runs the port panel and the monitor pane, and is the View the engine writes through.
#include "device/view.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class cComm;
class cAutoComm;
class QComboBox;
class QMenu;
class QPlainTextEdit;
class QTimer;

namespace vt36 {
class CommandEngine;
class DetectHandlers;
class TabContainer;
class TrendPage;
} // namespace vt36

class frmMain : public QWidget, public vt36::View {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The load steps; the constructor runs them, so they are done before the window can show.
    // A second call does nothing.
    void Load();
    // The unload steps: close the port, release the detector, then the port object. Idempotent.
    void Unload();

    void SetButtonState();
    // SetButtonState, with the line lists open to change exactly while the port is closed.
    void refreshPortPanel() override;
    // The port's device went away: the panel shows the port closed and the pane says so.
    void onPortLost();
    void onOpened();
    void showNetFailure();
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    void Command23_Click();

public slots:
    // Starts a port search as a click of the hidden button Command1 would.
    void startAutoDetect();

public:
    // The port panel's context menu: "自动查找", enabled exactly when Command1 would be. The caller
    // owns it; a right click on Frame1 pops one up.
    QMenu* createPortPanelMenu(QWidget* parent);

public:
    // Public members of the window that other parts use.
    bool AllowMonitor = false;

    // View
    QString text(const QString& control) const override;
    void setText(const QString& control, const QString& text) override;
    int listIndex(const QString& control) const override;
    int listCount(const QString& control) const override;
    QString listItemText(const QString& control, int index) const override;
    void setListIndex(const QString& control, int index) override;
    void setLampColor(const QString& control, std::uint32_t color) override;
    using QWidget::setEnabled;
    void setEnabled(const QString& control, bool enabled) override;
    void showMessage(const QString& text, vt36::MessageIcon icon, const QString& title = QString()) override;
    void AddMonitorLine(const QString& text) override;

    // The pane's exact text, line ends as written ("\r\n").
    QString monitorText() const;

    // For tests and the start-up code.
    vt36::CommandEngine* engine() const { return m_engine; }
    cComm* comm() const { return oComm.get(); }
    cAutoComm* autoDetector() const;
    vt36::DetectHandlers* detectHandlers() const { return m_detectHandlers.get(); }
    QTimer* timer1() const { return Timer1; }
    QTimer* pcCommTimer() const { return timerPCComm; }
    QWidget* control(const QString& name) const { return m_controls.value(name); }
    vt36::TabContainer* tabs() const { return m_tabs; }
    vt36::TrendPage* trendPage() const { return m_trend; }
    bool isLoaded() const { return m_loaded; }
    static QString windowTitleText();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    // Makes the port object, Timer1, the engine and the detector and connects them, in the order
    // a search relies on.
    void wireLine();
    void bindEvents();
    void setMonitorText(const QString& text);
    QComboBox* list(const QString& name) const;
    void centreOnScreen();

    QHash<QString, QWidget*> m_controls;
    vt36::TabContainer* m_tabs = nullptr;
    vt36::TrendPage* m_trend = nullptr;
    QPlainTextEdit* m_monitor = nullptr;

    QTimer* timerPCComm = nullptr;
    QTimer* Timer1 = nullptr;

    // Made at load: the auto-detector (with the window's handlers of its events), then the port
    // object. Unload releases them in the same order.
    std::unique_ptr<vt36::DetectHandlers> m_detectHandlers;
    std::unique_ptr<cComm> oComm;
    vt36::CommandEngine* m_engine = nullptr;

    bool m_loaded = false;
    bool m_unloaded = false;
};
