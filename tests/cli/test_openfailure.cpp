// SPDX-License-Identifier: GPL-3.0-or-later
// Every cause of a port that does not open, in vt36ctl's words from the system's own reason: not
// there (with what the port folder holds), in use (by whom), not a serial device, no permission
// (with the dialout remedy).
#include "cli/options.h"
#include "tests/cli/clifixture.h"

#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

struct OpenCase {
    const char* name;
    const char* port;
    // Puts the port folder (and the pty of COM3) in the state of the case.
    std::function<void(TempPortDir&, const QTemporaryDir&, const std::string& pty)> setUp;
    std::vector<std::string> said; // every one of these in the message
};

// The row's name, so that test listings (ctest -N) read "GetParam() = <name>", not its bytes.
void PrintTo(const OpenCase& row, std::ostream* os) {
    *os << row.name;
}

int g_held = -1; // a descriptor the test holds a pty by, as another program would

class OpenFailure : public OnSimulator, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFailure, SaysWhy) {
    const OpenCase& c = GetParam();
    c.setUp(ports, work, sim->slavePath());
    // The program itself, so that a pty this test holds is another program's.
    QProcess p;
    p.start(QStringLiteral(VT36CTL_BIN), {QStringLiteral("--port"), QString::fromLatin1(c.port),
                                          QStringLiteral("get"), QStringLiteral("temperature")});
    ASSERT_TRUE(p.waitForFinished(10000));
    const CtlRun r{p.exitCode(), p.readAllStandardOutput().toStdString(),
                   p.readAllStandardError().toStdString()};
    EXPECT_EQ(r.status, vt36::cli::kExitNoPort) << r;
    for (const std::string& s : c.said)
        EXPECT_NE(r.err.find(s), std::string::npos) << "lacks '" << s << "'\n" << r;
    EXPECT_EQ(r.err.find("missing, in use, or not permitted"), std::string::npos) << r;
    if (g_held >= 0)
        ::close(g_held);
    g_held = -1;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, OpenFailure,
    ::testing::Values(OpenCase{"LinkToNothing",
                               "COM5",
                               [](TempPortDir& p, const QTemporaryDir&, const std::string&) {
                                   ASSERT_TRUE(p.link(5, QStringLiteral("/nonexistent/ttyUSB9")));
                               },
                               {"cannot open COM5", "it is not there", "COM5 -> /nonexistent/ttyUSB9 (gone)",
                                "COM3 -> /dev/pts/", "serial devices here:"}},
                      OpenCase{"NoEntry",
                               "COM9",
                               [](TempPortDir&, const QTemporaryDir&, const std::string&) {},
                               {"cannot open COM9: it names no device here", "holds COM3 -> /dev/pts/"}},
                      OpenCase{"PathMissing",
                               "/nonexistent/tty",
                               [](TempPortDir&, const QTemporaryDir&, const std::string&) {},
                               {"cannot open /nonexistent/tty: it is not there"}},
                      OpenCase{"PlainFile",
                               "COM4",
                               [](TempPortDir& p, const QTemporaryDir& work, const std::string&) {
                                   QFile f(work.filePath(QStringLiteral("plain")));
                                   ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                                   ASSERT_TRUE(p.link(4, f.fileName()));
                               },
                               {"cannot open COM4", "not a serial device"}},
                      OpenCase{"HeldByAnother",
                               "COM3",
                               [](TempPortDir&, const QTemporaryDir&, const std::string& pty) {
                                   g_held = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
                                   ASSERT_GE(g_held, 0);
                                   ASSERT_EQ(::flock(g_held, LOCK_EX | LOCK_NB), 0);
                               },
                               {"cannot open COM3", "in use by ", std::to_string(::getpid()) + " ("}}),
    [](const ::testing::TestParamInfo<OpenCase>& row) { return std::string(row.param.name); });

// No permission: a root test process may open anything, so vt36ctl runs as nobody there.
class OpenFailureAsAnotherUser : public OnSimulator {};
TEST_F(OpenFailureAsAnotherUser, NoPermissionNamesTheRemedy) {
    ASSERT_EQ(::chmod(sim->slavePath().c_str(), 0600), 0);
    QFile::setPermissions(ports.path(),
                          QFile::permissions(ports.path()) | QFile::ExeOther | QFile::ReadOther);
    QProcess p;
    QStringList args{QStringLiteral("--port"), QStringLiteral("COM3"), QStringLiteral("get"),
                     QStringLiteral("temperature")};
    QString program = QStringLiteral(VT36CTL_BIN);
    if (::geteuid() == 0) {
        args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), program} +
               args;
        program = QStringLiteral("setpriv");
    } else {
        ASSERT_EQ(::chmod(sim->slavePath().c_str(), 0), 0);
    }
    p.start(program, args);
    ASSERT_TRUE(p.waitForFinished(10000));
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), vt36::cli::kExitNoPort) << err;
    EXPECT_NE(err.find("cannot open COM3"), std::string::npos) << err;
    EXPECT_NE(err.find("no permission"), std::string::npos) << err;
    EXPECT_NE(err.find("sudo usermod -aG dialout $USER"), std::string::npos) << err;
}

} // namespace
