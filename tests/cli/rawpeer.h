// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted raw peer for vt36ctl's timing tests: one module at address 1 with a few registers, on
// a pseudo-terminal or behind a loopback TCP port (a serial server), with the misbehaviours a real
// line shows: a slow module, a reply sent twice or with a stray byte after it, an adapter's local
// echo, another station's frames at a fixed period. Replies are paced at the peer's rate, as a UART
// would send them.
#include "modbus/bytes.h"
#include "modbus/module1.h"
#include "tests/support/pty.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

struct PeerSetup {
    int rate = 9600;
    int delayMs = 3;       // the module's turn-round after it has heard a request
    bool lineTime = false; // also the request's line time and 3.5 characters, as on a real line
    bool answers = true;   // false: no module on the line (an echo may still come)
    bool echo = false;     // the adapter gives every request back at once
    bool twice = false;    // every reply sent twice, back to back
    bool trailing = false; // a stray byte after every reply
    int chatterMs = 0;     // another station's frame every so many ms
    bool overTcp = false;  // behind a loopback TCP port rather than a pty
};

class RawPeer {
public:
    explicit RawPeer(PeerSetup setup) : m_setup(setup) {
        m_regs = {{0x0021, 36017}, {0x0031, 5}, {0x0050, 1091}, {0x005A, 1}, {0x009B, 350}, {0x0025, 0}};
        if (setup.overTcp) {
            m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
            ::listen(m_listen, 1);
            socklen_t n = sizeof a;
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n);
            m_tcpPort = ntohs(a.sin_port);
        } else {
            m_fd = m_pty.masterFd();
        }
        m_thread = std::thread([this] { serve(); });
        if (setup.chatterMs > 0)
            m_chatter = std::thread([this] { chatter(); });
    }
    ~RawPeer() {
        m_stop = true;
        m_thread.join();
        if (m_chatter.joinable())
            m_chatter.join();
        if (m_setup.overTcp) {
            if (m_fd >= 0)
                ::close(m_fd);
            ::close(m_listen);
        }
    }
    QString ptyPath() const { return m_pty.slavePath(); }
    QString url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_tcpPort); }
    std::uint16_t reg(std::uint16_t r) {
        std::lock_guard lock(m_mutex);
        return m_regs[r];
    }
    int writesHeard() const { return m_writes; }

private:
    using Clock = std::chrono::steady_clock;
    static vt36::Bytes crcd(vt36::Bytes b) {
        Module1::AppendCRC(b);
        return b;
    }
    std::chrono::microseconds charTime() const {
        return std::chrono::microseconds(10'000'000 / m_setup.rate);
    }

    void writePaced(const vt36::Bytes& bytes, bool paced = true) {
        std::lock_guard lock(m_writeMutex);
        auto t = Clock::now();
        for (std::uint8_t b : bytes) {
            if (paced) {
                t += charTime();
                std::this_thread::sleep_until(t);
            }
            if (m_fd >= 0 && ::write(m_fd, &b, 1) != 1)
                return;
        }
    }

    std::optional<vt36::Bytes> replyTo(const vt36::Bytes& req) {
        if (req[0] != 1)
            return std::nullopt;
        const std::uint16_t first = std::uint16_t(req[2] << 8 | req[3]);
        std::lock_guard lock(m_mutex);
        vt36::Bytes out{req[0], req[1]};
        if (req[1] == 0x03) {
            const std::uint16_t count = std::uint16_t(req[4] << 8 | req[5]);
            out.push_back(std::uint8_t(2 * count));
            for (std::uint16_t i = 0; i < count; ++i) {
                const auto it = m_regs.find(std::uint16_t(first + i));
                if (it == m_regs.end())
                    return crcd({req[0], 0x83, 0x02});
                out.push_back(std::uint8_t(it->second >> 8));
                out.push_back(std::uint8_t(it->second));
            }
        } else if (req[1] == 0x06) {
            m_regs[first] = std::uint16_t(req[4] << 8 | req[5]);
            ++m_writes;
            return req;
        } else {
            return std::nullopt;
        }
        return crcd(out);
    }

    void serve() {
        vt36::Bytes buf;
        while (!m_stop) {
            if (m_fd < 0) {
                pollfd p{m_listen, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0)
                    m_fd = ::accept(m_listen, nullptr, nullptr);
                continue;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            std::uint8_t chunk[256];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            buf.insert(buf.end(), chunk, chunk + n);
            while (buf.size() >= 8) {
                const vt36::Bytes req(buf.begin(), buf.begin() + 8);
                buf.erase(buf.begin(), buf.begin() + 8);
                const auto heard = Clock::now();
                if (m_setup.echo)
                    writePaced(req, false);
                if (!m_setup.answers)
                    continue;
                const auto reply = replyTo(req);
                if (!reply)
                    continue;
                auto start = heard + std::chrono::milliseconds(m_setup.delayMs);
                if (m_setup.lineTime)
                    start += charTime() * 8 + charTime() * 7 / 2;
                std::this_thread::sleep_until(start);
                writePaced(*reply);
                if (m_setup.twice)
                    writePaced(*reply);
                if (m_setup.trailing)
                    writePaced({0x00});
            }
        }
    }

    void chatter() {
        // Another station's reply, as a second master's traffic or a module in auto-send mode.
        const vt36::Bytes frame = crcd({0x09, 0x03, 0x02, 0x12, 0x34});
        auto next = Clock::now();
        while (!m_stop) {
            next += std::chrono::milliseconds(m_setup.chatterMs);
            std::this_thread::sleep_until(next);
            if (m_fd >= 0)
                writePaced(frame);
        }
    }

    PeerSetup m_setup;
    PtyPair m_pty;
    int m_fd = -1;
    int m_listen = -1;
    std::uint16_t m_tcpPort = 0;
    std::map<std::uint16_t, std::uint16_t> m_regs;
    std::mutex m_mutex, m_writeMutex;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_writes{0};
    std::thread m_thread, m_chatter;
};
