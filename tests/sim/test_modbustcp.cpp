// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's Modbus TCP front end at the byte level: transaction ids kept apart, a header
// that is not Modbus TCP, and a broadcast on a line of several modules.
#include "device/registers.h"
#include "sim/modbustcp.h"
#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using vt36::Bytes;

namespace {

// A blocking TCP client on the loopback address that owns its socket. A failed connect is kept for
// ok(), which a test asserts before it sends anything.
class Connection {
public:
    explicit Connection(std::uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(port);
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }
    ~Connection() { ::close(m_fd); }
    bool ok() const { return m_ok; }
    // One call carries the whole buffer, so requests joined by the caller go out together. A short
    // send fails the test.
    void send(const Bytes& b) { ASSERT_EQ(::send(m_fd, b.data(), b.size(), 0), ssize_t(b.size())); }
    // What arrives until want bytes are in or the wait ends; closed set when the peer closed.
    Bytes receive(std::size_t want, std::chrono::milliseconds wait, bool* closed = nullptr) {
        Bytes out;
        const auto end = std::chrono::steady_clock::now() + wait;
        while (out.size() < want) {
            // The time left is worked out anew on each pass, so bytes that trickle in do not
            // extend the wait.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                break;
            std::uint8_t chunk[256];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            // Zero means the peer closed the connection and a negative value is an error; both set
            // closed. A timeout leaves through the break above and does not touch it, so the
            // caller can tell the two apart.
            if (n <= 0) {
                if (closed)
                    *closed = true;
                break;
            }
            // The chunk is appended whole, so the result can be longer than want. Surplus bytes
            // then show up in the caller's comparison instead of being cut off.
            out.insert(out.end(), chunk, chunk + n);
        }
        return out;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};

// A read of count registers from first at unit, under transaction id tid.
Bytes readRequest(std::uint16_t tid, std::uint8_t unit, std::uint16_t first, std::uint16_t count) {
    // The id goes high byte first, so 0x1234 becomes 12 34. Then come protocol id 0 and length 6,
    // which counts what follows it: unit, function, and two bytes each for first and count.
    return {std::uint8_t(tid >> 8),
            std::uint8_t(tid),
            0,
            0,
            0,
            6,
            unit,
            0x03,
            std::uint8_t(first >> 8),
            std::uint8_t(first),
            std::uint8_t(count >> 8),
            std::uint8_t(count)};
}

class GatewayFront : public ::testing::Test {
protected:
    // The options are taken by value, so drift is switched off in a copy. The simulator comes
    // first because the gateway is built on its modules. Port 0 lets the system pick a free port,
    // which the tests read back with port().
    void start(vt36::sim::Options opt) {
        opt.drift = false;
        sim = std::make_unique<vt36::sim::Simulator>(opt);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        gateway = std::make_unique<vt36::sim::ModbusTcpServer>(sim->modules(), opt);
        ASSERT_TRUE(gateway->start(0, &error)) << error;
    }
    // The gateway is declared after the simulator, so it is destroyed first, before the modules it
    // was given.
    std::unique_ptr<vt36::sim::Simulator> sim;
    std::unique_ptr<vt36::sim::ModbusTcpServer> gateway;
};

TEST_F(GatewayFront, TwoRequestsInOneSegmentAreAnsweredInOrderUnderTheirOwnIds) {
    vt36::sim::Options opt;
    opt.addresses = {1, 2};
    opt.hardwareId = 500;
    start(opt);
    Connection c(gateway->port());
    ASSERT_TRUE(c.ok());
    // The request for unit 2 comes first on purpose: replies sorted by address would fail the
    // comparison below.
    Bytes both = readRequest(0x1234, 2, vt36::reg::kHardwareId, 1);
    const Bytes second = readRequest(0x1235, 1, vt36::reg::kHardwareId, 1);
    both.insert(both.end(), second.begin(), second.end());
    c.send(both);
    // Two replies of 11 bytes: a 7-byte header with the unit, then function, byte count and two
    // data bytes. The length field of 5 counts from the unit on.
    const Bytes got = c.receive(22, 2s);
    const Bytes want = {0x12, 0x34, 0, 0, 0, 5, 2, 0x03, 2, 0x01, 0xF5,  // 501
                        0x12, 0x35, 0, 0, 0, 5, 1, 0x03, 2, 0x01, 0xF4}; // 500
    EXPECT_EQ(got, want);
}

TEST_F(GatewayFront, AHeaderThatIsNotModbusTcpDropsTheConnectionAndNothingIsWritten) {
    start({});
    // Taken before the bad frame is sent, so the check needs no fixed default for the correction.
    const auto before = sim->readRegister(vt36::reg::kTempCorrection);
    Connection c(gateway->port());
    ASSERT_TRUE(c.ok());
    // Protocol id 1 on a well-formed write of the correction.
    c.send({0, 1, 0, 1, 0, 6, 1, 0x06, std::uint8_t(vt36::reg::kTempCorrection >> 8),
            std::uint8_t(vt36::reg::kTempCorrection), 0, 5});
    bool closed = false;
    // An empty result alone could also be a timeout; closed shows that the server ended the
    // connection.
    EXPECT_TRUE(c.receive(1, 2s, &closed).empty());
    EXPECT_TRUE(closed);
    EXPECT_EQ(sim->readRegister(vt36::reg::kTempCorrection), before);
    EXPECT_EQ(gateway->dropped(), 1u);
}

TEST_F(GatewayFront, ABroadcastToSeveralModulesActsOnAllAndIsAnsweredByNone) {
    vt36::sim::Options opt;
    opt.addresses = {1, 2};
    start(opt);
    Connection c(gateway->port());
    ASSERT_TRUE(c.ok());
    // Unit 0 addresses both modules, and the value written is 7.
    c.send({0, 9, 0, 0, 0, 6, 0, 0x06, std::uint8_t(vt36::reg::kTempCorrection >> 8),
            std::uint8_t(vt36::reg::kTempCorrection), 0, 7});
    // The wait outlasts the gateway's own kNoAnswerWait by 200 ms, so an answer sent when that
    // time runs out would still be caught here.
    EXPECT_TRUE(c.receive(1, vt36::sim::ModbusTcpServer::kNoAnswerWait + 200ms).empty());
    // The first argument is the module index, so 0 and 1 are the modules at addresses 1 and 2.
    EXPECT_EQ(sim->readRegister(0, vt36::reg::kTempCorrection), 7);
    EXPECT_EQ(sim->readRegister(1, vt36::reg::kTempCorrection), 7);
}

} // namespace
