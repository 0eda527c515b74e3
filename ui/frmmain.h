// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: built from the control tables, it owns the port object, the engine and the
// detector, runs the port panel and the monitor pane, and is the View the engine writes through.
#include "device/view.h"
#include "serial/ccomm.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class cAutoComm;
class QComboBox;
class QMenu;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTimer;

namespace vt36 {
class CommandEngine;
class DetectHandlers;
class MonitorPane;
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
    // The end of an open, at once or when a serial server has answered.
    void onOpened(cComm::OpenResult result);
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    void Command23_Click();

public slots:
    // Starts a port search as a click of the hidden button Command1 would.
    void startAutoDetect();
    // Stops a running search (关闭 and Esc do this).
    void cancelAutoDetect();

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
    void showReplyState(vt36::ReplyState state, const QString& words) override;
    // The status line under the pages: what the last request came to, empty once answered.
    QLabel* replyStateLine() const { return m_replyState; }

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
    vt36::MonitorPane* monitor() const { return m_monitor; }
    // The widget that holds the window's controls, inside a scroll area that scrolls only where
    // the screen is smaller than the window.
    QWidget* client() const { return m_client; }
    QScrollArea* scrollArea() const { return m_scroll; }

    // The controls Tab visits, in order (disabled and hidden ones are skipped when Tab comes).
    QList<QWidget*> tabOrder() const;
    // Changes the page by step (1 next, -1 previous), round.
    void stepPage(int step);

    // The screen area the window must fit in; replaceable for tests (empty restores the screen's).
    using ScreenArea = std::function<QRect()>;
    static ScreenArea setScreenArea(ScreenArea area);
    // The free area of screen (the primary screen when none); a test's own area before either.
    static QRect screenArea(const QScreen* screen = nullptr);
    // Room for the title bar and borders the window system adds around the client area.
    static constexpr int kFrameAllowanceWidth = 16;
    static constexpr int kFrameAllowanceHeight = 40;
    // Fits the window to the area of the screen it is on (the primary one until it has one): the
    // full fixed size where it fits, else as large as the screen allows with the layout
    // scrolling, resizable up to the full size; then, with place, centred on it. Run again,
    // unplaced, whenever the window moves to another screen or its screen's area changes.
    void fitToScreen(bool place = true);
    bool fitsScreen() const { return m_fits; }

    // The widest texts the value box of that name can be given (a setting's extremes), for the
    // font that shows them whole; empty for a box that holds no setting's number.
    static QStringList widestValuesFor(const QString& box);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    // Lists the ports found and picks the stored one (the load's step; the port panel's file).
    void fillPortList();
    // The port list's font as large as its layout size allows with every port's name whole.
    void fitPortList();
    void retranslate();
    // Makes the port object, Timer1, the engine and the detector and connects them, in the order
    // a search relies on.
    void wireLine();
    void bindEvents();
    void setMonitorText(const QString& text);
    QComboBox* list(const QString& name) const;
    void openFinished(cComm::OpenResult result);
    void setUpKeyboard();
    void fitValueBoxes();
    // The control to bring into view for a widget that took the focus.
    QWidget* focusTarget(QWidget* w) const;
    // The search holds the port panel and every button; 关闭 stays to cancel it.
    void lockForSearch(bool locked);
    void showSearchProgress(int port, int rate);
    void searchEnded();
    void showSearchResult();
    // The button Enter presses in a value box or list: its set button, else its read button.
    QString enterButtonFor(const QString& control) const;
    // The status line's text and colour; showReplyState() and the window's own reading of the
    // engine's signals (followReplies) both end here.
    void setReplyLine(vt36::ReplyState state, const QString& words);
    void followReplies();
    // What a request of that code is called on screen: its read button's name, or the last button
    // that wrote.
    QString requestName(std::int32_t code) const;
    static bool isReadButton(const QString& name);
    // The caption of the list that must be picked before Enter in it can press its set button;
    // empty when it has a pick or takes none.
    QString unpickedListFor(const QString& control, const QString& button) const;

    QHash<QString, QWidget*> m_controls;
    QWidget* m_client = nullptr;
    QScrollArea* m_scroll = nullptr;
    vt36::TabContainer* m_tabs = nullptr;
    vt36::TrendPage* m_trend = nullptr;
    vt36::MonitorPane* m_monitor = nullptr;
    QLabel* m_replyState = nullptr;
    bool m_engineTellsReplyState = false; // the engine has called showReplyState
    QString m_lastWriteButton;
    QString m_panelTitle;
    // The open under way: what to name in a failure and the positions to store on success.
    int m_openPort = 0;
    int m_openRate = 0;
    std::pair<int, int> m_openPositions{0, 0};
    bool m_fits = true;
    bool m_followsScreen = false;         // the fit follows the window's screen
    QMetaObject::Connection m_screenArea; // the current screen's area changes
    bool m_searchLocked = false;
    QList<QPointer<QPushButton>> m_lockedButtons;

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
