// SPDX-License-Identifier: GPL-3.0-or-later
// The Modbus TCP framer on the request core: a reply is taken only under its request's transaction
// id, from its unit, of its function and shape; frames end by their length however TCP cuts them;
// a gateway's exceptions are answers; the window is the gateway's.
#include "tests/modbus/coredriver.h"

#include "modbus/module1.h"
#include "modbus/rtu.h"
#include "modbus/tcpframer.h"

#include <gtest/gtest.h>

namespace {

using namespace vt36::core;
using namespace vt36::core::test;
using std::chrono::milliseconds;
using vt36::Bytes;
namespace rtu = vt36::rtu;

// A Modbus TCP frame: transaction id, protocol 0, the length, unit and PDU.
Bytes mbap(std::uint16_t tid, std::uint8_t unit, const Bytes& pdu) {
    // The length field counts the unit byte and the PDU but not the six bytes before them: a
    // 5-byte PDU gives length 6 and a frame of 12 bytes.
    const std::size_t length = pdu.size() + 1;
    // Both 16-bit fields go high byte first; the narrowing casts keep the low byte.
    Bytes out{std::uint8_t(tid >> 8),    std::uint8_t(tid),    0,   0,
              std::uint8_t(length >> 8), std::uint8_t(length), unit};
    out.insert(out.end(), pdu.begin(), pdu.end());
    return out;
}

TEST(ModbusTcpFramer, WrapsAnRtuRequestUnderTheNextTransactionId) {
    ModbusTcpFramer framer;
    // Starting at the last id makes the second wrap() show the counter going round to 0x0000.
    framer.setNextTransaction(0xFFFF);
    // The RTU address becomes the unit and the CRC is dropped, so 8 bytes of RTU carry a 5-byte
    // PDU.
    EXPECT_EQ(framer.wrap(rtu::readRequest(2, 0x21, 1)), mbap(0xFFFF, 2, {0x03, 0x00, 0x21, 0x00, 0x01}));
    EXPECT_EQ(framer.wrap(rtu::writeRequest(2, 0x9B, 0x0141)),
              mbap(0x0000, 2, {0x06, 0x00, 0x9B, 0x01, 0x41}));
    // wrap() refuses a request whose CRC does not fit, and a two-byte scrap with no room for one,
    // by returning nothing. The caller can tell from the empty result that there is nothing to
    // send.
    Bytes badCrc = rtu::readRequest(2, 0x21, 1);
    badCrc.back() ^= 1;
    EXPECT_TRUE(framer.wrap(badCrc).empty());
    EXPECT_TRUE(framer.wrap(Bytes{0x02, 0x2B}).empty());
    // The two good frames used 0xFFFF and 0x0000, so the next id is 1 only if the refused ones
    // left the counter alone.
    EXPECT_EQ(framer.nextTransaction(), 1) << "nothing sent uses no id";
    // Back to RTU for the decoders: the unit as the address, our CRC.
    const Bytes back = ModbusTcpFramer::unwrap(mbap(7, 2, {0x03, 0x02, 0x01, 0xF4}));
    // Unit, 4 bytes of PDU and 2 of CRC make 7. The size is asserted first because the next line
    // takes iterators five bytes in.
    ASSERT_EQ(back.size(), 7u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 5), Bytes({0x02, 0x03, 0x02, 0x01, 0xF4}));
    EXPECT_TRUE(Module1::CheckCRC(back, 7));
}

struct ReplyRow {
    // It also names the test through the lambda that closes the table, so it has to be unique and
    // made of letters, digits and underscores.
    const char* name;
    std::vector<Bytes> pieces; // as TCP hands them over, one read each
    bool taken;
    Reason reason; // not taken: why the first frame heard was not
    // Set for refusals alone; in a taken row without it, the outcome must carry no exception.
    std::optional<std::uint8_t> exception = std::nullopt;
};

void PrintTo(const ReplyRow& row, std::ostream* os) {
    *os << row.name;
}

class TcpReplies : public ::testing::TestWithParam<ReplyRow> {};

