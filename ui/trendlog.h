// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trend's samples: every reading kept for export (up to a fixed bound), and thinned copies of
// a time range for the chart, so that a day at 1 s draws as a few hundred points per line.
#include <QList>
#include <QPointF>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

class QIODevice;

namespace vt36::trend {

enum class SampleState : std::uint8_t {
    Read,   // the module answered; each value may still be its sensor error
    Missed, // no answer, an exception, or the line dropped the request: a gap, empty in the CSV
    Break,  // the trend was stopped and started again: a gap only, never exported
};

// 16 bytes: a day at 1 s is 1.4 MB.
struct Sample {
    qint64 msecs = 0;             // since the epoch, when the reading was asked for
    std::int16_t temperature = 0; // register words as read: tenths, or the sensor error
    std::int16_t humidity = 0;
    std::int16_t utcOffsetMinutes = 0; // the PC clock's offset then, for the CSV's time
    SampleState state = SampleState::Missed;

    bool temperatureOk() const;
    bool humidityOk() const;
};

// One line of the chart, with gaps: each run of points is drawn as one piece.
using Runs = QList<QList<QPointF>>;

class TrendLog {
public:
    // At 1 s this is about 12 days; the oldest samples go first beyond it.
    static constexpr std::size_t kMaxSamples = std::size_t(1) << 20;

    void append(const Sample& s);
    void clear();
    const std::vector<Sample>& samples() const { return m_samples; }
    std::size_t size() const { return m_samples.size(); }
    bool empty() const { return m_samples.empty(); }
    // Samples dropped at the front since the log began (beyond kMaxSamples).
    std::size_t dropped() const { return m_dropped; }

    // The sample nearest msecs (Break samples ignored), or nullptr.
    const Sample* nearest(qint64 msecs) const;

    // The points of [from, to] for one quantity (true: temperature), as runs broken at every gap,
    // thinned to at most two points (the lowest and the highest, in time order) per bucket when
    // more than 2 * buckets samples lie in the range. One sample before and after the range is
    // taken in, so lines reach the edges.
    Runs runs(qint64 from, qint64 to, int buckets, bool temperature) const;

    // The CSV of `vt36ctl watch --csv`: "time,temperature (°C),humidity (%RH)", ISO 8601 local time with
    // milliseconds and offset, value words as vt36ctl writes them ("23.5", "error"), empty for a
    // missed reading.
    static QByteArray csvHeader();
    static QByteArray csvRow(const Sample& s);
    bool writeCsv(QIODevice& out) const;

private:
    std::vector<Sample> m_samples;
    std::size_t m_dropped = 0;
};

} // namespace vt36::trend
