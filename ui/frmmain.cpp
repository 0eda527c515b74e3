// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frmmain.h"

#include "detect/cautocomm.h"
#include "detect/detecthandlers.h"
#include "detect/portproblem.h"
#include "device/branding.h"
#include "device/engine.h"
#include "device/registers.h"
#include "device/settings.h"
#include "modbus/module1.h"
#include "serial/ccomm.h"
#include "ui/accessible.h"
#include "ui/controls.h"
#include "ui/lamp.h"
#include "ui/language.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/monitorpane.h"
#include "ui/settings.h"
#include "ui/tabcontainer.h"
#include "ui/trendpage.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTextCursor>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <vector>

using namespace vt36;
using namespace vt36::ui;

namespace {

constexpr int kReplyWaitMs = 300;
// The status line ends before "CLR" and above the monitor pane.
constexpr int kReplyStateRightTwips = 7020;
constexpr int kMonitorTopTwips = 10080;
constexpr int kBaudEntryCount = static_cast<int>(reg::kModuleBaudRates.size()); // entries of the baud lists

QRect twipsRect(const ControlDef& c) {
    return {twipsToPixels(c.left), twipsToPixels(c.top), twipsToPixels(c.width), twipsToPixels(c.height)};
}

} // namespace

static frmMain::ScreenArea& screenAreaSlot() {
    static frmMain::ScreenArea area;
    return area;
}

// The icon lives in this static library; its resource must be registered by hand.
static void initUiResources() {
    Q_INIT_RESOURCE(vt36ui);
}

frmMain::frmMain(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmMain"));
    // Fixed border with a close box only: no minimise, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(windowTitleText());
    initUiResources();
    vt36::ui::installListAccessible();
    setWindowIcon(QIcon(QStringLiteral(":/vt36/icon.png")));
    setFont(windowFont(kWindowFontPt, false));
    // The layout's colours were chosen for a light face; a dark desktop must not take them away.
    setPalette(windowPalette());

    // The controls sit on a client of the layout's fixed size, in a scroll area that scrolls
    // only where the screen is smaller than the window.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("frmMain_scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(false);
    m_client = new QWidget;
    m_client->setObjectName(QStringLiteral("frmMain_client"));
    m_client->setFixedSize(twipsToPixels(kClientWidthTwips), twipsToPixels(kClientHeightTwips));
    m_scroll->setWidget(m_client);

    buildControls();
    Load();
    fitToScreen();

    // On a screen smaller than the window the layout scrolls: the control that takes the focus is
    // brought into view, the whole of it where it fits (the monitor's last lines among them).
    // After the scroll area's own step, which shows only a text box's caret.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || m_fits || !m_client->isAncestorOf(now))
            return;
        QTimer::singleShot(0, this, [this, target = QPointer<QWidget>(focusTarget(now))] {
            if (!target || m_fits ||
                (!target->hasFocus() && !target->isAncestorOf(QApplication::focusWidget())))
                return;
            const QRect r(target->mapTo(m_client, QPoint(0, 0)), target->size());
            m_scroll->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 1, r.height() / 2 + 1);
        });
    });
}

QWidget* frmMain::focusTarget(QWidget* w) const {
    // An editable list's own line edit, the pane's viewport: the control they are part of.
    if (m_monitor && m_monitor->isAncestorOf(w))
        return m_monitor;
    if (auto* list = qobject_cast<QComboBox*>(w->parentWidget()))
        return list;
    return w;
}

frmMain::ScreenArea frmMain::setScreenArea(ScreenArea area) {
    ScreenArea previous = std::move(screenAreaSlot());
    screenAreaSlot() = std::move(area);
    return previous;
}

QRect frmMain::screenArea(const QScreen* screen) {
    if (const ScreenArea area = screenAreaSlot())
        return area();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void frmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWindow* window = windowHandle();
    if (!window || m_followsScreen)
        return;
    m_followsScreen = true;
    // A laptop docked or undocked, or the window dragged to another monitor: the fit is worked
    // out again for the screen it is on now.
    const auto follow = [this](QScreen* screen) {
        disconnect(m_screenArea);
        if (screen)
            m_screenArea =
                connect(screen, &QScreen::availableGeometryChanged, this, [this] { fitToScreen(false); });
    };
    connect(window, &QWindow::screenChanged, this, [this, follow](QScreen* screen) {
        follow(screen);
        fitToScreen(false);
    });
    follow(window->screen());
}

