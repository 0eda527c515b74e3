// SPDX-License-Identifier: GPL-3.0-or-later
// The telnet/RFC 2217 client session as bytes: IAC doubling, sequences split across reads,
// negotiation answers, and the COM-PORT-OPTION commands on the wire. No network.
#include "serial/telnet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
std::string hexText(const QByteArray& bytes) {
    return bytes.toHex(' ').toUpper().toStdString();
}

TEST(TelnetWire, DataFFIsDoubledAndCommandsAreFramed) {
    EXPECT_EQ(hexText(Telnet::escape(hex("01 06 00 9B 00 FF 38 2F"))), "01 06 00 9B 00 FF FF 38 2F");
    EXPECT_EQ(hexText(Telnet::escape(hex("FF FF"))), "FF FF FF FF");
    EXPECT_EQ(hexText(Telnet::setBaudRate(57600)), "FF FA 2C 01 00 00 E1 00 FF F0");
    // A value byte 0xFF is doubled inside the subnegotiation too.
    EXPECT_EQ(hexText(Telnet::setBaudRate(0x0102FFFF)), "FF FA 2C 01 01 02 FF FF FF FF FF F0");
    EXPECT_EQ(hexText(Telnet::comPortCommand(Telnet::ComPort::kSetControl, hex("08"))),
              "FF FA 2C 05 08 FF F0");
}

struct SplitRow {
    const char* name;
    const char* stream; // what the server sends
    const char* data;   // the data bytes it carries
};

void PrintTo(const SplitRow& row, std::ostream* os) {
    *os << row.name;
}

class TelnetSplit : public ::testing::TestWithParam<SplitRow> {};

// Every cut of the stream into two reads, and one byte a read, give the same data.
TEST_P(TelnetSplit, SameDataWhereverTheStreamIsCut) {
    const QByteArray stream = hex(GetParam().stream);
    const std::string expected = hexText(hex(GetParam().data));
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        Telnet::Session session;
        QByteArray data, reply;
        session.receive(stream.left(cut), data, reply);
        session.receive(stream.mid(cut), data, reply);
        EXPECT_EQ(hexText(data), expected) << "cut at " << cut;
    }
    Telnet::Session session;
    QByteArray data, reply;
    for (char c : stream)
        session.receive(&c, 1, data, reply);
    EXPECT_EQ(hexText(data), expected) << "a byte at a time";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, TelnetSplit,
    ::testing::Values(SplitRow{"plain", "01 03 02 00 FD 79 C5", "01 03 02 00 FD 79 C5"},
                      SplitRow{"doubled_ff", "01 03 02 00 FF FF F8 45", "01 03 02 00 FF F8 45"},
                      SplitRow{"all_ff", "FF FF FF FF FF FF", "FF FF FF"},
                      SplitRow{"negotiation_inside_data", "01 03 FF FB 03 02 FF FD 2C 00 FF FF",
                               "01 03 02 00 FF"},
                      SplitRow{"subnegotiation_inside_data", "01 FF FA 2C 65 00 00 25 80 FF F0 03", "01 03"},
                      SplitRow{"ff_inside_subnegotiation", "01 FF FA 2C 65 00 00 FF FF FF F0 02", "01 02"},
                      SplitRow{"nop_and_go_ahead", "FF F1 01 FF F9 02", "01 02"},
                      SplitRow{"subnegotiation_cut_by_a_command", "FF FA 2C 6B FF FB 03 07", "07"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TelnetNegotiation, AnswersWhatSer2netAsksAndNothingTwice) {
    Telnet::Session session;
    const QByteArray hello = session.greeting();
    EXPECT_EQ(hexText(hello), "FF FB 00 FF FB 2C FF FB 03 FF FD 00 FF FD 03");

    // ser2net's opening, as it sends it: its answers to our requests need no answer back; only
    // its WILL ECHO (refused) and its own requests of ours that we did not make are answered.
    QByteArray data, reply;
    session.receive(hex("FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C"), data, reply);
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(hexText(reply), "FF FE 01");
    EXPECT_TRUE(session.comPortAnswered());
    EXPECT_TRUE(session.comPortAccepted());

    // The same requests again change nothing and get no answer: no negotiation loop.
    reply.clear();
    session.receive(hex("FF FD 2C FF FB 00"), data, reply);
    EXPECT_TRUE(reply.isEmpty());

    // An option we do not offer is refused; a withdrawn one is acknowledged once.
    reply.clear();
    session.receive(hex("FF FD 18 FF FC 00 FF FC 00"), data, reply);
    EXPECT_EQ(hexText(reply), "FF FC 18 FF FE 00");
}

TEST(TelnetNegotiation, ARefusedComPortAndConfirmationsAreNoted) {
    Telnet::Session refusing;
    refusing.greeting();
    QByteArray data, reply;
    refusing.receive(hex("FF FE 2C"), data, reply);
    EXPECT_TRUE(refusing.comPortAnswered());
    EXPECT_FALSE(refusing.comPortAccepted());
    EXPECT_TRUE(reply.isEmpty()) << "a refusal of our own offer needs no answer";

    Telnet::Session session;
    session.greeting();
    EXPECT_FALSE(session.comPortAnswered());
    session.receive(hex("FF FA 2C 65 00 00 E1 00 FF F0 FF FA 2C 69 03 FF F0"), data, reply);
    ASSERT_TRUE(session.confirmedBaud().has_value());
    EXPECT_EQ(*session.confirmedBaud(), 57600u);
    // A confirmation of the wrong length is no rate.
    session.forgetConfirmedBaud();
    session.receive(hex("FF FA 2C 65 00 E1 00 FF F0"), data, reply);
    EXPECT_FALSE(session.confirmedBaud().has_value());
    EXPECT_TRUE(data.isEmpty());
}

// A subnegotiation whose SE never comes is given up after its bound: the line is not deaf behind it.
TEST(TelnetNegotiation, AnEndlessSubnegotiationDoesNotLeaveTheLineDeaf) {
    Telnet::Session session;
    QByteArray data, reply;
    session.receive(hex("FF FA 2C 65"), data, reply);
    session.receive(QByteArray(Telnet::Session::kMaxSub + 100, '\x11'), data, reply);
    session.receive(hex("01 03 FF FF 42"), data, reply);
    EXPECT_TRUE(data.endsWith(hex("01 03 FF 42"))) << hexText(data);
    EXPECT_LE(data.size(), 110) << "the bound was not kept";
    EXPECT_FALSE(session.confirmedBaud().has_value());
    // And a proper subnegotiation after it is read again.
    data.clear();
    session.receive(hex("FF FA 2C 65 00 00 25 80 FF F0 07"), data, reply);
    EXPECT_EQ(session.confirmedBaud(), 9600u);
    EXPECT_EQ(hexText(data), "07");
}

} // namespace

