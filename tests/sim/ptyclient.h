// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PC side of a test: opens a pty slave path raw at a rate and stop bits, as the tool would,
// sends a request and gathers the reply with a deadline. Byte arrival times are kept, so tests
// can check the reply's pacing.
#include "modbus/bytes.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace vt36::test {

class PtyClient {
public:
    using Clock = std::chrono::steady_clock;

    PtyClient(const std::string& path, speed_t speed = B9600, bool twoStopBits = false) {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            return;
        termios tio{};
        tcgetattr(m_fd, &tio);
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        if (twoStopBits)
            tio.c_cflag |= CSTOPB;
        else
            tio.c_cflag &= ~tcflag_t(CSTOPB);
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        tcsetattr(m_fd, TCSANOW, &tio);
        tcflush(m_fd, TCIOFLUSH);
    }
    ~PtyClient() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool ok() const { return m_fd >= 0; }

    void send(const Bytes& frame) {
        m_sentAt = Clock::now();
        [[maybe_unused]] auto n = ::write(m_fd, frame.data(), frame.size());
    }

    // Gathers bytes until `idle` passes without one after the first, or `deadline` runs out.
    Bytes receive(std::chrono::milliseconds deadline = std::chrono::milliseconds(500),
                  std::chrono::milliseconds idle = std::chrono::milliseconds(60)) {
        Bytes got;
        m_arrivals.clear();
        const auto end = Clock::now() + deadline;
        for (;;) {
            auto now = Clock::now();
            auto limit = got.empty() ? end : std::min(end, m_arrivals.back() + idle);
            if (now >= limit)
                break;
            pollfd p{m_fd, POLLIN, 0};
            int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(limit - now).count()) + 1;
            if (::poll(&p, 1, wait) <= 0)
                continue;
            std::uint8_t buf[256];
            ssize_t n = ::read(m_fd, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) {
                got.push_back(buf[i]);
                m_arrivals.push_back(Clock::now());
            }
        }
        return got;
    }

    Bytes ask(const Bytes& frame, std::chrono::milliseconds deadline = std::chrono::milliseconds(500)) {
        send(frame);
        return receive(deadline);
    }

    Clock::time_point sentAt() const { return m_sentAt; }
    const std::vector<Clock::time_point>& arrivals() const { return m_arrivals; }

private:
    int m_fd = -1;
    Clock::time_point m_sentAt{};
    std::vector<Clock::time_point> m_arrivals;
};

} // namespace vt36::test
