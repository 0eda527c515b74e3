// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/trendpage.h"

#include "device/engine.h"
#include "device/numbers.h"
#include "device/registers.h"
#include "device/settingstable.h"
#include "modbus/frame.h"
#include "serial/ccomm.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/safefile.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsSceneEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vt36 {

namespace {

// Asks the module for temperature and humidity on a timer, logs each result and draws two lines
// over one time axis. tick() submits a request and sets m_waiting; onAnswered() or onLost() clears
// it, and both pass through record() and appendSample() into the log. Mouse, keys and new samples
// change the range through setView(), which only stores it and starts a zero-delay timer; redraw()
// then does the drawing. attach() must supply an engine and a port before start() can run. The CSV
// export reads the log, the PNG export grabs the chart.
constexpr qint64 kMinSpanMs = 10 * 1000;
// The LL is needed: 2678400000 does not fit a 32-bit int.
constexpr qint64 kMaxSpanMs = 31LL * 24 * 3600 * 1000;
constexpr double kPageFontPt = 10.5;
const QColor kTemperatureColor(0xC0, 0x20, 0x20);
const QColor kHumidityColor(0x10, 0x50, 0xC0);

// The interval list's captions, in the order of intervalsMs().
const char* const kIntervalCaptions[] = {
    QT_TRANSLATE_NOOP("vt36::TrendPage", "0.5 秒"),  QT_TRANSLATE_NOOP("vt36::TrendPage", "1 秒"),
    QT_TRANSLATE_NOOP("vt36::TrendPage", "2 秒"),    QT_TRANSLATE_NOOP("vt36::TrendPage", "5 秒"),
    QT_TRANSLATE_NOOP("vt36::TrendPage", "10 秒"),   QT_TRANSLATE_NOOP("vt36::TrendPage", "30 秒"),
    QT_TRANSLATE_NOOP("vt36::TrendPage", "1 分钟"),  QT_TRANSLATE_NOOP("vt36::TrendPage", "5 分钟"),
    QT_TRANSLATE_NOOP("vt36::TrendPage", "10 分钟"), QT_TRANSLATE_NOOP("vt36::TrendPage", "30 分钟"),
    QT_TRANSLATE_NOOP("vt36::TrendPage", "1 小时"),
};

// The state is tested first because a missed sample carries zeros, which would otherwise read as a
// real 0.0.
QString valueText(const trend::Sample& s, bool temperature) {
    if (s.state != trend::SampleState::Read)
        return TrendPage::tr("无应答");
    const std::int16_t v = temperature ? s.temperature : s.humidity;
    if (v == kSensorError)
        return TrendPage::tr("错误");
    return numbers::numberText(v / 10.0, QLocale()) +
           (temperature ? QStringLiteral(" °C") : QStringLiteral(" %RH"));
}

} // namespace

// The chart's mouse: the wheel zooms the time axis about the cursor, a left drag pans it, moving
// shows the reading under the cursor, a right click opens the page's menu.
class TrendChartView : public QChartView {
public:
    TrendChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
        // Without tracking, move events come only while a button is held, and the readout could
        // not follow a resting hand.
        setMouseTracking(true);
        setRenderHint(QPainter::Antialiasing, true);
        // Makes the view emit customContextMenuRequested, which the page answers with its menu.
        setContextMenuPolicy(Qt::CustomContextMenu);
    }

    // The page sets these after construction; each is tested before it is called, so an unset one
    // is simply skipped.
    std::function<void(qint64, bool)> onHover;
    std::function<void(qint64, double)> onZoom;
    std::function<void(qint64)> onPan;
    // A key the chart acts on; false for one it leaves to the window (Tab, Enter...).
    std::function<bool(QKeyEvent*)> onKey;

    // Where the pointer rests over the plot, if it does.
    bool hoverPosition(QPoint* pos) const {
        // pos is written only when the pointer is over the plot, so a caller must look at the
        // result before using it.
        if (m_hoverInside && pos)
            *pos = m_hoverPos;
        return m_hoverInside;
    }
    // The cursor line moved to where the pointer rests, for the time there now.
    void refreshCursorLine() {
        if (m_hoverInside && !m_dragging)
            showCursorLine(m_hoverPos, true);
    }
    void setCursorLineVisible(bool visible) {
        // Asking for the line does not force it: it comes back only if the pointer is still over
        // the plot and no drag is on. Before the first mouse move there is no line to show.
        if (m_cursorLine)
            m_cursorLine->setVisible(visible && m_hoverInside && !m_dragging);
    }

    // The time at a view position, and whether it lies over the plot.
    qint64 timeAt(QPoint pos, bool* inside = nullptr) const {
        const QRectF plot = chart()->plotArea();
        // From view to scene to chart coordinates, since plotArea() is given in the chart's own.
        const QPointF at = chart()->mapFromScene(mapToScene(pos));
        auto* axis = qobject_cast<QDateTimeAxis*>(chart()->axes(Qt::Horizontal).value(0));
        if (inside)
            *inside = plot.contains(at);
        if (!axis || plot.width() <= 0)
            return 0;
        const qint64 from = axis->min().toMSecsSinceEpoch();
        const qint64 to = axis->max().toMSecsSinceEpoch();
        // With the plot's left edge at 50, a width of 400 and a range of 60000 ms, x = 150 gives
        // from + 15000. Positions outside the plot extrapolate, so a drag that leaves the plot
        // still pans evenly.
        return from + qint64(std::llround((at.x() - plot.left()) / plot.width() * double(to - from)));
    }

