// SPDX-License-Identifier: GPL-3.0-or-later
// The trend page against the simulated module on a pty, offscreen: readings at the interval, a
// gap (never a zero) for a sensor error and for a missed reply, a click on another page served
// while the trend runs, and the CSV equal to what was read. The log's thinning and bound are
// checked without a line.
#include "device/engine.h"
#include "device/settings.h"
#include "device/settingstable.h"
#include "tests/support/sandbox.h"
#include "tests/support/simwindow.h"
#include "ui/tabcontainer.h"
#include "ui/trendlog.h"
#include "ui/trendpage.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QWheelEvent>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

using namespace vt36;
using trend::Sample;
using trend::SampleState;

namespace {

constexpr std::int16_t kTenthsT = 235; // 23.5 degrees
constexpr std::int16_t kTenthsH = 456; // 45.6 %RH

// Every point the chart draws now, over all pieces of both lines.
QList<QPointF> chartPoints(const TrendPage& page) {
    QList<QPointF> all;
    for (QAbstractSeries* s : page.chart()->series())
        if (auto* line = qobject_cast<QLineSeries*>(s))
            all += line->points();
    return all;
}

Sample read(qint64 msecs, std::int16_t t, std::int16_t h) {
    Sample s;
    s.msecs = msecs;
    s.temperature = t;
    s.humidity = h;
    s.state = SampleState::Read;
    return s;
}

} // namespace

class TestTrend : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void samplesAtTheInterval();
    void gapsNeverZeros();
    void clickServedWhileRunning();
    void skipsRatherThanPilesUp();
    void csvEqualsWhatWasRead();
    void refusedWithThePortClosed();

    void mouseReadsZoomsAndPans();
    void keyboardZoomsAndPans();
    void pictureHasDateAndLegendNoCursor();
    void clickWaitsForOneReadingAtMost();
    void thinnedKeepsExtremesAndGaps();
    void boundedAtADay();

private:
    bool startRig();
    bool readThenSensorError();
    TrendPage& page() { return *m_rig->window().trendPage(); }

    std::unique_ptr<WindowSandbox> m_box;
    std::unique_ptr<SimWindow> m_rig;
};

void TestTrend::init() {
    m_box = std::make_unique<WindowSandbox>();
    QVERIFY(m_box->ok());
    m_rig = std::make_unique<SimWindow>(*m_box);
}

void TestTrend::cleanup() {
    m_rig.reset();
    m_box.reset();
}

bool TestTrend::startRig() {
    std::string why;
    if (!m_rig->start(&why) || !m_rig->open(9600, &why)) {
        qWarning("%s", why.c_str());
        return false;
    }
    m_rig->sim().writeRegister(0, static_cast<std::uint16_t>(kTenthsT));
    m_rig->sim().writeRegister(1, static_cast<std::uint16_t>(kTenthsH));
    m_rig->window().setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    m_rig->window().tabs()->setCurrentIndex(4);
    return true;
}

// Readings at 500 ms until two are logged, then on until one the sensor reports as failed.
bool TestTrend::readThenSensorError() {
    page().setIntervalMs(500);
    page().start();
    if (!QTest::qWaitFor([&] { return page().log().size() >= 2; }, 4000))
        return false;
    m_rig->sim().setSensorError(true);
    return QTest::qWaitFor([&] { return !page().log().samples().back().temperatureOk(); }, 4000);
}

void TestTrend::samplesAtTheInterval() {
    QVERIFY(startRig());
    QCOMPARE(page().intervalMs(), 1000);
    page().start();
    QVERIFY(page().isRunning());
    QVERIFY(!page().findChild<QPushButton*>(QStringLiteral("trendStart"))->isEnabled());
    qint64 longest = 0, total = 0;
    int readings = 0;
    connect(&page(), &TrendPage::sampleAdded, this, [&] {
        longest = std::max(longest, page().lastReadingMs());
        total += page().lastReadingMs();
        ++readings;
    });
    QTRY_VERIFY_WITH_TIMEOUT(page().log().size() >= 4, 6000);
    // The figure the README gives: how long one reading holds the window's queue at 9600 bit/s.
    qInfo("a reading holds the queue %lld ms on average, %lld ms at most (%d readings)", total / readings,
          longest, readings);
    QVERIFY(longest < 1000);
    page().stop();
    QTRY_VERIFY(!m_rig->window().engine()->hasRequest(kTrendRequestCode));
    const auto& samples = page().log().samples();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        QCOMPARE(samples[i].state, SampleState::Read);
        QCOMPARE(samples[i].temperature, kTenthsT);
        QCOMPARE(samples[i].humidity, kTenthsH);
        if (i > 0) {
            // Asked for at the interval, not when the previous reply happened to be shown.
            const qint64 step = samples[i].msecs - samples[i - 1].msecs;
            QVERIFY2(std::abs(step - 1000) <= 60, qPrintable(QString::number(step)));
        }
    }
    QCOMPARE(page().skipped(), 0);
    // The chart shows the values themselves.
    for (const QPointF& p : chartPoints(page()))
        QVERIFY(p.y() == 23.5 || std::abs(p.y() - 45.6) < 1e-9);
}

