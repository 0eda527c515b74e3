// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/modbustcp.h"

#include "modbus/module1.h"
#include "sim/modules.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vt36::sim {

namespace {
// Runs one thread that accepts local connections, cuts each connection's bytes into whole requests
// and answers them one by one. A request is rewrapped as a serial frame, handed to the shared
// modules, and its reply held back until it would have ended on a real line. One byte in the wake
// pipe ends both the wait for traffic and the wait before a reply, so stop never has to sit out a
// delay. stop joins the thread before it closes the descriptors.
constexpr std::size_t kHeaderBytes = 7; // transaction id, protocol id, length, unit id
constexpr std::uint8_t kTargetFailed = 0x0B;

// Reads errno at the moment of the call, so it must run before anything that can change errno,
// such as the closes in start's fail.
std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

std::string hex(const Bytes& b) {
    return Module1::GetHEXString(b);
}
} // namespace

struct ModbusTcpServer::Impl {
    Impl(std::shared_ptr<Modules> m, Options o) : modules(std::move(m)), options(std::move(o)) {}

    std::shared_ptr<Modules> modules;
    Options options;
    int listener = -1;
    // stop writes to the second end and the thread polls the first. The byte is not read back, so
    // once it is written each later poll of the pipe returns at once. -1 means not open.
    int wake[2] = {-1, -1};
    std::uint16_t port = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> answered{0};
    std::atomic<std::uint64_t> dropped{0};

    struct Client {
        int fd = -1;
        // Bytes received but not yet served. TCP keeps no message borders: a request may come in
        // pieces, or several in one chunk.
        Bytes buf;
    };
    std::vector<Client> clients;

    void log(const std::string& text) const {
        if (options.verbose)
            std::cerr << "vt36-sim: modbus-tcp: " << text << std::endl;
    }

    // Sets each closed descriptor to -1, so a repeated call, as from stop and then the destructor,
    // does not close a number that the system has since given to something else.
    void closeAll() {
        for (Client& c : clients)
            ::close(c.fd);
        clients.clear();
        for (int* fd : {&listener, &wake[0], &wake[1]})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    // True once t is reached, also when it is already past; false when the server is stopping. The
    // pipe serves as an alarm: a timeout or an interrupted wait goes round the loop, which works
    // out the time left afresh. 1.5 s left becomes 1 s and 500000000 ns.
    bool sleepUntil(Clock::time_point t) {
        while (!stopping) {
            const auto left = t - Clock::now();
            if (left <= Clock::duration::zero())
                return true;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
            pollfd p{wake[0], POLLIN, 0};
            if (::ppoll(&p, 1, &ts, nullptr) > 0)
                return false;
        }
        return false;
    }

    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return; without it SIGPIPE would end the whole simulator.
    static bool sendAll(int fd, const Bytes& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += std::size_t(n);
        }
        return true;
    }

    // The gateway's answer to one request (header and PDU), or nothing for a broadcast.
    std::optional<Bytes> answer(const Bytes& request) {
        // Taken before the modules do any work, so the reply time counts from the request's
        // arrival.
        const auto heard = Clock::now();
        const std::uint8_t unit = request[6];
        // Byte 6 is the unit id, and the serial frame starts there. 00 01 00 00 00 06 01 03 00 00
        // 00 02 becomes 01 03 00 00 00 02, and a CRC is added.
        Bytes frame(request.begin() + long(kHeaderBytes) - 1, request.end()); // unit id and PDU
        Module1::AppendCRC(frame);
        const Modules::Heard result = modules->hear(frame, std::nullopt, heard);
        log((result.takenByAny ? "request " : "dropped ") + hex(frame));
        Bytes pdu;
        auto when = heard + ModbusTcpServer::kNoAnswerWait;
        std::optional<std::size_t> station;
        // A reply with a wrong CRC counts as no reply, as a real gateway would discard it.
        if (const auto& a = result.answer; a && Module1::CheckCRC(a->reply, int(a->reply.size()))) {
            const auto perChar = charTime(a->line);
            // At 1 ms a character, an 8-byte request, a 3 ms reply delay and a 9-byte reply give 8
            // + 3 + 9 = 20 ms after heard, plus what the slow and split switches add.
            when = heard + perChar * long(frame.size()) + options.replyDelay + a->faults.slow +
                   perChar * long(a->reply.size()) +
                   (a->faults.splitAfter != 0 ? a->faults.splitPause : Clock::duration{});
            // Cuts off the station address in front and the two CRC bytes behind; TCP carries
            // neither. A 9-byte reply leaves a PDU of 6 bytes.
            pdu.assign(a->reply.begin() + 1, a->reply.end() - 2);
            station = a->station;
        } else if (frame[0] == 0 && modules->count() > 1) {
            modules->settle(result);
            return std::nullopt;
        } else {
            // The gateway's own exception: the function with its top bit set, then the code, so a
            // failed function 03 gives 83 0B.
            pdu = {std::uint8_t(frame.size() > 1 ? frame[1] | 0x80 : 0x80), kTargetFailed};
        }
        if (!sleepUntil(when))
            return std::nullopt;
        // Only for a reply that a module gave, not for the exception made above.
        if (station)
            modules->noteReply(*station);
        modules->settle(result);
        // The transaction and protocol ids go back unchanged; the client matches replies to
        // requests by the first.
        Bytes out(request.begin(), request.begin() + 4);
        // The length counts the unit id as well as the PDU: 6 bytes of PDU give 7, sent as 00 07.
        const std::size_t length = pdu.size() + 1;
        out.push_back(std::uint8_t(length >> 8));
        out.push_back(std::uint8_t(length & 0xFF));
        out.push_back(unit);
        out.insert(out.end(), pdu.begin(), pdu.end());
        log("reply " + hex(out));
        return out;
    }

