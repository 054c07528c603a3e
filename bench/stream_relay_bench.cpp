// The watched-stream relay on the voice receive thread: App's video handler per 1468-byte datagram
// (open with the stream key, forward to the player over loopback, count the fragment, one
// retransmission request per frame since frames of 10 arrive in order) against a plain UDP forward
// of the same datagrams in the same run; and the allocations the handler makes once warm (operator
// new and malloc counted on this thread). A thread drains the player's socket as the player would.
//
// Usage: stream_relay_bench [datagrams per round, default 200000]
#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "bench/bench_checks.hpp"
#include "client/app/app.hpp"
#include "client/voice/video_fragment.hpp"
#include "shared/util/udp_socket.hpp"

using namespace zenth;
using namespace zenth::client;

namespace {

thread_local bool counting = false;
thread_local uint64_t allocations = 0;

// OpenSSL's own allocations (cipher contexts) go through these.
void* counted_malloc(size_t n, const char*, int) {
    if (counting) ++allocations;
    return std::malloc(n);
}
void* counted_realloc(void* p, size_t n, const char*, int) {
    if (counting) ++allocations;
    return std::realloc(p, n);
}
void counted_free(void* p, const char*, int) { std::free(p); }

}  // namespace

// These replacements pair malloc with free themselves; GCC, seeing std::allocator's calls inlined
// into them, takes the pairing for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n) {
    if (counting) ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    if (counting) ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

// Reads and discards everything sent to the socket until stopped, in a blocking receive as a player
// does (a poll before each read would add a second wake-up per datagram to both loops measured;
// the 20 ms receive timeout only lets the thread see the stop).
class Drain {
public:
    explicit Drain(UDPSocket& s) : s_(s) {
        timeval limit{0, 20000};
        ::setsockopt(s_.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        thread_ = std::thread([this] {
            uint8_t b[2048];
            while (!stop_) {
                if (s_.receive(b, sizeof b, 0) > 0) ++received;
            }
        });
    }
    ~Drain() {
        stop_ = true;
        thread_.join();
    }
    std::atomic<uint64_t> received{0};

private:
    UDPSocket& s_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    CRYPTO_set_mem_functions(counted_malloc, counted_realloc, counted_free);
    const int per_round = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;
    const std::vector<uint8_t> key(32, 0x5A);
    std::array<uint8_t, 16> token;
    token.fill(0xA1);

    App app;
    UDPSocket voice_socket, server, player_end, forward_from;
    if (!voice_socket.bind(0) || !server.bind(0) || !player_end.bind(0) || !forward_from.bind(0)) {
        zenth::bench::fail("cannot bind loopback sockets");
    }
    player_end.set_receive_buffer(8 << 20);
    app.voice.socket_fd = voice_socket.fd();
    app.voice.server_address.sin_family = AF_INET;
    app.voice.server_address.sin_port = htons(server.local_port());
    app.voice.server_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    app.voice.voice_token.fill(0x77);
    app.voice.channel_id = 5;
    app.stream_key = key;
    {
        auto p = std::make_unique<VideoPlayerProcess>();
        p->user_id = 9;
        p->port = player_end.local_port();
        p->socket.bind(0);
        app.players[9] = std::move(p);
        app.player_stream_tokens[9] = token;
    }
    // A few other watched streams, so the walk is not trivially one entry.
    for (uint32_t u = 10; u < 13; ++u) {
        auto p = std::make_unique<VideoPlayerProcess>();
        p->user_id = u;
        p->port = player_end.local_port();
        p->socket.bind(0);
        app.players[u] = std::move(p);
        std::array<uint8_t, 16> other;
        other.fill(static_cast<uint8_t>(u));
        app.player_stream_tokens[u] = other;
    }

    // Frames of 10 full fragments: 1468-byte datagrams.
    const int distinct = 1000;
    std::vector<std::vector<uint8_t>> datagrams;
    std::vector<uint8_t> payload(1400, 0x33);
    for (int i = 0; i < distinct; ++i) {
        VideoFragmentHeader h{static_cast<uint32_t>(i / 10 + 1), static_cast<uint16_t>(i % 10), 10, 1400, 0};
        std::vector<uint8_t> d(kMaxVideoDatagram);
        d.resize(seal_video_fragment(key.data(), key.size(), token, 5, static_cast<uint32_t>(i), h, payload.data(),
                                     d.data(), d.size()));
        datagrams.push_back(std::move(d));
    }
    std::printf("datagram size: %zu bytes\n", datagrams[0].size());

    Drain player_drain(player_end), server_drain(server);
    // The datagrams cycle through frames 1..100; the counting sees a new frame whenever the number
    // changes, so every pass counts frames and asks once per frame, as a live stream does.
    auto feed = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const std::vector<uint8_t>& d = datagrams[i % distinct];
            app.handle_video_packet(d.data(), static_cast<int>(d.size()));
        }
    };

    // Warm-up: thread-local buffers, the player's bit vector, cipher contexts.
    feed(distinct * 2);
    // A handler that drops what it is given (a key or token that does not match) is fast and
    // measures nothing.
    for (int i = 0; i < 50 && player_drain.received.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (player_drain.received.load() == 0) zenth::bench::fail("the video handler forwarded no datagram to the player");
    counting = true;
    allocations = 0;
    feed(distinct * 5);
    counting = false;
    const uint64_t warm_allocations = allocations;

    const double rounds = 3;
    double handler_s = 0, forward_s = 0;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        feed(per_round);
        handler_s += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < per_round; ++i) {
            const std::vector<uint8_t>& d = datagrams[i % distinct];
            forward_from.send_to(d.data(), d.size(), "127.0.0.1", player_end.local_port());
        }
        forward_s += seconds_since(t0);
    }
    const double n = rounds * per_round;
    const double handler_us = handler_s / n * 1e6, forward_us = forward_s / n * 1e6;
    std::printf("video handler (open + forward + count): %.2f us per datagram\n", handler_us);
    std::printf("plain UDP forward of the same datagram: %.2f us per datagram\n", forward_us);
    std::printf("handler cost beyond the forward:       %.2f us (ratio %.2fx)\n", handler_us - forward_us,
                handler_us / forward_us);
    std::printf("allocations in %d warm handler calls:  %llu\n", distinct * 5,
                static_cast<unsigned long long>(warm_allocations));
    std::printf("retransmission requests sent:          %u\n", app.nack_sequence.load());
    std::printf("target: under 10 us per datagram, no allocation after warm-up: %s\n",
                handler_us < 10.0 && warm_allocations == 0 ? "met" : "NOT met");
    app.voice.socket_fd = -1;
    return 0;
}