void TestTrend::gapsNeverZeros() {
    QVERIFY(startRig());
    QVERIFY(readThenSensorError());
    m_rig->sim().setSensorError(false);
    m_rig->sim().setSilent(true);
    // No reply within the request's timeout: a missed reading.
    QTRY_VERIFY_WITH_TIMEOUT(page().log().samples().back().state == SampleState::Missed, 6000);
    m_rig->sim().setSilent(false);
    QTRY_VERIFY_WITH_TIMEOUT(page().log().samples().back().temperatureOk(), 6000);
    const qint64 n = qint64(page().log().size());
    QTRY_VERIFY_WITH_TIMEOUT(qint64(page().log().size()) >= n + 1, 4000);
    page().stop();

    const auto& samples = page().log().samples();
    const qint64 from = samples.front().msecs - 1000, to = samples.back().msecs + 1000;
    page().setView(from, to, false);
    QTRY_COMPARE(page().viewTo(), to);
    QCoreApplication::processEvents();
    // Both gaps break the line: three pieces at least, and no point but the real values.
    const trend::Runs runs = page().log().runs(from, to, 500, true);
    QVERIFY2(runs.size() >= 2, qPrintable(QString::number(runs.size())));
    for (const QPointF& p : chartPoints(page()))
        QVERIFY2(p.y() == 23.5 || std::abs(p.y() - 45.6) < 1e-9, qPrintable(QString::number(p.y())));
    // The missed reading holds no value; the sensor error is kept as the module gave it.
    int errors = 0, missed = 0;
    for (const Sample& s : samples) {
        errors += s.state == SampleState::Read && s.temperature == kSensorError;
        missed += s.state == SampleState::Missed;
    }
    QVERIFY(errors >= 1);
    QVERIFY(missed >= 1);
    QVERIFY(page().readoutAt(samples.back().msecs).contains(QStringLiteral("23.5")));
}

void TestTrend::clickServedWhileRunning() {
    QVERIFY(startRig());
    page().setIntervalMs(500);
    page().start();
    QTRY_VERIFY_WITH_TIMEOUT(page().log().size() >= 1, 3000);
    // Read the temperature on the page 传感器 while the trend reads: the click waits its turn.
    m_rig->window().tabs()->setCurrentIndex(1);
    m_rig->sim().writeRegister(0, 241);
    auto* read = qobject_cast<QPushButton*>(m_rig->window().control(QStringLiteral("Command8")));
    const std::size_t before = page().log().size();
    read->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->window().text(QStringLiteral("TC")), QStringLiteral("24.1"), 3000);
    // And the trend carries on, reading the new value too.
    QTRY_VERIFY_WITH_TIMEOUT(page().log().size() >= before + 2, 4000);
    QTRY_VERIFY_WITH_TIMEOUT(page().log().samples().back().temperature == 241, 3000);
    page().stop();
}

void TestTrend::skipsRatherThanPilesUp() {
    QVERIFY(startRig());
    // A reply takes longer than the interval: readings are skipped, never queued behind each other.
    m_rig->sim().setSlow(std::chrono::milliseconds(900));
    page().setIntervalMs(500);
    page().start();
    int mostQueued = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        (mostQueued = std::max(mostQueued, int(m_rig->window().engine()->queuedRequests())),
         page().skipped() >= 3 && page().log().size() >= 2),
        8000);
    page().stop();
    QCOMPARE(mostQueued, 0);
    for (const Sample& s : page().log().samples())
        QCOMPARE(s.state, SampleState::Read);
}

