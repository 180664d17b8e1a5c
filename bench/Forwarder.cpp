// reportplim-bench-forwarder: a TCP forwarder on loopback that behaves like a network link in
// each direction (a rate and a delay) and counts round trips and bytes, so that the benchmark can
// run a client "at a network distance" from a server on the same machine.
//
//   reportplim-bench-forwarder --server-port PORT --delay-ms MS --max-seconds S --counts FILE
//                              [--rate-mbit R] [--listen-port PORT] [--port-file FILE]
//                              [--state-file STATE]
//
// Listens on 127.0.0.1 (LISTEN-PORT, or a free one, written to PORT-FILE once listening) and
// forwards each accepted connection to 127.0.0.1:SERVER-PORT. MS is the delay per round trip
// (fractions allowed): half of it is added on the way to the server, half on the way back.
// R (megabits per second, 0 or absent: no limit) is the rate of each direction of the link,
// shared by all connections as one link would be: bytes leave when the link has carried them,
// after whatever was sent before them, and then arrive after the delay.
// Ends after S seconds or on SIGTERM / SIGINT, and then writes its counters to FILE as
// key=value lines.
//
// For the tests of a lost link: SIGUSR1 freezes every connection (nothing more is read from or
// written to either side, and no side is told), SIGUSR2 cuts them all (both sockets closed, each
// side then sees its peer gone) and lets new connections pass again. With --state-file STATE,
// each of the two is acknowledged there once done, as "<count of signals taken> frozen|cut".
//
// A round trip begins each time the client sends after the server last answered: a request
// written in several pieces, or several requests sent without waiting, count once.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <queue>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Nanos = std::int64_t;