protected:
    void wheelEvent(QWheelEvent* event) override {
        // Only the sign counts, not the distance. The factors 0.8 and 1.25 are reciprocal, so a
        // step in and a step out restore the span unless a limit was met.
        const int steps = event->angleDelta().y();
        if (steps != 0 && onZoom)
            onZoom(timeAt(event->position().toPoint()), steps > 0 ? 0.8 : 1.25);
        // The base class is not called, so the wheel does not also scroll the view.
        event->accept();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            m_dragFrom = event->pos();
            m_dragging = true;
            setCursor(Qt::ClosedHandCursor);
        }
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (onKey && onKey(event)) {
            event->accept();
            return;
        }
        QChartView::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        showFocus(true);
        QChartView::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        showFocus(false);
        QChartView::focusOutEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        bool inside = false;
        const qint64 t = timeAt(event->pos(), &inside);
        m_hoverPos = event->pos();
        m_hoverInside = inside;
        if (m_dragging && onPan) {
            // The time that was under the pointer minus the time there now. Dragging 40 of 400
            // pixels to the right over a 60 s range gives -6000 ms, so the view moves 6 s back.
            // Both times come from the same axis range, so the difference is right even while a
            // redraw is still pending.
            const qint64 shift = timeAt(m_dragFrom) - t;
            m_dragFrom = event->pos();
            if (shift != 0)
                onPan(shift);
        } else if (onHover) {
            onHover(t, inside);
        }
        showCursorLine(event->pos(), inside && !m_dragging);
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release of any button ends the drag.
        m_dragging = false;
        unsetCursor();
        event->accept();
    }
    void leaveEvent(QEvent* event) override {
        // Cleared so that redraw() goes back to showing the newest reading instead of the time at
        // the old position.
        m_hoverInside = false;
        if (onHover)
            onHover(0, false);
        showCursorLine({}, false);
        QChartView::leaveEvent(event);
    }

private:
    // The focused chart is framed in the highlight colour, as a focused control is.
    void showFocus(bool on) {
        chart()->setBackgroundPen(on ? QPen(palette().color(QPalette::Highlight), 2) : QPen(Qt::NoPen));
    }

    // A thin vertical line through the plot where the readout is taken.
    void showCursorLine(QPoint pos, bool show) {
        // Made on first use as a child of the chart, which then owns it. Width 0 is a cosmetic
        // pen, one pixel at any scale, and the high Z value keeps it above the curves.
        if (!m_cursorLine) {
            m_cursorLine = new QGraphicsLineItem(chart());
            m_cursorLine->setPen(QPen(QColor(0x80, 0x80, 0x80), 0, Qt::DashLine));
            m_cursorLine->setZValue(10);
        }
        m_cursorLine->setVisible(show);
        if (!show)
            return;
        const QRectF plot = chart()->plotArea();
        const qreal x = chart()->mapFromScene(mapToScene(pos)).x();
        m_cursorLine->setLine(x, plot.top(), x, plot.bottom());
    }

    QPoint m_dragFrom;
    QPoint m_hoverPos;
    bool m_hoverInside = false;
    bool m_dragging = false;
    QGraphicsLineItem* m_cursorLine = nullptr;
};

const std::vector<int>& TrendPage::intervalsMs() {
    // The order and the number of entries must match kIntervalCaptions: retranslate() pairs the
    // two by index.
    static const std::vector<int> kIntervals{500,   1000,   2000,   5000,    10000,  30000,
                                             60000, 300000, 600000, 1800000, 3600000};
    return kIntervals;
}

