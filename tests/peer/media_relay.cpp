/*
 * Relays UDP datagrams between registered endpoints, with optional loss, duplication, jitter and
 * reordering. One thread does all the socket traffic: run() receives, handle() picks the receivers
 * from the header, schedule() queues a copy for each, and flush_due() sends what has come due. The
 * other methods change members, streams and impairment from outside, sharing mutex_ with that
 * thread. An endpoint has to register before its media is passed on, and a stream has to be added
 * before it can be watched.
 */
#include "shared/util/little_endian.hpp"
#include "tests/peer/media_relay.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

namespace zenth::peer {

namespace {

// Bytes read by handle(): token at 0 to 15, channel at 16 to 19, length at 24 and 25, kind flags
// at 26, with numbers in little-endian order.
constexpr size_t kHeader = 28;

// Steady clock, so setting the system time cannot shift due times.
int64_t mono_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool same_endpoint(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}


}  // namespace

MediaRelay::MediaRelay(uint16_t port, std::string bind_address)
    : requested_port_(port), bind_address_(std::move(bind_address)) {}

MediaRelay::~MediaRelay() { stop(); }

bool MediaRelay::start() {
    if (running_) return true;
    // Non-blocking because run() reads until recvfrom() fails; a blocking socket would hang there
    // once it was drained.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        std::fprintf(stderr, "[Relay] socket() failed: %s\n", std::strerror(errno));
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(requested_port_);
    if (inet_pton(AF_INET, bind_address_.c_str(), &addr.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "[Relay] Cannot bind %s:%u: %s\n", bind_address_.c_str(), requested_port_,
                     std::strerror(errno));
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // Results are ignored: the relay also runs with whatever buffer sizes the system grants.
    int buf = 1 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    socklen_t len = sizeof addr;
    // With requested port 0 the system picks one, so the real number is read back.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Set before the thread starts, since run() would return at once on false.
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void MediaRelay::stop() {
    // The exchange lets just one call do the shutdown, so the destructor may follow an explicit
    // stop().
    if (!running_.exchange(false)) return;
    // Joined before the socket is closed, because the thread uses fd_ until it ends. It sees the
    // flag after a poll of at most 20 ms; datagrams still queued are not sent.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    fd_ = -1;
}

void MediaRelay::set_impairment(const MediaImpairment& impairment) {
    std::lock_guard<std::mutex> lock(mutex_);
    impairment_ = impairment;
    // Reseeding restarts the random sequence, even when the settings are unchanged. Datagrams
    // already queued keep their due times.
    rng_.seed(impairment.seed);
}

MediaRelayCounters MediaRelay::counters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

size_t MediaRelay::member_count(uint32_t channel_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(members_.begin(), members_.end(),
                                             [&](const auto& m) { return m.second.channel_id == channel_id; }));
}

void MediaRelay::run() {
    uint8_t buffer[65536];
    while (running_) {
        // The upper limit on a sleep, so that stop() and datagrams in held_, which do not shorten
        // the wait, are noticed in time.
        int timeout_ms = 20;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!pending_.empty()) {
                const int64_t wait = pending_.front().due_ns - mono_ns();
                // Rounded up to whole milliseconds: 1.2 ms left gives 2. Rounding down would wake
                // too early and spin with a zero timeout. An overdue datagram gives 0.
                timeout_ms = static_cast<int>(std::clamp<int64_t>((wait + 999999) / 1000000, 0, 20));
            }
        }
        pollfd pfd{fd_, POLLIN, 0};
        ::poll(&pfd, 1, timeout_ms);
        // Empties the socket before sending; the poll result is not needed, as an empty socket
        // simply ends the loop.
        for (;;) {
            sockaddr_in from{};
            socklen_t from_len = sizeof from;
            const ssize_t n =
                ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
            if (n < 0) break;
            handle(buffer, static_cast<size_t>(n), from, mono_ns());
        }
        flush_due(mono_ns());
    }
}

