// SPDX-License-Identifier: GPL-3.0-or-later
// Plant data at scale: simulated lines of modules (vt36-sim processes, --address 1-M), one
// publisher (vt36ctl's own RtuClient per line, one thread each, and its MqttPublisher), a real
// mosquitto, and mosquitto_sub as the independent subscriber at QoS 1 that checks every sample's
// sequence number arrived.
//
//   bench_mqtt_scale [--lines 16] [--modules 16] [--baud 115200] [--seconds 5] [--interval 1]
//                    [--ctl]     (also a vt36ctl watch --mqtt process on one more line: its CPU and memory)
//                    [--program] (instead of the publisher in this process: one vt36ctl watch --port
//                                 COM1,...,COMn --addresses 1-M --mqtt, a process per line)
//                    [--keys K,K...] [--every K,K...=S]... (--program: more keys, and polling groups)
//
// Prints: the line time per module (computed and measured), modules per line at the interval,
// samples produced, published, received, missing sequence numbers, the broker's message rate and
// CPU, and the publisher's CPU and memory per module. Exit 1 when a sample was lost.
#include "cli/mqtt.h"
#include "cli/rtu.h"
#include "cli/session.h"
#include "tests/support/cputime.h"
#include "tests/support/mosquitto.h"
#include "tests/support/pty.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vt36::cli;
using Clock = std::chrono::steady_clock;

