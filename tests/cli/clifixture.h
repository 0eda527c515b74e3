// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// vt36ctl run in-process against the simulated module on a pty linked as COM3 in a temporary port
// folder.
#include "cli/commands.h"
#include "device/registers.h"
#include "sim/simulator.h"
#include "tests/support/pty.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Runs the command line inside the test process and captures its exit status and both output
// streams. SetUp starts a simulator with whatever options() returns, so a derived fixture changes
// the module by overriding that. Commands reach it through the linked port, while reg() reads the
// simulator directly and puts nothing on the line.
struct CtlRun {
    int status;
    std::string out;
    std::string err;
};

inline CtlRun ctl(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    // False stands for output that is not a terminal, so a scan draws no progress into err.
    vt36::cli::Console console{out, err, false};
    const int status = vt36::cli::run(args, console);
    return {status, out.str(), err.str()};
}

inline std::ostream& operator<<(std::ostream& os, const CtlRun& r) {
    return os << "status " << r.status << "\n--- stdout:\n" << r.out << "--- stderr:\n" << r.err;
}

class OnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ports.ok());
        ASSERT_TRUE(work.isValid());
        startSim(options());
    }

    virtual vt36::sim::Options options() {
        vt36::sim::Options opt;
        // Readings must hold still, since tests compare exact values such as 23.5.
        opt.drift = false;
        return opt;
    }

    void startSim(vt36::sim::Options opt, int com = 3) {
        opt.linkPath = ports.path().toStdString() + "/COM" + std::to_string(com);
        // On a second call the old simulator is destroyed here, before the new one starts.
        sim = std::make_unique<vt36::sim::Simulator>(opt);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
    }

    // vt36ctl --port COM3 ARGS...
    CtlRun onCom3(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", "COM3"});
        return ctl(args);
    }

    std::string file(const char* name) const {
        return work.filePath(QString::fromLatin1(name)).toStdString();
    }
    void writeFile(const std::string& path, const std::string& text) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    std::string readFile(const std::string& path) {
        QFile f(QString::fromStdString(path));
        // A file that cannot be opened reads the same as an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    // A register without a value gives 0xDEAD, so a comparison fails instead of throwing.
    std::uint16_t reg(std::uint16_t r) const { return sim->readRegister(r).value_or(0xDEAD); }

    TempPortDir ports;
    QTemporaryDir work;
    // Declared last, so it is destroyed before the folder holding its link.
    std::unique_ptr<vt36::sim::Simulator> sim;
};