TrendPage::TrendPage(QWidget* parent) : QWidget(parent) {
    const QFont font = windowFont(kPageFontPt);
    m_start = new QPushButton(this);
    m_start->setObjectName(QStringLiteral("trendStart"));
    m_start->setGeometry(8, 35, 76, 25);
    m_stop = new QPushButton(this);
    m_stop->setObjectName(QStringLiteral("trendStop"));
    m_stop->setGeometry(90, 35, 76, 25);
    m_intervalLabel = new QLabel(this);
    m_intervalLabel->setObjectName(QStringLiteral("trendIntervalLabel"));
    m_intervalLabel->setGeometry(176, 35, 52, 25);
    m_intervalLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_interval = new QComboBox(this);
    m_interval->setObjectName(QStringLiteral("trendInterval"));
    m_interval->setGeometry(232, 35, 100, 25);
    // The texts stay empty here and the milliseconds go in as item data; retranslate() fills in
    // the captions, so a change of language leaves the values and the choice alone.
    for (std::size_t i = 0; i < intervalsMs().size(); ++i)
        m_interval->addItem(QString(), intervalsMs()[i]);
    // Entry 1 is 1000 ms. The list's signal is connected further down, so this does not reach the
    // timer, whose interval is set separately.
    m_interval->setCurrentIndex(1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("trendStatus"));
    m_status->setGeometry(340, 35, 184, 25);
    m_readout = new QLabel(this);
    m_readout->setObjectName(QStringLiteral("trendReadout"));
    m_readout->setGeometry(8, 64, 516, 20);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_start, m_stop, m_intervalLabel, m_interval, m_status, m_readout})
        w->setFont(font);

    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setMargins(QMargins(2, 2, 2, 2));
    m_chart->setBackgroundRoundness(0);
    m_timeAxis = new QDateTimeAxis;
    m_timeAxis->setTickCount(5);
    m_tAxis = new QValueAxis;
    m_hAxis = new QValueAxis;
    m_tAxis->setLinePenColor(kTemperatureColor);
    m_tAxis->setLabelsColor(kTemperatureColor);
    m_tAxis->setTitleBrush(kTemperatureColor);
    m_hAxis->setLinePenColor(kHumidityColor);
    m_hAxis->setLabelsColor(kHumidityColor);
    m_hAxis->setTitleBrush(kHumidityColor);
    const QFont axisFont = windowFont(9);
    for (QAbstractAxis* a : std::initializer_list<QAbstractAxis*>{m_timeAxis, m_tAxis, m_hAxis}) {
        a->setLabelsFont(axisFont);
        a->setTitleFont(axisFont);
    }
    // The chart takes ownership of the axes. They must belong to it before drawRuns() can attach a
    // line to them.
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_tAxis, Qt::AlignLeft);
    m_chart->addAxis(m_hAxis, Qt::AlignRight);
    // These ranges stand until a redraw finds a reading to fit them to.
    m_tAxis->setRange(0, 50);
    m_hAxis->setRange(0, 100);

    m_view = new TrendChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("trendChart"));
    // The keyboard zooms and pans the focused chart (its drawing surface hands the focus to it).
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->setGeometry(4, 86, 521, 430);
    m_view->onHover = [this](qint64 t, bool inside) { onHover(t, inside); };
    m_view->onZoom = [this](qint64 t, double f) { zoomAt(t, f); };
    m_view->onPan = [this](qint64 d) { panBy(d); };
    m_view->onKey = [this](QKeyEvent* e) { return chartKey(e); };
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = createChartMenu(m_view);
        // popup() returns at once, so the menu must outlive this function and delete itself on
        // closing. It is built anew each time, which keeps its ticks and disabled entries up to
        // date.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_view->mapToGlobal(pos));
    });

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("trendTimer"));
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(kDefaultIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &TrendPage::tick);
    // On a running timer setInterval() restarts the wait with the new length; on a stopped one it
    // only stores it, so picking an interval does not start the trend.
    connect(m_interval, &QComboBox::currentIndexChanged, this,
            [this](int) { m_timer->setInterval(intervalMs()); });
    m_redrawTimer = new QTimer(this);
    // Single shot with no delay: start() called many times in one turn of the event loop still
    // gives one redraw().
    m_redrawTimer->setSingleShot(true);
    m_redrawTimer->setInterval(0);
    connect(m_redrawTimer, &QTimer::timeout, this, &TrendPage::redraw);

    connect(m_start, &QPushButton::clicked, this, &TrendPage::start);
    connect(m_stop, &QPushButton::clicked, this, &TrendPage::stop);

    // An empty result means the dialog was cancelled, and the menu's actions then do nothing.
    m_askFileName = [this](const QString& caption, const QString& filter, const QString& suggested) {
        return QFileDialog::getSaveFileName(this, caption, suggested, filter);
    };

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // This only schedules a drawing, which happens once the event loop runs, after the texts below
    // are set.
    setView(now - m_span, now, true);
    setRunning(false);
    retranslate();
}

