// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A synchronous Modbus RTU client over the sio_* calls: a thin driver of the request core, which
// decides what answers what and when the line may carry the next request. A reply ends as soon as
// its length is complete, else after the RTU silent interval; no event loop, no timers: a batch of
// requests runs close to the line's own speed.
#include "cli/linestate.h"
#include "modbus/bytes.h"
#include "modbus/requestcore.h"
#include "modbus/rtu.h"
#include "modbus/rtuframer.h"
#include "modbus/tcpframer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt36::cli {

enum class Parity { None, Odd, Even };

// The PC side of the line. Data bits are always 8.
struct LineSettings {
    int baud = 9600;
    int stopBits = 1; // 1 or 2
    Parity parity = Parity::None;
    bool operator==(const LineSettings&) const = default;
};

const char* parityWord(Parity p);
std::string describe(const LineSettings& line); // "9600 8N1"

// The line as the framer's timing sees it.
rtu::Line timingLine(const LineSettings& line);

// The module's own turn-round from the end of a request to its reply: its processing, a few ms (the
// simulator models it as 3 ms).
inline constexpr int kModuleTurnaroundMs = 5;
// What a USB adapter may hold a reply back: 16 ms, the default latency timer of FTDI chips, the
// most common kind in RS-485 adapters.
inline constexpr int kAdapterLatencyMs = 16;
inline constexpr int kTurnaroundMs = kModuleTurnaroundMs + kAdapterLatencyMs;
// A module's first request on a run is allowed this much turn-round: a real module may take up to
// 150 ms, and the adapter's latency comes on top. Later requests allow the turn-round measured on
// its answers with a margin (see RtuClient::allowanceFor), never less than kTurnaroundMs.
inline constexpr int kFirstContactMs = 180;
// More on a line through a serial server: the network's latency, and TCP's holding back of small
// segments (up to 200 ms where delayed acknowledgements meet Nagle's rule).
inline constexpr int kNetworkMarginMs = 200;
// The reply window: from the send until the first byte of the reply is in, the request's line
// time, the silence that ends it, the turn-round (kTurnaroundMs) and the first byte's own time;
// plus the margin on a server port. The framer's window, for this line.
std::chrono::microseconds replyWindow(const LineSettings& line, std::size_t requestBytes, bool server);
// A scan's try at one address: the line's own bound, the request's line time, 3.5 characters, the
// module's turn-round and the first byte; a reply an adapter holds back longer is still credited to
// its address when it comes (see RtuClient::setOnFrameNotTaken).
std::chrono::microseconds scanWindow(const LineSettings& line, std::size_t requestBytes);
int defaultTimeoutMs(const LineSettings& line, std::size_t requestBytes, bool server = false);
// After a timeout, a frame not taken or bytes after a reply, nothing is sent until the line has
// been quiet this long: the framer's guard time (one more reply deadline: the window again and
// the longest reply's line time), so that a reply up to twice as slow as the window allows is
// caught and dropped here, never taken for the next request's.
std::chrono::microseconds guardTime(const LineSettings& line, const Bytes& request, bool server);

// What a request to address 0 that several modules answer comes to: nothing is taken.
inline constexpr const char* kSeveralAtZero =
    "several modules answer at address 0: set 通迅地址 to the module's own address";

// Human names of the Modbus exception codes.
std::string exceptionName(std::uint8_t code);

struct Reply {
    enum class Status {
        Ok,
        Exception, // the module refused: exceptionCode
        NoAnswer,  // nothing valid within the timeout, after every retry; detail says what was heard
        PortFailed // the port itself failed (device gone, write refused)
    };
    Status status = Status::NoAnswer;
    std::uint8_t exceptionCode = 0;
    std::uint8_t from = 0;            // address the answer came from
    std::vector<std::uint16_t> words; // function 03: the registers read
    Bytes frame;                      // the accepted frame, CRC included
    std::string detail;               // why it failed, for a message
    bool ok() const { return status == Status::Ok; }
    std::string message() const; // "no answer", "illegal data value (exception 03)" ...
};

class RtuClient {
public:
    enum class OpenResult { Ok, BadName, BadRate, OpenFailed, SetupFailed };

    RtuClient() = default;
    ~RtuClient();
    RtuClient(const RtuClient&) = delete;
    RtuClient& operator=(const RtuClient&) = delete;

