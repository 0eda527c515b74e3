// SPDX-License-Identifier: GPL-3.0-or-later
// vt36ctl in-process through Modbus TCP gateways on loopback: pymodbus's TCP server forwarding to
// the simulated module's pty (an independent gateway), and a small hostile one of our own that
// answers under another transaction id, late, with exception 0B, or hangs up.
#include "cli/commands.h"
#include "cli/options.h"
#include "device/registers.h"
#include "modbus/tcpframer.h"
#include "sim/simulator.h"
#include "tests/support/pty.h"
#include "tests/support/ser2net.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace reg = vt36::reg;
using namespace vt36::cli;
using vt36::Bytes;

// What one in-process run leaves behind: its exit status and both streams. It is streamed into
// nearly all the assertions below, so a failure shows the whole exchange.
struct CtlResult {
    int status;
    std::string out, err;
};

// Found by googletest when a CtlResult is streamed after an assertion.
std::ostream& operator<<(std::ostream& os, const CtlResult& r) {
    return os << "status " << r.status << "\n--- stdout:\n" << r.out << "--- stderr:\n" << r.err;
}

// Runs the command in this process with both streams captured in strings, so message and status
// can be checked without parsing a child's output.
CtlResult ctl(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    Console console{out, err, false};
    const int status = run(args, console);
    return {status, out.str(), err.str()};
}

// Text that is not JSON, or has no "settings", gives an empty object and no error; a caller
// comparing two results must therefore check that they are not both empty.
QJsonObject settingsOf(const std::string& backup) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(backup)).object().value("settings").toObject();
}

// A loopback TCP port nobody listens on just now.
std::uint16_t freePort() {
    // Binding to port 0 (at is zeroed) makes the kernel pick a free port, and getsockname reads
    // the choice back. The socket is closed before returning because the gateway has to bind the
    // port itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t size = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    ::close(fd);
    return ntohs(at.sin_port);
}

// The module on a pty (COM3), and pymodbus's gateway in front of it (COM7 names it) once started.
class CtlOnGateway : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, while TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(ports.ok());
        vt36::sim::Options options;
        // The direct and gateway reads are compared line by line, so the readings must not change
        // of themselves in between.
        options.drift = false;
        options.replyDelay = 1ms;
        options.addresses = {1, 2};
        // The link sits in the temporary port directory, which is how "COM3" resolves to the
        // simulator's pty.
        options.linkPath = ports.path().toStdString() + "/COM3";
        sim = std::make_unique<vt36::sim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        // The 1 is a position in options.addresses, not a module address: it silences the module
        // at address 2, while address 1 answers.
        sim->setFaults(1, [] {
            vt36::sim::Faults f;
            f.silent = true;
            return f;
        }());
    }
    // A test that never started the gateway finds it NotRunning and skips this. Otherwise the
    // process has to end while the simulator whose pty it holds still exists.
    void TearDown() override {
        if (gateway.state() != QProcess::NotRunning) {
            gateway.kill();
            gateway.waitForFinished(5000);
        }
    }
    // The direct line must be free first: the gateway holds the pty once it runs.
    void startGateway() {
        tcpPort = freePort();
        // The script's stderr goes straight to the test's own, leaving stdout to carry just the
        // "serving" line read below.
        gateway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        gateway.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(VT36_PYMODBUS_GATEWAY), QString::fromStdString(sim->slavePath()),
                       QString::number(tcpPort)});
        // Blocks until the script prints something, up to 10 s; a missing interpreter or a script
        // that dies at once also ends up here as a failure.
        ASSERT_TRUE(gateway.waitForReadyRead(10000)) << "pymodbus is on scripts/packages.txt";
        ASSERT_EQ(gateway.readLine().trimmed(), QByteArray("serving"));
        // Written once the gateway serves, so COM7 never names a port nobody answers on. The
        // ASSERTs in this helper return from the helper alone, hence ASSERT_NO_FATAL_FAILURE
        // around each call.
        ASSERT_TRUE(writePortEntry(ports.path(), 7, url()));
    }
    // Meaningful after startGateway has chosen tcpPort; before that the port in it is 0.
    QString url() const { return QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(tcpPort); }

    // Members are destroyed in reverse order: the gateway process, then the simulator whose pty it
    // uses, then the directory holding the simulator's link. Keep that order when adding one.
    TempPortDir ports;
    std::unique_ptr<vt36::sim::Simulator> sim;
    QProcess gateway;
    std::uint16_t tcpPort = 0;
};