TrendPage::~TrendPage() = default;

QChartView* TrendPage::chartView() const {
    return m_view;
}

void TrendPage::attach(CommandEngine* engine, cComm* comm, std::function<QString()> addressText) {
    // The earlier engine's signals are cut first; attaching the same engine twice would otherwise
    // deliver each answer twice.
    if (m_engineGuard)
        disconnect(m_engineGuard, nullptr, this, nullptr);
    m_engine = engine;
    m_engineGuard = engine;
    m_comm = comm;
    m_addressText = std::move(addressText);
    if (engine) {
        connect(engine, &CommandEngine::requestAnswered, this, &TrendPage::onAnswered);
        connect(engine, &CommandEngine::requestLost, this, &TrendPage::onLost);
        // The timer is stopped and both pointers are cleared, so that neither start() nor tick()
        // can reach an engine that is gone.
        connect(engine, &QObject::destroyed, this, [this] {
            stop();
            m_engine = nullptr;
            m_comm = nullptr;
        });
    }
}

void TrendPage::retranslate() {
    m_start->setText(tr("开始"));
    m_stop->setText(tr("停止"));
    m_intervalLabel->setText(tr("间隔"));
    // Bounded by both lists, so an extra entry in either is left alone rather than read past the
    // end.
    for (int i = 0; i < m_interval->count() && i < int(std::size(kIntervalCaptions)); ++i)
        m_interval->setItemText(i, tr(kIntervalCaptions[i]));
    const QFont axisFont = windowFont(9);
    for (QAbstractAxis* a : std::initializer_list<QAbstractAxis*>{m_timeAxis, m_tAxis, m_hAxis}) {
        a->setLabelsFont(axisFont);
        a->setTitleFont(axisFont);
    }
    m_tAxis->setTitleText(tr("温度 (°C)"));
    m_hAxis->setTitleText(tr("湿度 (%RH)"));
    m_view->setAccessibleName(tr("温度和湿度曲线"));
    // Copies the label's text, so it must come after the label has been translated.
    m_interval->setAccessibleName(m_intervalLabel->text());
    updateStatus();
    // The readout holds translated words too, so it is rebuilt: for the hovered time, else as the
    // help line for an empty log, else for the newest sample.
    if (m_hovering)
        onHover(m_hoverAt, true);
    else
        m_readout->setText(m_log.empty() ? tr("右击曲线: 导出CSV或PNG; 滚轮或 +/- 缩放, 拖动或 ←/→ 平移")
                                         : readoutAt(m_log.samples().back().msecs));
}

void TrendPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

bool TrendPage::isRunning() const {
    // The timer is the only record of whether the trend runs; there is no second flag to keep in
    // step.
    return m_timer->isActive();
}

int TrendPage::intervalMs() const {
    const QVariant v = m_interval->currentData();
    return v.isValid() ? v.toInt() : kDefaultIntervalMs;
}

void TrendPage::setIntervalMs(int ms) {
    // A length not in the list is ignored. A listed one reaches the timer through the list's own
    // signal.
    const int i = m_interval->findData(ms);
    if (i >= 0)
        m_interval->setCurrentIndex(i);
}

// Changes the buttons only; the caller starts or stops the timer.
void TrendPage::setRunning(bool running) {
    m_start->setEnabled(!running);
    m_stop->setEnabled(running);
}

void TrendPage::start() {
    if (isRunning())
        return;
    if (!m_engine || !m_comm || !m_comm->PortOpen()) {
        m_problem = tr("串口未打开!");
        updateStatus();
        return;
    }
    m_problem.clear();
    m_skipped = 0;
    if (!m_log.empty()) {
        // The gap goes straight into the log, not through appendSample(), so it does not count as
        // missed, does not move the view and emits no sampleAdded.
        trend::Sample gap;
        gap.msecs = QDateTime::currentMSecsSinceEpoch();
        gap.state = trend::SampleState::Break;
        m_log.append(gap);
    }
    m_timer->start(intervalMs());
    setRunning(true);
    // The timer's first timeout comes after a full interval, which at the longest setting would be
    // an hour, so the first reading is asked for now.
    tick();
}

void TrendPage::stop() {
    // m_waiting is left as it is: a reading already on the line is still recorded when its answer
    // comes.
    m_timer->stop();
    setRunning(false);
    updateStatus();
}