void MediaRelay::handle(const uint8_t* data, size_t size, const sockaddr_in& from, int64_t now_ns) {
    if (size < kHeader) return;
    const std::vector<uint8_t> token(data, data + 16);
    const uint32_t channel = get_le32(data + 16);
    const uint16_t length = static_cast<uint16_t>(data[24] | data[25] << 8);
    const uint8_t kind = data[26];

    std::lock_guard<std::mutex> lock(mutex_);
    // A bare header with length and kind 0 is a registration. Registering again overwrites the
    // entry, so a client can move to a new address or channel under the same token.
    if (size == kHeader && length == 0 && kind == 0) {
        // Until the first admit() any token may register; after it, only a listed token, and only
        // for its listed channel.
        if (admission_) {
            const auto a = admitted_.find(token);
            if (a == admitted_.end() || a->second != channel) {
                ++counters_.refused;
                return;
            }
        }
        members_[token] = Member{from, channel};
        ++counters_.registrations;
        return;
    }
    if (kind & 0x08) {
        // A retransmission request: from a registered endpoint under its own token, to the owner
        // of the stream it names.
        const auto requester = members_.find(token);
        // 50 bytes cover the header, the 16-byte stream token at 28 and 6 more bytes.
        if (size < 50 || requester == members_.end() || !same_endpoint(requester->second.address, from)) {
            ++counters_.stream_refused;
            return;
        }
        const auto stream = streams_.find(std::vector<uint8_t>(data + 28, data + 44));
        if (stream == streams_.end()) {
            ++counters_.stream_refused;
            return;
        }
        const auto owner = members_.find(stream->second.owner);
        if (owner == members_.end()) return;
        // Requests skip the loss draw, but jitter and reordering in schedule() still apply.
        schedule(owner->second.address, data, size, now_ns);
        ++counters_.nacks_forwarded;
        return;
    }
    if (kind & 0x06) {
        // Video fragments and screen audio under a stream token, from the stream's owner only.
        const auto stream = streams_.find(token);
        // An unknown stream and an owner who is not registered both end up as members_.end(), so
        // one test refuses either.
        const auto owner = stream == streams_.end() ? members_.end() : members_.find(stream->second.owner);
        if (owner == members_.end() || !same_endpoint(owner->second.address, from)) {
            ++counters_.stream_refused;
            return;
        }
        const bool video = (kind & 0x02) != 0;
        for (const auto& watcher : stream->second.watchers) {
            const auto member = members_.find(watcher);
            if (member == members_.end()) continue;
            const double loss = video ? impairment_.video_loss : impairment_.loss;
            // The draw is made per watcher, so one may lose a datagram that another gets. At zero
            // loss no random number is used up.
            if (loss > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < loss) {
                ++(video ? counters_.video_lost : counters_.lost);
                continue;
            }
            schedule(member->second.address, data, size, now_ns);
            ++(video ? counters_.video_forwarded : counters_.audio_forwarded);
        }
        return;
    }
    const auto sender = members_.find(token);
    // Other kinds are channel traffic: the sender must use its registered address and name its
    // registered channel.
    if (sender == members_.end() || !same_endpoint(sender->second.address, from) || sender->second.channel_id != channel) {
        ++counters_.refused;
        return;
    }
    for (const auto& [other_token, member] : members_) {
        if (other_token == token || member.channel_id != channel) continue;
        if (impairment_.loss > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < impairment_.loss) {
            ++counters_.lost;
            continue;
        }
        schedule(member.address, data, size, now_ns);
        // The copy draws its own jitter. If the first was held back for reordering, this second
        // one releases it.
        if (impairment_.duplicate > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < impairment_.duplicate) {
            ++counters_.duplicated;
            schedule(member.address, data, size, now_ns);
        }
    }
}

void MediaRelay::admit(const std::vector<uint8_t>& token, uint32_t channel_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stays on for good: revoking the last token leaves nobody able to register. Members
    // registered earlier are not removed.
    admission_ = true;
    admitted_[token] = channel_id;
}

void MediaRelay::revoke(const std::vector<uint8_t>& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    admitted_.erase(token);
    // Streams owned by the token stay listed, but their datagrams are refused while the owner is
    // not registered.
    members_.erase(token);
}

