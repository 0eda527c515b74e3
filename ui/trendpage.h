// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page 曲线: temperature and humidity against time, read at an interval through the window's
// one request queue. A reading that is still waiting when the next is due is skipped, never
// queued twice; a sensor error, an exception or a missed reply is a gap in the line.
#include "modbus/bytes.h"
#include "ui/trendlog.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class cComm;
class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QKeyEvent;
class QLabel;
class QLineSeries;
class QMenu;
class QPushButton;
class QTimer;
class QValueAxis;

namespace vt36 {
class CommandEngine;
class TrendChartView;

// The request code of the trend's reading: no button uses it.
inline constexpr std::int32_t kTrendRequestCode = 90;

class TrendPage : public QWidget {
    Q_OBJECT
public:
    // The intervals offered, in milliseconds; the default is 1 s.
    static const std::vector<int>& intervalsMs();
    static constexpr int kDefaultIntervalMs = 1000;
    // Points per line the chart draws at most: two per bucket, a bucket per two pixels.
    static constexpr int kPixelsPerBucket = 2;

    explicit TrendPage(QWidget* parent = nullptr);
    ~TrendPage() override;

    // The line to read from, and the station address (the window's 通迅地址 text) at each reading.
    void attach(CommandEngine* engine, cComm* comm, std::function<QString()> addressText);

    bool isRunning() const;
    void start();
    void stop();
    int intervalMs() const;
    void setIntervalMs(int ms);

    const trend::TrendLog& log() const { return m_log; }
    // Puts a sample in as a reading would (tests, the memory benchmark); the chart follows.
    void appendSample(const trend::Sample& s);
    void clear();

    // Samples asked for while the one before still waited, since start.
    int skipped() const { return m_skipped; }
    // How long the last reading held the window's queue: asked for to reply shown, in ms.
    qint64 lastReadingMs() const { return m_lastReadingMs; }

    bool exportCsv(const QString& path, QString* error = nullptr) const;
    bool exportPng(const QString& path, QString* error = nullptr);
    // The chart as the PNG holds it: with its date range as title and a legend, no cursor line.
    QImage chartImage();
    // The picture's title: the range shown, date and time.
    QString pictureTitle() const;
    // The names the export dialogs offer: "vt36-trend-2026-12-31-100000.csv", in the documents
    // folder, as the monitor pane offers its own.
    static QString suggestedFileName(const QString& extension);
    static QString suggestedPath(const QString& extension);

    // The chart's visible time range, in ms since the epoch, and whether it follows the newest.
    qint64 viewFrom() const { return m_from; }
    qint64 viewTo() const { return m_to; }
    bool following() const { return m_follow; }
    void setView(qint64 from, qint64 to, bool follow);
    void showAll();
    // The text under the cursor for a time, as the readout shows it.
    QString readoutAt(qint64 msecs) const;

    // The chart's context menu (export, view); the caller owns it.
    QMenu* createChartMenu(QWidget* parent);
    // Asked for a file name on export; tests put a function here instead of the dialog.
    using FileNameAsker =
        std::function<QString(const QString& caption, const QString& filter, const QString& suggested)>;
    void setFileNameAsker(FileNameAsker asker) { m_askFileName = std::move(asker); }

    QChart* chart() const { return m_chart; }
    QChartView* chartView() const;
    // Points the chart holds now, over every line piece.
    qsizetype chartPoints() const;

    void retranslate();

signals:
    void sampleAdded(const vt36::trend::Sample& sample);

protected:
    void changeEvent(QEvent* event) override;

private:
    void tick();
    void onAnswered(std::int32_t code, const Bytes& reply);
    void onLost(std::int32_t code);
    void record(trend::SampleState state, std::int16_t t, std::int16_t h);
    void redraw();
    void drawRuns(std::vector<QLineSeries*>& pool, const trend::Runs& runs, QValueAxis* axis,
                  const QColor& color);
    void updateStatus();
    void setRunning(bool running);
    void onHover(qint64 msecs, bool inside);
    void zoomAt(qint64 centre, double factor);
    void panBy(qint64 msecs);
    void followNewest();
    // The chart's keys: + and - (or Up and Down) zoom, Left and Right pan (Ctrl: by half a view),
    // End follows the newest reading, Home shows the whole run.
    bool chartKey(QKeyEvent* event);
    // The newest reading's time, or now when there is none.
    qint64 newest() const;

    CommandEngine* m_engine = nullptr;
    QPointer<QObject> m_engineGuard;
    cComm* m_comm = nullptr;
    std::function<QString()> m_addressText;

    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_intervalLabel = nullptr;
    QComboBox* m_interval = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_readout = nullptr;
    TrendChartView* m_view = nullptr;
    QChart* m_chart = nullptr;
    QDateTimeAxis* m_timeAxis = nullptr;
    QValueAxis* m_tAxis = nullptr;
    QValueAxis* m_hAxis = nullptr;
    std::vector<QLineSeries*> m_tLines;
    std::vector<QLineSeries*> m_hLines;
    QTimer* m_timer = nullptr;
    QTimer* m_redrawTimer = nullptr;

    trend::TrendLog m_log;
    qint64 m_askedAt = 0;
    qint64 m_lastReadingMs = 0;
    bool m_waiting = false;
    int m_skipped = 0;
    int m_missed = 0;
    QString m_problem;
    qint64 m_from = 0;
    qint64 m_to = 0;
    qint64 m_span = 10 * 60 * 1000;
    bool m_follow = true;
    bool m_hovering = false;
    qint64 m_hoverAt = 0;
    FileNameAsker m_askFileName;
};

} // namespace vt36