void TrendPage::tick() {
    // Checked at every tick, since the port may be closed while the trend runs. m_problem is set
    // before stop(), which puts it in the status line.
    if (!m_engine || !m_comm || !m_comm->PortOpen()) {
        m_problem = tr("串口未打开!");
        stop();
        return;
    }
    // A reading still waiting (for a slow module) is not asked for twice, and a reading is asked
    // for only while the line is free: never queued where a click coming next would wait behind it,
    // so a click waits for at most the one reading already on the line.
    if (m_waiting || m_engine->hasRequest(kTrendRequestCode) || m_engine->isWaitingForReply() ||
        m_engine->queuedRequests() > 0) {
        // A skipped tick logs nothing, so the line runs on between its neighbours; only a missed
        // reading makes a gap.
        ++m_skipped;
        updateStatus();
        return;
    }
    // Read anew for each request, so an edited address counts from the next tick. A bad one skips
    // the tick but leaves the timer running, and the trend goes on once it is corrected.
    const auto address = numbers::parse(m_addressText ? m_addressText() : QString(), m_engine->locale());
    const auto whole = address ? numbers::roundHalfEven(*address) : std::nullopt;
    if (!whole || *whole < 0 || *whole > 255) {
        m_problem = tr("通迅地址: 请输入0到255之间的数值");
        ++m_skipped;
        updateStatus();
        return;
    }
    m_problem.clear();
    // Set before submitting, because record() stamps the sample with it even if the request is
    // refused just below.
    m_askedAt = QDateTime::currentMSecsSinceEpoch();
    // Temperature and humidity are adjacent: one request of two registers.
    m_waiting = m_engine->submitRead(kTrendRequestCode, int(*whole), reg::kTemperature, 2);
    // A refused request leaves m_waiting false, so onAnswered() and onLost() would ignore it; the
    // gap is therefore logged here.
    if (!m_waiting)
        record(trend::SampleState::Missed, 0, 0);
}

void TrendPage::onAnswered(std::int32_t code, const Bytes& reply) {
    // The engine also reports requests made by others, so only this page's code counts, and only
    // while a reading is awaited.
    if (code != kTrendRequestCode || !m_waiting)
        return;
    m_waiting = false;
    m_lastReadingMs = QDateTime::currentMSecsSinceEpoch() - m_askedAt;
    const Frame f(reply);
    const auto t = f.dataWord(0);
    const auto h = f.dataWord(1);
    // An exception reply, or one too short to hold both words, counts as no reading at all, even
    // if the first word is there.
    if (f.isException() || !t || !h) {
        record(trend::SampleState::Missed, 0, 0);
        return;
    }
    // The cast restores the sign: the word 0xFFCE is -50, that is -5.0 °C.
    record(trend::SampleState::Read, static_cast<std::int16_t>(*t), static_cast<std::int16_t>(*h));
}

void TrendPage::onLost(std::int32_t code) {
    if (code != kTrendRequestCode || !m_waiting)
        return;
    m_waiting = false;
    // The zeros are fillers; with the state Missed they are neither drawn nor exported.
    record(trend::SampleState::Missed, 0, 0);
}

void TrendPage::record(trend::SampleState state, std::int16_t t, std::int16_t h) {
    trend::Sample s;
    // The time of asking, not of the answer, so a slow module does not shift the curve.
    s.msecs = m_askedAt;
    // Seconds to minutes: 19800 becomes 330. It is kept with each sample, so rows from before and
    // after a clock change each export with their own offset.
    s.utcOffsetMinutes =
        static_cast<std::int16_t>(QDateTime::fromMSecsSinceEpoch(m_askedAt).offsetFromUtc() / 60);
    s.state = state;
    s.temperature = t;
    s.humidity = h;
    appendSample(s);
}

void TrendPage::appendSample(const trend::Sample& s) {
    m_log.append(s);
    if (s.state == trend::SampleState::Missed)
        ++m_missed;
    // The labels change with the chart, once per turn of the event loop however many came.
    if (m_follow)
        setView(s.msecs - m_span, s.msecs, true);
    else
        m_redrawTimer->start();
    // Receivers find the sample already in the log, but the chart is drawn only later, from the
    // timer.
    emit sampleAdded(s);
}

void TrendPage::clear() {
    m_log.clear();
    m_missed = 0;
    m_skipped = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The length of the view is kept, and it follows new readings again even if it had been moved
    // away.
    setView(now - m_span, now, true);
    retranslate();
}

void TrendPage::updateStatus() {
    // The count takes in missed readings and breaks, as they are entries in the log. A problem
    // text replaces the counts until a later start or tick clears it.
    QString text = tr("样本 %1 跳过 %2").arg(qulonglong(m_log.size())).arg(m_skipped);
    if (!m_problem.isEmpty())
        text = m_problem;
    m_status->setText(text);
    m_status->setToolTip(QString());
}