TEST_F(CtlOnGateway, ReadsAndBacksUpExactlyWhatTheLineGives) {
    sim->writeRegister(reg::kAlarmTempHigh, 0x00FF); // 25.5
    sim->writeRegister(reg::kRelayOffTime, 0xFFFF);  // -1
    // Both direct runs come before startGateway, since COM3 is not free once the gateway has
    // opened the pty.
    const CtlResult directGet = ctl({"--port", "COM3", "get", "--all"});
    ASSERT_EQ(directGet.status, kExitDone) << directGet;
    const CtlResult directBackup = ctl({"--port", "COM3", "backup"});
    ASSERT_EQ(directBackup.status, kExitDone) << directBackup;
    ASSERT_NO_FATAL_FAILURE(startGateway());

    const CtlResult get = ctl({"--port", "COM7", "get", "--all"});
    EXPECT_EQ(get.status, kExitDone) << get;
    // The clock runs on between the two reads: every other line the same.
    auto withoutClock = [](std::string text) {
        // Cuts from "clock=" up to the newline, which stays, so the other lines still pair up. If
        // it is the last line without a newline, find gives npos and the rest of the text goes.
        const auto at = text.find("clock=");
        return at == std::string::npos ? text : text.erase(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(withoutClock(get.out), withoutClock(directGet.out));
    // Given as a URL this time and not as COM7, so both ways of naming a gateway are exercised.
    const CtlResult backup = ctl({"--port", url().toStdString(), "backup"});
    ASSERT_EQ(backup.status, kExitDone) << backup;
    QJsonObject viaGateway = settingsOf(backup.out), direct = settingsOf(directBackup.out);
    // Two unreadable backups would both give empty objects and compare equal below.
    EXPECT_FALSE(viaGateway.isEmpty());
    viaGateway.remove("clock");
    direct.remove("clock");
    EXPECT_EQ(viaGateway, direct);
}

TEST_F(CtlOnGateway, SetsRestoresAndAppliesButLeavesTheGatewaysLineAlone) {
    const CtlResult saved = ctl({"--port", "COM3", "backup"});
    ASSERT_EQ(saved.status, kExitDone) << saved;
    ASSERT_NO_FATAL_FAILURE(startGateway());
    QTemporaryDir dir;
    // The file wants 30.5 and 19200 bit/s; the module has 25.0 and 9600.
    QJsonObject file = QJsonDocument::fromJson(QByteArray::fromStdString(saved.out)).object();
    // QJsonObject::value returns a copy, so the edits below count only once settings is put back
    // into file.
    QJsonObject settings = file.value("settings").toObject();
    settings["alarm_temp_high"] = 30.5;
    settings["baud_rate"] = 19200;
    settings.remove("clock");
    file["settings"] = settings;
    const QString path = dir.filePath(QStringLiteral("module.json"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(file).toJson());
    // Closing flushes the text to disk before the commands open it by path.
    out.close();

    // 31.5 is held in tenths, so the register reads 315. The baud option gets a note on stderr and
    // does not fail the command.
    const CtlResult set = ctl({"--port", "COM7", "--baud", "19200", "set", "alarm_temp_high=31.5"});
    EXPECT_EQ(set.status, kExitDone) << set;
    EXPECT_EQ(sim->readRegister(reg::kAlarmTempHigh), 315);
    EXPECT_NE(set.err.find("--baud does not apply to COM7"), std::string::npos) << set;

    // The temperature comes first and is valid by itself; 315 staying in place, not 200, shows
    // that the whole command is refused before its first write.
    const CtlResult refused = ctl({"--port", "COM7", "set", "alarm_temp_high=20", "baud_rate=19200"});
    EXPECT_EQ(refused.status, kExitFailed) << refused;
    EXPECT_NE(refused.err.find("would take the module off the gateway's line"), std::string::npos) << refused;
    EXPECT_EQ(sim->readRegister(reg::kAlarmTempHigh), 315) << "nothing was sent";
    EXPECT_EQ(sim->readRegister(reg::kBaudRate), reg::kModuleBaud9600);

    // Unlike set, restore passes over a line setting found in the file: 30.5 arrives as 305,
    // baud_rate is reported and left, and the status is still done.
    const CtlResult restore = ctl({"--port", "COM7", "restore", path.toStdString()});
    EXPECT_EQ(restore.status, kExitDone) << restore;
    EXPECT_EQ(sim->readRegister(reg::kAlarmTempHigh), 305);
    EXPECT_EQ(sim->readRegister(reg::kBaudRate), reg::kModuleBaud9600) << "the gateway's line is kept";
    EXPECT_NE(restore.err.find("baud_rate=19200 left as the module has it"), std::string::npos) << restore;

    // The --set value wins over the file's 30.5, giving 280. The file still asks for 19200 bit/s,
    // and that does not fail the command.
    const CtlResult apply =
        ctl({"--port", "COM7", "apply", path.toStdString(), "--set", "alarm_temp_high=28"});
    EXPECT_EQ(apply.status, kExitDone) << apply;
    EXPECT_EQ(sim->readRegister(reg::kAlarmTempHigh), 280);
    // A line setting named on the command line is refused, where the same kind of setting in the
    // file is passed over.
    const CtlResult applyLine = ctl({"--port", "COM7", "apply", path.toStdString(), "--set", "parity=even"});
    EXPECT_EQ(applyLine.status, kExitFailed) << applyLine;
    EXPECT_EQ(sim->readRegister(reg::kParity), 0);
}

TEST_F(CtlOnGateway, ScanFindsOnlyTheModuleThatAnswers) {
    ASSERT_NO_FATAL_FAILURE(startGateway());
    // Address 1 answers, 2 is silent and 3 is not simulated, so the range covers both ways of
    // getting no answer.
    const CtlResult r = ctl({"--port", "COM7", "scan", "--addresses", "1-3", "--rates", "9600"});
    EXPECT_EQ(r.status, kExitDone) << r;
    // Compared whole, so an extra line for address 2 or 3 would fail the test.
    EXPECT_EQ(r.out, "COM7 9600 1 hardware_id=" + std::to_string(*sim->readRegister(reg::kHardwareId)) + "\n")
        << r;
    EXPECT_NE(r.err.find("--rates does not apply to COM7"), std::string::npos) << r;
    EXPECT_NE(r.err.find("the gateway's window"), std::string::npos) << r;
}

TEST_F(CtlOnGateway, DetectFindsTheModulesBehindAGatewayEntry) {
    ASSERT_NO_FATAL_FAILURE(startGateway());
    // No port is given: detect has to come upon COM7 by the entry startGateway wrote.
    const CtlResult r = ctl({"detect", "--addresses", "1,2"});
    EXPECT_EQ(r.status, kExitDone) << r;
    EXPECT_NE(r.out.find("COM7 9600: a module at address 1"), std::string::npos) << r;
    EXPECT_NE(r.out.find("COM7 9600 1 hardware_id="), std::string::npos) << r;
    // The trailing space ties the match to address 2 itself, not to a longer number starting with
    // 2.
    EXPECT_EQ(r.out.find("COM7 9600 2 "), std::string::npos) << "module 2 is silent: " << r;
}

TEST_F(CtlOnGateway, ASilentModuleIsTheGatewaysNoAnswer) {
    ASSERT_NO_FATAL_FAILURE(startGateway());
    // The silence is on the serial side; over TCP the client does get a reply, exception 0B, and
    // it must still end as "no answer" and not as a failed command.
    const CtlResult r = ctl({"--port", "COM7", "--address", "2", "--retries", "0", "get", "hardware_id"});
    EXPECT_EQ(r.status, kExitNoAnswer) << r;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("gateway target device failed to respond (exception 0B)"), std::string::npos) << r;
}

// A gateway of our own that misbehaves, for one connection, on a thread; bounded in time.
class HostileGateway {
public:
    // OtherTransaction answers promptly with the id one too high, Late answers correctly but after
    // the window, TargetFailed sends exception 0B, and HangUp closes the connection on the first
    // request.
    enum class Kind { OtherTransaction, Late, TargetFailed, HangUp };
    explicit HostileGateway(Kind kind) : m_kind(kind) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(m_listen, 2);
        socklen_t size = sizeof at;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&at), &size);
        m_port = ntohs(at.sin_port);
        // Started last, when the socket listens and m_port is known; a client may connect as soon
        // as the constructor returns.
        m_thread = std::thread([this] { run(); });
    }
    ~HostileGateway() {
        // The thread polls in slices of 20 ms or less and so sees the flag soon. It must be joined
        // before m_listen is closed, because it still polls and accepts on it.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    std::string url() const { return "modbus-tcp://127.0.0.1:" + std::to_string(m_port); }
    int requests() const { return m_requests; }
    // A reply of a module at 23.5 °C to a read of count registers, under tid.
    static Bytes reading(std::uint16_t tid, std::uint8_t unit, std::size_t count) {
        // The length field counts the bytes after itself: unit, function, byte count and two per
        // register. For count 1 that is 5, with a byte count of 2, 11 bytes in all. Both are
        // single bytes here, so count may not exceed 126.
        Bytes out{std::uint8_t(tid >> 8), std::uint8_t(tid), 0, 0, 0, std::uint8_t(3 + 2 * count), unit, 0x03,
                  std::uint8_t(2 * count)};
        // 0x00EB is 235, in tenths 23.5.
        for (std::size_t i = 0; i < count; ++i)
            out.insert(out.end(), {0x00, 0xEB});
        return out;
    }

private:
    // Waits in 20 ms slices so that the destructor is not held up for the full time; 100 ms is
    // five polls.
    bool waitReadable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        for (int left = ms; left > 0 && !m_stop; left -= 20)
            if (::poll(&p, 1, 20) > 0)
                return true;
        return false;
    }
    void run() {
        // One deadline is shared with serve, so the thread ends by itself even if a client never
        // hangs up.
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!m_stop && std::chrono::steady_clock::now() < end) {
            if (!waitReadable(m_listen, 100))
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd >= 0)
                serve(fd, end);
        }
    }
    void serve(int fd, std::chrono::steady_clock::time_point end) {
        Bytes buf;
        // Replies wait here with their due time while the loop keeps reading; sleeping before a
        // late reply would leave the retry unread and uncounted.
        std::vector<std::pair<std::chrono::steady_clock::time_point, Bytes>> owed;
        while (!m_stop && std::chrono::steady_clock::now() < end) {
            // Sends what is due, going on from the iterator erase returns. MSG_NOSIGNAL matters
            // because the client may already have closed: without it SIGPIPE would end the whole
            // test process.
            for (auto it = owed.begin(); it != owed.end();)
                if (std::chrono::steady_clock::now() >= it->first) {
                    ::send(fd, it->second.data(), it->second.size(), MSG_NOSIGNAL);
                    it = owed.erase(it);
                } else {
                    ++it;
                }
            pollfd p{fd, POLLIN, 0};
            // The 10 ms timeout also brings the loop round to look at owed when nothing arrives.
            if (::poll(&p, 1, 10) <= 0)
                continue;
            std::uint8_t chunk[256];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            // The client closed or the read failed; replies still owed are dropped.
            if (n <= 0)
                break;
            buf.insert(buf.end(), chunk, chunk + n);
            while (buf.size() >= 12) { // every request we send is 12 bytes or more
                // TCP may split or join requests, so the frame's end comes from its header: bytes
                // 4 and 5 count what follows the first six. A register read has 00 06 there,
                // making 12 bytes.
                const std::size_t whole = 6 + std::size_t(buf[4] << 8 | buf[5]);
                if (buf.size() < whole)
                    break;
                const Bytes req(buf.begin(), buf.begin() + long(whole));
                buf.erase(buf.begin(), buf.begin() + long(whole));
                // Counted before the reply is chosen, so a request answered by hanging up counts
                // too.
                ++m_requests;
                const std::uint16_t tid = std::uint16_t(req[0] << 8 | req[1]);
                // For a read, bytes 10 and 11 hold the number of registers, so the reply has the
                // size the client expects and only its id or timing is wrong.
                const std::size_t count = req[7] == 0x03 ? std::size_t(req[10] << 8 | req[11]) : 1;
                const auto now = std::chrono::steady_clock::now();
                switch (m_kind) {
                case Kind::OtherTransaction:
                    // The cast wraps, so id 65535 is answered as 0 and still differs.
                    owed.emplace_back(now + 5ms, reading(std::uint16_t(tid + 1), req[6], count));
                    break;
                case Kind::Late: // past the window, yet while a retry waits
                    owed.emplace_back(now + vt36::core::kGatewayMargin + 400ms, reading(tid, req[6], count));
                    break;
                case Kind::TargetFailed:
                    // An exception reply sets the top bit of the function code, 0x03 becoming
                    // 0x83; its length of 3 covers unit, function and exception code.
                    owed.emplace_back(now + 5ms, Bytes{req[0], req[1], 0, 0, 0, 3, req[6],
                                                       std::uint8_t(req[7] | 0x80), 0x0B});
                    break;
                case Kind::HangUp:
                    ::close(fd);
                    // A break would leave just the switch and go on using the closed descriptor;
                    // returning also skips the close at the end.
                    return;
                }
            }
        }
        ::close(fd);
    }

    Kind m_kind;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    // Atomic, like m_requests, because the test's thread and the gateway's both touch them.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
};