void frmMain::fitToScreen(bool place) {
    const QSize full = m_client->size();
    const QRect area = screenArea(windowHandle() ? windowHandle()->screen() : nullptr);
    const QSize room =
        area.isEmpty() ? full
                       : QSize(area.width() - kFrameAllowanceWidth, area.height() - kFrameAllowanceHeight);
    m_fits = full.width() <= room.width() && full.height() <= room.height();
    if (m_fits) {
        // The layout as drawn: a fixed window, nothing to scroll.
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFixedSize(full);
    } else {
        // As large as the screen allows; the layout scrolls, at its own size, and the window can
        // be made larger up to the layout's size where the screen grows.
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        const QSize want(std::min(full.width() + (full.height() > room.height() ? bar : 0), room.width()),
                         std::min(full.height() + (full.width() > room.width() ? bar : 0), room.height()));
        setMinimumSize(std::min(want.width(), 200), std::min(want.height(), 150));
        setMaximumSize(full.width() + bar, full.height() + bar);
        resize(want);
    }
    m_scroll->setGeometry(rect());
    // Centred, and never with the title bar above the top of the screen.
    if (place && !area.isEmpty()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(area.center());
        if (frame.top() < area.top() + kFrameAllowanceHeight - 8)
            frame.moveTop(area.top() + kFrameAllowanceHeight - 8);
        if (frame.left() < area.left())
            frame.moveLeft(area.left());
        move(frame.topLeft());
    }
}

frmMain::~frmMain() {
    Unload();
}

QString frmMain::windowTitleText() {
    return QCoreApplication::translate(kTextContext, kProductName) + QLatin1Char(' ') +
           QString::fromUtf8(kMakerUrl) + QLatin1Char(' ') + QString::fromUtf8(kVersionText);
}

void frmMain::buildControls() {
    // Controls placed on the window go on its client.
    m_controls.insert(objectName(), m_client);

    // The tab container and its pages come first: the tables place controls on them.
    m_tabs = new TabContainer(twipsToPixels(kTabStripTwips), m_client);
    m_tabs->setObjectName(QString::fromLatin1(kTabContainer));
    m_tabs->setGeometry(twipsToPixels(kTabLeft), twipsToPixels(kTabTop), twipsToPixels(kTabWidth),
                        twipsToPixels(kTabHeight));
    m_controls.insert(m_tabs->objectName(), m_tabs);
    for (const PageDef& p : pages()) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(p.name));
        m_tabs->addPage(page, QCoreApplication::translate(kTextContext, p.caption));
        m_controls.insert(page->objectName(), page);
    }
    // The trend lays out its own page, after the table's four.
    m_trend = new TrendPage;
    m_trend->setObjectName(QStringLiteral("SSTab1_4"));
    m_tabs->addPage(m_trend, TrendPage::tr("曲线"));

    for (const ControlDef& c : controls()) {
        QWidget* parent = m_controls.value(QString::fromLatin1(c.container));
        Q_ASSERT_X(parent, "frmMain", "a control's container must come before it in the table");
        if (!parent)
            continue;
        const QString caption = translatedCaption(c);
        QWidget* w = nullptr;
        switch (c.kind) {
        case ControlKind::Group:
            w = new QGroupBox(caption, parent);
            break;
        case ControlKind::Button:
            w = new QPushButton(caption, parent);
            break;
        case ControlKind::Label: {
            auto* label = new QLabel(caption, parent);
            // Text from the label's top, as the layout was drawn: centred in a box lower than its
            // line, it would lose its top and bottom.
            label->setAlignment(Qt::AlignTop | ((c.flags & kCentred) ? Qt::AlignHCenter : Qt::AlignLeft));
            w = label;
            break;
        }
        case ControlKind::Lamp:
            w = new Lamp(parent);
            break;
        case ControlKind::TextBox:
            if (c.flags & kMultiLine) {
                w = new MonitorPane(parent);
            } else {
                auto* edit = new QLineEdit(caption, parent);
                if (c.flags & kCentred)
                    edit->setAlignment(Qt::AlignCenter);
                w = edit;
            }
            break;
        case ControlKind::List: {
            auto* combo = new QComboBox(parent);
            for (const char* e : c.entries)
                combo->addItem(translatedEntry(c, e));
            combo->setMaxVisibleItems(kBaudEntryCount);
            if (c.flags & kEditable) {
                combo->setEditable(true);
                // Typed text is not added as an entry.
                combo->setInsertPolicy(QComboBox::NoInsert);
                combo->setCurrentIndex(-1);
                // The prompt is text, not an entry: nothing is picked until the user picks.
                combo->setEditText(caption);
            } else {
                combo->setCurrentIndex(-1);
            }
            w = combo;
            break;
        }
        }
        w->setObjectName(QString::fromLatin1(c.name));
        w->setGeometry(twipsRect(c));
        // Each control has its own font: an empty cell means the window's, not the container's.
        w->setFont(windowFont(c.fontPt > 0 ? c.fontPt : kWindowFontPt, c.bold));
        if (c.kind == ControlKind::Label && w->height() < w->fontMetrics().height()) {
            // A label lower than its font's line grows downwards, where the layout leaves room.
            w->resize(w->width(), w->fontMetrics().height());
        }
        w->setAccessibleName(vt36::ui::accessibleName(c));
        if (*c.tooltip)
            w->setToolTip(translatedTooltip(c));
        if (c.textColor != kDefaultColor) {
            QPalette pal = w->palette();
            pal.setColor(QPalette::WindowText, Lamp::toQColor(c.textColor));
            w->setPalette(pal);
        }
        if (c.flags & kHidden)
            w->setVisible(false);
        m_controls.insert(w->objectName(), w);
    }

    m_monitor = qobject_cast<MonitorPane*>(m_controls.value(QStringLiteral("txtMonitor")));
    if (const ControlDef* def = findControl("txtMonitor"))
        setMonitorText(translatedCaption(*def));

    // The clearing button overlaps the pane's top edge and must stay clickable above it.
    control(QStringLiteral("Command23"))->raise();

    // What the last request came to, in the strip between the pages and the pane, left of "CLR":
    // a read that is not answered must not look like an empty reply.
    m_replyState = new QLabel(m_client);
    m_replyState->setObjectName(QStringLiteral("replyState"));
    m_replyState->setGeometry(twipsToPixels(kTabLeft), twipsToPixels(kTabTop + kTabHeight),
                              twipsToPixels(kReplyStateRightTwips - kTabLeft),
                              twipsToPixels(kMonitorTopTwips - kTabTop - kTabHeight));
    m_replyState->setFont(windowFont(9, false));
    m_replyState->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    {
        QPalette pal = m_replyState->palette();
        pal.setColor(QPalette::WindowText, QColor(192, 0, 0));
        m_replyState->setPalette(pal);
    }
    m_replyState->setAccessibleName(tr("应答状态"));

    m_tabs->setCurrentIndex(kStartPage);

    // The port search's own button is never shown; the port panel's menu reaches it.
    QWidget* panel = control(QStringLiteral("Frame1"));
    m_panelTitle = text(QStringLiteral("Frame1"));
    panel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(panel, &QWidget::customContextMenuRequested, this, [this, panel](const QPoint& pos) {
        QMenu* menu = createPortPanelMenu(panel);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(panel->mapToGlobal(pos));
    });

    setUpKeyboard();
    fitValueBoxes();
    // The first thing a user picks: the port.
    control(QStringLiteral("ComboPort"))->setFocus(Qt::OtherFocusReason);
}

