// SPDX-License-Identifier: GPL-3.0-or-later
// calibrate: a module's corrections from a reference instrument beside it. The module's readings
// already carry its correction, so the new one is the old one plus what the average of the
// readings is off by; it is written, confirmed, and the module read again.
#include "cli/command.h"
#include "cli/report.h"
#include "cli/session.h"
#include "cli/stop.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace vt36::cli {

namespace {

// One quantity to correct: the setting that is averaged, the setting that is written, and the
// reference value. cmdCalibrate adds an entry only when its reference was given, so reference
// holds a value wherever a Quantity is used.
struct Quantity {
    const char* measured;   // temperature, humidity
    const char* correction; // temp_correction, hum_correction
    std::optional<double> reference;
};

// Rounds to one decimal and drops a zero decimal: 0.24 gives "0.2", 3.0 gives "3". The text goes
// to parseValue as well as into the messages.
std::string tenths(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    std::string s = b;
    // A small negative such as -0.04 prints as "-0.0"; it becomes "0.0" here and "0" below.
    if (s == "-0.0")
        s = "0.0";
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0)
        s.resize(s.size() - 2);
    return s;
}

// The average of samples readings of each measured value, one every interval; a reading that is
// no number (the sensor's error) ends it.
std::map<std::string, double> average(Session& ss, const std::vector<Quantity>& what, int samples,
                                      double interval) {
    std::vector<const Setting*> keys;
    for (const Quantity& q : what)
        keys.push_back(findSetting(q.measured));
    std::map<std::string, double> sum;
    for (int i = 0; i < samples; ++i) {
        // No wait before the first reading: 5 samples take 4 intervals.
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(interval));
        if (stopRequested())
            fail(kExitFailed, "stopped by " + stopSignalName() + " while sampling; nothing was written");
        // One read covers every quantity, so each sum gains one value a round and dividing by
        // samples holds for all of them.
        const auto values = ss.read(keys);
        for (const Quantity& q : what) {
            const auto& v = values.at(q.measured);
            // "error" is a word but no number: std::stod would throw on it, so it is caught before
            // the sum.
            if (!v.word || *v.word == "error")
                fail(v.lost ? kExitNoAnswer : kExitFailed,
                     std::string(q.measured) + ": " + (v.word ? "the sensor reports an error" : v.error) +
                         "; nothing was written");
            sum[q.measured] += std::stod(*v.word);
        }
    }
    for (auto& [key, s] : sum)
        s /= samples;
    return sum;
}

} // namespace