struct HostileRow {
    const char* name;
    HostileGateway::Kind kind;
    int status;
    const char* says; // in the message
    int requests;     // what reached the gateway (retries 1)
};

// Lets googletest show a row by its name instead of dumping its bytes.
void PrintTo(const HostileRow& row, std::ostream* os) {
    *os << row.name;
}

class CtlOnHostileGateway : public ::testing::TestWithParam<HostileRow> {};

TEST_P(CtlOnHostileGateway, GetsAClearMessageAndNothingMisplaced) {
    const HostileRow& row = GetParam();
    TempPortDir ports;
    ASSERT_TRUE(ports.ok());
    HostileGateway gateway(row.kind);
    QElapsedTimer took;
    took.start();
    // One retry allows two requests, which is what the rows count; for the hang-up row a single
    // request shows that a closed connection is not retried.
    const CtlResult r = ctl({"--port", gateway.url(), "--retries", "1", "--verbose", "get", "temperature"});
    EXPECT_EQ(r.status, row.status) << r;
    EXPECT_EQ(r.out, "") << "no value taken from a reply that answers another request";
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r;
    EXPECT_EQ(gateway.requests(), row.requests);
    // Two windows at most, whatever the gateway does.
    EXPECT_LT(took.elapsed(), 2 * (vt36::core::kGatewayMargin + 400ms).count()) << r;
}

