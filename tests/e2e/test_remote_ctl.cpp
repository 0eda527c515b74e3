// SPDX-License-Identifier: GPL-3.0-or-later
// vt36ctl in-process through ser2net in front of the simulated module's pty, as raw TCP and as
// RFC 2217: the URL given to --port and a COM7 entry naming the server. Loopback only.
#include "cli/commands.h"
#include "cli/options.h"
#include "device/registers.h"
#include "serial/netbackend.h"
#include "serial/pcomm.h"
#include "sim/simulator.h"
#include "tests/support/hostilepeer.h"
#include "tests/support/pty.h"
#include "tests/support/ser2net.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

void PrintTo(Ser2net::Mode mode, std::ostream* os) {
    *os << (mode == Ser2net::Mode::RawTcp ? "raw TCP" : "RFC 2217");
}

namespace {

using namespace std::chrono_literals;
namespace reg = vt36::reg;
using Mode = Ser2net::Mode;
using namespace vt36::cli;

struct CtlResult {
    int status;
    std::string out, err;
};

std::ostream& operator<<(std::ostream& os, const CtlResult& r) {
    return os << "status " << r.status << "\n--- stdout:\n" << r.out << "--- stderr:\n" << r.err;
}

CtlResult ctl(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    Console console{out, err, false};
    const int status = run(args, console);
    return {status, out.str(), err.str()};
}

QJsonObject jsonObject(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

class CtlOnServer : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        ASSERT_TRUE(Ser2net::installed()) << "ser2net is on scripts/packages.txt";
        ASSERT_TRUE(ports.ok());
    }

    // The module behind ser2net; COM7 names the server, COM3 links the module's pty directly.
    void startAll(vt36::sim::Options options) {
        options.drift = false;
        options.replyDelay = 1ms;
        options.linkPath = ports.path().toStdString() + "/COM3";
        sim = std::make_unique<vt36::sim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        server = std::make_unique<Ser2net>(GetParam());
        ASSERT_TRUE(server->start(QString::fromStdString(sim->slavePath()))) << server->error().toStdString();
        ASSERT_TRUE(writePortEntry(ports.path(), 7, server->url()));
    }
    std::string url() const { return server->url().toStdString(); }

    TempPortDir ports;
    std::unique_ptr<vt36::sim::Simulator> sim;
    std::unique_ptr<Ser2net> server;
};

TEST_P(CtlOnServer, GetByUrlAndByEntry) {
    ASSERT_NO_FATAL_FAILURE(startAll({}));
    sim->writeRegister(reg::kAlarmTempHigh, 0x00FF); // 25.5: 00 FF in the reply
    sim->writeRegister(reg::kRelayOffTime, 0xFFFF);  // -1
    const CtlResult byUrl = ctl({"--port", url(), "get", "alarm_temp_high", "relay_off_time"});
    EXPECT_EQ(byUrl.status, kExitDone) << byUrl;
    EXPECT_EQ(byUrl.out, "alarm_temp_high=25.5\nrelay_off_time=-1\n") << byUrl;
    const CtlResult byEntry = ctl({"--port", "COM7", "get", "alarm_temp_high"});
    EXPECT_EQ(byEntry.status, kExitDone) << byEntry;
    EXPECT_EQ(byEntry.out, "25.5\n");
    // A write whose frame holds 0xFF arrives whole.
    const CtlResult set = ctl({"--port", url(), "set", "relay_on_time=-1"});
    EXPECT_EQ(set.status, kExitDone) << set;
    EXPECT_EQ(sim->readRegister(reg::kRelayOnTime), 0xFFFF);
}

TEST_P(CtlOnServer, BackupThroughTheServerEqualsTheDirectOne) {
    ASSERT_NO_FATAL_FAILURE(startAll({}));
    const CtlResult remote = ctl({"--port", url(), "backup"});
    ASSERT_EQ(remote.status, kExitDone) << remote;
    const CtlResult direct = ctl({"--port", "COM3", "backup"});
    ASSERT_EQ(direct.status, kExitDone) << direct;
    const QJsonObject settings = jsonObject(remote.out).value("settings").toObject();
    EXPECT_FALSE(settings.isEmpty());
    EXPECT_EQ(settings, jsonObject(direct.out).value("settings").toObject());
}

TEST_P(CtlOnServer, ScanFindsTheModule) {
    vt36::sim::Options options;
    options.address = 7;
    // Raw TCP runs the server's fixed 9600; over RFC 2217 the scan sets each rate on the line.
    const bool telnet = GetParam() == Mode::Rfc2217;
    options.baudPosition = telnet ? 6 : reg::kModuleBaud9600;
    ASSERT_NO_FATAL_FAILURE(startAll(options));
    const CtlResult r =
        ctl({"--port", url(), "scan", "--addresses", "6-8", "--rates", telnet ? "9600,19200" : "9600"});
    EXPECT_EQ(r.status, kExitDone) << r;
    const std::string rate = telnet ? "19200" : "9600";
    EXPECT_EQ(r.out.rfind(url() + " " + rate + " 7 hardware_id=", 0), 0u) << r;
}

