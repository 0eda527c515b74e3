// SPDX-License-Identifier: GPL-3.0-or-later
// Many modules: the ports named by --port A,B,... each served by a process of its own at the same
// time, the modules of one port (--addresses) one after another on its line.
#include "cli/session.h"
#include "cli/stop.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

namespace vt36::cli {

namespace {

// Set in a port's process, so that its lines name port and address as the whole run's do.
constexpr const char* kPortProcessVariable = "VT36CTL_PORT_PROCESS";
// The program to run per port; tests that drive run() in-process name the built vt36ctl here.
constexpr const char* kProgramVariable = "VT36CTL_PROGRAM";

int combine(int a, int b) {
    auto rank = [](int s) {
        switch (s) {
        case kExitDone:
            return 0;
        case kExitFailed:
            return 1;
        case kExitNoAnswer:
            return 2;
        default:
            return 3; // usage, port: the worst
        }
    };
    return rank(b) > rank(a) ? b : a;
}

QString selfProgram() {
    const QString named = qEnvironmentVariable(kProgramVariable);
    if (!named.isEmpty())
        return named;
    if (QCoreApplication::instance()) {
        const QString self = QCoreApplication::applicationFilePath();
        if (QFileInfo(self).baseName() == QLatin1String("vt36ctl"))
            return self;
    }
    return {};
}

// The arguments without any --port, for one port's process.
std::vector<std::string> withoutPort(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnd && a == "--")
            optionsEnd = true;
        if (!optionsEnd && a == "--port") {
            ++i;
            continue;
        }
        if (!optionsEnd && a.rfind("--port=", 0) == 0)
            continue;
        out.push_back(a);
    }
    return out;
}

} // namespace

bool manyModules(const Options& o) {
    return o.ports.size() > 1 || !o.addresses.empty() || !o.portAddresses.empty() || o.portProcess;
}

std::vector<int> moduleAddresses(const Options& o) {
    if (const auto own = o.portAddresses.find(o.port); own != o.portAddresses.end())
        return own->second;
    return o.addresses.empty() ? std::vector<int>{o.address} : o.addresses;
}

int runPerPort(Session& ss, std::optional<std::vector<std::string>> childArgs,
               std::function<void(const std::string&)> rows, std::function<void(const std::string&)> lost,
               bool restartLost) {
    const QString program = selfProgram();
    if (program.isEmpty())
        fail(kExitUsage, "cannot find the vt36ctl program to serve each port");
    const std::vector<std::string> rest = withoutPort(childArgs ? *childArgs : ss.opt.rawArgs);
    struct Child {
        std::string port;
        std::unique_ptr<QProcess> process;
        QByteArray out, err;
        bool ended = false;
        std::chrono::steady_clock::time_point started;
        bool restart = false;
    };
    std::vector<Child> children;
    // The report is written once the ports' processes have ended, a second signal included.
    deferSecondStop();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPortProcessVariable), QStringLiteral("1"));
    auto launch = [&](Child& c) {
        const std::string& port = c.port;
        QStringList args{QStringLiteral("--port"), QString::fromStdString(port)};
        // A port's own modules go to its process as its --addresses, in place of any for all.
        const auto own = ss.opt.portAddresses.find(port);
        const bool ownList = own != ss.opt.portAddresses.end();
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (ownList && rest[i] == "--addresses") {
                ++i;
                continue;
            }
            if (ownList && rest[i].rfind("--addresses=", 0) == 0)
                continue;
            args << QString::fromStdString(rest[i]);
        }
        if (ownList) {
            QStringList list;
            for (int a : own->second)
                list << QString::number(a);
            args.insert(2, QStringLiteral("--addresses"));
            args.insert(3, list.join(u','));
        }
        c.process = std::make_unique<QProcess>();
        c.process->setProcessEnvironment(env);
        endWithThisProcess(*c.process);
        c.process->start(program, args);
        c.started = std::chrono::steady_clock::now();
    };
    for (const std::string& port : ss.opt.ports) {
        children.push_back(Child{port, nullptr, {}, {}, false, {}, false});
        launch(children.back());
    }
    // Whole lines only, so that the ports' lines never mix inside one.
    auto pass = [&](Child& c, bool all) {
        c.out += c.process->readAllStandardOutput();
        c.err += c.process->readAllStandardError();
        for (auto [buf, stream] : {std::pair{&c.out, &ss.con.out}, std::pair{&c.err, &ss.con.err}}) {
            const qsizetype end = all ? buf->size() : buf->lastIndexOf('\n') + 1;
            if (end <= 0)
                continue;
            if (rows && stream == &ss.con.out) {
                rows(std::string(buf->constData(), static_cast<std::size_t>(end)));
            } else {
                stream->write(buf->constData(), end);
                stream->flush();
            }
            buf->remove(0, end);
        }
    };
    int status = kExitDone;
    // Each stop signal this run takes goes on to every port's process, once: they are in process
    // groups of their own, so a Ctrl-C at the terminal reaches this run alone.
    int passed = 0;
    for (bool running = true; running;) {
        running = false;
        for (const int count = stopCount(); passed < count; ++passed)
            for (Child& c : children)
                if (c.process->state() != QProcess::NotRunning)
                    passStop(*c.process, lastStopSignal());
        for (Child& c : children) {
            if (c.process->state() == QProcess::NotRunning) {
                if (c.restart && !stopRequested()) {
                    // Started again, though not more often than once a second.
                    running = true;
                    if (std::chrono::steady_clock::now() >= c.started + std::chrono::seconds(1)) {
                        c.restart = false;
                        launch(c);
                    } else {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    continue;
                }
                if (!c.ended && lost && c.process->exitStatus() != QProcess::NormalExit) {
                    lost(c.port);
                    if (restartLost && !stopRequested()) {
                        pass(c, true); // what it said before it died, before its place is taken
                        c.restart = true;
                        running = true;
                        continue;
                    }
                }
                c.ended = true;
                continue;
            }
            running = true;
            c.process->waitForReadyRead(10);
            pass(c, false);
        }
    }
    for (Child& c : children) {
        c.process->waitForFinished(-1);
        pass(c, true);
        if (c.process->exitStatus() != QProcess::NormalExit ||
            c.process->error() == QProcess::FailedToStart) {
            ss.con.err << "vt36ctl: " << c.port << ": the process serving it "
                       << (c.process->error() == QProcess::FailedToStart ? "did not start"
                                                                         : "ended abnormally")
                       << "\n";
            status = combine(status, kExitNoAnswer);
            continue;
        }
        status = combine(status, c.process->exitCode());
    }
    return status;
}

int forEachModule(Session& ss, const std::function<int(Session&)>& one) {
    if (!manyModules(ss.opt))
        return one(ss);
    if (ss.opt.ports.size() > 1)
        return runPerPort(ss);
    const std::vector<int> addresses = moduleAddresses(ss.opt);
    ss.openPort();
    int status = kExitDone;
    for (int a : addresses) {
        if (stopRequested())
            break;
        Options o = ss.opt;
        o.address = a;
        Session module(o, ss.con, ss.rtu);
        int s = kExitDone;
        try {
            s = one(module);
        } catch (const Failure& f) {
            ss.con.err << module.who() << f.message << "\n";
            if (f.status == kExitUsage || f.status == kExitNoPort)
                return f.status;
            s = f.status;
        }
        status = combine(status, s);
    }
    ss.printStats();
    return status;
}

} // namespace vt36::cli
