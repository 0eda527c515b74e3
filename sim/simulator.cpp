#include "sim/simulator.h"

#include "device/registers.h"
#include "modbus/frame.h"
#include "modbus/module1.h"
#include "sim/model.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace vt36::sim {

namespace {
constexpr std::size_t kMaxRequest = 256; // longer runs are noise, not Modbus

int speedToRate(speed_t s) {
    static constexpr std::pair<speed_t, int> kTable[] = {
        {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
        {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
        {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (auto [code, rate] : kTable)
        if (code == s)
            return rate;
    return 0;
}

std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Time for one character on the module's line: start bit, 8 data bits, parity, stop bits.
std::chrono::nanoseconds charTime(const LineSettings& line) {
    int pos = std::clamp(line.baudPosition, 0, int(reg::kModuleBaudRates.size()) - 1);
    double rate = reg::kModuleBaudRates[std::size_t(pos)];
    double stop = line.stopBitsPosition == 1 ? 1.5 : line.stopBitsPosition == 2 ? 2.0 : 1.0;
    double bits = 1 + 8 + (line.parityPosition != 0 ? 1 : 0) + stop;
    return std::chrono::nanoseconds(std::llround(bits * 1e9 / rate));
}

std::string hex(const Bytes& b) {
    return Module1::GetHEXString(b);
}
} // namespace

struct Simulator::Impl {
    explicit Impl(Options o) : options(std::move(o)), model(options, Clock::now(), std::time(nullptr)) {}

    Options options;
    mutable std::mutex mutex; // guards model, faults and the figures below
    Model model;
    Faults faults;
    std::uint64_t replies = 0;
    std::uint64_t mismatched = 0;
    std::uint64_t dropped = 0;
    Clock::time_point lastEnd{};

    int master = -1;
    int slaveHold = -1;     // keeps the slave side alive while the tool closes and reopens it
    int wake[2] = {-1, -1}; // stop() writes here to end the serving thread's poll
    std::string slave;
    std::string link;
    std::thread thread;
    std::atomic<bool> stopping{false};

    void log(const std::string& text) const {
        if (options.verbose)
            std::cerr << "vt36-sim: " << text << std::endl;
    }

    void closeAll() {
        for (int* fd : {&master, &slaveHold, &wake[0], &wake[1]})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    bool open(std::string* error) {
        auto fail = [&](const std::string& text) {
            if (error)
                *error = text;
            closeAll();
            return false;
        };
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0)
            return fail(errnoText("posix_openpt"));
        if (grantpt(master) != 0 || unlockpt(master) != 0)
            return fail(errnoText("grantpt/unlockpt"));
        char name[128];
        if (ptsname_r(master, name, sizeof name) != 0)
            return fail(errnoText("ptsname_r"));
        slave = name;
        slaveHold = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (slaveHold < 0)
            return fail(errnoText("open slave"));
        // Start raw at 9600 8N1, so an opener that sets nothing gets no echo and no line editing.
        termios tio{};
        if (tcgetattr(slaveHold, &tio) != 0)
            return fail(errnoText("tcgetattr"));
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        if (tcsetattr(slaveHold, TCSANOW, &tio) != 0)
            return fail(errnoText("tcsetattr"));
        int flags = fcntl(master, F_GETFL);
        if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0)
            return fail(errnoText("fcntl"));
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return fail(errnoText("pipe"));
        if (!options.linkPath.empty()) {
            struct stat st {};
            if (lstat(options.linkPath.c_str(), &st) == 0) {
                // Replace a stale link of an earlier run, never a real file or device, and never
                // the live link of another running module: that one would be left without it.
                if (!S_ISLNK(st.st_mode))
                    return fail(options.linkPath + " exists and is not a symbolic link; not replaced");
                struct stat target {};
                if (::stat(options.linkPath.c_str(), &target) == 0) {
                    char to[256] = {};
                    const ssize_t n = ::readlink(options.linkPath.c_str(), to, sizeof to - 1);
                    return fail(options.linkPath + " is the live link to " +
                                std::string(to, n > 0 ? std::size_t(n) : 0) +
                                " (another running simulator?); not replaced");
                }
                if (::unlink(options.linkPath.c_str()) != 0)
                    return fail(errnoText(("unlink " + options.linkPath).c_str()));
            }
            if (::symlink(slave.c_str(), options.linkPath.c_str()) != 0)
                return fail(errnoText(("symlink " + options.linkPath).c_str()));
            link = options.linkPath;
        }
        return true;
    }

    void removeLink() {
        if (link.empty())
            return;
        char target[256];
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, std::size_t(n)) == slave)
            ::unlink(link.c_str());
        link.clear();
    }

    // Frame length by the request's function, when the bytes so far tell it; 0 while they do not.
    static std::size_t expectedLength(const Bytes& buf) {
        return vt36::Frame(buf).requestLength().value_or(0);
    }

    // What the PC side's port is set to now: rate and stop bits, read from the slave's termios.
    std::pair<int, int> pcLine() const {
        termios tio{};
        if (tcgetattr(slaveHold, &tio) != 0)
            return {0, 0};
        return {speedToRate(cfgetospeed(&tio)), (tio.c_cflag & CSTOPB) ? 2 : 1};
    }

    static bool lineMatches(const LineSettings& line, std::pair<int, int> pc) {
        int pos = line.baudPosition;
        if (pos < 0 || pos >= int(reg::kModuleBaudRates.size()))
            return false;
        int moduleStop = line.stopBitsPosition == 0   ? 1
                         : line.stopBitsPosition == 2 ? 2
                                                      : 0; // 1.5 matches nothing
        return reg::kModuleBaudRates[std::size_t(pos)] == pc.first && moduleStop == pc.second;
    }

    // Sleeps until t; false at once when stop() has been called, so that no pending reply, delay
    // or pause holds a stop back.
    bool sleepUntil(Clock::time_point t) {
        while (!stopping) {
            const auto left = t - Clock::now();
            if (left <= Clock::duration::zero())
                return true;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
            pollfd p{wake[0], POLLIN, 0};
            if (::ppoll(&p, 1, &ts, nullptr) > 0)
                return false; // stop() wrote to the wake pipe; it stays readable
        }
        return false;
    }

    bool writeByte(std::uint8_t b) {
        for (int tries = 0; tries < 100 && !stopping; ++tries) {
            ssize_t n = ::write(master, &b, 1);
            if (n == 1)
                return true;
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd p{master, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
        return false; // nobody reads the slave side: drop the rest
    }

    // Writes one reply at the line's pace: each byte leaves when a UART would have delivered it.
    void sendPaced(const Bytes& reply, const LineSettings& line, const Faults& f) {
        auto perChar = charTime(line);
        auto t = Clock::now();
        for (std::size_t i = 0; i < reply.size(); ++i) {
            if (f.splitAfter != 0 && i == f.splitAfter)
                t += f.splitPause;
            t += perChar;
            if (!sleepUntil(t) || !writeByte(reply[i]))
                return;
        }
        tcdrain(master);
        std::lock_guard lock(mutex);
        ++replies;
        lastEnd = Clock::now();
    }

    void process(const Bytes& frame) {
        const auto heard = Clock::now();
        const auto pc = pcLine();
        Outcome out;
        LineSettings line;
        Faults f;
        {
            std::lock_guard lock(mutex);
            line = model.line();
            f = faults;
            if (f.silentAfter != 0 && replies >= f.silentAfter)
                f.silent = true;
            if (!lineMatches(line, pc)) {
                ++mismatched;
                log("ignored " + hex(frame) + " heard at " + std::to_string(pc.first) + " bit/s, " +
                    std::to_string(pc.second) + " stop bits");
                return;
            }
            out = model.handle(frame, heard);
            if (out.dropped)
                ++dropped;
        }
        log((out.dropped ? "dropped " : "request ") + hex(frame));
        if (out.reply && !f.silent) {
            Bytes reply = *out.reply;
            if (f.exception != 0)
                reply = exceptionReply(line.address, vt36::Frame(frame).function().value_or(0), f.exception);
            if (f.badCrc)
                reply.back() ^= 0xFF;
            if (!sleepUntil(heard + options.replyDelay + f.slow))
                return;
            log("reply " + hex(reply));
            sendPaced(reply, line, f);
            if (f.answerTwice && sleepUntil(Clock::now() + options.replyDelay))
                sendPaced(reply, line, f);
        }
        std::lock_guard lock(mutex);
        if (out.lineChanged)
            model.applyLineSettings();
        if (out.restart)
            model.powerUp(Clock::now());
    }

    void serve() {
        Bytes buf;
        Clock::time_point lastByte{};
        while (!stopping) {
            std::chrono::nanoseconds gap{};
            {
                std::lock_guard lock(mutex);
                gap = std::max<std::chrono::nanoseconds>(charTime(model.line()) * 7 / 2,
                                                         std::chrono::milliseconds(2));
            }
            timespec ts{};
            timespec* timeout = nullptr;
            if (!buf.empty()) {
                auto left = std::max<std::chrono::nanoseconds>(lastByte + gap - Clock::now(),
                                                               std::chrono::nanoseconds(0));
                ts.tv_sec = time_t(left.count() / 1000000000);
                ts.tv_nsec = long(left.count() % 1000000000);
                timeout = &ts;
            }
            pollfd fds[2] = {{master, POLLIN, 0}, {wake[0], POLLIN, 0}};
            int n = ::ppoll(fds, 2, timeout, nullptr);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents)
                break;
            if (n == 0) { // idle gap: whatever is gathered is one frame
                process(buf);
                buf.clear();
                continue;
            }
            if (fds[0].revents & POLLIN) {
                std::uint8_t chunk[256];
                ssize_t got = ::read(master, chunk, sizeof chunk);
                if (got > 0) {
                    buf.insert(buf.end(), chunk, chunk + got);
                    lastByte = Clock::now();
                }
                // Complete requests by length; the rest waits for more bytes or the gap.
                for (std::size_t need = expectedLength(buf);
                     need && buf.size() >= need && Module1::CheckCRC(buf, int(need));
                     need = expectedLength(buf)) {
                    Bytes frame(buf.begin(), buf.begin() + long(need));
                    buf.erase(buf.begin(), buf.begin() + long(need));
                    process(frame);
                }
                if (buf.size() > kMaxRequest)
                    buf.clear();
            } else if (fds[0].revents & (POLLHUP | POLLERR)) {
                // Not expected while we hold the slave open; do not spin if it happens.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
};

Simulator::Simulator(Options options) : d(std::make_unique<Impl>(std::move(options))) {}

Simulator::~Simulator() {
    stop();
}

bool Simulator::start(std::string* error) {
    if (d->thread.joinable() || d->master >= 0) {
        if (error)
            *error = "already started";
        return false;
    }
    if (!d->open(error))
        return false;
    d->stopping = false;
    {
        std::lock_guard lock(d->mutex);
        d->model.powerUp(Clock::now());
    }
    d->thread = std::thread([this] { d->serve(); });
    return true;
}

void Simulator::stop() {
    if (d->thread.joinable()) {
        d->stopping = true;
        char c = 1;
        [[maybe_unused]] auto ignored = ::write(d->wake[1], &c, 1);
        d->thread.join();
    }
    d->removeLink();
    d->closeAll();
}

bool Simulator::running() const {
    return d->thread.joinable() && !d->stopping;
}
std::string Simulator::slavePath() const {
    return d->slave;
}

std::optional<std::uint16_t> Simulator::readRegister(std::uint16_t reg) const {
    std::lock_guard lock(d->mutex);
    return d->model.read(reg, Clock::now());
}

bool Simulator::writeRegister(std::uint16_t reg, std::uint16_t value) {
    std::lock_guard lock(d->mutex);
    return d->model.store(reg, value, Clock::now());
}

void Simulator::restart() {
    std::lock_guard lock(d->mutex);
    d->model.powerUp(Clock::now());
}

void Simulator::setDrift(bool on) {
    std::lock_guard lock(d->mutex);
    d->model.setDrift(on, Clock::now());
}

void Simulator::setFaults(const Faults& faults) {
    std::lock_guard lock(d->mutex);
    d->faults = faults;
    d->model.setSensorError(faults.sensorError);
}

Faults Simulator::faults() const {
    std::lock_guard lock(d->mutex);
    return d->faults;
}

void Simulator::setSlow(std::chrono::milliseconds extra) {
    std::lock_guard l(d->mutex);
    d->faults.slow = extra;
}
void Simulator::setBadCrc(bool on) {
    std::lock_guard l(d->mutex);
    d->faults.badCrc = on;
}
void Simulator::setException(std::uint8_t code) {
    std::lock_guard l(d->mutex);
    d->faults.exception = code;
}
void Simulator::setSplit(std::size_t afterBytes, std::chrono::milliseconds pause) {
    std::lock_guard l(d->mutex);
    d->faults.splitAfter = afterBytes;
    d->faults.splitPause = pause;
}
void Simulator::setAnswerTwice(bool on) {
    std::lock_guard l(d->mutex);
    d->faults.answerTwice = on;
}
void Simulator::setSilent(bool on) {
    std::lock_guard l(d->mutex);
    d->faults.silent = on;
}
void Simulator::setSensorError(bool on) {
    std::lock_guard l(d->mutex);
    d->faults.sensorError = on;
    d->model.setSensorError(on);
}

std::uint64_t Simulator::repliesSent() const {
    std::lock_guard l(d->mutex);
    return d->replies;
}
Clock::time_point Simulator::lastReplyEnd() const {
    std::lock_guard l(d->mutex);
    return d->lastEnd;
}
std::uint64_t Simulator::mismatchedRequests() const {
    std::lock_guard l(d->mutex);
    return d->mismatched;
}
std::uint64_t Simulator::droppedFrames() const {
    std::lock_guard l(d->mutex);
    return d->dropped;
}

} // namespace vt36::sim