Nanos monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return Nanos{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

[[noreturn]] void failSystem(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

void writeFileAtomically(const std::string& path, const std::string& text);

struct Options {
    int serverPort = 0;
    int listenPort = 0;
    Nanos delayPerDirection = 0;
    double delayMs = 0;
    double rateMbit = 0;  // per direction; 0: unlimited
    double maxSeconds = 0;
    std::string countsFile;
    std::string portFile;
    std::string stateFile;
};

struct Counters {
    std::uint64_t connections = 0;
    std::uint64_t refused = 0;  // accepted, but the server could not be reached
    std::uint64_t aborted = 0;  // ended by an error of either side, pending bytes dropped
    std::uint64_t maxOpen = 0;
    std::uint64_t roundTrips = 0;
    std::uint64_t bytesToServer = 0;
    std::uint64_t bytesToClient = 0;
    std::uint64_t readsFromClient = 0;
    std::uint64_t readsFromServer = 0;
    // How long each direction of the link was busy carrying bytes (with a rate).
    Nanos linkBusyToServer = 0;
    Nanos linkBusyToClient = 0;
    // How much later than due each chunk went out (negative: earlier), counted for the chunks
    // the receiver was ready for: the forwarder's own imprecision.
    std::uint64_t deliveries = 0;
    Nanos lateTotal = 0;
    Nanos lateMax = 0;
    Nanos wakeLatency = 0;  // estimate at the end, see Forwarder::wakeLatency_
    // How long bytes waited in the kernel before the forwarder read them, per read of data.
    Nanos readLagTotal = 0;
};

// Bytes read from one socket, held until `due`, then written to the other. An empty chunk with
// `eof` stands for the end of the stream, passed on as a half-close.
struct Chunk {
    Nanos due;
    std::vector<char> bytes;
    std::size_t written = 0;
    bool eof = false;
    bool attempted = false;
};

struct Connection;

// One socket of a connection; what epoll hands back.
struct Endpoint {
    Connection* connection;
    Fd fd;
    std::uint32_t registered = 0;  // events epoll watches for; 0 = not in epoll
};

// One way through a connection.
struct Direction {
    Direction(Endpoint* from, Endpoint* to) : from(from), to(to) {}

    Endpoint* from;
    Endpoint* to;
    std::deque<Chunk> queue;
    std::size_t queuedBytes = 0;
    bool readEnded = false;  // `from` reached its end (or failed); nothing more is read
    bool closed = false;     // the end was passed on to `to`
    bool blocked = false;    // `to` cannot take more now: waits for EPOLLOUT
    Nanos lastDue = 0;
};

struct Connection {
    std::uint64_t id;
    Endpoint client;
    Endpoint server;
    Direction toServer{&client, &server};
    Direction toClient{&server, &client};
    bool serverAnswered = true;  // so that the client's first bytes begin a round trip
    bool finished = false;

    Connection(std::uint64_t id, Fd clientFd, Fd serverFd)
        : id(id), client{this, std::move(clientFd)}, server{this, std::move(serverFd)} {}
};

// An entry per held chunk, earliest due first.
struct PendingDelivery {
    Nanos due;
    std::uint64_t connection;
    bool toServer;

    bool operator>(const PendingDelivery& other) const { return due > other.due; }
};

// One direction of the link, shared by every connection: when it is free to carry the next byte.
struct Link {
    Nanos freeAt = 0;
};

// Reading stops while this much waits in one direction, so a slow receiver cannot make the
// forwarder hold an unbounded amount.
constexpr std::size_t maxQueuedBytes = 4 << 20;
constexpr std::size_t readSize = 64 << 10;

class Forwarder {
public:
    explicit Forwarder(const Options& options) : options_(options), buffer_(readSize) {
        // The default slack of 50 µs would be added to every hold.
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
        if (epoll_.get() < 0) failSystem("epoll_create1");
        timer_.reset(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        if (timer_.get() < 0) failSystem("timerfd_create");
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGUSR1);
        sigaddset(&signals, SIGUSR2);
        if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) failSystem("sigprocmask");
        signals_.reset(signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC));
        if (signals_.get() < 0) failSystem("signalfd");
        signal(SIGPIPE, SIG_IGN);
        listen_.fd = listenOnLoopback(options.listenPort);
        watch(timer_.get(), &timer_);
        watch(signals_.get(), &signals_);
        watch(listen_.fd.get(), &listen_);
    }

    int port() const { return boundPort_; }

    // Runs until the time limit or a signal; returns how it ended.
    std::string run() {
        const Nanos deadline =
            monotonicNow() + static_cast<Nanos>(options_.maxSeconds * 1e9);
        epoll_event events[64];
        for (;;) {
            const Nanos left = deadline - monotonicNow();
            if (left <= 0) return "limit";
            const int timeoutMs = static_cast<int>(std::min<Nanos>(left / 1'000'000 + 1, 60'000));
            const int n = epoll_wait(epoll_.get(), events, 64, timeoutMs);
            if (n < 0) {
                if (errno == EINTR) continue;
                failSystem("epoll_wait");
            }
            for (int i = 0; i < n; ++i) {
                void* tag = events[i].data.ptr;
                if (tag == &signals_) {
                    if (!takeControlSignal()) return "signal";
                    continue;
                }
                if (tag == &timer_) {
                    std::uint64_t expirations;
                    if (read(timer_.get(), &expirations, sizeof expirations) > 0) {
                        learnWakeLatency(monotonicNow() - armedAt_);
                        armedFor_ = 0;
                    }
                } else if (tag == &listen_) {
                    acceptAll();
                } else {
                    onSocket(*static_cast<Endpoint*>(tag), events[i].events);
                }
            }
            deliverDue();
            dropFinished();
            armTimer();
        }
    }

    const Counters& counters() const { return counters_; }

private:
    // False for a signal that ends the forwarder.
    bool takeControlSignal() {
        signalfd_siginfo info{};
        if (read(signals_.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            return true;
        if (info.ssi_signo == SIGUSR1) {
            frozen_ = true;
            for (auto& [id, c] : connections_)
                if (!c->finished) updateInterest(*c);
        } else if (info.ssi_signo == SIGUSR2) {
            for (auto& [id, c] : connections_)
                if (!c->finished) abort(*c);
            frozen_ = false;
        } else {
            return false;
        }
        ++controlSignals_;
        if (!options_.stateFile.empty())
            writeState(std::to_string(controlSignals_) + (frozen_ ? " frozen\n" : " cut\n"));
        return true;
    }

    void writeState(const std::string& text) const;

    Fd listenOnLoopback(int port) {
        Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) failSystem("socket");
        const int on = 1;
        setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = loopback(port);
        if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            failSystem("bind 127.0.0.1:" + std::to_string(port));
        if (listen(fd.get(), 128) != 0) failSystem("listen");
        socklen_t length = sizeof address;
        if (getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            failSystem("getsockname");
        boundPort_ = ntohs(address.sin_port);
        return fd;
    }

    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return address;
    }

    // Nagle's algorithm would hold back a chunk written while the previous one is unacknowledged.
    // The kernel's arrival time of what is read lets a hold start when the bytes came, not when
    // this process got round to reading them.
    static void configure(int fd) {
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    }

    void watch(int fd, void* tag) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = tag;
        if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) != 0) failSystem("epoll_ctl");
    }

    void acceptAll() {
        for (;;) {
            Fd client(accept4(listen_.fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (client.get() < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) return;
                if (errno == EINTR || errno == ECONNABORTED) continue;
                failSystem("accept");
            }
            // A connect on loopback completes or is refused at once, so it may block.
            Fd server(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (server.get() < 0) failSystem("socket");
            const sockaddr_in address = loopback(options_.serverPort);
            if (connect(server.get(), reinterpret_cast<const sockaddr*>(&address),
                        sizeof address) != 0) {
                ++counters_.refused;
                continue;  // closing the client tells it the server is not there
            }
            if (fcntl(server.get(), F_SETFL, fcntl(server.get(), F_GETFL) | O_NONBLOCK) != 0)
                failSystem("fcntl");
            configure(client.get());
            configure(server.get());
            const std::uint64_t id = ++counters_.connections;
            auto connection =
                std::make_unique<Connection>(id, std::move(client), std::move(server));
            Connection& c = *connection;
            connections_.emplace(id, std::move(connection));
            counters_.maxOpen = std::max<std::uint64_t>(counters_.maxOpen, connections_.size());
            updateInterest(c);
        }
    }

    void onSocket(Endpoint& endpoint, std::uint32_t events) {
        Connection& c = *endpoint.connection;
        if (c.finished) return;
        Direction& reading = &endpoint == &c.client ? c.toServer : c.toClient;
        Direction& writing = &endpoint == &c.client ? c.toClient : c.toServer;
        if (events & EPOLLOUT) {
            writing.blocked = false;
            flush(c, writing, monotonicNow() + wakeLatency_, false);
        }
        // Errors and hang-ups show up as the read's result.
        if (!c.finished && (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) && canRead(reading))
            readChunk(c, reading);
        if (!c.finished) updateInterest(c);
    }

    bool canRead(const Direction& d) const {
        return !frozen_ && !d.readEnded && d.queuedBytes < maxQueuedBytes;
    }

    void readChunk(Connection& c, Direction& d) {
        iovec data{buffer_.data(), buffer_.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(d.from->fd.get(), &message, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        const Nanos now = monotonicNow();
        const bool toServer = &d == &c.toServer;
        const Nanos arrived = arrival(message, now);
        Link& link = toServer ? linkToServer_ : linkToClient_;
        if (n <= 0) {
            // End of stream, or a reset: either way the other side is told after the delay, and
            // after the bytes before it.
            d.readEnded = true;
            queueChunk(c, d, Chunk{later(d, std::max(arrived, link.freeAt)), {}, 0, true, false},
                       now);
            return;
        }
        counters_.readLagTotal += now - arrived;
        if (toServer) {
            ++counters_.readsFromClient;
            counters_.bytesToServer += static_cast<std::uint64_t>(n);
            if (c.serverAnswered) ++counters_.roundTrips;
            c.serverAnswered = false;
        } else {
            ++counters_.readsFromServer;
            counters_.bytesToClient += static_cast<std::uint64_t>(n);
            c.serverAnswered = true;
        }
        // With a rate, bytes leave in pieces as the link carries them, so that the receiver gets
        // the first of a long message before the link has carried the last, as over a network;
        // a piece is a packet or what the link carries in 100 µs, whichever is more.
        const char* bytes = buffer_.data();
        std::size_t left = static_cast<std::size_t>(n);
        const std::size_t piece =
            options_.rateMbit > 0
                ? std::max<std::size_t>(1448, static_cast<std::size_t>(options_.rateMbit * 12.5))
                : left;
        Nanos sent = std::max(arrived, link.freeAt);
        while (left > 0) {
            const std::size_t size = std::min(left, piece);
            const Nanos carried = transmission(size);
            sent += carried;
            link.freeAt = sent;
            (toServer ? counters_.linkBusyToServer : counters_.linkBusyToClient) += carried;
            d.queuedBytes += size;
            queueChunk(c, d, Chunk{later(d, sent), {bytes, bytes + size}, 0, false, false}, now);
            if (c.finished) return;
            bytes += size;
            left -= size;
        }
    }

    // When bytes the link has carried by `sent` arrive: after the delay, never before the
    // previous chunk of the direction, which keeps the queue in due order.
    Nanos later(Direction& d, Nanos sent) {
        d.lastDue = std::max(sent + options_.delayPerDirection, d.lastDue);
        return d.lastDue;
    }

    // How long the link takes to carry `bytes`.
    Nanos transmission(std::size_t bytes) const {
        if (options_.rateMbit <= 0) return 0;
        return static_cast<Nanos>(static_cast<double>(bytes) * 8e3 / options_.rateMbit + 0.5);
    }

    void queueChunk(Connection& c, Direction& d, Chunk chunk, Nanos now) {
        const Nanos due = chunk.due;
        const bool toServer = &d == &c.toServer;
        d.queue.push_back(std::move(chunk));
        if (due <= now) flush(c, d, now, true);
        else pending_.push({due, c.id, toServer});
    }

    // When the kernel received the last of the bytes read, on the monotonic clock; `now` when it
    // does not say or the stamp is implausible. The kernel stamps with the real-time clock:
    // converted by the clocks' current difference.
    static Nanos arrival(msghdr& message, Nanos now) {
        for (cmsghdr* m = CMSG_FIRSTHDR(&message); m; m = CMSG_NXTHDR(&message, m)) {
            if (m->cmsg_level != SOL_SOCKET || m->cmsg_type != SCM_TIMESTAMPNS) continue;
            timespec stamp;
            std::memcpy(&stamp, CMSG_DATA(m), sizeof stamp);
            timespec real{};
            clock_gettime(CLOCK_REALTIME, &real);
            const Nanos realNow = Nanos{real.tv_sec} * 1'000'000'000 + real.tv_nsec;
            const Nanos age = realNow - (Nanos{stamp.tv_sec} * 1'000'000'000 + stamp.tv_nsec);
            // A stamp from another clock, or from before a jump of the real-time clock.
            if (age < 0 || age > 1'000'000'000) return now;
            return now - age;
        }
        return now;
    }

    // Writes every chunk of the direction due by `horizon`, in order, as far as the receiver
    // takes it. `onTime`: called when the chunks fall due, not because the receiver made room.
    void flush(Connection& c, Direction& d, Nanos horizon, bool onTime) {
        if (frozen_) return;
        while (!d.blocked && !d.queue.empty() && d.queue.front().due <= horizon) {
            Chunk& chunk = d.queue.front();
            if (onTime && !chunk.attempted && !chunk.eof) {
                const Nanos late = monotonicNow() - chunk.due;
                ++counters_.deliveries;
                counters_.lateTotal += late;
                counters_.lateMax = std::max(counters_.lateMax, late);
            }
            chunk.attempted = true;
            if (chunk.eof) {
                shutdown(d.to->fd.get(), SHUT_WR);  // a peer already gone makes this moot
                d.closed = true;
                d.queue.pop_front();
                continue;
            }
            const std::size_t left = chunk.bytes.size() - chunk.written;
            const ssize_t n = send(d.to->fd.get(), chunk.bytes.data() + chunk.written, left,
                                   MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    d.blocked = true;
                    break;
                }
                abort(c);
                return;
            }
            chunk.written += static_cast<std::size_t>(n);
            d.queuedBytes -= static_cast<std::size_t>(n);
            if (chunk.written < chunk.bytes.size()) continue;
            d.queue.pop_front();
        }
        if (c.toServer.closed && c.toClient.closed) finish(c);
    }

    void deliverDue() {
        const Nanos horizon = monotonicNow() + wakeLatency_;
        while (!pending_.empty() && pending_.top().due <= horizon) {
            const PendingDelivery p = pending_.top();
            pending_.pop();
            const auto found = connections_.find(p.connection);
            if (found == connections_.end() || found->second->finished) continue;
            Connection& c = *found->second;
            flush(c, p.toServer ? c.toServer : c.toClient, horizon, true);
            if (!c.finished) updateInterest(c);
        }
    }

    // The timer goes off early by the expected wake-up latency, so that chunks go out on time on
    // average instead of always late by it.
    void armTimer() {
        if (pending_.empty() || pending_.top().due == armedFor_) return;
        armedFor_ = pending_.top().due;
        armedAt_ = armedFor_ - wakeLatency_;
        itimerspec when{};
        when.it_value.tv_sec = armedAt_ / 1'000'000'000;
        when.it_value.tv_nsec = armedAt_ % 1'000'000'000;
        if (timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &when, nullptr) != 0)
            failSystem("timerfd_settime");
    }

    // Tracks the median of how late the timer wakes the process (tens of microseconds on a
    // virtual machine, more under load): a step towards each sample, so that rare long stalls do
    // not pull it. Never more than the hold itself.
    void learnWakeLatency(Nanos sample) {
        constexpr Nanos step = 1'000;
        wakeLatency_ += sample > wakeLatency_ ? step : -step;
        wakeLatency_ = std::clamp<Nanos>(wakeLatency_, 0, options_.delayPerDirection);
        counters_.wakeLatency = wakeLatency_;
    }

    void updateInterest(Connection& c) {
        setInterest(c.client, (canRead(c.toServer) ? EPOLLIN : 0u) |
                                  (c.toClient.blocked && !frozen_ ? EPOLLOUT : 0u));
        setInterest(c.server, (canRead(c.toClient) ? EPOLLIN : 0u) |
                                  (c.toServer.blocked && !frozen_ ? EPOLLOUT : 0u));
    }

    // A socket nobody waits on leaves epoll, which would otherwise keep reporting its hang-up.
    void setInterest(Endpoint& e, std::uint32_t wanted) {
        if (wanted == e.registered) return;
        epoll_event event{};
        event.events = wanted;
        event.data.ptr = &e;
        const int operation = wanted == 0         ? EPOLL_CTL_DEL
                              : e.registered == 0 ? EPOLL_CTL_ADD
                                                  : EPOLL_CTL_MOD;
        if (epoll_ctl(epoll_.get(), operation, e.fd.get(), &event) != 0) failSystem("epoll_ctl");
        e.registered = wanted;
    }

    void abort(Connection& c) {
        ++counters_.aborted;
        finish(c);
    }

    // Closes both sockets now; the connection itself goes once no event of this round refers to it.
    void finish(Connection& c) {
        if (c.finished) return;
        c.finished = true;
        setInterest(c.client, 0);
        setInterest(c.server, 0);
        c.client.fd.reset();
        c.server.fd.reset();
        finished_.push_back(c.id);
    }

    void dropFinished() {
        for (const std::uint64_t id : finished_) connections_.erase(id);
        finished_.clear();
    }

    const Options options_;
    std::vector<char> buffer_;
    Fd epoll_, timer_, signals_;
    Endpoint listen_{nullptr, Fd()};
    int boundPort_ = 0;
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    std::vector<std::uint64_t> finished_;
    std::priority_queue<PendingDelivery, std::vector<PendingDelivery>, std::greater<>> pending_;
    Link linkToServer_, linkToClient_;
    Nanos armedFor_ = 0;  // due time of the chunk the timer is set for; 0: not set
    Nanos armedAt_ = 0;
    Nanos wakeLatency_ = 0;
    Counters counters_;
    bool frozen_ = false;
    std::uint64_t controlSignals_ = 0;
};

// Written under a temporary name and renamed, so that a reader never sees half a file.
void writeFileAtomically(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) failSystem("cannot write " + temporary);
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written) failSystem("cannot write " + temporary);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) failSystem("cannot rename " + temporary);
}

void Forwarder::writeState(const std::string& text) const {
    writeFileAtomically(options_.stateFile, text);
}

std::string countsText(const Counters& c, const Options& o, const std::string& ended,
                       double seconds) {
    char text[1024];
    const std::uint64_t reads = c.readsFromClient + c.readsFromServer;
    const double readLagMeanUs =
        reads ? static_cast<double>(c.readLagTotal) / static_cast<double>(reads) / 1e3 : 0.0;
    const double lateMeanUs =
        c.deliveries ? static_cast<double>(c.lateTotal) / static_cast<double>(c.deliveries) / 1e3
                     : 0.0;
    std::snprintf(text, sizeof text,
                  "delay_ms=%g\n"
                  "rate_mbit=%g\n"
                  "ended=%s\n"
                  "seconds=%.3f\n"
                  "connections=%llu\n"
                  "refused=%llu\n"
                  "aborted=%llu\n"
                  "max_open=%llu\n"
                  "round_trips=%llu\n"
                  "bytes_to_server=%llu\n"
                  "bytes_to_client=%llu\n"
                  "reads_from_client=%llu\n"
                  "reads_from_server=%llu\n"
                  "late_mean_us=%.1f\n"
                  "late_max_us=%.1f\n"
                  "read_lag_mean_us=%.1f\n"
                  "wake_latency_us=%.1f\n"
                  "link_busy_to_server_s=%.3f\n"
                  "link_busy_to_client_s=%.3f\n",
                  o.delayMs, o.rateMbit, ended.c_str(), seconds,
                  static_cast<unsigned long long>(c.connections),
                  static_cast<unsigned long long>(c.refused),
                  static_cast<unsigned long long>(c.aborted),
                  static_cast<unsigned long long>(c.maxOpen),
                  static_cast<unsigned long long>(c.roundTrips),
                  static_cast<unsigned long long>(c.bytesToServer),
                  static_cast<unsigned long long>(c.bytesToClient),
                  static_cast<unsigned long long>(c.readsFromClient),
                  static_cast<unsigned long long>(c.readsFromServer), lateMeanUs,
                  static_cast<double>(c.lateMax) / 1e3, readLagMeanUs,
                  static_cast<double>(c.wakeLatency) / 1e3,
                  static_cast<double>(c.linkBusyToServer) / 1e9,
                  static_cast<double>(c.linkBusyToClient) / 1e9);
    return text;
}

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr,
                 "reportplim-bench-forwarder: %s\n"
                 "usage: reportplim-bench-forwarder --server-port PORT --delay-ms MS "
                 "--max-seconds S --counts FILE [--rate-mbit R] [--listen-port PORT] [--port-file FILE] "
                 "[--state-file FILE]\n",
                 problem.c_str());
    std::exit(2);
}