// Another client takes the line (ser2net's kickolduser drops us): watch says so once, opens the
// line again, says that once, and the values come back.
TEST_P(CtlOnServer, WatchOpensTheLineAgainAfterAnotherClientTookIt) {
    ASSERT_NO_FATAL_FAILURE(startAll({}));
    std::thread intruder([port = server->port()] {
        std::this_thread::sleep_for(600ms);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            std::this_thread::sleep_for(400ms);
        ::close(fd);
    });
    const CtlResult r = ctl({"--port", url(), "watch", "--interval", "0.2", "--count", "12", "temperature"});
    intruder.join();
    EXPECT_EQ(r.status, kExitDone) << r;
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(r.err, " lost "), 1u) << r;
    EXPECT_EQ(count(r.err, " is back"), 1u) << r;
    EXPECT_EQ(count(r.out, "temperature=?"), count(r.out, "\n") - count(r.out, "temperature=23.5")) << r;
    const std::string last = r.out.substr(r.out.rfind("temperature="));
    EXPECT_EQ(last, "temperature=23.5\n") << r;
}

INSTANTIATE_TEST_SUITE_P(Modes, CtlOnServer, ::testing::Values(Mode::RawTcp, Mode::Rfc2217),
                         [](const auto& row) { return row.param == Mode::RawTcp ? "raw" : "rfc2217"; });

// Each way of not reaching a server is told in its own words, exit 3, nothing sent to a line.
struct Unreachable {
    const char* name;
    std::optional<HostilePeer::Kind> peer; // none: nothing listens
    bool telnet;
    const char* says;
    bool badName = false; // the host is a name that does not resolve (our stand-in resolver)
};

void PrintTo(const Unreachable& row, std::ostream* os) {
    *os << row.name;
}

class CtlServerFault : public ::testing::TestWithParam<Unreachable> {};

TEST_P(CtlServerFault, IsToldInItsOwnWords) {
    const Unreachable& row = GetParam();
    TempPortDir ports;
    std::unique_ptr<HostilePeer> peer;
    std::uint16_t port = 0;
    if (row.peer) {
        peer = std::make_unique<HostilePeer>(*row.peer, 0, row.telnet);
        port = peer->port();
    } else {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort(); // free again once probe is gone
    }
    if (row.badName)
        NetBackend::setLookup([](const QString&, QObject*, NetBackend::LookupDone done) {
            done({}, false);
            return -1;
        });
    const std::string url = std::string(row.telnet ? "rfc2217" : "tcp") + "://" +
                            (row.badName ? "no-such-server.test" : "127.0.0.1") + ":" + std::to_string(port);
    const CtlResult r = ctl({"--port", url, "--retries", "0", "get", "temperature"});
    NetBackend::setLookup({});
    // A raw server's words come once the line is used: no answer then, for that reason. A telnet
    // flood races the open's negotiation: seen while the port opens, or by the first read after.
    if (row.peer == HostilePeer::Kind::IacFlood)
        EXPECT_TRUE(r.status == kExitNoPort || r.status == kExitNoAnswer) << r;
    else
        EXPECT_EQ(r.status, row.telnet || !row.peer ? kExitNoPort : kExitNoAnswer) << r;
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CtlServerFault,
    ::testing::Values(
        Unreachable{"refused", std::nullopt, true, "the server refused the connection"},
        Unreachable{"name_does_not_resolve", std::nullopt, false, "name does not resolve", true},
        Unreachable{"raw_port_behind_rfc2217", HostilePeer::Kind::SilentAccept, true,
                    "looks like a raw TCP port (use tcp://)"},
        Unreachable{"telnet_flood", HostilePeer::Kind::IacFlood, true, "floods telnet requests"},
        // ser2net's own words when its device is held (by its other accepter): text, not data.
        Unreachable{"device_in_use_rfc2217", HostilePeer::Kind::InUse, true,
                    "the server says: Port's device already in use"},
        Unreachable{"device_in_use_raw", HostilePeer::Kind::InUse, false,
                    "the server says: Port already in use"}),
    [](const auto& row) { return std::string(row.param.name); });

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// A server that floods data and never reads: no answer, in bounded time and memory (it once grew
// vt36ctl by gigabytes: every read took all that had arrived).
TEST(CtlOnHostileServer, AFloodCostsBoundedTimeAndMemory) {
    TempPortDir ports;
    HostilePeer peer(HostilePeer::Kind::NoReadFlood);
    const long before = residentKb();
    QElapsedTimer clock;
    clock.start();
    const CtlResult r =
        ctl({"--port", peer.url(false).toStdString(), "--retries", "0", "get", "temperature"});
    const long grown = residentKb() - before;
    std::printf(
        "[ figures  ] vt36ctl get under a no-read flood: %lld ms, memory %+ld kB, peer sent %lld bytes\n",
        static_cast<long long>(clock.elapsed()), grown, static_cast<long long>(peer.sent()));
    EXPECT_EQ(r.status, kExitNoAnswer) << r;
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_LT(grown, 30 * 1024) << "memory grew with the flood";
}

TEST(CtlServerRefused, ABadUrlIsBadInput) {
    // A URL that is none is bad input, told as such.
    const CtlResult bad = ctl({"--port", "tcp://127.0.0.1", "get", "temperature"});
    EXPECT_EQ(bad.status, kExitUsage) << bad;
    EXPECT_NE(bad.err.find("is no server address"), std::string::npos) << bad;
    const CtlResult numberForm = ctl({"--port", "tcp://0177.0.0.1:7000", "get", "temperature"});
    EXPECT_EQ(numberForm.status, kExitUsage) << numberForm;
}

} // namespace
