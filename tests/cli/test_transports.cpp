// SPDX-License-Identifier: GPL-3.0-or-later
// vt36ctl as a program pays for a transport only when it uses it: no network or Qt SerialPort
// library at start, the network module loaded for a server port, and a clear failure when the
// module is missing while local ports go on working.
#include "cli/options.h"
#include "tests/cli/clifixture.h"
#include "tests/cli/rawpeer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {
struct Ran {
    int status = -1;
    QString out, err;
};

Ran runCtl(const QString& program, const QStringList& args, const QString& portDir = {}) {
    QProcess p;
    if (!portDir.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VT36_PORT_DIR"), portDir);
        env.insert(QStringLiteral("VT36_PORT_DEFAULTS"), QStringLiteral("0"));
        p.setProcessEnvironment(env);
    }
    p.start(program, args);
    Ran r;
    if (!p.waitForFinished(10000))
        return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    r.err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return r;
}
} // namespace

#ifdef __linux__
TEST(Transports, TheProgramNeedsNoNetworkNorSerialPortLibrary) {
    const Ran r = runCtl(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(VT36CTL_BIN)});
    if (r.status < 0)
        GTEST_SKIP() << "no readelf";
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("libQt6Core")));
    EXPECT_FALSE(r.out.contains(QStringLiteral("libQt6Network"))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("libQt6SerialPort"))) << r.out.toStdString();
}
#endif

// The built program loads the module beside it for a server port.
TEST(Transports, AServerPortLoadsTheNetworkModule) {
    PeerSetup setup;
    setup.overTcp = true;
    RawPeer peer(setup);
    const Ran r = runCtl(QStringLiteral(VT36CTL_BIN), {QStringLiteral("--port"), peer.url(),
                                                       QStringLiteral("get"), QStringLiteral("hardware_id")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("36017"));
}

// A copy of the program without its module: a server port fails in words, a local one works.
TEST_F(OnSimulator, WithoutTheModuleOnlyServerPortsFail) {
    QTemporaryDir alone;
    ASSERT_TRUE(alone.isValid());
    const QString copy = alone.filePath(QStringLiteral("vt36ctl"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VT36CTL_BIN), copy));

    const Ran remote = runCtl(copy, {QStringLiteral("--port"), QStringLiteral("tcp://127.0.0.1:1"),
                                     QStringLiteral("get"), QStringLiteral("temperature")});
    EXPECT_EQ(remote.status, vt36::cli::kExitNoPort) << remote.err.toStdString();
    EXPECT_TRUE(remote.err.contains(QStringLiteral("network module vt36_serial_net is not installed")))
        << remote.err.toStdString();
    EXPECT_TRUE(remote.err.contains(alone.path())) << remote.err.toStdString();

    const Ran local = runCtl(copy,
                             {QStringLiteral("--port"), QStringLiteral("COM3"), QStringLiteral("get"),
                              QStringLiteral("temperature")},
                             ports.path());
    EXPECT_EQ(local.status, 0) << local.err.toStdString();
    EXPECT_EQ(local.out, QStringLiteral("23.5"));
}