    // Serves the whole requests in c's buffer; false when the connection is to be closed.
    bool serveClient(Client& c) {
        while (c.buf.size() >= kHeaderBytes) {
            const std::uint16_t protocol = std::uint16_t(c.buf[2] << 8 | c.buf[3]);
            const std::uint16_t length = std::uint16_t(c.buf[4] << 8 | c.buf[5]);
            // A length below 2 leaves no room for a function code after the unit id. After a bad
            // header nothing tells where the next one begins, so the connection can't be picked up
            // again and is given up.
            if (protocol != 0 || length < 2 || length > 254) {
                log("not Modbus TCP: " + hex(Bytes(c.buf.begin(), c.buf.begin() + long(kHeaderBytes))));
                ++dropped;
                return false;
            }
            // The length counts from the unit id, which is already the header's last byte, hence
            // the less one: a length of 6 makes 12 bytes in all.
            const std::size_t whole = kHeaderBytes - 1 + length;
            if (c.buf.size() < whole)
                return true;
            const Bytes request(c.buf.begin(), c.buf.begin() + long(whole));
            c.buf.erase(c.buf.begin(), c.buf.begin() + long(whole));
            const auto reply = answer(request);
            // answer gives nothing both for a broadcast and when stopped during its wait; this
            // check tells the two apart.
            if (stopping)
                return false;
            if (reply) {
                // Counted before sending, so a client that holds its reply already finds it in
                // answered().
                ++answered;
                if (!sendAll(c.fd, *reply))
                    return false;
            }
        }
        return true;
    }

    void serve() {
        while (!stopping) {
            // Built anew in each round, since clients come and go: the pipe is entry 0, the
            // listener entry 1, and the clients follow.
            std::vector<pollfd> fds{{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
            for (const Client& c : clients)
                fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[0].revents)
                break;
            if (fds[1].revents & POLLIN) {
                // At the limit the connection is still accepted and then closed. Left in the
                // queue, it would make poll return at once over and over.
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0 && int(clients.size()) >= kMaxClients) {
                    ::close(fd);
                } else if (fd >= 0) {
                    // Sends small replies at once; otherwise the system may hold them back and
                    // spoil the timing worked out in answer.
                    const int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    clients.push_back(Client{fd, {}});
                }
            }
            // Closing waits until the loop is over, so no client is erased while entries of fds
            // still refer to it.
            std::vector<int> gone;
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                auto it = std::find_if(clients.begin(), clients.end(),
                                       [&](const Client& c) { return c.fd == fds[i].fd; });
                std::uint8_t chunk[512];
                // One read for each round; if more bytes wait, poll reports the client again. 0
                // means that the peer closed and a negative result is an error; both drop the
                // client.
                const ssize_t n = ::recv(it->fd, chunk, sizeof chunk, 0);
                if (n <= 0 || (it->buf.insert(it->buf.end(), chunk, chunk + n), !serveClient(*it)))
                    gone.push_back(it->fd);
            }
            for (int fd : gone) {
                ::close(fd);
                clients.erase(std::remove_if(clients.begin(), clients.end(),
                                             [&](const Client& c) { return c.fd == fd; }),
                              clients.end());
            }
        }
    }
};

ModbusTcpServer::ModbusTcpServer(std::shared_ptr<Modules> modules, Options options)
    : d(std::make_unique<Impl>(std::move(modules), std::move(options))) {}

ModbusTcpServer::~ModbusTcpServer() {
    stop();
}

bool ModbusTcpServer::start(std::uint16_t port, std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        d->closeAll();
        return false;
    };
    if (d->thread.joinable() || d->listener >= 0)
        return fail("already started");
    d->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d->listener < 0)
        return fail(errnoText("socket"));
    // Lets a restarted simulator take the same port while old connections on it are still winding
    // down.
    const int one = 1;
    ::setsockopt(d->listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // loopback only: never a plant's network
    at.sin_port = htons(port);
    if (::bind(d->listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
        return fail(errnoText(("Modbus TCP port 127.0.0.1:" + std::to_string(port)).c_str()));
    if (::listen(d->listener, 4) != 0)
        return fail(errnoText("listen"));
    // With port 0 the real number is known only after bind, so it is read back here.
    socklen_t size = sizeof at;
    if (::getsockname(d->listener, reinterpret_cast<sockaddr*>(&at), &size) != 0)
        return fail(errnoText("getsockname"));
    if (::pipe2(d->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(errnoText("pipe"));
    d->port = ntohs(at.sin_port);
    // Cleared so that the server can be started again after a stop. The thread comes last, when
    // all that it uses is open.
    d->stopping = false;
    d->thread = std::thread([this] { d->serve(); });
    return true;
}

// The flag is set before the byte is written, so the woken thread finds it set. Without a thread
// this only closes what is open, so the destructor may call it after an explicit stop.
void ModbusTcpServer::stop() {
    if (d->thread.joinable()) {
        d->stopping = true;
        char c = 1;
        [[maybe_unused]] auto ignored = ::write(d->wake[1], &c, 1);
        d->thread.join();
    }
    d->closeAll();
    d->port = 0;
}

std::uint16_t ModbusTcpServer::port() const {
    return d->port;
}

std::uint64_t ModbusTcpServer::answered() const {
    return d->answered;
}

std::uint64_t ModbusTcpServer::dropped() const {
    return d->dropped;
}

} // namespace vt36::sim
