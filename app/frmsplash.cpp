// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/frmsplash.h"

#include "app/modopenfile.h"
#include "app/startup.h"
#include "device/branding.h"
#include "ui/controls.h"
#include "ui/language.h"
#include "ui/look.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {
// Places and sizes are in twips, as in the window's tables.
constexpr int px(int twips) {
    return vt36::ui::twipsToPixels(twips);
}

QFont songTi9() {
    return vt36::windowFont(9);
}

void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}
} // namespace

frmSplash::frmSplash(MainWindowFactory factory, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_factory(std::move(factory)) {
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Form1"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt leaves splash-type windows out of "last window closed"; this one is a window of the
    // program like any other, so closing it before the main window exists ends the program.
    setAttribute(Qt::WA_QuitOnClose);
    setFixedSize(px(12015), px(10680));
    // The picture carries words: the chosen language's where there is one.
    const QString language = vt36::ui::currentLanguage();
    if (language == QLatin1String(vt36::ui::kSourceLanguage) ||
        !m_picture.load(QStringLiteral(":/vt36/splash_%1.jpg").arg(language)))
        m_picture.load(QStringLiteral(":/vt36/splash.jpg"));

    m_splashTick.setObjectName(QStringLiteral("SplashTick"));
    m_splashTick.setInterval(kTickMs);
    connect(&m_splashTick, &QTimer::timeout, this, &frmSplash::SplashTick_Timer);

    m_frame1 = new QGroupBox(tr("版权信息"), this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setGeometry(0, px(9630), px(12030), px(1005));

    m_label1 = new QLabel(m_frame1);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setFont(songTi9());
    m_label1->setGeometry(px(135), px(270), px(7260), px(285));

    m_labURL = new QLabel(QString::fromUtf8(vt36::kMakerUrl), m_frame1);
    m_labURL->setObjectName(QStringLiteral("labURL"));
    m_labURL->setFont(songTi9());
    m_labURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label sizes itself to its text, keeping its right edge.
    m_labURL->adjustSize();
    const int right = px(5190) + px(2160);
    m_labURL->move(right - m_labURL->width(), px(540));

    // The frame and its labels keep their clicks and pointer moves: only the picture closes the splash.
    for (QWidget* w : {static_cast<QWidget*>(m_frame1), static_cast<QWidget*>(m_label1),
                       static_cast<QWidget*>(m_labURL)}) {
        w->setAttribute(Qt::WA_NoMousePropagation);
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }

    // Load: the product line.
    m_label1->setText(ProductLine());

    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

frmSplash::~frmSplash() = default;

QString frmSplash::ProductLine() {
    const QString stored = tr("VT36 温度变送模块调试软件 ") + tr(vt36::kCompanyName);
    return stored + QStringLiteral(" ") + QString::fromUtf8(vt36::kVersionText);
}

void frmSplash::Form_Activate() {
    if (Startup::SplashTimerOn)
        m_splashTick.start();
    else
        m_splashTick.stop();
}

void frmSplash::SplashTick_Timer() {
    ++m_splashTicks;
    if (m_splashTicks == kShowMainTick) {
        Startup::SplashTimerOn = false;
        showMainWindow();
    }
    if (m_splashTicks == kCloseTick) {
        m_splashTick.stop();
        m_splashTicks = 0;
        close();
    }
}

void frmSplash::showMainWindow() {
    // Later ticks come only after the main window has loaded, even if loading runs a modal box.
    const bool wasRunning = m_splashTick.isActive();
    m_splashTick.stop();
    QPointer<frmSplash> self(this);
    QElapsedTimer loadTime;
    loadTime.start();
    QWidget* main = m_factory ? m_factory() : nullptr;
    if (!self)
        return;
    m_mainWindow = main;
    if (main) {
        main->show();
        main->raise();
        main->activateWindow();
        emit mainWindowShown(main, loadTime.elapsed());
        if (!self)
            return;
    }
    if (wasRunning)
        m_splashTick.start();
}

void frmSplash::Form_Click() {
    m_splashTick.stop();
    close();
}

void frmSplash::labURL_Click() {
    ModOpenFile::ShellOpen(m_labURL->text(), QString(), ModOpenFile::SW_SHOWNOACTIVATE);
}

void frmSplash::labURL_MouseMove() {
    setTextColor(m_labURL, QColor(0, 0, 255));
}

void frmSplash::Frame1_MouseMove() {
    setTextColor(m_labURL, QColor(0, 0, 0));
}

bool frmSplash::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    return QWidget::event(e);
}

void frmSplash::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Some window managers never activate a splash-type window; showing it counts as its first
    // activation, so the timer starts either way.
    if (!e->spontaneous())
        Form_Activate();
}

void frmSplash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (!m_picture.isNull())
        painter.drawPixmap(0, 0, m_picture);
}

void frmSplash::mousePressEvent(QMouseEvent* e) {
    m_pressedOn = this;
    e->accept();
}

void frmSplash::mouseReleaseEvent(QMouseEvent* e) {
    const bool click = m_pressedOn == this && rect().contains(e->position().toPoint());
    m_pressedOn = nullptr;
    e->accept();
    if (click)
        Form_Click();
}

bool frmSplash::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseMove:
        if (watched == m_labURL)
            labURL_MouseMove();
        else if (watched == m_frame1)
            Frame1_MouseMove();
        break;
    case QEvent::MouseButtonPress:
        m_pressedOn = watched;
        break;
    case QEvent::MouseButtonRelease: {
        auto* widget = qobject_cast<QWidget*>(watched);
        const auto* me = static_cast<QMouseEvent*>(e);
        const bool click =
            m_pressedOn == watched && widget && widget->rect().contains(me->position().toPoint());
        m_pressedOn = nullptr;
        if (click && watched == m_labURL)
            labURL_Click();
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}