namespace {

// Polls simulated modules over many serial lines, publishes each good reading over MQTT, and
// checks from the subscriber's side that no sequence number went missing. main() starts one
// simulator per line, then the subscriber, and only then something that publishes, because a
// message sent before the subscription exists would be missed. From there either runProgram()
// measures a separate vt36ctl process, or one thread per line polls its modules and feeds a
// publisher they all share. The threads are joined before their counters are read. CPU and memory
// come from /proc, as differences or as readings of a process that is still alive.
struct Config {
    int lines = 16;
    int modules = 16;
    int baud = 115200;
    double seconds = 5;
    double interval = 1;
    bool ctl = false;
    bool program = false;
    QStringList keys;  // --program: the watch's keys beyond temperature and humidity
    QStringList every; // --program: its polling groups
};

// The field is matched as a prefix, so callers pass it with its colon. For "VmRSS:   5120 kB" the
// part after the prefix trims to "5120 kB", and the first word gives 5120. The result is -1 when
// the file can't be opened or has no such field.
long kibOf(const QString& statusFile, const char* field) {
    QFile f(statusFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// User and system CPU seconds of another process.
double cpuOf(qint64 pid) {
    // The entry disappears with the process, so the figure has to be taken before the process is
    // stopped and reaped; afterwards the result is 0. Time used by child processes is not in these
    // two fields, which is why runProgram() adds up the processes one by one.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // The name stands in parentheses and may itself hold spaces or a ')', so the split starts
    // after the last ')'. The 2 skips that character and the space behind it, which makes the
    // state, field 3 of the whole line, index 0 and utime index 11.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    return fields.size() > 12
               ? (fields[11].toDouble() + fields[12].toDouble()) / double(::sysconf(_SC_CLK_TCK))
               : 0;
}

// One serial line, its simulator process and what its polling thread counted. The module at
// address a has its feed at index a - 1. The counters are plain numbers: the line's own thread
// writes them, and main() reads them after that thread has ended. With --program just com and sim
// are used.
struct Line {
    int com;
    std::unique_ptr<QProcess> sim;
    std::vector<std::unique_ptr<MqttModule>> feeds;
    double busyMs = 0; // line time spent in requests, summed over cycles
    // cycles counts the timed cycles that busyMs sums up, so the first one is left out; samples
    // and silent include it.
    long cycles = 0, samples = 0, silent = 0;
};

// Starts the simulator for addresses 1 to c.modules and returns true once its port can be opened
// by name. The hardware ID passed differs from line to line: COM3 gets 1000 + 3 * 100 = 1300.
bool startSim(Line& line, const QString& portDir, const Config& c) {
    line.sim = std::make_unique<QProcess>();
    const QString link = portDir + QStringLiteral("/COM%1").arg(line.com);
    line.sim->start(QStringLiteral(VT36_SIM_BIN),
                    {"--address", QStringLiteral("1-%1").arg(c.modules), "--baud", QString::number(c.baud),
                     "--hardware-id", QString::number(1000 + line.com * 100), "--no-drift", "--link", link});
    if (!line.sim->waitForStarted(5000))
        return false;
    // A started process has not necessarily created its port yet. The link appearing in the port
    // folder is the sign that it has, so the wait is for the link, for at most 5 seconds.
    const QDeadlineTimer deadline(5000);
    while (!QFileInfo::exists(link) && !deadline.hasExpired())
        QThread::msleep(10);
    return QFileInfo::exists(link);
}

// Request and reply of a read of temperature and humidity: 8 + 9 bytes, then the quiet time
// vt36ctl keeps before the next request (3.5 characters), and the module's turnaround (the
// simulator's reply delay of 3 ms).
double computedMsPerModule(int baud) {
    const vt36::rtu::Line line = timingLine(LineSettings{baud, 1, Parity::None});
    // Converts to fractional milliseconds, since whole ones would cut off a good part of times
    // this short.
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    return ms(vt36::rtu::lineTime(line, 8 + 9)) + ms(vt36::rtu::quietTime(line)) + 3.0;
}

// The process and the processes it started (one level: a watch over several ports).
std::vector<qint64> withChildren(qint64 pid) {
    std::vector<qint64> all{pid};
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    // The list is separated by spaces and can end with one; simplified() removes it. With no
    // children the split still yields one empty string, which the test below drops. If the file
    // can't be opened, the result is the process alone.
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& p : f.readAll().simplified().split(' '))
            if (!p.isEmpty())
                all.push_back(p.toLongLong());
    return all;
}

// One vt36ctl serving every line: every sequence number of every module must arrive.
int runProgram(const Config& c, const MosquittoBroker& broker, std::vector<Line>& lines,
               MqttSubscriber& sub) {
    // Three lines become "COM1,COM2,COM3", the form a single --port argument takes.
    QStringList portList;
    for (const auto& l : lines)
        portList << QStringLiteral("COM%1").arg(l.com);
    QProcess ctl;
    // Nothing here reads the child's output, so it goes to the null device and can't collect in a
    // pipe or in this process's memory.
    ctl.setStandardOutputFile(QProcess::nullDevice());
    QStringList args{"--port", portList.join(','),      "--addresses", QStringLiteral("1-%1").arg(c.modules),
                     "--baud", QString::number(c.baud), "watch"};
    // The extra keys are positional and so must directly follow "watch"; an empty list adds
    // nothing.
    args << c.keys;
    for (const QString& group : c.every)
        args << "--every" << group;
    args << "--interval" << QString::number(c.interval) << "--mqtt"
         << QStringLiteral("mqtt://127.0.0.1:%1/bench").arg(broker.port());
    ctl.setStandardErrorFile(QProcess::nullDevice());
    ctl.start(QStringLiteral(VT36CTL_BIN), args);
    if (!ctl.waitForStarted(5000))
        return 1;
    const double brokerCpuBefore = cpuOf(broker.pid());
    const auto started = Clock::now();
    const QDeadlineTimer runFor(static_cast<qint64>(c.seconds * 1000));
    // The returned lines are ignored here. lines() hands back everything received so far, so the
    // count below still sees them all; calling it now keeps the pipe from filling up.
    while (!runFor.hasExpired()) {
        sub.lines();
        QThread::msleep(50);
    }
    double cpu = 0;
    long rss = 0;
    // Children, CPU and memory are read before the signal is sent, because the /proc entries go
    // away when the processes end.
    const auto pids = withChildren(ctl.processId());
    for (qint64 pid : pids) {
        cpu += cpuOf(pid);
        rss += kibOf(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS:");
    }
    ::kill(static_cast<pid_t>(ctl.processId()), SIGTERM); // as a service stop: passed on to every line
    ctl.waitForFinished(15000);
    // The time runs until the program has ended, not just for c.seconds, because samples can still
    // be made while it shuts down.
    const double ranS = std::chrono::duration<double>(Clock::now() - started).count();
    // Leaves messages still on their way through the broker half a second to reach the subscriber.
    QThread::msleep(500);
    const double brokerCpu = cpuOf(broker.pid()) - brokerCpuBefore;
    // Takes the module and the number out of a subscriber line: "bench/COM3/12 {..."seq":41..."
    // gives "COM3/12" and 41. Lines without a sequence number don't match and are not counted.
    const QRegularExpression seqRe(QStringLiteral(R"(^bench/(COM\d+/\d+) \{.*"seq":(\d+))"));
    // A set per module, because QoS 1 may deliver a message twice: the repeat raises received but
    // not the number of distinct samples.
    std::map<QString, std::set<long>> seen;
    long received = 0;
    for (const QString& l : sub.lines()) {
        const auto m = seqRe.match(l);
        if (m.hasMatch()) {
            ++received;
            seen[m.captured(1)].insert(m.captured(2).toLong());
        }
    }
    // Numbers start at 1, so the highest one received stands for how many samples a module made.
    // With 1, 2 and 4 received, n is 4, the set holds 3, and one is missing. A module that was
    // never heard has n = 0 and adds nothing to missing, which is why absent is counted
    // separately.
    long produced = 0, missing = 0, absent = 0;
    for (const auto& l : lines)
        for (int a = 1; a <= c.modules; ++a) {
            const auto& s = seen[QStringLiteral("COM%1/%2").arg(l.com).arg(a)];
            const long n = s.empty() ? 0 : *s.rbegin();
            produced += n;
            missing += n - static_cast<long>(s.size());
            absent += s.empty();
        }
    const int modules = c.lines * c.modules;
    std::printf("one vt36ctl watch --port COM1..COM%d --addresses 1-%d at %d bit/s, interval %.2f s, %.1f s "
                "(%zu processes)%s%s%s%s\n",
                c.lines, c.modules, c.baud, c.interval, ranS, pids.size(), c.keys.isEmpty() ? "" : ", keys ",
                c.keys.join(',').toUtf8().constData(), c.every.isEmpty() ? "" : ", --every ",
                c.every.join(" --every ").toUtf8().constData());
    std::printf(
        "samples (highest sequence numbers) %ld, received %ld, sequence gaps %ld, modules never heard %ld\n",
        produced, received, missing, absent);
    std::printf("broker: %.0f messages/s, CPU %.1f%%\n", double(received) / ranS, 100 * brokerCpu / ranS);
    std::printf("samples per module per second: %.2f (the interval asks %.2f)\n",
                double(produced) / modules / ranS, 1 / c.interval);
    // With 0.4 CPU seconds over a 5 s run and 256 modules this prints 8.0% of a core and 0.313 ms
    // per module per second. The memory is the sum over the process and its children.
    std::printf(
        "vt36ctl: CPU %.1f%% of a core = %.3f ms per module per second; resident %ld KiB = %.1f KiB per "
        "module\n",
        100 * cpu / ranS, 1000 * cpu / ranS / modules, rss, double(rss) / modules);
    // All simulators are told to stop before the first is waited for, so they shut down side by
    // side rather than one after another.
    for (auto& l : lines)
        l.sim->terminate();
    for (auto& l : lines)
        l.sim->waitForFinished(3000);
    const bool lost = missing > 0 || absent > 0;
    std::printf("%s\n",
                lost ? "LOST: some samples did not arrive" : "nothing lost: every sequence number arrived");
    return lost ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Config c;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument and moves past it. A missing or non-numeric value becomes
        // 0, which the range check below refuses for --lines, --modules and --seconds. --keys and
        // --every test for their value themselves, and without one they end in the usage message.
        auto next = [&] { return i + 1 < argc ? std::atof(argv[++i]) : 0.0; };
        if (a == "--lines")
            c.lines = static_cast<int>(next());
        else if (a == "--modules")
            c.modules = static_cast<int>(next());
        else if (a == "--baud")
            c.baud = static_cast<int>(next());
        else if (a == "--seconds")
            c.seconds = next();
        else if (a == "--interval")
            c.interval = next();
        else if (a == "--ctl")
            c.ctl = true;
        else if (a == "--program")
            c.program = true;
        else if (a == "--keys" && i + 1 < argc)
            c.keys = QString::fromLocal8Bit(argv[++i]).split(',');
        else if (a == "--every" && i + 1 < argc)
            c.every << QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(stderr, "usage: bench_mqtt_scale [--lines N] [--modules M] [--baud B] [--seconds S] "
                                 "[--interval S] [--ctl] [--program] [--keys K,...] [--every K,...=S]\n");
            return 2;
        }
    }
    // 247 is the highest address a Modbus module can have. With --ctl the extra line gets the
    // number after the last one, so port numbers go up to 91.
    if (c.lines < 1 || c.lines > 90 || c.modules < 1 || c.modules > 247 || c.seconds <= 0) {
        std::fprintf(stderr, "bench_mqtt_scale: 1..90 lines, 1..247 modules, seconds > 0\n");
        return 2;
    }

    // Declared before the lines and the subscriber and therefore destroyed after them: the port
    // folder and the broker outlast the processes that use them.
    TempPortDir ports;
    MosquittoBroker broker;
    if (!ports.ok() || !broker.start()) {
        std::fprintf(stderr, "bench_mqtt_scale: %s\n", qPrintable(broker.error()));
        return 1;
    }
    // Sized once and never grown, because the polling threads keep references to its elements.
    std::vector<Line> lines(static_cast<std::size_t>(c.lines));
    for (int i = 0; i < c.lines; ++i) {
        lines[static_cast<std::size_t>(i)].com = i + 1;
        if (!startSim(lines[static_cast<std::size_t>(i)], ports.path(), c)) {
            std::fprintf(stderr, "bench_mqtt_scale: vt36-sim did not start\n");
            return 1;
        }
    }
    // The filter takes in what lies below "bench/". The --ctl process publishes under "bench-ctl",
    // which doesn't match, so its samples stay out of the count.
    MqttSubscriber sub;
    if (!sub.start(broker, QStringLiteral("bench/#"))) {
        std::fprintf(stderr, "bench_mqtt_scale: mosquitto_sub did not start\n");
        return 1;
    }

    if (c.program)
        return runProgram(c, broker, lines, sub);

    // Read after the simulators, broker and subscriber are up, so starting them costs the
    // publisher nothing, and before the publisher, feeds and threads exist, so their memory is in
    // the difference.
    const long rssBefore = kibOf(QStringLiteral("/proc/self/status"), "VmRSS:");
    const double cpuBefore = processCpuSeconds();
    const double brokerCpuBefore = cpuOf(broker.pid());

    MqttPublisher publisher(
        *parseMqttUrl("mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/bench", nullptr));
    // An empty string means the start succeeded; anything else is the message to print.
    if (const std::string e = publisher.start(); !e.empty()) {
        std::fprintf(stderr, "bench_mqtt_scale: %s\n", e.c_str());
        return 1;
    }
    const vt36::Setting* temperature = vt36::findSetting("temperature");
    const vt36::Setting* humidity = vt36::findSetting("humidity");
    // Looked at before each cycle, before each module and while waiting, so a thread ends after at
    // most the requests to one module.
    std::atomic<bool> stop{false};
    // QThreads, not std::threads: the port layer's socket notifiers need one.
    std::vector<std::unique_ptr<QThread>> threads;
    for (auto& line : lines) {
        const std::string port = "COM" + std::to_string(line.com);
        // The feeds are complete before the thread starts, so the thread never sees the vector
        // change.
        for (int a = 1; a <= c.modules; ++a)
            line.feeds.push_back(std::make_unique<MqttModule>(publisher, port, a));
        // line, c and stop are captured by reference and stay valid because main() waits for the
        // threads before it leaves. port is local to this loop and is captured by value.
        threads.emplace_back(QThread::create([&line, &c, &stop, port, temperature, humidity] {
            // The port is opened and used on this one thread.
            RtuClient rtu;
            if (rtu.open(port, LineSettings{c.baud, 1, Parity::None}) != RtuClient::OpenResult::Ok)
                return;
            // Without retries, a module that doesn't answer costs one timeout and is counted once
            // as silent, and repeats can't stretch the measured line time.
            rtu.setRetries(0);
            const auto interval =
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.interval));
            auto next = Clock::now();
            bool first = true;
            while (!stop) {
                const auto cycle = Clock::now();
                // Taken once, so the samples of one cycle carry the same time.
                const std::string time = isoNow();
                for (int a = 1; a <= c.modules && !stop; ++a) {
                    MqttModule& feed = *line.feeds[static_cast<std::size_t>(a - 1)];
                    const auto address = static_cast<std::uint8_t>(a);
                    // The ID is asked for in each cycle in which the feed still wants it. A failed
                    // read is simply passed over, and the sample below is taken all the same.
                    if (feed.needsHardwareId()) {
                        const Reply id = rtu.readRegisters(address, 0x0021, 1);
                        if (id.ok())
                            feed.setHardwareId(id.words[0]);
                    }
                    // One request fetches both registers: words[0] is the temperature, words[1]
                    // the humidity.
                    const Reply r = rtu.readRegisters(address, 0x0000, 2);
                    // The feed is told that both settings have no value, and the cycle goes on
                    // with the next module. The attempt counts as silent and not as a sample, so
                    // the total to be received doesn't include it.
                    if (!r.ok()) {
                        feed.silent({{temperature, std::nullopt}, {humidity, std::nullopt}}, time);
                        ++line.silent;
                        continue;
                    }
                    feed.sample({{temperature, std::vector<std::uint16_t>{r.words[0]}},
                                 {humidity, std::vector<std::uint16_t>{r.words[1]}}},
                                time);
                    ++line.samples;
                }
                // The first cycle also reads each hardware ID: not a sample's cost.
                if (first)
                    first = false;
                else if (!stop) {
                    // A cycle cut short by stop has polled fewer than c.modules modules and would
                    // make the time per module look too small, so it is left out.
                    line.busyMs += std::chrono::duration<double, std::milli>(Clock::now() - cycle).count();
                    ++line.cycles;
                }
                // The next start is reckoned from the planned one and not from now, so the polling
                // time doesn't add up as drift. When a cycle overruns, the plan restarts at the
                // present: with a 1 s interval and a first cycle of 1.3 s, the start due at 1.0 s
                // moves to 1.3 s, and no backlog of missed starts builds up.
                next += interval;
                if (next < Clock::now())
                    next = Clock::now();
                // Sleeps in pieces of at most 20 ms, so that a long interval doesn't hold up the
                // stop.
                while (!stop && Clock::now() < next)
                    std::this_thread::sleep_for(
                        std::min<Clock::duration>(next - Clock::now(), std::chrono::milliseconds(20)));
            }
        }));
        threads.back()->start();
    }

    // Optionally the program itself beside: one module on one more line, its CPU and memory.
    std::unique_ptr<QProcess> ctl;
    // Lives outside the block because its simulator must keep running until the end of the
    // measurement.
    Line ctlLine;
    if (c.ctl) {
        // The copy changes the module count alone; baud rate and interval stay those of the other
        // lines.
        Config one = c;
        one.modules = 1;
        ctlLine.com = c.lines + 1;
        if (startSim(ctlLine, ports.path(), one)) {
            ctl = std::make_unique<QProcess>();
            ctl->start(QStringLiteral(VT36CTL_BIN),
                       {"--port", QStringLiteral("COM%1").arg(ctlLine.com), "--baud", QString::number(c.baud),
                        "watch", "--interval", QString::number(c.interval), "--mqtt",
                        QStringLiteral("mqtt://127.0.0.1:%1/bench-ctl").arg(broker.port())});
            ctl->waitForStarted(5000);
        }
    }

    const auto started = Clock::now();
    const QDeadlineTimer runFor(static_cast<qint64>(c.seconds * 1000));
    while (!runFor.hasExpired()) {
        sub.lines(); // drain the subscriber's pipe as it goes
        QThread::msleep(50);
    }
    // Waiting for the threads is what makes their plain counters readable here, and it puts their
    // last cycle into the elapsed time.
    stop = true;
    for (auto& t : threads)
        t->wait();
    const double ranS = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpu = processCpuSeconds() - cpuBefore;
    const long rssAfter = kibOf(QStringLiteral("/proc/self/status"), "VmRSS:");
    double ctlCpu = 0;
    long ctlHwm = 0;
    // Read before the signal, while the process still has its /proc entries. VmHWM is the peak of
    // resident memory, VmRSS elsewhere the present amount.
    if (ctl) {
        ctlCpu = cpuOf(ctl->processId());
        ctlHwm = kibOf(QStringLiteral("/proc/%1/status").arg(ctl->processId()), "VmHWM:");
        ::kill(static_cast<pid_t>(ctl->processId()), SIGINT);
        ctl->waitForFinished(5000);
    }
    publisher.close(10000);
    // Taken after close(), so the broker's work up to the publisher's end is included, while the
    // waiting below is not.
    const double brokerCpu = cpuOf(broker.pid()) - brokerCpuBefore;

    long produced = 0;
    for (const auto& l : lines)
        produced += l.samples;
    // Every sample handed over must arrive: wait until the subscriber has as many, bounded.
    const QRegularExpression seqRe(QStringLiteral(R"(^bench/(COM\d+/\d+) \{.*"seq":(\d+))"));
    std::map<QString, std::set<long>> seen;
    long received = 0, duplicates = 0;
    const QDeadlineTimer drain(10000);
    // lines() returns the whole list each time, so this index marks where the last pass ended and
    // no line is counted twice.
    qsizetype parsed = 0;
    for (;;) {
        const QStringList all = sub.lines();
        for (; parsed < all.size(); ++parsed) {
            const auto m = seqRe.match(all[parsed]);
            if (!m.hasMatch())
                continue;
            ++received;
            // An insert that adds nothing means this module's number was already there, so it is a
            // repeated delivery.
            if (!seen[m.captured(1)].insert(m.captured(2).toLong()).second)
                ++duplicates;
        }
        // Compares distinct samples with those made: 1283 received with 3 duplicates meets a
        // target of 1280. If some never come, the loop gives up after 10 seconds.
        if (received - duplicates >= produced || drain.hasExpired())
            break;
        QThread::msleep(50);
    }
    long missing = 0;
    for (const auto& l : lines)
        for (int a = 1; a <= c.modules; ++a) {
            const auto& s = seen[QStringLiteral("COM%1/%2").arg(l.com).arg(a)];
            // Sequence numbers 1..n of this module, n its samples: every one must be there.
            const long n = s.empty() ? 0 : *s.rbegin();
            missing += n - static_cast<long>(s.size());
        }
    // Samples produced but whose number never arrived at all (the last ones of a module).
    long unseen = produced - (received - duplicates);
    // This difference also shows a lost tail, which the gaps can't: with 5 samples made and 1, 2
    // and 3 received, missing stays 0 but 2 are unseen. More distinct numbers than samples would
    // turn it negative, hence the floor.
    if (unseen < 0)
        unseen = 0;
    const auto counts = publisher.counts();

    double busy = 0;
    long cycles = 0, silent = 0;
    for (const auto& l : lines) {
        busy += l.busyMs;
        cycles += l.cycles;
        silent += l.silent;
    }
    // busy is summed over lines and cycles, so dividing by both counts gives one module's share:
    // 12800 ms in 64 cycles of 16 modules is 12.5 ms. A run too short for a second cycle has
    // nothing timed and shows 0.
    const double perModuleMs = cycles ? busy / double(cycles) / c.modules : 0;
    const int modules = c.lines * c.modules;
    std::printf("lines %d x modules %d at %d bit/s, interval %.2f s, %.1f s\n", c.lines, c.modules, c.baud,
                c.interval, ranS);
    // A pty paces the simulator's replies at the line's rate but takes a request at once: a real
    // line also spends the request's own line time.
    const double requestMs = std::chrono::duration<double, std::milli>(
                                 vt36::rtu::lineTime(timingLine(LineSettings{c.baud, 1, Parity::None}), 8))
                                 .count();
    const double computed = computedMsPerModule(c.baud);
    // How many modules fit into one interval, rounded down: at 12.5 ms each, 1 s holds 80. A time
    // of 0 means nothing was measured and gives 0 instead of a division by zero.
    auto perLine = [&](double ms) {
        return ms > 0 ? static_cast<int>(std::floor(c.interval * 1000 / ms)) : 0;
    };
    // The request's time is added to the measured figure alone, as the computed one already
    // contains both directions.
    std::printf("line time per module: computed %.2f ms (%d modules per line at %.2f s); measured on the pty "
                "%.2f ms, + the request's %.2f ms a pty does not take = %.2f ms (%d modules per line)\n",
                computed, perLine(computed), c.interval, perModuleMs, requestMs, perModuleMs + requestMs,
                perLine(perModuleMs + requestMs));
    std::printf(
        "samples produced %ld (no answer %ld), handed to libmosquitto %llu, replaced while waiting %llu\n",
        produced, silent, static_cast<unsigned long long>(counts.sent),
        static_cast<unsigned long long>(counts.replaced));
    std::printf("received %ld (duplicates %ld), sequence gaps %ld, never arrived %ld\n", received, duplicates,
                missing, unseen);
    std::printf("broker: %.0f messages/s, CPU %.1f%% (%.1f us per message)\n", double(received) / ranS,
                100 * brokerCpu / ranS, received ? 1e6 * brokerCpu / double(received) : 0);
    std::printf("publisher (this process, %d modules): CPU %.2f%% of a core = %.3f ms per module per second; "
                "memory +%ld KiB = %.1f KiB per module\n",
                modules, 100 * cpu / ranS, 1000 * cpu / ranS / modules, rssAfter - rssBefore,
                double(rssAfter - rssBefore) / modules);
    if (ctl)
        std::printf("vt36ctl watch --mqtt, one module: CPU %.3f ms per second, peak memory %ld KiB\n",
                    1000 * ctlCpu / ranS, ctlHwm);
    for (auto& l : lines)
        l.sim->terminate();
    for (auto& l : lines)
        l.sim->waitForFinished(3000);
    // Set when --ctl was given, even if that simulator failed to come up.
    if (ctlLine.sim) {
        ctlLine.sim->terminate();
        ctlLine.sim->waitForFinished(3000);
    }
    // A sample replaced while waiting counts as lost too, as it was made but never handed on.
    const bool lost = missing > 0 || unseen > 0 || counts.replaced > 0;
    std::printf("%s\n",
                lost ? "LOST: some samples did not arrive" : "nothing lost: every sequence number arrived");
    return lost ? 1 : 0;
}