namespace {
// Random data, escaped, with random commands and subnegotiations between its bytes and cut at
// random places, decodes to the same data. Seeded: the same streams on every run.
TEST(TelnetSplit, RandomStreamsDecodeToTheirData) {
    std::mt19937 random(2217);
    auto byte = [&] { return char(random() & 0xFF); };
    for (int round = 0; round < 200; ++round) {
        QByteArray data, stream;
        const int pieces = int(random() % 20);
        for (int p = 0; p < pieces; ++p) {
            QByteArray chunk;
            for (int n = int(random() % 8); n > 0; --n)
                chunk.append(random() % 3 ? byte() : char(0xFF));
            data += chunk;
            stream += Telnet::escape(chunk);
            switch (random() % 4) {
            case 0: // a negotiation
                stream.append(char(Telnet::kIac)).append(char(Telnet::kWill + random() % 4)).append(byte());
                break;
            case 1: { // a subnegotiation with 0xFF in it
                QByteArray value;
                for (int n = int(random() % 6); n > 0; --n)
                    value.append(random() % 2 ? byte() : char(0xFF));
                stream += Telnet::comPortCommand(std::uint8_t(100 + random() % 13), value);
                break;
            }
            case 2: // a bare command (NOP)
                stream.append(char(Telnet::kIac)).append(char(241));
                break;
            default:
                break;
            }
        }
        Telnet::Session session;
        session.greeting();
        QByteArray got, reply;
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype n = std::min<qsizetype>(1 + random() % 5, stream.size() - at);
            session.receive(stream.constData() + at, n, got, reply);
            at += n;
        }
        ASSERT_EQ(hexText(got), hexText(data)) << "round " << round;
    }
}
} // namespace