QString TrendPage::readoutAt(qint64 msecs) const {
    // Null when the log holds no sample other than breaks, and then the readout is blank.
    const trend::Sample* s = m_log.nearest(msecs);
    if (!s)
        return QString();
    // Shown in the PC's present time zone, while the CSV uses the offset stored with the sample.
    const QString time =
        QDateTime::fromMSecsSinceEpoch(s->msecs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return tr("%1  温度 %2  湿度 %3").arg(time, valueText(*s, true), valueText(*s, false));
}

void TrendPage::onHover(qint64 msecs, bool inside) {
    // False for an empty log, so retranslate() can show the help line even with the pointer on the
    // plot.
    m_hovering = inside && !m_log.empty();
    m_hoverAt = msecs;
    if (m_hovering)
        m_readout->setText(readoutAt(msecs));
    else if (!m_log.empty())
        m_readout->setText(readoutAt(m_log.samples().back().msecs));
}

void TrendPage::setView(qint64 from, qint64 to, bool follow) {
    // Both limits move the start and keep the end, so the newest edge stays put. A log with a
    // single sample gives showAll() a span of 0, which becomes the 10 s before that sample; a log
    // longer than 31 days shows its last 31.
    if (to - from < kMinSpanMs)
        from = to - kMinSpanMs;
    if (to - from > kMaxSpanMs)
        from = to - kMaxSpanMs;
    m_from = from;
    m_to = to;
    // Kept so that appendSample(), clear() and followNewest() can move the view without changing
    // its length.
    m_span = to - from;
    m_follow = follow;
    m_redrawTimer->start();
}

void TrendPage::showAll() {
    if (m_log.empty())
        return;
    // With following on, the next sample slides this span forward, so the oldest readings then
    // leave at the left.
    setView(m_log.samples().front().msecs, m_log.samples().back().msecs, true);
}

qint64 TrendPage::newest() const {
    // With nothing logged the present stands in, so panning and zooming still have a right-hand
    // limit to compare with.
    return m_log.empty() ? QDateTime::currentMSecsSinceEpoch() : m_log.samples().back().msecs;
}

void TrendPage::zoomAt(qint64 centre, double factor) {
    // The time under the cursor stays where it is; a view that no longer reaches the newest
    // reading stops following it, one that does again follows.
    const double span = std::clamp(double(m_to - m_from) * factor, double(kMinSpanMs), double(kMaxSpanMs));
    // The cursor's share of the view, kept through the zoom. In a view of 0 to 100 s with the
    // cursor at 75 s, the factor 0.8 gives a span of 80 s and a share of 0.75, so the new view is
    // 15 to 95 s. If the newest reading is at 100 s, following stops.
    const double left = double(centre - m_from) / double(std::max<qint64>(1, m_to - m_from));
    const qint64 from = centre - qint64(std::llround(span * left));
    const qint64 to = from + qint64(std::llround(span));
    setView(from, to, to >= newest());
}

void TrendPage::panBy(qint64 msecs) {
    const qint64 last = newest();
    // With the view ending at 90 s and the newest reading at 100 s, a move of 6 s ends at 96 s and
    // stays free, while one of 12 s snaps to 100 s.
    if (m_to + msecs >= last) {
        // Dragged up to the newest reading: the chart follows it again.
        setView(last - m_span, last, true);
        return;
    }
    setView(m_from + msecs, m_to + msecs, false);
}

void TrendPage::followNewest() {
    const qint64 last = newest();
    setView(last - m_span, last, true);
}

bool TrendPage::chartKey(QKeyEvent* event) {
    // About the cursor where the pointer rests on the plot, else about the middle.
    QPoint pos;
    const qint64 centre = m_view->hoverPosition(&pos) ? m_view->timeAt(pos) : (m_from + m_to) / 2;
    // A tenth of the view, or half of it with Ctrl, and at least a second: a 60 s view moves by 6
    // s or 30 s.
    const qint64 step =
        std::max<qint64>(1000, (m_to - m_from) / ((event->modifiers() & Qt::ControlModifier) ? 2 : 10));
    switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus shares its key with the equals sign, so it works without Shift too.
    case Qt::Key_Equal:
    case Qt::Key_Up:
        zoomAt(centre, 0.8);
        return true;
    case Qt::Key_Minus:
    case Qt::Key_Down:
        zoomAt(centre, 1.25);
        return true;
    case Qt::Key_Left:
        panBy(-step);
        return true;
    case Qt::Key_Right:
        panBy(step);
        return true;
    case Qt::Key_End:
        followNewest();
        return true;
    case Qt::Key_Home:
        showAll();
        return true;
    default:
        // Not used here, so the view hands the key to its base class.
        return false;
    }
}

