// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted PComm backend for tests: records every call with its arguments, answers from a
// script, and lets a test deliver bytes to an open port. Install it with ScopedFakeBackend.
//
//   ScopedFakeBackend scoped;            // installed until the end of the scope
//   FakeBackend& fake = scoped.fake();
//   fake.openable = {1, 3};              // sio_open answers 0 only for these
//   fake.setResult("sio_ioctl", -7);     // every sio_ioctl answers -7 from now on
//   fake.pushResult("sio_open", -5);     // only the next sio_open answers -5
//   fake.reportedBaud = 0;               // sio_getbaud answers 0
//   fake.deliver(3, {0x01, 0x03});       // the next sio_read(3, ...) returns these bytes
//   fake.callTexts();                    // {"sio_open(3)", "sio_ioctl(3,12,3)", ...}
#include "modbus/bytes.h"
#include "serial/pcomm.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class FakeBackend : public PComm::Backend {
public:
    struct Call {
        std::string function;
        std::vector<long> args; // sio_write: port and length; the bytes are in data
        vt36::Bytes data;
        std::string text() const; // "sio_open(3)", "sio_write(3,[01 03],2)"
    };
    struct Write {
        int port;
        vt36::Bytes bytes;
        std::uint32_t timeoutMs; // the write timeout in force when it was written
    };

    // Script.
    std::set<int> openable{1};        // ports that sio_open opens
    std::optional<long> reportedBaud; // sio_getbaud's answer; unset: the rate of the last ioctl (9600 before)
    std::function<void(int port, const vt36::Bytes&)> onWrite; // e.g. answer a request by deliver()
    void setResult(const std::string& function, int result) { m_results[function] = result; }
    void clearResult(const std::string& function) { m_results.erase(function); }
    // Answers for the next calls of one function, one each, before any setResult answer.
    void pushResult(const std::string& function, int result) { m_once[function].push_back(result); }

    // Bytes for an open port: the next sio_read calls return them, at most len per read.
    // Bytes for a port that is not open are kept until it opens.
    void deliver(int port, const vt36::Bytes& bytes);
    std::size_t pending(int port) const;

    // What happened.
    std::vector<Call> calls;
    std::vector<Write> writes;
    std::vector<std::string> callTexts() const;
    std::vector<std::string> callTexts(const std::string& function) const; // only calls of one function
    void clearCalls() {
        calls.clear();
        writes.clear();
    }
    bool isOpen(int port) const { return m_open.count(port) != 0; }
    std::uint32_t writeTimeout(int port) const;
    int dtr(int port) const;
    int rts(int port) const;

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baud, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int mode) override;
    int sio_RTS(int port, int mode) override;
    long sio_getbaud(int port) override;
    int sio_read(int port, char* buf, int len) override;
    int sio_write(int port, const char* buf, int len) override;
    int sio_SetWriteTimeouts(int port, std::uint32_t totalMs) override;
    int sio_GetWriteTimeouts(int port, std::uint32_t& totalMs) override;
    // Bytes delivered are ready at once; else sleeps up to 1 ms of the time asked, not recorded.
    int sio_waitreadUs(int port, long long timeoutUs) override;

private:
    struct PortState {
        long baud = 9600;
        int mode = PComm::kBit8;
        int dtr = 0;
        int rts = 0;
        std::uint32_t writeTimeoutMs = 0;
    };
    void record(const char* function, std::vector<long> args, vt36::Bytes data = {});
    std::optional<int> scripted(const std::string& function);

    std::map<std::string, int> m_results;
    std::map<std::string, std::deque<int>> m_once;
    std::set<int> m_open;
    std::map<int, PortState> m_ports;
    std::map<int, std::deque<std::uint8_t>> m_incoming;
};

// Installs a fresh FakeBackend for its lifetime and puts the previous backend back afterwards.
class ScopedFakeBackend {
public:
    ScopedFakeBackend();
    ~ScopedFakeBackend();
    ScopedFakeBackend(const ScopedFakeBackend&) = delete;
    ScopedFakeBackend& operator=(const ScopedFakeBackend&) = delete;
    FakeBackend& fake() { return *m_fake; }

private:
    FakeBackend* m_fake;
    std::unique_ptr<PComm::Backend> m_previous;
};