// The lambda makes the row names part of the test names, so they must be unique and keep to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, CtlOnHostileGateway,
    ::testing::Values(HostileRow{"another_transaction", HostileGateway::Kind::OtherTransaction, kExitNoAnswer,
                                 "not taken (another transaction)", 2},
                      // The first reply comes while the retry waits: its id is the first request's.
                      HostileRow{"late", HostileGateway::Kind::Late, kExitNoAnswer,
                                 "not taken (another transaction)", 2},
                      HostileRow{"target_failed", HostileGateway::Kind::TargetFailed, kExitNoAnswer,
                                 "gateway target device failed to respond (exception 0B)", 2},
                      HostileRow{"hangs_up", HostileGateway::Kind::HangUp, kExitNoAnswer,
                                 "the port failed: the server closed the connection", 1}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace

namespace {

// The late reply is due at least 400 ms after the request, past the 300 ms given. With no retries
// there is one window, and the 1000 ms bound leaves slack for a slow machine while still catching
// a wait for both periods.
TEST(CtlOnSlowGateway, TimeoutGivenIsTheWindowInPlaceOfTheGateways) {
    TempPortDir ports;
    ASSERT_TRUE(ports.ok());
    HostileGateway gateway(HostileGateway::Kind::Late);
    QElapsedTimer took;
    took.start();
    const CtlResult r =
        ctl({"--port", gateway.url(), "--retries", "0", "--timeout", "300", "get", "temperature"});
    EXPECT_EQ(r.status, kExitNoAnswer) << r;
    EXPECT_NE(r.err.find("within 300 ms"), std::string::npos) << r;
    EXPECT_LT(took.elapsed(), 1000) << r;
}

} // namespace