// ---- Keyboard ----

QList<QWidget*> frmMain::tabOrder() const {
    // The port panel, the address and the module buttons beside it, the page strip, the pages'
    // controls in the tables' reading order, then the clearing button and the monitor pane.
    QList<QWidget*> order;
    const auto add = [&](const ControlDef& c) {
        if (c.kind != ControlKind::Button && c.kind != ControlKind::TextBox && c.kind != ControlKind::List)
            return;
        if (QWidget* w = m_controls.value(QString::fromLatin1(c.name)))
            order << w;
    };
    const auto inTopGroups = [](const ControlDef& c) {
        const QLatin1StringView container(c.container);
        return container == QLatin1StringView("Frame1") || container == QLatin1StringView("Frame15");
    };
    const auto topButton = [](const ControlDef& c) {
        return QLatin1StringView(c.container) == QLatin1StringView(kWindow) &&
               c.kind == ControlKind::Button && std::strcmp(c.name, "Command23") != 0;
    };
    const auto inWindowTop = [&](const ControlDef& c) { return inTopGroups(c) || topButton(c); };
    for (const ControlDef& c : controls())
        if (inTopGroups(c))
            add(c);
    for (const ControlDef& c : controls())
        if (topButton(c))
            add(c);
    order << m_tabs->tabBar();
    for (const ControlDef& c : controls())
        if (!inWindowTop(c) && std::strcmp(c.name, "Command23") != 0 &&
            std::strcmp(c.name, "txtMonitor") != 0)
            add(c);
    // Pages laid out by their own code come after the tables' pages, in their own order.
    if (m_trend)
        for (QWidget* w : m_trend->findChildren<QWidget*>())
            if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->window() == m_trend->window())
                order << w;
    order << control(QStringLiteral("Command23")) << m_monitor;
    return order;
}