void TrendPage::drawRuns(std::vector<QLineSeries*>& pool, const trend::Runs& runs, QValueAxis* axis,
                         const QColor& color) {
    // A line series cannot have a hole in it, so each run needs a series of its own. They are kept
    // in the pool and refilled at later redraws instead of being made again.
    while (pool.size() < std::size_t(runs.size())) {
        auto* line = new QLineSeries;
        QPen pen(color);
        pen.setWidthF(1.5);
        line->setPen(pen);
        // The series must be in the chart before an axis can be attached to it.
        m_chart->addSeries(line);
        line->attachAxis(m_timeAxis);
        line->attachAxis(axis);
        pool.push_back(line);
    }
    // Pieces no longer needed are emptied, then released, so a view with fewer gaps holds less.
    for (std::size_t i = 0; i < pool.size(); ++i)
        pool[i]->replace(i < std::size_t(runs.size()) ? runs[qsizetype(i)] : QList<QPointF>());
    // One series stays even with nothing to draw, so the legend in chartImage() still has an entry
    // for this quantity.
    while (pool.size() > std::max<std::size_t>(1, std::size_t(runs.size()))) {
        // removeSeries() hands ownership back to the caller, hence the delete.
        m_chart->removeSeries(pool.back());
        delete pool.back();
        pool.pop_back();
    }
}

void TrendPage::redraw() {
    updateStatus();
    const QRectF plot = m_chart->plotArea();
    // The floor of 50 also covers a plot that is narrow or has no width yet.
    const int buckets = std::max(50, int(plot.width()) / kPixelsPerBucket);
    const trend::Runs t = m_log.runs(m_from, m_to, buckets, true);
    const trend::Runs h = m_log.runs(m_from, m_to, buckets, false);
    drawRuns(m_tLines, t, m_tAxis, kTemperatureColor);
    drawRuns(m_hLines, h, m_hAxis, kHumidityColor);
    // Past 24 hours the same clock time can occur twice in the view, so the date is shown instead
    // of the seconds.
    m_timeAxis->setFormat(m_to - m_from > 24LL * 3600 * 1000 ? QStringLiteral("MM-dd HH:mm")
                                                             : QStringLiteral("HH:mm:ss"));
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(m_from), QDateTime::fromMSecsSinceEpoch(m_to));
    // Each value axis spans what its line shows in the range, with a little room.
    const auto fit = [this](const trend::Runs& runs, QValueAxis* axis) {
        // The extremes start crossed over. If no point lies in the range they stay so, and the
        // axis keeps its former scale.
        double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
        for (const auto& run : runs)
            for (const QPointF& p : run)
                if (p.x() >= double(m_from) && p.x() <= double(m_to)) {
                    low = std::min(low, p.y());
                    high = std::max(high, p.y());
                }
        if (low > high)
            return;
        // Readings from 23.1 to 23.4 get a room of 0.5, so the axis runs from 22 to 24. The
        // minimum also gives a flat line an axis with some height.
        const double room = std::max(0.5, (high - low) * 0.1);
        axis->setRange(std::floor(low - room), std::ceil(high + room));
    };
    fit(t, m_tAxis);
    fit(h, m_hAxis);
    // The reading line is live: under a resting pointer the chart moves on, and so does the time
    // there; without one it shows the newest reading.
    QPoint pos;
    // This must follow the time axis's setRange(), because timeAt() reads the time under the
    // pointer from that axis.
    if (m_view->hoverPosition(&pos) && !m_log.empty()) {
        m_hovering = true;
        m_hoverAt = m_view->timeAt(pos);
        m_readout->setText(readoutAt(m_hoverAt));
        m_view->refreshCursorLine();
    } else if (!m_log.empty()) {
        m_readout->setText(readoutAt(m_log.samples().back().msecs));
    }
}

qsizetype TrendPage::chartPoints() const {
    qsizetype n = 0;
    for (const auto* pool : {&m_tLines, &m_hLines})
        for (const QLineSeries* s : *pool)
            n += s->count();
    return n;
}

bool TrendPage::exportCsv(const QString& path, QString* error) const {
    // Exports the whole log at full detail, whatever range the chart shows.
    return ui::writeFileSafely(
        path, [this](QIODevice& out) { return m_log.writeCsv(out); }, error);
}