double number(std::string_view name, const char* text, double low, double high) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(value >= low && value <= high))
        usage(std::string(name) + " out of range: " + text);
    return value;
}

int port(std::string_view name, const char* text, int low) {
    const double value = number(name, text, low, 65535);
    if (value != static_cast<int>(value)) usage(std::string(name) + " is not a port: " + text);
    return static_cast<int>(value);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    bool haveServer = false, haveDelay = false, haveLimit = false;
    for (int i = 1; i < argc; i += 2) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc) usage("missing value of " + std::string(name));
        const char* value = argv[i + 1];
        if (name == "--server-port") {
            o.serverPort = port(name, value, 1);
            haveServer = true;
        } else if (name == "--listen-port") {
            o.listenPort = port(name, value, 0);
        } else if (name == "--delay-ms") {
            o.delayMs = number(name, value, 0, 60'000);
            o.delayPerDirection = static_cast<Nanos>(o.delayMs * 1e6 / 2 + 0.5);
            haveDelay = true;
        } else if (name == "--rate-mbit") {
            o.rateMbit = number(name, value, 0, 1e6);
        } else if (name == "--max-seconds") {
            o.maxSeconds = number(name, value, 0.001, 7 * 24 * 3600);
            haveLimit = true;
        } else if (name == "--counts") {
            o.countsFile = value;
        } else if (name == "--port-file") {
            o.portFile = value;
        } else if (name == "--state-file") {
            o.stateFile = value;
        } else {
            usage("unknown option " + std::string(name));
        }
    }
    if (!haveServer || !haveDelay || !haveLimit || o.countsFile.empty())
        usage("--server-port, --delay-ms, --max-seconds and --counts are required");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    const Nanos start = monotonicNow();
    std::unique_ptr<Forwarder> forwarder;
    std::string ended;
    try {
        forwarder = std::make_unique<Forwarder>(options);
        if (!options.portFile.empty())
            writeFileAtomically(options.portFile, std::to_string(forwarder->port()) + "\n");
        ended = forwarder->run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reportplim-bench-forwarder: %s\n", e.what());
        ended = "error";
    }
    // Counted so far even after a failure, so that the reader sees how far it got.
    try {
        const double seconds = static_cast<double>(monotonicNow() - start) / 1e9;
        writeFileAtomically(options.countsFile,
                            countsText(forwarder ? forwarder->counters() : Counters{}, options,
                                       ended, seconds));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reportplim-bench-forwarder: %s\n", e.what());
        return 1;
    }
    return ended == "error" ? 1 : 0;
}
