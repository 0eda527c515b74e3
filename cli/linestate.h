// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a run leaves on a port's line for the next run: until when a request it sent may still be
// answered. Written before each send, so that a run killed with a request on its way (SIGKILL, a
// crash) still tells the next one how long its late reply may come; cleared when a run ends with
// nothing owed, so that a clean run costs the next nothing. One small file per port in the user's
// runtime folder.
#include <chrono>
#include <memory>
#include <string>

class QFile;

namespace vt36::cli {

class LineState {
public:
    LineState();
    ~LineState();
    LineState(const LineState&) = delete;
    LineState& operator=(const LineState&) = delete;

    // The record of the line behind port (its device, or its server); nothing to keep when the
    // runtime folder is not there.
    void open(int port);
    // Until when, on the monotonic clock, the last run left the line busy; zero for free.
    std::chrono::microseconds busyUntil() const { return m_left; }
    // The line is busy until then (zero: free), from now on.
    void record(std::chrono::microseconds until);
    void close(std::chrono::microseconds until);

    // The longest a record is believed: a clock that started again after a restart, or a bad file,
    // never holds a run longer than this.
    static constexpr std::chrono::milliseconds kLongestWait{2000};

private:
    std::unique_ptr<QFile> m_file;
    std::chrono::microseconds m_left{0};
    std::chrono::microseconds m_written{-1};
};

} // namespace vt36::cli