    // name: "COM<n>" (the port folder and default table), a device path, or whatever the port
    // layer accepts.
    OpenResult open(const std::string& name, const LineSettings& line);
    // Changes the PC side's line settings on the open port.
    bool apply(const LineSettings& line);
    void close();
    bool isOpen() const { return m_port > 0; }
    const LineSettings& line() const { return m_line; }
    const std::string& portName() const { return m_name; }

    // 0 = derived from the line for each request.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    void setRetries(int n) { m_retries = n; }
    int retries() const { return m_retries; }
    int timeoutFor(std::size_t requestBytes) const;

    Reply readRegisters(std::uint8_t address, std::uint16_t start, std::uint16_t count);
    Reply writeRegister(std::uint8_t address, std::uint16_t reg, std::uint16_t value);
    Reply writeRegisters(std::uint8_t address, std::uint16_t start, const std::vector<std::uint16_t>& words);

    // Sends frame (CRC included) once and gathers whatever arrives within timeoutMs until a silent
    // interval ends it; bytes from before the send are dropped first. Empty when nothing came;
    // nullopt when the port failed.
    std::optional<Bytes> probe(const Bytes& frame, int timeoutMs);

    // Figures: requests sent (retries included), bytes sent and bytes of the answers accepted;
    // local echoes of a request skipped; frames and stray bytes not taken; guard waits.
    struct Stats {
        int requests = 0;
        std::size_t bytesOut = 0;
        std::size_t bytesIn = 0;
        int echoes = 0;
        int notTaken = 0;
        std::size_t droppedBytes = 0;
        int guards = 0;
    };
    const Stats& stats() const { return m_stats; }
    bool isServer() const { return m_networked; }
    // The port names a Modbus TCP gateway: requests go out in its framing.
    bool isGateway() const { return m_tcp != nullptr; }
    // Waits until the line has been quiet for the guard time of the last request, dropping (and
    // reporting) what comes: a late reply has its chance to show up.
    bool settle();

    // Every frame or byte run not taken, with why: "not taken (a frame for someone else): 02 03 ...".
    void setLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }
    // Every whole frame with a good CRC that answered no request pending (a late reply included).
    void setOnFrameNotTaken(std::function<void(const Bytes&)> f) { m_onFrameNotTaken = std::move(f); }

    // The turn-round a request to address is allowed: the first contact's, or what its answers
    // took so far with a margin; what --timeout says when it is given.
    std::chrono::microseconds allowanceFor(const Bytes& request) const;
    // What scan and the messages say about it ("200 ms for a first answer, then ...").
    std::string allowanceText() const;

private:
    Reply transact(const Bytes& request);
    // Runs one request through the core until it ends; nullopt when the port failed (detail why).
    std::optional<core::Outcome> runOne(const core::Request& request, std::string& detail);
    // Waits for bytes or the core's next wake, and feeds what came; false when the port failed.
    bool pump(std::string& detail);
    // Carries out the core's actions; false when a send failed.
    bool execute(const core::Actions& actions);
    void notTaken(const std::string& why, const Bytes& bytes);
    // The whole frames with a good CRC in bytes dropped, to the not-taken handler.
    void reportFrames(const Bytes& bytes);
    // Reads what is there into buf; false when the port failed.
    bool readInto(Bytes& buf);
    void openCore();

    int m_port = 0;
    bool m_networked = false;
    std::string m_name;
    LineSettings m_line;
    int m_timeoutMs = 0;
    int m_retries = 1;
    Stats m_stats;
    // The line's framer: RTU, or Modbus TCP when the port names a gateway (m_tcp, and m_rtu null).
    std::unique_ptr<core::Framer> m_framer;
    core::RtuFramer* m_rtu = nullptr;
    core::ModbusTcpFramer* m_tcp = nullptr;
    std::unique_ptr<core::RequestCore> m_core;
    std::unique_ptr<LineState> m_lineState;
    std::function<void(const std::string&)> m_log;
    std::function<void(const Bytes&)> m_onFrameNotTaken;
    // The outcomes of the requests ended, by id, until their caller takes them.
    std::map<core::RequestId, core::Outcome> m_done;
    bool m_sendFailed = false;
    std::chrono::microseconds m_sentAt{0};
    // The longest turn-round measured on each address's answers this run.
    std::map<std::uint8_t, std::chrono::microseconds> m_measured;
};

} // namespace vt36::cli