// The request in every row: transaction 0x0102, unit 5, a read of two registers from 0x0000.
TEST_P(TcpReplies, AreTakenOnlyWhenTheyAnswerTheRequest) {
    const ReplyRow& row = GetParam();
    ModbusTcpFramer framer;
    framer.setNextTransaction(0x0102);
    CoreDriver d(framer);
    d.open();
    const auto id = d.ask(framer.wrap(rtu::readRequest(5, 0, 2)));
    ASSERT_EQ(d.sent.size(), 1u);
    // The sent request is pinned down first, since the rows' replies are written by hand to fit
    // this id, unit and count.
    ASSERT_EQ(d.sent[0].bytes, mbap(0x0102, 5, {0x03, 0x00, 0x00, 0x00, 0x02}));
    // Pieces come 5 ms apart, so the longest row, 13 single bytes, is spread over 65 ms and still
    // has to be joined inside the reply window.
    for (const Bytes& piece : row.pieces) {
        d.after(milliseconds(5));
        d.hear(piece);
    }
    d.settle();
    const auto o = d.outcome(id);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->answered(), row.taken);
    if (row.taken) {
        // This tells the two frames of stale_reply_first_then_ours apart: the outcome must hold
        // the one with our id, not the one heard first.
        EXPECT_EQ(ModbusTcpFramer::transactionId(o->frame), 0x0102);
        EXPECT_EQ(o->from, 5);
        EXPECT_EQ(o->exception, row.exception);
    } else {
        // A frame that does not match leaves the request waiting until it ends Unanswered; the
        // reason for passing the frame over is found in the log.
        EXPECT_EQ(o->kind, Outcome::Kind::Unanswered);
        ASSERT_FALSE(d.logs.empty());
        bool found = false;
        // The whole log is searched because the wanted entry need not be the first or the last.
        for (const Action& a : d.logs)
            found = found || (a.label == Label::NotTaken && a.reason == row.reason);
        EXPECT_TRUE(found) << "logged as not taken: " << reasonText(row.reason);
    }
}

// 13 bytes: seven of header with the unit, then function 03, byte count 4, and the two registers
// asked for.
const Bytes kGood = mbap(0x0102, 5, {0x03, 0x04, 0x00, 0xEB, 0x01, 0xC4});

// In length_short_of_its_pdu the header promises 6 + 9 = 15 bytes and 9 arrive, hence TooShort. A
// byte count of 2 is WrongShape because two registers need 4. The RTU frame begins 05 03 00 00 00
// 02, which reads as transaction 0x0503, protocol 0 and length 2: a complete frame of 8 bytes
// under the wrong id.
INSTANTIATE_TEST_SUITE_P(
    Rows, TcpReplies,
    ::testing::Values(
        ReplyRow{"whole", {kGood}, true, Reason::None},
        ReplyRow{"byte_by_byte",
                 [] {
                     // Built by a lambda called on the spot, as the pieces depend on the length of
                     // kGood.
                     std::vector<Bytes> out;
                     for (auto b : kGood)
                         out.push_back({b});
                     return out;
                 }(),
                 true, Reason::None},
        ReplyRow{"header_then_pdu",
                 {Bytes(kGood.begin(), kGood.begin() + 7), Bytes(kGood.begin() + 7, kGood.end())},
                 true,
                 Reason::None},
        ReplyRow{"stale_reply_first_then_ours",
                 {mbap(0x0101, 5, {0x03, 0x04, 0x11, 0x11, 0x22, 0x22}), kGood},
                 true,
                 Reason::None},
        ReplyRow{"gateway_target_failed", {mbap(0x0102, 5, {0x83, 0x0B})}, true, Reason::None, 0x0B},
        ReplyRow{"gateway_path_unavailable", {mbap(0x0102, 5, {0x83, 0x0A})}, true, Reason::None, 0x0A},
        ReplyRow{"module_exception", {mbap(0x0102, 5, {0x83, 0x02})}, true, Reason::None, 0x02},
        ReplyRow{"another_transaction_alone",
                 {mbap(0x0103, 5, {0x03, 0x04, 0x00, 0xEB, 0x01, 0xC4})},
                 false,
                 Reason::WrongTransaction},
        ReplyRow{"last_transaction_alone",
                 {mbap(0x0101, 5, {0x03, 0x04, 0x00, 0xEB, 0x01, 0xC4})},
                 false,
                 Reason::WrongTransaction},
        ReplyRow{"another_unit",
                 {mbap(0x0102, 6, {0x03, 0x04, 0x00, 0xEB, 0x01, 0xC4})},
                 false,
                 Reason::OtherStation},
        ReplyRow{"another_function",
                 {mbap(0x0102, 5, {0x04, 0x04, 0x00, 0xEB, 0x01, 0xC4})},
                 false,
                 Reason::WrongFunction},
        ReplyRow{
            "another_byte_count", {mbap(0x0102, 5, {0x03, 0x02, 0x00, 0xEB})}, false, Reason::WrongShape},
        ReplyRow{"another_protocol",
                 {Bytes{0x01, 0x02, 0x00, 0x01, 0x00, 0x07, 0x05, 0x03, 0x04, 0x00, 0xEB, 0x01, 0xC4}},
                 false,
                 Reason::WrongShape},
        ReplyRow{"length_short_of_its_pdu",
                 {Bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x09, 0x05, 0x03, 0x04}},
                 false,
                 Reason::TooShort},
        ReplyRow{"an_rtu_frame_instead", {rtu::readRequest(5, 0, 2)}, false, Reason::WrongTransaction}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ModbusTcpFramer, AWriteOfOneRegisterIsConfirmedByItsCopyForNothingOnTcpEchoes) {
    ModbusTcpFramer framer;
    CoreDriver d(framer);
    d.open();
    // The normal reply to a single-register write repeats the request, so over TCP even the
    // transaction id is the same. On a serial line such a copy could be the echo; here it has to
    // count as the answer.
    const auto id =
        d.ask(framer.wrap(rtu::writeRequest(3, 0x9B, 321)), std::chrono::microseconds(21000), true);
    ASSERT_EQ(d.sent.size(), 1u) << "no echo check goes out before it";
    d.after(milliseconds(20));
    d.hear(d.sent[0].bytes);
    const auto o = d.outcome(id);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, Outcome::Kind::Answered);
}