QImage TrendPage::chartImage() {
    // As shown, with what a picture alone must say: the date and time range as its title and a
    // legend of the two lines; without the cursor line and the focus frame.
    const QPen framePen = m_chart->backgroundPen();
    m_chart->setBackgroundPen(Qt::NoPen);
    m_view->setCursorLineVisible(false);
    m_chart->setTitleFont(windowFont(9, true));
    m_chart->setTitle(pictureTitle());
    const auto name = [this](std::vector<QLineSeries*>& pool, const QString& text) {
        for (std::size_t i = 0; i < pool.size(); ++i) {
            pool[i]->setName(text);
            for (QLegendMarker* marker : m_chart->legend()->markers(pool[i]))
                marker->setVisible(i == 0); // one entry per quantity, however many pieces
        }
    };
    // The names come from the axis titles, which retranslate() keeps in the current language.
    name(m_tLines, m_tAxis->titleText());
    name(m_hLines, m_hAxis->titleText());
    m_chart->legend()->setFont(windowFont(9));
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->legend()->show();
    // The title and the legend change the layout, which would otherwise be redone only later from
    // the event loop, and the grab would miss it. The same is done below when they are taken away
    // again.
    if (m_chart->layout())
        m_chart->layout()->activate();
    const QImage image = m_view->grab().toImage();
    m_chart->legend()->hide();
    m_chart->setTitle(QString());
    m_chart->setBackgroundPen(framePen);
    if (m_chart->layout())
        m_chart->layout()->activate();
    m_view->setCursorLineVisible(true);
    return image;
}

// In the documents folder, as the monitor pane offers its own.
QString TrendPage::suggestedPath(const QString& extension) {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(suggestedFileName(extension));
}

QString TrendPage::pictureTitle() const {
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return tr("VT36 温度和湿度  %1 – %2")
        .arg(QDateTime::fromMSecsSinceEpoch(m_from).toString(format),
             QDateTime::fromMSecsSinceEpoch(m_to).toString(format));
}

QString TrendPage::suggestedFileName(const QString& extension) {
    // The time is written without colons, which Windows does not allow in a file name.
    return QStringLiteral("vt36-trend-%1.%2")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")), extension);
}

bool TrendPage::exportPng(const QString& path, QString* error) {
    // Encoded first, then written as every file of the window is: a FIFO would hold the window.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A failure here leaves the target untouched, as no file has been opened yet.
    if (!chartImage().save(&buffer, "PNG")) {
        if (error)
            *error = tr("无法生成图片");
        return false;
    }
    return ui::writeFileSafely(path, png, error);
}

QMenu* TrendPage::createChartMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("trendMenu"));
    QAction* csv = menu->addAction(tr("导出CSV..."));
    csv->setObjectName(QStringLiteral("trendExportCsv"));
    // Set for the log as it is when the menu is built.
    csv->setEnabled(!m_log.empty());
    connect(csv, &QAction::triggered, this, [this] {
        const QString path =
            m_askFileName(tr("导出CSV"), tr("CSV文件 (*.csv)"), suggestedPath(QStringLiteral("csv")));
        if (path.isEmpty())
            return;
        QString why;
        if (!exportCsv(path, &why))
            showMessageBox(tr("无法写入 %1: %2").arg(path, why), MessageIcon::Warning);
    });
    QAction* png = menu->addAction(tr("导出PNG..."));
    png->setObjectName(QStringLiteral("trendExportPng"));
    connect(png, &QAction::triggered, this, [this] {
        const QString path =
            m_askFileName(tr("导出PNG"), tr("PNG图片 (*.png)"), suggestedPath(QStringLiteral("png")));
        QString why;
        if (!path.isEmpty() && !exportPng(path, &why))
            showMessageBox(tr("无法写入 %1: %2").arg(path, why), MessageIcon::Warning);
    });
    menu->addSeparator();
    QAction* follow = menu->addAction(tr("跟随最新"));
    follow->setObjectName(QStringLiteral("trendFollow"));
    follow->setCheckable(true);
    follow->setChecked(m_follow);
    // triggered() carries the new tick and comes from the user's choice, not from setChecked()
    // above. Unticking keeps the range and only stops it moving.
    connect(follow, &QAction::triggered, this, [this](bool on) {
        if (on)
            followNewest();
        else
            setView(m_from, m_to, false);
    });
    QAction* all = menu->addAction(tr("显示全部"));
    all->setObjectName(QStringLiteral("trendShowAll"));
    connect(all, &QAction::triggered, this, &TrendPage::showAll);
    menu->addSeparator();
    QAction* clearAction = menu->addAction(tr("清除曲线"));
    clearAction->setObjectName(QStringLiteral("trendClear"));
    // The curve can be cleared only while the trend is stopped.
    clearAction->setEnabled(!isRunning());
    connect(clearAction, &QAction::triggered, this, &TrendPage::clear);
    return menu;
}

} // namespace vt36