void MediaRelay::add_stream(const std::vector<uint8_t>& stream_token, const std::vector<uint8_t>& owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Adding a known stream again replaces its owner and drops its watchers.
    streams_[stream_token] = Stream{owner, {}};
}

void MediaRelay::remove_stream(const std::vector<uint8_t>& stream_token) {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.erase(stream_token);
}

void MediaRelay::watch(const std::vector<uint8_t>& stream_token, const std::vector<uint8_t>& watcher) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = streams_.find(stream_token);
    if (it == streams_.end()) return;
    auto& w = it->second.watchers;
    // A watcher is listed once, or it would be sent every datagram twice.
    if (std::find(w.begin(), w.end(), watcher) == w.end()) w.push_back(watcher);
}

void MediaRelay::unwatch(const std::vector<uint8_t>& stream_token, const std::vector<uint8_t>& watcher) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = streams_.find(stream_token);
    if (it == streams_.end()) return;
    auto& w = it->second.watchers;
    w.erase(std::remove(w.begin(), w.end(), watcher), w.end());
}

// Under mutex_.
void MediaRelay::schedule(const sockaddr_in& to, const uint8_t* data, size_t size, int64_t now_ns) {
    int64_t due = now_ns;
    if (impairment_.jitter_ms > 0) {
        // Drawn in microseconds, then turned into nanoseconds: with jitter_ms 5 the draw is 0 to
        // 5000, and 3200 adds 3.2 ms.
        due += static_cast<int64_t>(std::uniform_int_distribution<int>(0, impairment_.jitter_ms * 1000)(rng_)) * 1000;
    }
    Pending p{due, order_++, to, std::vector<uint8_t>(data, data + size)};
    // Keyed by receiver, so datagrams swap places only with others to the same endpoint.
    const auto key = std::make_pair(static_cast<uint32_t>(to.sin_addr.s_addr), static_cast<uint16_t>(to.sin_port));
    auto held = held_.find(key);
    if (held != held_.end()) {
        // The held datagram follows this one.
        Pending later = std::move(held->second);
        held_.erase(held);
        // Never due before the datagram that overtakes it: held for 10 ms with the new one due at
        // 12 ms, it moves to 12 ms and takes a higher order number.
        later.due_ns = std::max(later.due_ns, due);
        later.order = order_++;
        pending_.push_back(std::move(p));
        std::push_heap(pending_.begin(), pending_.end(), std::greater<>());
        pending_.push_back(std::move(later));
        std::push_heap(pending_.begin(), pending_.end(), std::greater<>());
        return;
    }
    // Reached only when nothing is held for this receiver, so at most one datagram per endpoint
    // waits here.
    if (impairment_.reorder > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < impairment_.reorder) {
        ++counters_.reordered;
        held_.emplace(key, std::move(p));
        return;
    }
    pending_.push_back(std::move(p));
    // std::greater keeps the earliest due datagram at the front, where run() and flush_due() look.
    std::push_heap(pending_.begin(), pending_.end(), std::greater<>());
}

void MediaRelay::flush_due(int64_t now_ns) {
    std::vector<Pending> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A datagram held back for reordering goes anyway once nothing has followed it for 60 ms.
        for (auto it = held_.begin(); it != held_.end();) {
            // Counted from the due time, so any jitter comes on top of the 60 ms.
            if (it->second.due_ns + 60000000 <= now_ns) {
                due.push_back(std::move(it->second));
                it = held_.erase(it);
            } else {
                ++it;
            }
        }
        while (!pending_.empty() && pending_.front().due_ns <= now_ns) {
            // Moves the earliest entry to the back, from where it can be taken out.
            std::pop_heap(pending_.begin(), pending_.end(), std::greater<>());
            due.push_back(std::move(pending_.back()));
            pending_.pop_back();
        }
        counters_.forwarded += due.size();
    }
    // Sent after the lock is released, so callers of the other methods do not wait on the socket.
    for (const Pending& p : due) {
        ::sendto(fd_, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
    }
}

}  // namespace zenth::peer