TEST(ModbusTcpFramer, TheWindowIsTheGatewaysAndALateReplyNeverAnswersTheNextRequest) {
    ModbusTcpFramer framer;
    CoreDriver d(framer);
    d.open();
    // Wrapped once and kept, because the window is worked out from this frame and its transaction
    // id is needed again for the late reply.
    const Bytes first = framer.wrap(rtu::readRequest(1, 0, 1));
    const auto window = framer.replyWindow(first, std::chrono::microseconds(21000));
    // The window must hold both margins in full; the upper bound leaves less than 80 ms for
    // everything else, so an oversized wait fails too.
    EXPECT_GE(window, rtu::kServerMargin + kGatewayMargin);
    EXPECT_LT(window, rtu::kServerMargin + kGatewayMargin + milliseconds(80));
    const auto a = d.ask(first);
    // The two steps straddle the end of the window: 1 ms before it the request is still open, 1 ms
    // after it the request has ended.
    d.after(window - milliseconds(1));
    EXPECT_FALSE(d.outcome(a)) << "still inside the gateway's window";
    d.after(milliseconds(2));
    ASSERT_TRUE(d.outcome(a));
    EXPECT_EQ(d.outcome(a)->kind, Outcome::Kind::Unanswered);

    // The next request, of the same shape: the first one's reply arrives late, during its wait.
    const auto b = d.ask(framer.wrap(rtu::readRequest(1, 0, 1)));
    // The loop is bounded so that a second request that is not sent fails the assertion below
    // instead of hanging the test.
    for (int i = 0; i < 8 && d.sent.size() < 2; ++i)
        d.settle(1); // whatever guard the core keeps after a timeout
    ASSERT_EQ(d.sent.size(), 2u);
    d.after(milliseconds(5));
    // The late reply carries 11 11 and the true one 00 EB, so the final comparison also shows
    // whose data was delivered.
    d.hear(mbap(ModbusTcpFramer::transactionId(first), 1, {0x03, 0x02, 0x11, 0x11}));
    EXPECT_FALSE(d.outcome(b)) << "the late reply is not taken";
    d.hear(mbap(ModbusTcpFramer::transactionId(d.sent[1].bytes), 1, {0x03, 0x02, 0x00, 0xEB}));
    ASSERT_TRUE(d.outcome(b));
    EXPECT_EQ(d.outcome(b)->kind, Outcome::Kind::Answered);
    // AppendCRC extends the vector in place, completing the five bytes to the 7-byte RTU frame
    // that unwrap() should return.
    Bytes want{0x01, 0x03, 0x02, 0x00, 0xEB};
    Module1::AppendCRC(want);
    EXPECT_EQ(ModbusTcpFramer::unwrap(d.outcome(b)->frame), want) << "the decoders get an RTU reply";
}

TEST(ModbusTcpFramer, UnitZeroIsAnsweredUnderZeroOrTheModulesOwnAddress) {
    // A fresh framer and driver for each unit keep the two cases apart. Unit 9 is accepted here
    // because the request went to 0; a request to unit 5 answered by 6 is refused as OtherStation
    // in the table above.
    for (std::uint8_t replyUnit : {std::uint8_t(0), std::uint8_t(9)}) {
        ModbusTcpFramer framer;
        CoreDriver d(framer);
        d.open();
        const auto id = d.ask(framer.wrap(rtu::readRequest(0, 0x21, 1)));
        d.after(milliseconds(5));
        // The id is read from the sent frame, as this test does not set the counter itself.
        d.hear(mbap(ModbusTcpFramer::transactionId(d.sent[0].bytes), replyUnit, {0x03, 0x02, 0x01, 0xF4}));
        d.settle();
        ASSERT_TRUE(d.outcome(id));
        // The cast prints the unit as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(d.outcome(id)->kind, Outcome::Kind::Answered) << int(replyUnit);
    }
}

} // namespace
