#include "client/ui/server_prober.hpp"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <system_error>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/frame.hpp"
#include "shared/protocol/message_type.hpp"
#include "shared/protocol/messages.hpp"
#include "shared/util/socket_util.hpp"

namespace zenth::client {

namespace {

using Clock = std::chrono::steady_clock;

int ms_until(Clock::time_point t) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

// The waits of one probe: each wait ends at the step deadline it is given, at the probe's overall
// deadline, or at a cancel, whichever comes first.
struct ProbeClock {
    Clock::time_point overall;
    std::chrono::milliseconds step;
    const std::function<bool()>& cancelled;

    Clock::time_point step_deadline() const { return std::min(Clock::now() + step, overall); }
    bool stopped() const { return (cancelled && cancelled()) || Clock::now() >= overall; }

    // Waits until fd is ready for `events` (POLLIN or POLLOUT); false on time-out, cancel or error.
    bool wait(int fd, short events, Clock::time_point deadline) const {
        for (;;) {
            if (cancelled && cancelled()) return false;
            const int left = ms_until(deadline);
            if (left == 0) return false;
            pollfd p{fd, events, 0};
            const int r = ::poll(&p, 1, std::min(left, ServerProber::CANCEL_POLL_MS));
            if (r < 0 && errno != EINTR) return false;
            if (r > 0) return (p.revents & (events | POLLERR | POLLHUP)) != 0;
        }
    }
};

// Name lookup that gives up at the deadline or on cancel. getaddrinfo cannot be interrupted, so it
// runs on a detached thread that shares only this heap block with the probe.
bool resolve_bounded(const std::string& host, uint16_t port, const ProbeResolver& resolver, const ProbeClock& clock,
                     sockaddr_in& out) {
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return true;

    struct Lookup {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
        bool ok = false;
        sockaddr_in addr{};
    };
    auto lookup = std::make_shared<Lookup>();
    ProbeResolver resolve = resolver ? resolver : ProbeResolver(&zenth::resolve_ipv4);
    try {
        std::thread([lookup, host, port, resolve = std::move(resolve)] {
            sockaddr_in addr{};
            const bool ok = resolve(host, port, addr);
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->ok = ok;
            lookup->addr = addr;
            lookup->done = true;
            lookup->done_cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    const Clock::time_point deadline = clock.step_deadline();
    std::unique_lock<std::mutex> lock(lookup->mutex);
    while (!lookup->done) {
        if ((clock.cancelled && clock.cancelled()) || Clock::now() >= deadline) return false;
        lookup->done_cv.wait_for(lock, std::chrono::milliseconds(ServerProber::CANCEL_POLL_MS));
    }
    if (!lookup->ok) return false;
    out = lookup->addr;
    return true;
}

// A connected non-blocking TCP socket, or -1.
int connect_bounded(const sockaddr_in& addr, const ProbeClock& clock) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (errno == EINPROGRESS && clock.wait(fd, POLLOUT, clock.step_deadline())) {
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return fd;
    }
    ::close(fd);
    return -1;
}

// One probe connection: plain TCP, or TLS over it.
class Connection {
public:
    Connection(int fd, const ProbeClock& clock) : fd_(fd), clock_(clock) {}
    ~Connection() { release(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    enum class Handshake { Done, Failed, Unavailable };

    // Tries TLS without certificate checks (the probe authenticates nothing) and TLS 1.2 at least.
    // Unavailable when no TLS object could be made; the socket is then still usable for plain TCP.
    Handshake start_tls() {
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (!ctx_) return Handshake::Unavailable;
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
        ssl_ = SSL_new(ctx_);
        if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) {
            free_tls();
            return Handshake::Unavailable;
        }
        const Clock::time_point deadline = clock_.step_deadline();
        for (;;) {
            ERR_clear_error();
            const int r = SSL_connect(ssl_);
            if (r == 1) return Handshake::Done;
            const int e = SSL_get_error(ssl_, r);
            const short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
            if (events == 0 || !clock_.wait(fd_, events, deadline)) return Handshake::Failed;
        }
    }

    // Writes all bytes; false on failure, time-out or cancel.
    bool write_all(const uint8_t* data, size_t n) {
        const Clock::time_point deadline = clock_.step_deadline();
        while (n > 0) {
            short events = POLLOUT;
            ssize_t w;
            if (ssl_) {
                ERR_clear_error();
                const int r = SSL_write(ssl_, data, static_cast<int>(n));
                w = r;
                if (r <= 0) {
                    const int e = SSL_get_error(ssl_, r);
                    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
                    events = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                }
            } else {
                w = ::send(fd_, data, n, MSG_NOSIGNAL);
                if (w == 0 || (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
            }
            if (w > 0) {
                data += w;
                n -= static_cast<size_t>(w);
                continue;
            }
            if (!clock_.wait(fd_, events, deadline)) return false;
        }
        return true;
    }

    // Reads exactly n bytes; false on end of stream, failure, time-out or cancel. Each wait for more
    // bytes lasts at most one step; the overall deadline bounds the whole read.
    bool read_exact(uint8_t* data, size_t n) {
        while (n > 0) {
            if (clock_.stopped()) return false;
            short events = POLLIN;
            ssize_t got;
            if (ssl_) {
                ERR_clear_error();
                const int r = SSL_read(ssl_, data, static_cast<int>(std::min<size_t>(n, 1 << 20)));
                got = r;
                if (r <= 0) {
                    const int e = SSL_get_error(ssl_, r);
                    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
                    events = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                }
            } else {
                got = ::recv(fd_, data, n, 0);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
            }
            if (got > 0) {
                data += got;
                n -= static_cast<size_t>(got);
                continue;
            }
            if (!clock_.wait(fd_, events, clock_.step_deadline())) return false;
        }
        return true;
    }

    // Ends the connection; a finished exchange over TLS sends its close notice first (without
    // waiting for the peer's).
    void close(bool orderly) {
        if (orderly && ssl_) {
            ERR_clear_error();
            SSL_shutdown(ssl_);
        }
        release();
    }

    // Gives up TLS and the socket, keeping neither.
    void release() {
        free_tls();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    void free_tls() {
        if (ssl_) SSL_free(ssl_);
        if (ctx_) SSL_CTX_free(ctx_);
        ssl_ = nullptr;
        ctx_ = nullptr;
    }

    // Swaps in a new plain socket after a failed handshake.
    void replace_socket(int fd) {
        release();
        fd_ = fd;
    }

private:
    int fd_;
    const ProbeClock& clock_;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
};

ServerProbeResult no_answer(const std::string& host, uint16_t port) {
    ServerProbeResult r;
    r.host = host;
    r.port = port;
    return r;
}

}  // namespace

ServerProbeResult ServerProber::probe_one(const std::string& host, uint16_t port, const ProbeTimeouts& timeouts,
                                          const std::function<bool()>& cancelled, const ProbeResolver& resolver) {
    ServerProbeResult result = no_answer(host, port);
    const ProbeClock clock{Clock::now() + std::chrono::milliseconds(std::max(0, timeouts.total_ms)),
                           std::chrono::milliseconds(std::max(0, timeouts.step_ms)), cancelled};

    sockaddr_in addr{};
    if (!resolve_bounded(host, port, resolver, clock, addr)) return result;
    const int fd = connect_bounded(addr, clock);
    if (fd < 0) return result;
    Connection conn(fd, clock);

    if (conn.start_tls() == Connection::Handshake::Failed) {
        // Not a TLS server (or a broken one): the same request in plain TCP on a fresh connection.
        conn.release();
        const int plain = connect_bounded(addr, clock);
        if (plain < 0) return result;
        conn.replace_socket(plain);
    }

    const std::vector<uint8_t> request =
        make_frame(static_cast<uint16_t>(MessageType::ServerInfoRequest), {}, PROTOCOL_VERSION);
    if (!conn.write_all(request.data(), request.size())) return result;

    std::vector<uint8_t> payload;
    bool answered = false;
    for (int frame = 0; frame < MAX_FRAMES && !answered; ++frame) {
        uint8_t header[FrameHeader::SIZE];
        if (!conn.read_exact(header, sizeof header)) return result;
        const FrameHeader h = FrameHeader::read_from(header);
        if (h.payload_length > MAX_PAYLOAD) return result;
        payload.assign(h.payload_length, 0);
        if (h.payload_length > 0 && !conn.read_exact(payload.data(), payload.size())) return result;
        answered = h.type == static_cast<uint16_t>(MessageType::ServerInfoResponse);
    }
    if (!answered) return result;
    conn.close(true);

    ServerInfoResponse info;
    ByteReader reader(payload.data(), payload.size());
    if (!info.decode(reader)) return result;
    result.responded = true;
    result.server_name = std::move(info.server_name);
    result.fingerprint = std::move(info.fingerprint);
    result.online_count = info.online_count;
    result.max_users = info.max_users;
    result.flags = info.extra_byte;
    result.description = std::move(info.description);
    return result;
}

ServerProber::~ServerProber() { stop(); }

void ServerProber::probe(const std::vector<std::pair<std::string, uint16_t>>& servers) {
    reap(false);
    if (round_) round_->cancelled = true;
    auto round = std::make_shared<Round>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        results_.clear();
        round->id = ++round_id_;
    }
    round_ = round;

    const ProbeTimeouts t = timeouts;
    for (const auto& [host, port] : servers) {
        if (cancel_) {
            add_result(round, no_answer(host, port));
            continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            std::thread th([this, round, done, host = host, port = port, t, resolve = resolver] {
                // A peer that closes while we write must not raise SIGPIPE in a host program that
                // has not ignored it; a signal pending on this thread ends with it.
                sigset_t pipe_only;
                sigemptyset(&pipe_only);
                sigaddset(&pipe_only, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
                const std::function<bool()> cancelled = [this, &round] { return cancel_ || round->cancelled; };
                ServerProbeResult r =
                    cancelled() ? no_answer(host, port) : probe_one(host, port, t, cancelled, resolve);
                add_result(round, std::move(r));
                done->store(true);
            });
            workers_.push_back(Worker{std::move(th), std::move(done)});
        } catch (const std::system_error&) {
            // No thread for this server in this round: it counts as not answering.
            add_result(round, no_answer(host, port));
        }
    }
}

void ServerProber::add_result(const std::shared_ptr<Round>& round, ServerProbeResult result) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (round->id == round_id_) results_.push_back(std::move(result));
}

std::vector<ServerProbeResult> ServerProber::take_results() {
    reap(false);
    std::vector<ServerProbeResult> out;
    std::lock_guard<std::mutex> lock(mutex_);
    out.swap(results_);
    return out;
}

void ServerProber::stop() {
    cancel_ = true;
    reap(true);
}

void ServerProber::reap(bool all) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        // A worker that has set `done` has nothing left to do but return, so this join is immediate.
        if (all || it->done->load()) {
            if (it->thread.joinable()) it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

size_t ServerProber::running() const {
    size_t n = 0;
    for (const Worker& w : workers_) n += !w.done->load();
    return n;
}

}  // namespace zenth::client