void TestTrend::csvEqualsWhatWasRead() {
    QVERIFY(startRig());
    QVERIFY(readThenSensorError());
    page().stop();
    QTRY_VERIFY(!m_rig->window().engine()->hasRequest(kTrendRequestCode));

    // Through the chart's menu, as a user exports it.
    const QString path = m_box->filePath(QStringLiteral("trend.csv"));
    QString offered;
    page().setFileNameAsker([&](const QString&, const QString&, const QString& suggested) {
        offered = suggested;
        return path;
    });
    std::unique_ptr<QMenu> menu(page().createChartMenu(&page()));
    menu->findChild<QAction*>(QStringLiteral("trendExportCsv"))->trigger();

    // A name is offered, as the monitor pane offers one.
    QVERIFY2(QRegularExpression(QStringLiteral("/vt36-trend-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.csv$"))
                 .match(offered)
                 .hasMatch(),
             qPrintable(offered));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.first(), QByteArray("time,temperature (°C),humidity (%RH)"));
    const auto& samples = page().log().samples();
    QCOMPARE(qsizetype(samples.size()), lines.size() - 2); // header, then a final line end
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const QList<QByteArray> cells = lines[qsizetype(i) + 1].split(',');
        QCOMPARE(cells.size(), 3);
        const QDateTime time = QDateTime::fromString(QString::fromLatin1(cells[0]), Qt::ISODateWithMs);
        QVERIFY(time.isValid());
        QCOMPARE(time.toMSecsSinceEpoch(), samples[i].msecs);
        const bool error = samples[i].temperature == kSensorError;
        QCOMPARE(cells[1], error ? QByteArray("error") : QByteArray("23.5"));
        QCOMPARE(cells[2], error ? QByteArray("error") : QByteArray("45.6"));
    }
    QVERIFY(lines[qsizetype(samples.size())].contains("error"));

    // vt36ctl watch --csv on the same module writes the same columns and words: one script reads both.
    m_rig->window().cmdClosePort_Click();
    const QString ctlCsv = m_box->filePath(QStringLiteral("watch.csv"));
    QProcess ctl;
    ctl.start(QStringLiteral(VT36CTL_PROGRAM),
              {QStringLiteral("--port"), QString::fromStdString(m_rig->sim().slavePath()),
               QStringLiteral("watch"), QStringLiteral("--interval"), QStringLiteral("0.2"),
               QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--csv"), ctlCsv});
    QVERIFY(ctl.waitForFinished(15000));
    QFile ctlFile(ctlCsv);
    QVERIFY2(ctlFile.open(QIODevice::ReadOnly),
             qPrintable(QString::fromLocal8Bit(ctl.readAllStandardError())));
    const QList<QByteArray> ctlLines = ctlFile.readAll().split('\n');
    QCOMPARE(ctlLines.first(), lines.first());
    const QList<QByteArray> ctlCells = ctlLines.at(1).split(',');
    QCOMPARE(ctlCells.size(), 3);
    QVERIFY(QDateTime::fromString(QString::fromLatin1(ctlCells[0]), Qt::ISODateWithMs).isValid());
    QCOMPARE(ctlCells[0].size(), lines.at(1).split(',').at(0).size()); // the same time format
    QCOMPARE(ctlCells[1], QByteArray("error"));                        // the sensor error is still on
    m_rig->sim().setSensorError(false);

    // And the picture.
    const QString png = m_box->filePath(QStringLiteral("trend.png"));
    QVERIFY(page().exportPng(png));
    QVERIFY(QImage(png).width() > 100);
}

void TestTrend::refusedWithThePortClosed() {
    std::string why;
    QVERIFY2(m_rig->start(&why), why.c_str());
    m_rig->window().tabs()->setCurrentIndex(4);
    page().start();
    QVERIFY(!page().isRunning());
    QVERIFY(page().log().empty());
    // No message box: the page says it.
    QVERIFY(m_box->messages.isEmpty());
    QCOMPARE(page().findChild<QLabel*>(QStringLiteral("trendStatus"))->text(), TrendPage::tr("串口未打开!"));

    // Closing the port while it runs stops it.
    QVERIFY2(m_rig->open(9600, &why), why.c_str());
    page().start();
    QVERIFY(page().isRunning());
    m_rig->window().cmdClosePort_Click();
    QTRY_VERIFY(!page().isRunning());
}

void TestTrend::mouseReadsZoomsAndPans() {
    std::string why;
    QVERIFY2(m_rig->start(&why), why.c_str());
    m_rig->window().show();
    m_rig->window().tabs()->setCurrentIndex(4);
    const qint64 t0 = QDateTime(QDate(2026, 12, 31), QTime(9, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < 600; ++i)
        page().appendSample(read(t0 + i * 1000LL, static_cast<std::int16_t>(200 + i), 500));
    QVERIFY(page().following());
    QCoreApplication::processEvents();
    QChartView* view = page().chartView();
    const QRectF plot = page().chart()->plotArea();
    const QPoint centre = view->mapFromScene(page().chart()->mapToScene(plot.center()));

    // The reading under the cursor, in the line above the chart.
    QMouseEvent move(QEvent::MouseMove, centre, view->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    const qint64 middle = (page().viewFrom() + page().viewTo()) / 2;
    auto* readout = page().findChild<QLabel*>(QStringLiteral("trendReadout"));
    // Within a pixel of the plot's middle.
    const qint64 pixel = (page().viewTo() - page().viewFrom()) / qint64(plot.width()) + 1;
    const QDateTime shown =
        QDateTime::fromString(readout->text().left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QVERIFY2(shown.isValid(), qPrintable(readout->text()));
    QVERIFY2(std::abs(shown.toMSecsSinceEpoch() - middle) <= 2 * pixel, qPrintable(readout->text()));
    QCOMPARE(readout->text(), page().readoutAt(shown.toMSecsSinceEpoch()));
    QVERIFY(readout->text().contains(QStringLiteral(" °C")));

    // The wheel zooms about the cursor: the time under it stays, and a view that no longer
    // reaches the newest reading stops following.
    const qint64 span = page().viewTo() - page().viewFrom();
    const auto timeAtCentre = [&] {
        return page().viewFrom() +
               qint64(std::llround((page().chart()->mapFromScene(view->mapToScene(centre)).x() -
                                    page().chart()->plotArea().left()) /
                                   page().chart()->plotArea().width() *
                                   double(page().viewTo() - page().viewFrom())));
    };
    const qint64 underBefore = timeAtCentre();
    const auto wheel = [&](int delta) {
        QWheelEvent e(centre, view->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &e);
        QCoreApplication::processEvents();
    };
    wheel(120);
    QVERIFY(page().viewTo() - page().viewFrom() < span);
    QVERIFY2(std::abs(timeAtCentre() - underBefore) <= 2 * pixel,
             qPrintable(QStringLiteral("%1 ms off").arg(timeAtCentre() - underBefore)));
    QVERIFY(!page().following());
    QVERIFY(page().viewTo() < t0 + 599 * 1000LL);
    // A new reading leaves that view alone.
    const qint64 zoomedTo = page().viewTo();
    page().appendSample(read(t0 + 599 * 1000LL + 500, 400, 500));
    QCOMPARE(page().viewTo(), zoomedTo);
    // Zoomed out until the view reaches the newest reading, it follows again.
    wheel(-120);
    wheel(-120);
    QVERIFY(page().following());

    // The reading line is live: under a resting pointer the chart moves on with each reading, and
    // the line says the reading now under it.
    QApplication::sendEvent(view->viewport(), &move);
    const QString resting = readout->text();
    for (int i = 1; i <= 5; ++i)
        page().appendSample(read(t0 + (599 + i) * 1000LL + 500, static_cast<std::int16_t>(900 + i), 500));
    QCoreApplication::processEvents();
    QVERIFY(readout->text() != resting);
    QCOMPARE(readout->text(), page().readoutAt(timeAtCentre()));

    // A drag to the right goes back in time and stops following.
    const qint64 before = page().viewTo();
    QMouseEvent press(QEvent::MouseButtonPress, centre, view->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    const QPoint right = centre + QPoint(100, 0);
    QMouseEvent drag(QEvent::MouseMove, right, view->mapToGlobal(right), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drag);
    QMouseEvent release(QEvent::MouseButtonRelease, right, view->mapToGlobal(right), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &release);
    QVERIFY(!page().following());
    QVERIFY(page().viewTo() < before);
    // A new reading does not move a view the user moved; "跟随最新" brings it back.
    const qint64 last = t0 + 610 * 1000LL;
    page().appendSample(read(last, 300, 500));
    QVERIFY(page().viewTo() < before);
    std::unique_ptr<QMenu> menu(page().createChartMenu(&page()));
    menu->findChild<QAction*>(QStringLiteral("trendFollow"))->trigger();
    QCOMPARE(page().viewTo(), last);
    QVERIFY(page().following());
}

void TestTrend::keyboardZoomsAndPans() {
    std::string why;
    QVERIFY2(m_rig->start(&why), why.c_str());
    frmMain& w = m_rig->window();
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.tabs()->setCurrentIndex(4);
    const qint64 t0 = QDateTime(QDate(2026, 12, 31), QTime(9, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < 600; ++i)
        page().appendSample(read(t0 + i * 1000LL, static_cast<std::int16_t>(200 + i), 500));
    QCoreApplication::processEvents();
    // The chart is in the Tab order and takes the focus; it shows that it has it.
    QChartView* view = page().chartView();
    QVERIFY(w.tabOrder().contains(view));
    const QImage unfocused = view->grab().toImage();
    view->setFocus(Qt::TabFocusReason);
    QVERIFY(view->hasFocus());
    QVERIFY(view->grab().toImage() != unfocused);

    const qint64 span = page().viewTo() - page().viewFrom();
    QTest::keyClick(view, Qt::Key_Plus);
    QVERIFY(page().viewTo() - page().viewFrom() < span);
    QVERIFY(!page().following());
    const qint64 zoomed = page().viewTo() - page().viewFrom();
    QTest::keyClick(view, Qt::Key_Minus);
    QVERIFY(page().viewTo() - page().viewFrom() > zoomed);
    const qint64 to = page().viewTo();
    QTest::keyClick(view, Qt::Key_Left);
    QVERIFY(page().viewTo() < to);
    QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(page().following()); // panned up to the newest reading
    QCOMPARE(page().viewTo(), t0 + 599 * 1000LL);
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(page().viewFrom(), t0);
    QTest::keyClick(view, Qt::Key_Left);
    QTest::keyClick(view, Qt::Key_End);
    QVERIFY(page().following());
    // Tab still leaves the chart.
    QTest::keyClick(view, Qt::Key_Tab);
    QVERIFY(!view->hasFocus());
}

void TestTrend::pictureHasDateAndLegendNoCursor() {
    std::string why;
    QVERIFY2(m_rig->start(&why), why.c_str());
    m_rig->window().show();
    m_rig->window().tabs()->setCurrentIndex(4);
    const qint64 t0 = QDateTime(QDate(2026, 12, 31), QTime(9, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < 600; ++i) {
        // A gap half-way: two pieces per line, one legend entry each all the same.
        const bool gap = i >= 300 && i < 310;
        Sample sample = read(t0 + i * 1000LL, static_cast<std::int16_t>(200 + i), 500);
        if (gap)
            sample.state = SampleState::Missed;
        page().appendSample(sample);
    }
    QCoreApplication::processEvents();
    QChartView* view = page().chartView();
    const QRectF plot = page().chart()->plotArea();
    const auto restAt = [&](double fraction) {
        const QPoint at = view->mapFromScene(
            page().chart()->mapToScene(QPointF(plot.left() + plot.width() * fraction, plot.center().y())));
        QMouseEvent e(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
        QCoreApplication::processEvents();
    };
    restAt(0.3);
    const QImage plain = view->grab().toImage();
    const QImage first = page().chartImage();
    restAt(0.7);
    const QImage second = page().chartImage();
    // The cursor line, which follows the pointer, is in neither picture; they are the same.
    QCOMPARE(first, second);
    // The picture holds more than the screen: its title and legend.
    QVERIFY(first != plain);
    // One legend entry per quantity, named as its axis, however many pieces the gap made.
    QSet<QString> names;
    for (QAbstractSeries* series : page().chart()->series())
        names.insert(series->name());
    QCOMPARE(names, (QSet<QString>{QStringLiteral("温度 (°C)"), QStringLiteral("湿度 (%RH)")}));
    QVERIFY(page().chart()->series().size() >= 4);
    // And the chart on screen is as it was.
    QCOMPARE(page().chart()->title(), QString());
    QVERIFY(!page().chart()->legend()->isVisible());
    restAt(0.3);
    // (Antialiased edges may land a shade apart after the relayout: a few pixels, not a legend.)
    const QImage after = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage before = plain.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(after.size(), before.size());
    int differ = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QRgb a = after.pixel(x, y), b = before.pixel(x, y);
            differ += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                          std::abs(qBlue(a) - qBlue(b)) >
                      60;
        }
    QVERIFY2(differ < 40, qPrintable(QString::number(differ)));
    // Exported into a FIFO: refused at once, the FIFO left as it was.
    const QString fifo = m_box->filePath(QStringLiteral("pipe.png"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    QElapsedTimer timer;
    timer.start();
    QString refused;
    QVERIFY(!page().exportPng(fifo, &refused));
    QVERIFY(!page().exportCsv(fifo, &refused));
    QVERIFY(timer.elapsed() < 1000);
    QVERIFY(!refused.isEmpty());
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    // The title names the date.
    QVERIFY2(page().pictureTitle().contains(QStringLiteral("2026-12-31 09:0")),
             qPrintable(page().pictureTitle()));
}

void TestTrend::clickWaitsForOneReadingAtMost() {
    // A slow module (each reading holds the line long): a click waiting in the queue is never
    // put behind another reading.
    QVERIFY(startRig());
    m_rig->sim().setSlow(std::chrono::milliseconds(300));
    page().setIntervalMs(500);
    page().start();
    QTRY_VERIFY_WITH_TIMEOUT(page().log().size() >= 1, 4000);
    m_rig->window().tabs()->setCurrentIndex(1);
    auto* engine = m_rig->window().engine();
    int readingsAhead = 0;
    bool queued = false;
    std::size_t logAtClick = 0;
    for (int round = 0; round < 3; ++round) {
        QTRY_VERIFY_WITH_TIMEOUT(engine->hasRequest(kTrendRequestCode), 3000);
        m_rig->window().setText(QStringLiteral("TC"), QString());
        logAtClick = page().log().size();
        qobject_cast<QPushButton*>(m_rig->window().control(QStringLiteral("Command8")))->click();
        queued = engine->queuedRequests() > 0;
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig->window().text(QStringLiteral("TC")).trimmed().isEmpty(), 4000);
        readingsAhead = std::max(readingsAhead, int(page().log().size() - logAtClick));
    }
    page().stop();
    QVERIFY(queued);
    QVERIFY2(readingsAhead <= 1, qPrintable(QString::number(readingsAhead)));
}

void TestTrend::thinnedKeepsExtremesAndGaps() {
    trend::TrendLog log;
    // 10,000 readings of a slow ramp with one spike and one lost reading.
    for (int i = 0; i < 10000; ++i) {
        Sample s = read(i * 1000LL, static_cast<std::int16_t>(200 + i / 100), 500);
        if (i == 4321)
            s.temperature = 900;
        if (i == 7000)
            s.state = SampleState::Missed;
        log.append(s);
    }
    const trend::Runs runs = log.runs(0, 9999 * 1000LL, 200, true);
    QCOMPARE(runs.size(), 2);
    qsizetype points = 0;
    bool spike = false;
    for (const auto& run : runs) {
        points += run.size();
        for (const QPointF& p : run)
            spike = spike || p.y() == 90.0;
        for (qsizetype i = 1; i < run.size(); ++i)
            QVERIFY(run[i].x() > run[i - 1].x());
    }
    QVERIFY(spike);
    QVERIFY2(points <= 2 * 200 + 4, qPrintable(QString::number(points)));
    // Zoomed in, every reading is drawn.
    const trend::Runs near = log.runs(100 * 1000, 150 * 1000, 200, true);
    QCOMPARE(near.size(), 1);
    QCOMPARE(near.first().size(), 53); // 51 in the range and one either side
}

void TestTrend::boundedAtADay() {
    // A day at 1 s in a shown page: the log keeps every reading for the CSV, the chart a few
    // hundred points per line whatever the range.
    std::string why;
    QVERIFY2(m_rig->start(&why), why.c_str());
    m_rig->window().show();
    m_rig->window().tabs()->setCurrentIndex(4);
    const qint64 t0 = QDateTime(QDate(2026, 12, 30), QTime(0, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < 24 * 3600; ++i)
        page().appendSample(read(t0 + i * 1000LL, static_cast<std::int16_t>(200 + (i % 600) / 10), 500));
    QCOMPARE(page().log().size(), std::size_t(24 * 3600));
    for (const bool all : {false, true}) {
        if (all)
            page().showAll();
        QCoreApplication::processEvents();
        QVERIFY2(page().chartPoints() <= 2 * 2 * 600, qPrintable(QString::number(page().chartPoints())));
    }
    QVERIFY(trend::TrendLog::kMaxSamples >= std::size_t(24 * 3600 * 2)); // a day even at 0.5 s
}

QTEST_MAIN(TestTrend)
#include "tst_trend.moc"