int cmdCalibrate(Session& ss) {
    if (!ss.opt.args.empty())
        fail(kExitUsage, "'calibrate' takes no arguments");
    if (!ss.opt.referenceTemperature && !ss.opt.referenceHumidity)
        fail(kExitUsage, "'calibrate' needs --reference-temperature T or --reference-humidity H (or both), "
                         "what a reference instrument beside the module reads");
    std::vector<Quantity> what;
    if (ss.opt.referenceTemperature)
        what.push_back({"temperature", "temp_correction", ss.opt.referenceTemperature});
    if (ss.opt.referenceHumidity)
        what.push_back({"humidity", "hum_correction", ss.opt.referenceHumidity});
    // A dry run writes nothing, so it skips this check; otherwise it comes before the port is
    // opened.
    if (!ss.opt.dryRun)
        ss.needYesForBroadcastWrite();
    ss.openPort();
    // An unusable report ends the run here, before the module is read or changed.
    if (ss.opt.report)
        if (const std::string e = checkReport(*ss.opt.report); !e.empty())
            fail(kExitUsage, e);
    std::vector<const Setting*> corrections;
    for (const Quantity& q : what)
        corrections.push_back(findSetting(q.correction));
    corrections.push_back(findSetting("hardware_id"));
    const auto old = ss.read(corrections);
    // The old corrections are the base of the new ones, so one missing value ends the run. Past
    // this loop every word in old can be dereferenced.
    for (const auto& [key, v] : old)
        if (!v.word)
            fail(v.lost ? kExitNoAnswer : kExitFailed, key + ": " + v.error + "; nothing was written");
    ModuleRecord record;
    record.time = isoNow();
    record.port = ss.opt.port;
    record.address = ss.address;
    record.hardwareId = *old.at("hardware_id").word;
    record.line = describe(ss.rtu.line());
    const auto before = average(ss, what, ss.opt.samples, ss.opt.intervalS);

    std::vector<Session::Planned> plan;
    std::map<std::string, std::string> wanted;
    for (const Quantity& q : what) {
        // With an old correction of 0.5, an average of 21.3 and a reference of 21.0, next is 0.5 +
        // (21.0 - 21.3) = 0.2.
        const double next = std::stod(*old.at(q.correction).word) + (*q.reference - before.at(q.measured));
        const std::string word = tenths(next);
        const Setting& s = *findSetting(q.correction);
        const ParsedValue v = parseValue(s, word);
        // The plan runs only after this loop, so a value refused for one quantity also keeps the
        // other from being written.
        if (!v.ok())
            fail(kExitFailed,
                 std::string(q.correction) + " would be " + word + " (the module reads " +
                     tenths(before.at(q.measured)) + ", the reference " + tenths(*q.reference) +
                     "), which it does not take: check the reference and the sensor; nothing was "
                     "written");
        wanted[q.correction] = word;
        // Compared as register words, not text: a correction that comes out unchanged is not
        // written again, though wanted still holds it for the result line.
        if (v.words != old.at(q.correction).words)
            plan.push_back({&s, v.words, formatValue(s, v.words).value_or(word)});
    }
    if (!ss.opt.dryRun) {
        // The write is verified here whatever --no-verify says.
        const int status = ss.execute(plan, true);
        // Sorted before the status is looked at, so that a failed run's record still tells which
        // corrections took and which did not.
        for (const WriteDone& d : ss.lastWrites) {
            const Change c{d.s->key, *old.at(d.s->key).word, d.word};
            (d.state == WriteState::Verified ? record.written : record.notWritten).push_back(c);
        }
        if (status != kExitDone) {
            record.result = kResultFail;
            record.failures.push_back(ss.lastStopped.empty() ? "not confirmed" : ss.lastStopped);
            // A report that fails here is only told on standard error: the exit code stays that of
            // the failed write.
            if (ss.opt.report)
                if (const std::string e = addToReport(*ss.opt.report, {record}); !e.empty())
                    ss.con.err << "vt36ctl: " << e << "\n";
            return status;
        }
    }
    // Read again: the readings now, with the new correction.
    const auto after = ss.opt.dryRun ? before : average(ss, what, ss.opt.samples, ss.opt.intervalS);
    for (const Quantity& q : what)
        ss.con.out << ss.tag() << q.correction << " " << *old.at(q.correction).word << " -> "
                   << wanted.at(q.correction) << (ss.opt.dryRun ? " (not written: --dry-run)" : "") << ": "
                   << q.measured << " read " << tenths(before.at(q.measured)) << " (average of "
                   << ss.opt.samples << "), reference " << tenths(*q.reference) << ", now reads "
                   << tenths(after.at(q.measured)) << "\n";
    ss.printStats();
    // The calibration goes into the line's report as a row of its own.
    if (ss.opt.report && !ss.opt.dryRun) {
        record.result = kResultPass;
        // Unlike written, settings also gets the corrections that needed no write.
        for (const Quantity& q : what)
            record.settings.push_back({q.correction, *old.at(q.correction).word, wanted.at(q.correction)});
        // The correction stays in the module when the report fails; only the exit code tells of
        // it.
        if (const std::string e = addToReport(*ss.opt.report, {record}); !e.empty()) {
            ss.con.err << "vt36ctl: " << e << "\n";
            return kExitFailed;
        }
    }
    return kExitDone;
}

} // namespace vt36::cli
