// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/trendlog.h"

#include "device/settings.h"
#include "device/settingstable.h"

#include <QDateTime>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <limits>

namespace vt36::trend {

// Keeps readings in one vector and turns them into chart lines and CSV text. Samples go in at the
// back, and the lookups by time use binary search, so callers must append in time order. A lost
// reading stays in the vector as an entry of its own; it ends a line in the chart and leaves empty
// cells in the CSV. Pointers handed out by nearest() point into the vector and hold only until the
// next append() or clear().
static_assert(sizeof(Sample) == 16, "a reading's size sets the log's bound");

// Each quantity is judged by itself: one sensor may report its error word while the other value is
// good, so one line breaks and the other goes on.
bool Sample::temperatureOk() const {
    return state == SampleState::Read && temperature != kSensorError;
}

bool Sample::humidityOk() const {
    return state == SampleState::Read && humidity != kSensorError;
}

void TrendLog::append(const Sample& s) {
    if (m_samples.size() >= kMaxSamples) {
        // Drop the oldest eighth at once: a vector erase per sample would cost the whole log.
        const auto n = static_cast<long>(kMaxSamples / 8);
        // With 1048576 samples held, 131072 go and 917504 stay, so the next move of the whole
        // vector comes 131072 samples later.
        m_samples.erase(m_samples.begin(), m_samples.begin() + n);
        m_dropped += static_cast<std::size_t>(n);
    }
    m_samples.push_back(s);
}

void TrendLog::clear() {
    m_samples.clear();
    // clear() on a vector keeps its capacity; this asks for the memory back, which after a long
    // trend can be megabytes.
    m_samples.shrink_to_fit();
    m_dropped = 0;
}

namespace {

// The first sample at or after msecs, or end() when all are earlier.
auto lowerByTime(const std::vector<Sample>& v, qint64 msecs) {
    return std::lower_bound(v.begin(), v.end(), msecs, [](const Sample& s, qint64 t) { return s.msecs < t; });
}

bool valueOk(const Sample& s, bool temperature) {
    return temperature ? s.temperatureOk() : s.humidityOk();
}

// Register words count tenths: 235 gives 23.5. Ask valueOk() first, as the error word would be
// scaled like a reading.
double valueOf(const Sample& s, bool temperature) {
    return (temperature ? s.temperature : s.humidity) / 10.0;
}

} // namespace

const Sample* TrendLog::nearest(qint64 msecs) const {
    if (m_samples.empty())
        return nullptr;
    auto it = lowerByTime(m_samples, msecs);
    const Sample* best = nullptr;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    // The nearest real sample on either side (a Break is no reading).
    for (auto f = it; f != m_samples.end(); ++f)
        if (f->state != SampleState::Break) {
            best = &*f;
            bestDistance = f->msecs - msecs;
            break;
        }
    for (auto b = it; b != m_samples.begin();) {
        --b;
        if (b->state != SampleState::Break) {
            // On a tie the earlier sample wins: between readings at 1000 and 2000, a query for
            // 1500 returns the one at 1000. With no reading on the later side bestDistance is
            // still the maximum, so the earlier one is taken.
            if (msecs - b->msecs <= bestDistance)
                best = &*b;
            break;
        }
    }
    return best;
}

Runs TrendLog::runs(qint64 from, qint64 to, int buckets, bool temperature) const {
    Runs out;
    if (m_samples.empty() || to <= from)
        return out;
    auto first = lowerByTime(m_samples, from);
    if (first != m_samples.begin())
        --first;
    auto last = std::upper_bound(m_samples.begin(), m_samples.end(), to,
                                 [](qint64 t, const Sample& s) { return t < s.msecs; });
    if (last != m_samples.end())
        ++last;
    const auto count = last - first;
    QList<QPointF> run;
    const auto breakRun = [&] {
        if (!run.isEmpty())
            out.push_back(std::move(run));
        run = {};
    };
    // Fewer than one bucket means no thinning, which also keeps the division by buckets below away
    // from zero.
    if (buckets < 1 || count <= 2 * buckets) {
        for (auto it = first; it != last; ++it) {
            if (valueOk(*it, temperature))
                run.push_back(QPointF(double(it->msecs), valueOf(*it, temperature)));
            else
                breakRun();
        }
        breakRun();
        return out;
    }
    // Thinned: per bucket the lowest and the highest reading, in the order they came; a bucket with
    // a gap in it breaks the line there, so a lost reading still shows at any zoom.
    const double width = double(to - from) / buckets;
    auto it = first;
    while (it != last) {
        // Over 600000 ms in 300 buckets the width is 2000 ms, so a sample 4500 ms in falls in
        // bucket 2. The extra sample before the range has a negative offset and is clamped into
        // bucket 0.
        const auto bucket = static_cast<long long>(std::max(0.0, double(it->msecs - from) / width));
        const Sample* low = nullptr;
        const Sample* high = nullptr;
        bool gap = false;
        // The condition repeats the formula above exactly, so the bucket's first sample matches
        // and the outer loop moves on each time.
        for (;
             it != last && static_cast<long long>(std::max(0.0, double(it->msecs - from) / width)) == bucket;
             ++it) {
            if (!valueOk(*it, temperature)) {
                gap = true;
                continue;
            }
            if (!low || valueOf(*it, temperature) < valueOf(*low, temperature))
                low = &*it;
            if (!high || valueOf(*it, temperature) > valueOf(*high, temperature))
                high = &*it;
        }
        std::array<const Sample*, 2> pair{low, high};
        if (low && high && high->msecs < low->msecs)
            std::swap(pair[0], pair[1]);
        // A bucket with one reading has it as both low and high; the test on x keeps it from being
        // added twice.
        for (const Sample* s : pair)
            if (s && (run.isEmpty() || run.back().x() != double(s->msecs)))
                run.push_back(QPointF(double(s->msecs), valueOf(*s, temperature)));
        // The break comes after the bucket's points, wherever in the bucket the gap lay. A bucket
        // of gaps alone adds no point and just ends the run.
        if (gap)
            breakRun();
    }
    breakRun();
    return out;
}

QByteArray TrendLog::csvHeader() {
    // As vt36ctl names its columns: the setting's key and, in brackets, its unit.
    QByteArray header = "time";
    for (const char* key : {"temperature", "humidity"}) {
        const Setting* s = findSetting(key);
        header += QByteArray(",") + key;
        if (s && s->unit && *s->unit)
            header += QByteArray(" (") + s->unit + ')';
    }
    return header + '\n';
}

QByteArray TrendLog::csvRow(const Sample& s) {
    // As vt36ctl writes its time: local time at the offset the PC had then.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(s.msecs).toOffsetFromUtc(s.utcOffsetMinutes * 60);
    QByteArray row = time.toString(Qt::ISODateWithMs).toUtf8();
    static const Setting* const kT = findSetting("temperature");
    static const Setting* const kH = findSetting("humidity");
    for (const auto& [setting, value] : {std::pair{kT, s.temperature}, std::pair{kH, s.humidity}}) {
        row += ',';
        // The comma is already written, so a missed reading still has all its columns.
        if (s.state != SampleState::Read || !setting)
            continue;
        // Back to the unsigned register word with the same bits: -5 becomes 0xFFFB.
        const std::uint16_t word = static_cast<std::uint16_t>(value);
        row += QByteArray::fromStdString(formatValue(*setting, std::span(&word, 1)).value_or(""));
    }
    return row + '\n';
}

bool TrendLog::writeCsv(QIODevice& out) const {
    if (out.write(csvHeader()) < 0)
        return false;
    // False at the first failed write makes writeFileSafely() drop the new file, so no
    // half-written CSV replaces an old one.
    for (const Sample& s : m_samples)
        if (s.state != SampleState::Break && out.write(csvRow(s)) < 0)
            return false;
    return true;
}

} // namespace vt36::trend
