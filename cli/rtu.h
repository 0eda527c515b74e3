#pragma once
// A synchronous Modbus RTU client over the sio_* calls, with the line's own timing: a reply ends as
// soon as its length is known complete, else after the RTU silent interval. No event loop, no
// timers: a batch of requests runs close to the line's own speed.
#include "modbus/bytes.h"

#include <chrono>
#include <cstdint>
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

// Time of one character on the line: start bit, 8 data bits, parity bit, stop bits.
std::chrono::microseconds charTime(const LineSettings& line);
// The RTU silent interval that ends a frame: 3.5 characters, a fixed 1750 us above 19200 bit/s.
std::chrono::microseconds silentInterval(const LineSettings& line);
// Line time of a frame of this many bytes.
std::chrono::microseconds lineTime(const LineSettings& line, std::size_t bytes);

// The module's time to turn round, plus what a USB adapter may hold a byte back (FTDI's latency
// timer is 16 ms): added to the request's line time for the default wait for a reply.
inline constexpr int kTurnaroundMs = 50;
// More on a line through a serial server: the network's latency, and TCP's holding back of small
// segments (up to 200 ms where delayed acknowledgements meet Nagle's rule).
inline constexpr int kNetworkMarginMs = 200;
// Wait for the first byte of a reply to a request of this many bytes: its line time, one character
// and the turnaround.
int defaultTimeoutMs(const LineSettings& line, std::size_t requestBytes);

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

    // Figures for benchmarks: requests sent (retries included), bytes sent and bytes of the answers
    // accepted.
    struct Stats {
        int requests = 0;
        std::size_t bytesOut = 0;
        std::size_t bytesIn = 0;
    };
    const Stats& stats() const { return m_stats; }

private:
    Reply transact(const Bytes& request, std::uint16_t readCount);
    bool send(const Bytes& frame);
    void flushInput();
    // Reads what is there into buf; false when the port failed.
    bool readInto(Bytes& buf);

    int m_port = 0;
    bool m_networked = false;
    std::string m_name;
    LineSettings m_line;
    int m_timeoutMs = 0;
    int m_retries = 1;
    Stats m_stats;
};

// The expected length of the frame that starts buf, when its first bytes tell it; 0 when not yet
// known, or never (an unknown function).
std::size_t expectedReplyLength(const Bytes& buf);

} // namespace vt36::cli
