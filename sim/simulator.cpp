// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simulator.h"

#include "device/guards.h"
#include "device/registers.h"
#include "device/settings.h"
#include "modbus/module1.h"
#include "modbus/rtu.h"
#include "sim/model.h"
#include "sim/modules.h"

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
// Puts the simulated modules behind a pseudo-terminal, so that a Modbus RTU program can open the
// slave path like a serial port. start() opens the pty, the wake pipe and the optional link, then
// runs serve() in a thread, which cuts the incoming bytes into frames and passes them to
// process(). That asks the shared Modules for an answer, sends it at the pace of a real line and
// then settles its effects. stop() wakes and joins the thread before the descriptors are closed.
// Register and switch calls go straight to Modules, which does its own locking.
constexpr std::size_t kMaxRequest = 256; // longer runs are noise, not Modbus

// The speed codes need not equal the rates they stand for, hence the table. A code that is not in
// it gives 0.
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

// Reads errno, so it must run before any other call can change it. In fail(errnoText(...)) it
// does: the argument is built before fail() closes anything.
std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

std::string hex(const Bytes& b) {
    return Module1::GetHEXString(b);
}

} // namespace

// Reads a list such as "1,3-5" into 1, 3, 4, 5, in the order given. The first bad item ends it
// with an error; error may be null.
std::optional<std::vector<std::uint8_t>> parseAddressList(std::string_view text, std::string* error) {
    auto fail = [&](const std::string& e) -> std::optional<std::vector<std::uint8_t>> {
        if (error)
            *error = e;
        return std::nullopt;
    };
    const Setting& row = reg::rowOf("station_address");
    auto number = [&](std::string_view t) -> std::optional<int> {
        // Signs and spaces are refused, and three digits at most keep std::stoi from ever
        // overflowing.
        if (t.empty() || t.size() > 3 ||
            !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const int v = std::stoi(std::string(t));
        return v >= row.min && v <= row.max ? std::optional<int>(v) : std::nullopt;
    };
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    // The <= makes an empty text or a trailing comma yield one more, empty item, which number()
    // refuses. After the last item, at is size + 1 and the loop ends.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string_view item = text.substr(at, comma - at);
        const std::size_t dash = item.find('-');
        // Without a dash, substr(0, npos) is the whole item and the range is that single address.
        // In "3-5-7" the second part is "5-7", which number() refuses.
        const auto first = number(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : number(item.substr(dash + 1));
        if (!first || !last || *last < *first)
            return fail("'" + std::string(item) + "' is not an address " + std::to_string(row.min) + ".." +
                        std::to_string(row.max) + " or a range A-B of them");
        for (int a = *first; a <= *last; ++a) {
            if (std::find(out.begin(), out.end(), std::uint8_t(a)) != out.end())
                return fail("address " + std::to_string(a) + " is given twice");
            out.push_back(std::uint8_t(a));
        }
        at = comma + 1;
    }
    return out;
}

struct Simulator::Impl {
    // modules is built from the member options, not from o, which has been moved from by then.
    // This relies on options being declared first.
    explicit Impl(Options o) : options(std::move(o)), modules(std::make_shared<Modules>(options)) {}

    Options options;
    // Shared, so a holder of Simulator::modules() can keep the modules beyond the life of the
    // simulator.
    std::shared_ptr<Modules> modules;

    // -1 means not open, here and for the descriptors below; start() tells from it whether the pty
    // is in use.
    int master = -1;
    int slaveHold = -1;     // keeps the slave side alive while the tool closes and reopens it
    int wake[2] = {-1, -1}; // stop() writes here to end the serving thread's poll
    std::string slave;
    std::string link;
    std::thread thread;
    // Set by the thread that calls stop() and read by the serving thread, hence atomic.
    std::atomic<bool> stopping{false};

    void log(const std::string& text) const {
        if (options.verbose)
            std::cerr << "vt36-sim: " << text << std::endl;
    }

    // Can be called again at any time, since closed descriptors go back to -1. The serving thread
    // must have ended first, as it polls these descriptors.
    void closeAll() {
        for (int* fd : {&master, &slaveHold, &wake[0], &wake[1]})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    // Every failure goes through fail(), which closes what was opened so far, so start() can be
    // tried again. The link comes last: it is made only when the pty is ready.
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
        // pcLine() also reads the port settings through this descriptor. O_NOCTTY keeps the pty
        // from becoming our controlling terminal.
        slaveHold = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (slaveHold < 0)
            return fail(errnoText("open slave"));
        // Start raw at 9600 8N1, so an opener that sets nothing gets no echo and no line editing.
        termios tio{};
        if (tcgetattr(slaveHold, &tio) != 0)
            return fail(errnoText("tcgetattr"));
        cfmakeraw(&tio);
        // CLOCAL ignores modem control lines, which a pty does not have; CREAD enables receiving.
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        if (tcsetattr(slaveHold, TCSANOW, &tio) != 0)
            return fail(errnoText("tcsetattr"));
        // With a non-blocking master a full buffer shows up as EAGAIN in writeByte(), instead of a
        // write that stop() could not interrupt.
        int flags = fcntl(master, F_GETFL);
        if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0)
            return fail(errnoText("fcntl"));
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return fail(errnoText("pipe"));
        if (!options.linkPath.empty()) {
            struct stat st {};
            // lstat() looks at the link itself, while stat() below follows it. If stat() succeeds
            // the target exists and the link is live; if it fails the link is stale.
            if (lstat(options.linkPath.c_str(), &st) == 0) {
                // Replace a stale link of an earlier run, never a real file or device, and never
                // the live link of another running module: that one would be left without it.
                if (!S_ISLNK(st.st_mode))
                    return fail(options.linkPath + " exists and is not a symbolic link; not replaced");
                struct stat target {};
                if (::stat(options.linkPath.c_str(), &target) == 0) {
                    char to[256] = {};
                    const ssize_t n = ::readlink(options.linkPath.c_str(), to, sizeof to - 1);
                    // readlink() writes no terminating zero, so the text is built from the
                    // returned length.
                    return fail(options.linkPath + " is the live link to " +
                                std::string(to, n > 0 ? std::size_t(n) : 0) +
                                " (another running simulator?); not replaced");
                }
                if (::unlink(options.linkPath.c_str()) != 0)
                    return fail(errnoText(("unlink " + options.linkPath).c_str()));
            }
            if (::symlink(slave.c_str(), options.linkPath.c_str()) != 0)
                return fail(errnoText(("symlink " + options.linkPath).c_str()));
            // Set only once the link is ours, so removeLink() never touches a path we were
            // refused.
            link = options.linkPath;
        }
        return true;
    }

    void removeLink() {
        if (link.empty())
            return;
        char target[256];
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        // The link may have been replaced since by another run; it is removed only while it still
        // points to our slave.
        if (n >= 0 && std::string(target, std::size_t(n)) == slave)
            ::unlink(link.c_str());
        link.clear();
    }

    // Frame length by the request's function, when the bytes so far tell it; 0 while they do not.
    static std::size_t expectedLength(const Bytes& buf) { return rtu::requestLength(buf).value_or(0); }

    // What the PC side's port is set to now: rate and stop bits, read from the slave's termios.
    std::pair<int, int> pcLine() const {
        termios tio{};
        // A pty has one set of terminal settings for all who open its slave, so our own descriptor
        // shows what the PC program has set.
        if (tcgetattr(slaveHold, &tio) != 0)
            return {0, 0};
        return {speedToRate(cfgetospeed(&tio)), (tio.c_cflag & CSTOPB) ? 2 : 1};
    }

    // Sleeps until t; false at once when stop() has been called, so that no pending reply, delay
    // or pause holds a stop back.
    bool sleepUntil(Clock::time_point t) {
        while (!stopping) {
            const auto left = t - Clock::now();
            // A time already past returns true without waiting.
            if (left <= Clock::duration::zero())
                return true;
            // Split for timespec: 1.5 s becomes 1 s and 500000000 ns.
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
            // Polling the wake pipe serves as a sleep that stop() can end. After a timeout or a
            // signal the loop works out the remaining time again.
            pollfd p{wake[0], POLLIN, 0};
            if (::ppoll(&p, 1, &ts, nullptr) > 0)
                return false; // stop() wrote to the wake pipe; it stays readable
        }
        return false;
    }

    bool writeByte(std::uint8_t b) {
        // Each try waits up to 10 ms for room, so one byte holds the thread for about a second at
        // most.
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
    void sendPaced(std::size_t station, const Bytes& reply, const LineSettings& line, const Faults& f) {
        auto perChar = charTime(line);
        // The due time is added up from the start instead of sleeping one character each time, so
        // a late wake-up does not delay the bytes after it. Eight bytes of 1.04 ms each end about
        // 8.3 ms after the start.
        auto t = Clock::now();
        for (std::size_t i = 0; i < reply.size(); ++i) {
            // The pause comes before the byte with this index, so exactly splitAfter bytes go out
            // first. 0 means no split, and a value at or beyond the reply's length has no effect.
            if (f.splitAfter != 0 && i == f.splitAfter)
                t += f.splitPause;
            t += perChar;
            // A reply that is cut short returns here and is not counted by noteReply().
            if (!sleepUntil(t) || !writeByte(reply[i]))
                return;
        }
        tcdrain(master);
        modules->noteReply(station);
    }

    void process(const Bytes& frame) {
        const auto heard = Clock::now();
        // Read afresh for each frame, because the PC program may change its port settings between
        // requests.
        const auto pc = pcLine();
        // hear() has released its lock when it returns, so other threads can use the modules
        // during the waits below.
        const Modules::Heard result = modules->hear(frame, pc, heard);
        if (!result.heardByAny) {
            log("ignored " + hex(frame) + " heard at " + std::to_string(pc.first) + " bit/s, " +
                std::to_string(pc.second) + " stop bits");
            return;
        }
        log((result.takenByAny ? "request " : "dropped ") + hex(frame));
        if (const auto& answer = result.answer) {
            // Counted from when the frame was handled, so the time hear() took is part of the
            // delay and not added to it.
            if (!sleepUntil(heard + options.replyDelay + answer->faults.slow))
                return;
            log("reply " + hex(answer->reply));
            sendPaced(answer->station, answer->reply, answer->line, answer->faults);
            // The second copy follows as a reply of its own after another replyDelay, and
            // noteReply() counts it too.
            if (answer->faults.answerTwice && sleepUntil(Clock::now() + options.replyDelay))
                sendPaced(answer->station, answer->reply, answer->line, answer->faults);
        }
        // After the sending, so that a new address or rate applies from the next request on. It is
        // reached without an answer too, as a silent module's changes still have to take effect.
        modules->settle(result);
    }

    void serve() {
        Bytes buf;
        Clock::time_point lastByte{};
        while (!stopping) {
            std::chrono::nanoseconds gap{};
            // The floor matters at higher rates: 3.5 characters of 10 bits last about 3.6 ms at
            // 9600 bit/s but only 1.8 ms at 19200. The gap is worked out each round because a
            // request can change a module's line.
            gap = std::chrono::milliseconds(2);
            for (const LineSettings& line : modules->lines()) // the slowest module's gap ends a frame
                gap = std::max<std::chrono::nanoseconds>(gap, charTime(line) * 7 / 2);
            timespec ts{};
            timespec* timeout = nullptr;
            // With nothing gathered there is no timeout, and the thread sleeps until a byte or
            // stop() comes.
            if (!buf.empty()) {
                // Clamped at zero, since ppoll() refuses a negative time.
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
            // Checked before the data, so stop() wins over bytes still waiting.
            if (fds[1].revents)
                break;
            // A timeout is only set while buf holds something, so the frame is never empty here.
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
                // Thrown away without reaching process(), so such a run shows in none of the
                // counters.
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

// The thread uses d, and destroying a std::thread that is still joinable would end the program, so
// it has to be joined first.
Simulator::~Simulator() {
    stop();
}

bool Simulator::start(std::string* error) {
    // One run at a time; after stop() both conditions are false again and the simulator can be
    // started anew.
    if (d->thread.joinable() || d->master >= 0) {
        if (error)
            *error = "already started";
        return false;
    }
    if (!d->open(error))
        return false;
    // Must be cleared before the thread exists: serve() tests it first and would return at once
    // after an earlier stop().
    d->stopping = false;
    // Power-up counts from here and not from construction, so the reset window is open when the
    // pty appears.
    d->modules->restart();
    d->thread = std::thread([this] { d->serve(); });
    return true;
}

void Simulator::stop() {
    if (d->thread.joinable()) {
        // The flag comes first and the byte second, so whoever the byte wakes already finds
        // stopping set. The byte is never read, which leaves the pipe readable for each later
        // poll.
        d->stopping = true;
        char c = 1;
        [[maybe_unused]] auto ignored = ::write(d->wake[1], &c, 1);
        // The join must come before closeAll(), or the thread would go on with closed descriptors.
        d->thread.join();
    }
    // Needs slave and goes before the pty closes, so our link does not outlive the terminal it
    // names. Both calls do nothing when start() never ran.
    d->removeLink();
    d->closeAll();
}

bool Simulator::running() const {
    return d->thread.joinable() && !d->stopping;
}
std::string Simulator::slavePath() const {
    return d->slave;
}

// The calls without a module index mean the first module of the line.
std::optional<std::uint16_t> Simulator::readRegister(std::uint16_t reg) const {
    return readRegister(0, reg);
}

bool Simulator::writeRegister(std::uint16_t reg, std::uint16_t value) {
    return writeRegister(0, reg, value);
}

std::optional<std::uint16_t> Simulator::readRegister(std::size_t module, std::uint16_t reg) const {
    return d->modules->read(module, reg);
}

bool Simulator::writeRegister(std::size_t module, std::uint16_t reg, std::uint16_t value) {
    return d->modules->store(module, reg, value);
}

std::size_t Simulator::moduleCount() const {
    return d->modules->count();
}

std::optional<std::size_t> Simulator::moduleAt(std::uint8_t address) const {
    return d->modules->at(address);
}

void Simulator::restart() {
    d->modules->restart();
}

void Simulator::setDrift(bool on) {
    d->modules->setDrift(on);
}

// Replaces all switches of each module and locks once per module, unlike the single switches
// below, which change every module under one lock.
void Simulator::setFaults(const Faults& faults) {
    for (std::size_t i = 0; i < moduleCount(); ++i)
        setFaults(i, faults);
}

void Simulator::setFaults(std::size_t module, const Faults& faults) {
    d->modules->setFaults(module, faults);
}

Faults Simulator::faults() const {
    return faults(0);
}

Faults Simulator::faults(std::size_t module) const {
    return d->modules->faults(module);
}

std::uint64_t Simulator::repliesSent(std::size_t module) const {
    return d->modules->repliesSent(module);
}

// The single switches act on every module of the line.
void Simulator::setSlow(std::chrono::milliseconds extra) {
    // Only this one switch changes; the others keep their values. A reply already being sent goes
    // on with the copy it was given.
    d->modules->editFaults([&](Faults& f) { f.slow = extra; });
}
void Simulator::setBadCrc(bool on) {
    d->modules->editFaults([&](Faults& f) { f.badCrc = on; });
}
void Simulator::setException(std::uint8_t code) {
    // 0 turns the forced exception off.
    d->modules->editFaults([&](Faults& f) { f.exception = code; });
}
void Simulator::setSplit(std::size_t afterBytes, std::chrono::milliseconds pause) {
    // Both values change under one lock, so no request gets the new position with the old pause.
    d->modules->editFaults([&](Faults& f) {
        f.splitAfter = afterBytes;
        f.splitPause = pause;
    });
}
void Simulator::setAnswerTwice(bool on) {
    d->modules->editFaults([&](Faults& f) { f.answerTwice = on; });
}
void Simulator::setSilent(bool on) {
    d->modules->editFaults([&](Faults& f) { f.silent = on; });
}
void Simulator::setSensorError(bool on) {
    // editFaults() also hands this switch on to each model, where the measurements are made.
    d->modules->editFaults([&](Faults& f) { f.sensorError = on; });
}

std::uint64_t Simulator::repliesSent() const {
    return d->modules->repliesSent();
}
Clock::time_point Simulator::lastReplyEnd() const {
    return d->modules->lastReplyEnd();
}
std::uint64_t Simulator::mismatchedRequests() const {
    return d->modules->mismatchedRequests();
}
std::uint64_t Simulator::droppedFrames() const {
    return d->modules->droppedFrames();
}

// Lets another front end serve the same modules, with the same registers, switches and counters.
std::shared_ptr<Modules> Simulator::modules() const {
    return d->modules;
}

} // namespace vt36::sim