void frmMain::setUpKeyboard() {
    const QList<QWidget*> order = tabOrder();
    for (int i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    QWidget::setTabOrder(order.last(), order.first());
    m_tabs->tabBar()->setFocusPolicy(Qt::TabFocus);

    const auto shortcut = [this](const QKeySequence& keys, auto slot) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), [this] { stepPage(1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [this] { stepPage(1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), [this] { stepPage(-1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), [this] { stepPage(-1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [this] { stepPage(-1); });
    shortcut(QKeySequence(Qt::Key_Escape), [this] { cancelAutoDetect(); });
}

void frmMain::stepPage(int step) {
    const int n = m_tabs->count();
    if (n == 0)
        return;
    m_tabs->setCurrentIndex(((m_tabs->currentIndex() + step) % n + n) % n);
    // The focus goes to the new page's first control, as Tab would reach it; the strip takes it
    // on a page with nothing to focus.
    QWidget* page = m_tabs->page(m_tabs->currentIndex());
    for (QWidget* w : tabOrder()) {
        if (page && page->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    m_tabs->tabBar()->setFocus(Qt::TabFocusReason);
}

QString frmMain::enterButtonFor(const QString& name) const {
    const QByteArray key = name.toLatin1();
    for (const Setting& s : allSettings()) {
        const bool mine = (s.target && key == s.target) || (s.source && key == s.source);
        if (!mine)
            continue;
        if (s.setButton && s.source && key == s.source)
            return QString::fromLatin1(s.setButton);
        if (s.readButton)
            return QString::fromLatin1(s.readButton);
    }
    return {};
}

void frmMain::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Enter on a button presses it; in a value box or list, it presses the box's set button
    // (its read button where it has none). Controls that take Enter themselves never get here.
    QWidget* focus = QApplication::focusWidget();
    if (auto* button = qobject_cast<QAbstractButton*>(focus)) {
        if (button->isEnabled() && button->isVisible())
            button->click();
        event->accept();
        return;
    }
    for (QWidget* w = focus; w && w != this; w = w->parentWidget()) {
        const QString target = enterButtonFor(w->objectName());
        if (target.isEmpty())
            continue;
        auto* button = qobject_cast<QAbstractButton*>(control(target));
        if (button && button->isEnabled() && button->isVisible()) {
            const QString unpicked = unpickedListFor(w->objectName(), target);
            if (!unpicked.isEmpty())
                showMessage(tr("请先选择\n%1").arg(unpicked), MessageIcon::None);
            else
                button->click();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString frmMain::unpickedListFor(const QString& name, const QString& button) const {
    // Only the lists whose set button refuses an empty pick: say which list that is.
    if (!list(name) || listIndex(name) >= 0)
        return {};
    const QByteArray key = name.toLatin1();
    const QByteArray set = button.toLatin1();
    for (const Setting& s : allSettings()) {
        if (!s.source || key != s.source || !s.setButton || set != s.setButton)
            continue;
        if (s.type != ValueType::List && s.type != ValueType::SensorCode)
            return {};
        const ControlDef* def = findControl(key.constData());
        const ControlDef* group = def ? findControl(def->container) : nullptr;
        return group ? translatedCaption(*group) : vt36::ui::accessibleName(*def);
    }
    return {};
}

// ---- Values whole ----

namespace {

// The widest texts a setting's box can be given: its extremes as the window writes them.
QStringList widestValues(const Setting& s, const QLocale& locale) {
    QStringList out;
    switch (s.type) {
    case ValueType::TenthsOrError:
        out << QCoreApplication::translate("vt36::CommandEngine", "错误"); // as the engine shows it
        [[fallthrough]];
    case ValueType::Tenths:
        out << locale.toString(s.min / 10.0, 'f', 1) << locale.toString(s.max / 10.0, 'f', 1);
        break;
    case ValueType::Signed:
    case ValueType::Unsigned:
        out << QString::number(s.min) << QString::number(s.max);
        break;
    default:
        break;
    }
    return out;
}

} // namespace

static int valueTextRoom(const QLineEdit* edit) {
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.rect = edit->rect();
    opt.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
    const QMargins m = edit->textMargins();
    // QLineEdit keeps 2 pixels each side of its text, and a pixel for the caret.
    return contents.width() - m.left() - m.right() - 2 * 2 - 1;
}

QStringList frmMain::widestValuesFor(const QString& box) {
    const QByteArray key = box.toLatin1();
    for (const Setting& s : allSettings())
        if (s.target && key == s.target)
            return widestValues(s, QLocale());
    if (box == QLatin1String("Slaveaddr"))
        return {QStringLiteral("255")};
    return {};
}

void frmMain::fitValueBoxes() {
    // A box too narrow for the widest value of its setting scrolls that value's sign or first
    // digits out of sight; such a box gets the largest font, in half-point steps, that shows it.
    for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it) {
        auto* edit = qobject_cast<QLineEdit*>(it.value());
        if (!edit || edit->parentWidget() == nullptr || qobject_cast<QComboBox*>(edit->parentWidget()))
            continue;
        const QStringList widest = widestValuesFor(it.key());
        if (widest.isEmpty())
            continue;
        QFont font = edit->font();
        const auto widestAdvance = [&widest](const QFont& f) {
            const QFontMetrics fm(f);
            int w = 0;
            for (const QString& t : widest)
                w = std::max(w, fm.horizontalAdvance(t));
            return w;
        };
        const int room = valueTextRoom(edit);
        while (widestAdvance(font) > room && font.pointSizeF() > 6.0)
            font.setPointSizeF(font.pointSizeF() - 0.5);
        if (font != edit->font())
            edit->setFont(font);
    }
}

void frmMain::Load() {
    if (m_loaded)
        return;
    m_loaded = true;

    // The monitor pane shows traffic from the start.
    AllowMonitor = true;

    wireLine();
    bindEvents();

    // The port panel as the port is: closed at load.
    SetButtonState();

    // Never stored: every start begins with one stop bit and no parity.
    list(QStringLiteral("StopBit"))->setCurrentIndex(0);
    list(QStringLiteral("Parity"))->setCurrentIndex(0);

    // The ports found fill the port list; the stored position picks one.
    fillPortList();
    fitPortList();

    // The stored rate, whether or not ports were found.
    list(QStringLiteral("Combt"))
        ->setCurrentIndex(
            settings::readPosition(QString::fromLatin1(settings::kBaudrateKey), kBaudEntryCount));

    // The monitor's time switch, as the user left it.
    m_monitor->setTimestamps(settings::readRaw(QString::fromLatin1(settings::kMonitorTimeKey)) ==
                             QLatin1String("1"));
    connect(m_monitor, &MonitorPane::timestampsToggled, this, [](bool on) {
        settings::writeRaw(QString::fromLatin1(settings::kMonitorTimeKey),
                           on ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

// The port object with its polling timer, the reply wait Timer1, the engine and the detector are
// made and connected here and nowhere else.
//
// Timer1's timeout and the port's OnComm each have two listeners, and the search depends on their
// order (Qt calls a signal's slots in the order they were connected). The engine's handlers are
// connected here, at load; the detector's only by cAutoComm::InitComm when a search starts, so
// they always come after the engine's:
//   - on a tick, the engine stops Timer1 first (it stands aside during a search), then the detector
//     runs its step and re-arms Timer1 with the interval that step needs, which stands;
//   - on a frame end, the engine stands aside during a search, then the detector restarts Timer1
//     to take the answer 300 ms later.
void frmMain::wireLine() {
    timerPCComm = new QTimer(this);
    timerPCComm->setObjectName(QStringLiteral("timerPCComm"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kReplyWaitMs);
    Timer1->setSingleShot(false);

    // The detector first, then the port object; Unload releases them in the same order. The
    // detector is idle until a search starts; it gets the port object as soon as that exists.
    m_detectHandlers = std::make_unique<DetectHandlers>(*this, nullptr, *Timer1, [this](std::int32_t code) {
        if (m_engine)
            m_engine->setRequestCode(code);
    });
    oComm = std::make_unique<cComm>();
    m_detectHandlers->setComm(oComm.get());

    // The port object polls on its own timer.
    oComm->InitObject(timerPCComm);

    // The engine makes Timer1 a precise timer: the reply wait is a bound.
    m_engine = new CommandEngine(*this, *oComm, *Timer1, this);
    m_engine->AllowMonitor = AllowMonitor;
    connect(Timer1, &QTimer::timeout, m_engine, &CommandEngine::onTimer1Tick);
    connect(oComm.get(), &cComm::OnComm, m_engine, &CommandEngine::onComm);
    connect(oComm.get(), &cComm::portLost, this, &frmMain::onPortLost);
    connect(oComm.get(), &cComm::opened, this, &frmMain::onOpened);
    // A search takes the line: the engine holds its queue until the search has ended.
    connect(m_detectHandlers.get(), &DetectHandlers::searchStarted, m_engine, &CommandEngine::searchStarted);
    connect(m_detectHandlers.get(), &DetectHandlers::searchFinished, m_engine, &CommandEngine::searchEnded);
    connect(m_detectHandlers.get(), &DetectHandlers::searchStarted, this, [this] { lockForSearch(true); });
    connect(m_detectHandlers.get(), &DetectHandlers::searchFinished, this, &frmMain::searchEnded);
    connect(m_detectHandlers.get(), &DetectHandlers::progress, this, &frmMain::showSearchProgress);
    m_trend->attach(m_engine, oComm.get(), [this] { return text(QStringLiteral("Slaveaddr")); });
    followReplies();
}

bool frmMain::isReadButton(const QString& name) {
    const QByteArray key = name.toLatin1();
    for (const Setting& s : allSettings())
        if (s.readButton && key == s.readButton)
            return true;
    return false;
}

void frmMain::bindEvents() {
    // Port panel, the clearing button and the search button have their own handlers here.
    static const QStringList kOwnHandlers{QStringLiteral("cmdOpenPort"), QStringLiteral("cmdClosePort"),
                                          QStringLiteral("Command23"), QStringLiteral("Command1")};
    for (const ControlDef& c : controls()) {
        if (c.kind != ControlKind::Button)
            continue;
        const QString name = QString::fromLatin1(c.name);
        if (kOwnHandlers.contains(name))
            continue;
        auto* button = qobject_cast<QPushButton*>(m_controls.value(name));
        connect(button, &QPushButton::clicked, m_engine, [this, name] {
            if (!isReadButton(name))
                m_lastWriteButton = name;
            m_engine->handleButton(name);
        });
    }
    connect(qobject_cast<QPushButton*>(control(QStringLiteral("cmdOpenPort"))), &QPushButton::clicked, this,
            &frmMain::cmdOpenPort_Click);
    connect(qobject_cast<QPushButton*>(control(QStringLiteral("cmdClosePort"))), &QPushButton::clicked, this,
            &frmMain::cmdClosePort_Click);
    connect(qobject_cast<QPushButton*>(control(QStringLiteral("Command23"))), &QPushButton::clicked, this,
            &frmMain::Command23_Click);
    connect(qobject_cast<QPushButton*>(control(QStringLiteral("Command1"))), &QPushButton::clicked,
            m_detectHandlers.get(), &DetectHandlers::Command1_Click);

    // The module baud-rate list: its click, its change of text and the focus leaving it.
    QComboBox* bt = list(QStringLiteral("bt"));
    connect(bt, &QComboBox::activated, m_engine, &CommandEngine::btEvent);
    connect(bt, &QComboBox::currentIndexChanged, m_engine, &CommandEngine::btEvent);
    bt->installEventFilter(this);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && m_engine && watched == control(QStringLiteral("bt")))
        m_engine->btEvent();
    return QWidget::eventFilter(watched, event);
}

void frmMain::Command23_Click() {
    setMonitorText(QStringLiteral(" "));
}

void frmMain::startAutoDetect() {
    if (m_detectHandlers)
        m_detectHandlers->Command1_Click();
}

void frmMain::cancelAutoDetect() {
    if (m_detectHandlers && m_detectHandlers->isSearching())
        m_detectHandlers->cancel();
}

// ---- Port search ----

void frmMain::lockForSearch(bool locked) {
    m_searchLocked = locked;
    // Every button that could be pressed, and afterwards exactly those again.
    if (locked) {
        m_lockedButtons.clear();
        for (QPushButton* b : m_client->findChildren<QPushButton*>()) {
            if (!b->isEnabled())
                continue;
            m_lockedButtons << b;
            b->setEnabled(false);
        }
    } else {
        for (const QPointer<QPushButton>& b : std::as_const(m_lockedButtons))
            if (b)
                b->setEnabled(true);
        m_lockedButtons.clear();
    }
    for (const char* name : {"ComboPort", "Combt", "StopBit", "Parity"})
        control(QString::fromLatin1(name))->setEnabled(!locked);
    if (locked) {
        // 关闭 stops the search.
        control(QStringLiteral("cmdClosePort"))->setEnabled(true);
        control(QStringLiteral("cmdClosePort"))->setToolTip(tr("停止查找 (Esc)"));
    } else {
        control(QStringLiteral("cmdClosePort"))->setToolTip(QString());
        qobject_cast<QGroupBox*>(control(QStringLiteral("Frame1")))->setTitle(m_panelTitle);
    }
}

void frmMain::showSearchProgress(int port, int rate) {
    // The panel says what is being tried: the monitor may be scrolled away or paused.
    qobject_cast<QGroupBox*>(control(QStringLiteral("Frame1")))
        ->setTitle(tr("%1 - 正在查找 COM%2 %3").arg(m_panelTitle).arg(port).arg(rate));
}

void frmMain::searchEnded() {
    lockForSearch(false);
    refreshPortPanel();
    // The result is told once the detector's events have returned.
    QTimer::singleShot(0, this, &frmMain::showSearchResult);
}

void frmMain::showSearchResult() {
    if (!m_detectHandlers || m_detectHandlers->isSearching() || m_detectHandlers->wasCancelled())
        return;
    const int port = m_detectHandlers->foundPort();
    const int rate = m_detectHandlers->foundRate();
    if (port <= 0) {
        showMessage(tr("没有找到模块: COM%1-COM%2 在各波特率下都没有应答。")
                        .arg(cAutoComm::kFirstPort)
                        .arg(cAutoComm::kLastPort),
                    MessageIcon::Information);
        return;
    }
    const QString portText = QStringLiteral("COM%1").arg(port);
    const bool listed = text(QStringLiteral("ComboPort")) == portText;
    const bool rateListed = text(QStringLiteral("Combt")) == QString::number(rate);
    if (!listed || !rateListed) {
        showMessage(tr("在 %1 以 %2 波特率找到模块，但它不在串口列表中 (可能被其他程序占用)。")
                        .arg(portText)
                        .arg(rate),
                    MessageIcon::Information);
        return;
    }
    if (askQuestion(tr("在 %1 以 %2 波特率找到模块。\n现在打开此串口吗?").arg(portText).arg(rate)))
        cmdOpenPort_Click();
}

void frmMain::Unload() {
    if (m_unloaded || !m_loaded)
        return;
    m_unloaded = true;
    Timer1->stop();
    m_trend->attach(nullptr, nullptr, {});
    if (oComm)
        oComm->CloseComm();
    // The engine holds the port object by reference, so it goes before it.
    delete m_engine;
    m_engine = nullptr;
    m_detectHandlers.reset();
    oComm.reset();
}

void frmMain::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Captions, entries and tooltips again in the language now installed; what the user typed or the
// module gave (text boxes, picks, the monitor pane) stays.
void frmMain::retranslate() {
    setWindowTitle(windowTitleText());
    // Latin letters in a Latin face, Chinese in its own: each control keeps its size.
    refreshFaces(this);
    fitValueBoxes();
    fitPortList();
    // Qt names the strip's scroll buttons once, in the language of then.
    for (QToolButton* b : m_tabs->tabBar()->findChildren<QToolButton*>()) {
        if (b->objectName() == QLatin1String("ScrollLeftButton"))
            b->setAccessibleName(QTabBar::tr("Scroll Left"));
        else if (b->objectName() == QLatin1String("ScrollRightButton"))
            b->setAccessibleName(QTabBar::tr("Scroll Right"));
    }
    // The words came in the old language: the next request's outcome brings new ones.
    setReplyLine(ReplyState::Answered, QString());
    for (int i = 0; i < int(pages().size()); ++i)
        m_tabs->tabBar()->setTabText(
            i, QCoreApplication::translate(kTextContext, pages()[std::size_t(i)].caption));
    m_tabs->tabBar()->setTabText(m_tabs->count() - 1, TrendPage::tr("曲线"));
    for (const ControlDef& c : controls()) {
        QWidget* w = control(QString::fromLatin1(c.name));
        if (!w)
            continue;
        w->setToolTip(translatedTooltip(c));
        w->setAccessibleName(vt36::ui::accessibleName(c));
        if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(translatedCaption(c));
        else if (auto* b = qobject_cast<QPushButton*>(w)) {
            b->setText(translatedCaption(c));
            // The open button keeps its caption while it offers to cancel a connection.
            if (b->property("caption").isValid())
                b->setProperty("caption", b->text());
        } else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(translatedCaption(c));
        else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            const bool prompting = combo->isEditable() && listIndex(combo->objectName()) < 0;
            for (int i = 0; i < combo->count() && i < int(c.entries.size()); ++i)
                combo->setItemText(i, translatedEntry(c, c.entries[std::size_t(i)]));
            if (prompting)
                combo->setEditText(translatedCaption(c));
        }
    }
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_scroll)
        m_scroll->setGeometry(rect());
}

void frmMain::closeEvent(QCloseEvent* event) {
    // The window never refuses to close.
    Unload();
    event->accept();
}

cAutoComm* frmMain::autoDetector() const {
    return m_detectHandlers ? m_detectHandlers->oAC() : nullptr;
}

// ---- Monitor pane ----

// The pane's document is the one copy of its text: a chatty line would otherwise be kept twice.
void frmMain::setMonitorText(const QString& text) {
    m_monitor->setAllText(text);
}

void frmMain::AddMonitorLine(const QString& text) {
    m_monitor->appendLine(text);
}

void frmMain::showReplyState(ReplyState state, const QString& words) {
    // The engine says it itself from now on: the window's own reading of its signals stands aside.
    m_engineTellsReplyState = true;
    setReplyLine(state, words);
}

QString frmMain::requestName(std::int32_t code) const {
    // A read by its row's read button; a write by the last button that wrote.
    for (const Setting& s : allSettings())
        if (s.readButton && s.requestCode == code && code != kWriteRequestCode)
            if (const ControlDef* def = findControl(s.readButton))
                return vt36::ui::accessibleName(*def);
    if (const ControlDef* def = findControl(m_lastWriteButton.toLatin1().constData()))
        return vt36::ui::accessibleName(*def);
    return {};
}

void frmMain::followReplies() {
    // Until the engine reports each request's outcome itself, the window reads it from the
    // engine's signals: a request given up while the port stays open went unanswered; an
    // exception reply is a refusal; any other reply clears the line.
    connect(m_engine, &CommandEngine::requestLost, this, [this](std::int32_t code) {
        if (m_engineTellsReplyState || code == kTrendRequestCode || !oComm || !oComm->PortOpen() ||
            (m_detectHandlers && m_detectHandlers->isSearching()))
            return;
        const QString name = requestName(code);
        setReplyLine(ReplyState::NoAnswer, name.isEmpty() ? tr("无应答") : tr("无应答: %1").arg(name));
    });
    connect(m_engine, &CommandEngine::requestAnswered, this, [this](std::int32_t code, const Bytes& reply) {
        if (m_engineTellsReplyState || code == kTrendRequestCode)
            return;
        if (reply.size() >= 3 && (reply[1] & 0x80)) {
            const QString name = requestName(code);
            setReplyLine(
                ReplyState::Refused,
                tr("模块拒绝: %1 (异常码 %2)").arg(name.isEmpty() ? tr("请求") : name).arg(int(reply[2])));
            return;
        }
        setReplyLine(ReplyState::Answered, QString());
    });
}

void frmMain::setReplyLine(ReplyState state, const QString& words) {
    if (!m_replyState)
        return;
    if (state == ReplyState::Answered || words.isEmpty()) {
        m_replyState->clear();
        m_replyState->setToolTip(QString());
        m_replyState->setAccessibleName(tr("应答状态"));
        return;
    }
    // The time tells one unanswered read from the next with the same words.
    const QString line =
        QStringLiteral("%1 (%2)").arg(words, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    m_replyState->setText(line);
    m_replyState->setToolTip(line);
    // A screen reader says it as it comes.
    m_replyState->setAccessibleName(tr("应答状态") + QStringLiteral(": ") + line);
    QAccessibleEvent event(m_replyState, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QString frmMain::monitorText() const {
    return m_monitor->allText();
}

// ---- View ----

QComboBox* frmMain::list(const QString& name) const {
    return qobject_cast<QComboBox*>(m_controls.value(name));
}

QString frmMain::text(const QString& control) const {
    QWidget* w = m_controls.value(control);
    if (!w)
        return {};
    if (w == m_monitor)
        return monitorText();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->toPlainText();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    return {};
}

void frmMain::setText(const QString& control, const QString& text) {
    QWidget* w = m_controls.value(control);
    if (!w)
        return;
    if (w == m_monitor)
        setMonitorText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->isEditable()) {
            c->setEditText(text);
        } else {
            // A pick-only list shows only its entries: a text it does not hold changes nothing.
            const int i = c->findText(text, Qt::MatchExactly);
            if (i >= 0)
                c->setCurrentIndex(i);
        }
    } else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
}

int frmMain::listIndex(const QString& control) const {
    const QComboBox* c = list(control);
    if (!c)
        return -1;
    const int i = c->currentIndex();
    // In a list the user may type into, text that is no longer the picked entry means no pick:
    // a set button must not send an entry the box does not show.
    if (c->isEditable() && i >= 0 && c->itemText(i) != c->currentText())
        return -1;
    return i;
}

int frmMain::listCount(const QString& control) const {
    const QComboBox* c = list(control);
    return c ? c->count() : 0;
}

QString frmMain::listItemText(const QString& control, int index) const {
    const QComboBox* c = list(control);
    return c && index >= 0 && index < c->count() ? c->itemText(index) : QString();
}

void frmMain::setListIndex(const QString& control, int index) {
    QComboBox* c = list(control);
    if (!c || index < -1 || index >= c->count())
        return;
    c->setCurrentIndex(index);
    // Picking the entry that typed text hid shows that entry again.
    if (c->isEditable() && index >= 0 && c->currentText() != c->itemText(index))
        c->setEditText(c->itemText(index));
}

void frmMain::setLampColor(const QString& control, std::uint32_t color) {
    if (auto* lamp = qobject_cast<Lamp*>(m_controls.value(control)))
        lamp->setColor(color);
}

void frmMain::setEnabled(const QString& control, bool enabled) {
    if (QWidget* w = m_controls.value(control))
        w->setEnabled(enabled);
}

void frmMain::showMessage(const QString& text, MessageIcon icon, const QString& title) {
    showMessageBox(text, icon, title);
}
