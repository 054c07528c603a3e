#include "client/ui/server_prober.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/frame.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/tls_identity.hpp"

namespace zenth::client {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint16_t INFO_REQUEST = 0x0F10;
constexpr uint16_t INFO_RESPONSE = 0x0F11;

int64_t ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// One accepted connection of a loopback peer, plain or TLS, with blocking reads and writes.
class PeerStream {
public:
    PeerStream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    bool read(uint8_t* p, size_t n) {
        while (n > 0) {
            const int r = ssl_ ? SSL_read(ssl_, p, static_cast<int>(n)) : static_cast<int>(::recv(fd_, p, n, 0));
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    bool write(const std::vector<uint8_t>& bytes) {
        size_t off = 0;
        while (off < bytes.size()) {
            const int r = ssl_ ? SSL_write(ssl_, bytes.data() + off, static_cast<int>(bytes.size() - off))
                               : static_cast<int>(::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL));
            if (r <= 0) return false;
            off += static_cast<size_t>(r);
        }
        return true;
    }
    // Reads the probe's request frame; false unless it is exactly the empty 0x0F10 frame.
    bool read_request() {
        uint8_t h[FrameHeader::SIZE];
        if (!read(h, sizeof h)) return false;
        const FrameHeader fh = FrameHeader::read_from(h);
        return fh.type == INFO_REQUEST && fh.payload_length == 0 && fh.version == PROTOCOL_VERSION;
    }
    bool send_frame(uint16_t type, const std::vector<uint8_t>& payload) { return write(make_frame(type, payload)); }

private:
    int fd_;
    SSL* ssl_;
};

// A server on 127.0.0.1 that serves each connection on its own thread with `serve`. In Tls mode
// every connection starts with a TLS handshake; in Plain mode a connection that starts with a TLS
// record is closed at once (as a plain server that reads garbage would), the rest are served.
class LoopbackPeer {
public:
    enum class Mode { Tls, Plain };
    using Serve = std::function<void(PeerStream&, LoopbackPeer&)>;

    LoopbackPeer(Mode mode, Serve serve) : mode_(mode), serve_(std::move(serve)) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listen_fd_, 16), 0);
        socklen_t len = sizeof a;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (mode_ == Mode::Tls) {
            identity_ = peer::TlsIdentity::shared(0);
            EXPECT_NE(identity_, nullptr);
        }
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~LoopbackPeer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
        }
        wake_.notify_all();
        ::shutdown(listen_fd_, SHUT_RDWR);
        acceptor_.join();
        for (std::thread& t : handlers_) t.join();
        ::close(listen_fd_);
    }

    uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }
    // Sleeps up to `d`; false (at once) when the peer is shutting down.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock<std::mutex> lock(mutex_);
        return !wake_.wait_for(lock, d, [this] { return stopping_; });
    }

private:
    void accept_loop() {
        for (;;) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                ::close(fd);
                return;
            }
            ++connections_;
            open_fds_.push_back(fd);
            handlers_.emplace_back([this, fd] { handle(fd); });
        }
    }
    void handle(int fd) {
        // The probe may close while this side still writes; that must not raise SIGPIPE.
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
        SSL* ssl = nullptr;
        if (mode_ == Mode::Tls) {
            ssl = SSL_new(identity_->context());
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                PeerStream s(fd, ssl);
                serve_(s, *this);
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
        } else {
            uint8_t first = 0;
            if (::recv(fd, &first, 1, MSG_PEEK) == 1 && first != 0x16) {
                PeerStream s(fd, nullptr);
                serve_(s, *this);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
        ::close(fd);
    }

    Mode mode_;
    Serve serve_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::shared_ptr<const peer::TlsIdentity> identity_;
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<int> open_fds_;
    std::vector<std::thread> handlers_;
    std::thread acceptor_;
};

std::vector<uint8_t> info_payload(const std::string& name, uint32_t online, uint32_t max, const std::string& desc) {
    ServerInfoResponse info;
    info.server_name = name;
    info.fingerprint = "ABCD-EF01";
    info.online_count = online;
    info.max_users = max;
    info.extra_byte = 5;
    info.description = desc;
    ByteWriter w;
    info.encode(w);
    return w.buffer;
}

LoopbackPeer::Serve answer_with(std::vector<std::pair<uint16_t, std::vector<uint8_t>>> frames) {
    return [frames](PeerStream& s, LoopbackPeer&) {
        if (!s.read_request()) return;
        for (const auto& [type, payload] : frames) {
            if (!s.send_frame(type, payload)) return;
        }
        uint8_t b;
        s.read(&b, 1);  // keep the connection until the probe closes it
    };
}

ProbeTimeouts quick(int step_ms = 400, int total_ms = 3000) { return ProbeTimeouts{step_ms, total_ms}; }

ServerProbeResult probe_port(uint16_t port, const ProbeTimeouts& t = quick()) {
    return ServerProber::probe_one("127.0.0.1", port, t, [] { return false; });
}

TEST(ServerProbeOne, TlsAndPlainServersAnswer) {
    LoopbackPeer tls(LoopbackPeer::Mode::Tls, answer_with({{INFO_RESPONSE, info_payload("Tls Place", 3, 50, "hi")}}));
    const ServerProbeResult r = probe_port(tls.port());
    EXPECT_TRUE(r.responded);
    EXPECT_EQ(r.host, "127.0.0.1");
    EXPECT_EQ(r.port, tls.port());
    EXPECT_EQ(r.server_name, "Tls Place");
    EXPECT_EQ(r.fingerprint, "ABCD-EF01");
    EXPECT_EQ(r.online_count, 3u);
    EXPECT_EQ(r.max_users, 50u);
    EXPECT_EQ(r.flags, 5);
    EXPECT_EQ(r.description, "hi");
    EXPECT_EQ(tls.connections(), 1);

    // A plain server: the handshake fails, and the probe asks again in plain TCP.
    LoopbackPeer plain(LoopbackPeer::Mode::Plain, answer_with({{INFO_RESPONSE, info_payload("Plain", 0, 0, "")}}));
    const auto start = Clock::now();
    const ServerProbeResult p = probe_port(plain.port());
    EXPECT_TRUE(p.responded);
    EXPECT_EQ(p.server_name, "Plain");
    EXPECT_EQ(plain.connections(), 2);
    EXPECT_LT(ms_since(start), 400);  // the refused handshake did not wait out a step
}

TEST(ServerProbeOne, FramesBeforeTheAnswerAndOversizedFrames) {
    const std::vector<uint8_t> answer = info_payload("S", 1, 0, "d");
    const std::vector<uint8_t> big(ServerProber::MAX_PAYLOAD, 7);
    struct Case {
        const char* what;
        std::vector<std::pair<uint16_t, std::vector<uint8_t>>> frames;
        bool responded;
    };
    const Case cases[] = {
        {"answer as 4th frame, others at the size limit",
         {{0x0601, big}, {0x06FF, {}}, {0x0111, big}, {INFO_RESPONSE, answer}},
         true},
        {"answer as 5th frame is never read", {{1, {}}, {2, {}}, {3, {}}, {4, {}}, {INFO_RESPONSE, answer}}, false},
        {"payload over the limit", {{0x0601, std::vector<uint8_t>(5000, 1)}, {INFO_RESPONSE, answer}}, false},
        {"answer over the limit", {{INFO_RESPONSE, [&] {
                                        auto a = answer;
                                        a.resize(ServerProber::MAX_PAYLOAD + 1);
                                        return a;
                                    }()}},
         false},
        {"answer without its description", {{INFO_RESPONSE, std::vector<uint8_t>(answer.begin(), answer.end() - 3)}},
         false},
        {"empty answer", {{INFO_RESPONSE, {}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackPeer peer(LoopbackPeer::Mode::Tls, answer_with(c.frames));
        const auto start = Clock::now();
        const ServerProbeResult r = probe_port(peer.port());
        EXPECT_EQ(r.responded, c.responded);
        if (!c.responded) {
            EXPECT_TRUE(r.server_name.empty());
            EXPECT_EQ(r.online_count, 0u);
        }
        EXPECT_LT(ms_since(start), 350);  // decided by the bytes, not by a time-out
    }
}

TEST(ServerProbeOne, SilentAndTricklingPeersEndAtTheirDeadlines) {
    // Silent: accepts and never speaks. The handshake waits one step, the plain retry one more.
    LoopbackPeer silent(LoopbackPeer::Mode::Plain, [](PeerStream&, LoopbackPeer& p) { p.pause(10s); });
    auto start = Clock::now();
    EXPECT_FALSE(probe_port(silent.port(), quick(150, 5000)).responded);
    EXPECT_GE(ms_since(start), 150);
    EXPECT_LT(ms_since(start), 1500);

    // Trickling: a header that announces a payload, then one byte every 40 ms, each well inside one
    // step. Only the overall deadline ends it.
    LoopbackPeer trickle(LoopbackPeer::Mode::Tls, [](PeerStream& s, LoopbackPeer& p) {
        if (!s.read_request()) return;
        FrameHeader h{ServerProber::MAX_PAYLOAD, INFO_RESPONSE, PROTOCOL_VERSION};
        std::vector<uint8_t> hdr(FrameHeader::SIZE);
        h.write_to(hdr.data());
        if (!s.write(hdr)) return;
        while (p.pause(40ms)) {
            if (!s.write({0})) return;
        }
    });
    start = Clock::now();
    EXPECT_FALSE(probe_port(trickle.port(), quick(200, 600)).responded);
    EXPECT_GE(ms_since(start), 550);
    EXPECT_LT(ms_since(start), 1500);
}

TEST(ServerProbeOne, UnreachableAndUnresolvableHosts) {
    // A port nobody listens on: refused at once.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    auto start = Clock::now();
    EXPECT_FALSE(probe_port(ntohs(a.sin_port)).responded);
    EXPECT_LT(ms_since(start), 300);

    // A name that does not resolve.
    const ServerProbeResult r =
        ServerProber::probe_one("no-such-host.invalid", 7770, quick(1000, 2000), [] { return false; });
    EXPECT_FALSE(r.responded);
    EXPECT_EQ(r.host, "no-such-host.invalid");
    EXPECT_EQ(r.port, 7770);
}

// A lookup that hangs, as getaddrinfo does when no name server answers. It may outlive the test, so
// it shares only static state; tests release it when they are done.
struct HangingLookup {
    static inline std::mutex mutex;
    static inline std::condition_variable cv;
    static inline bool released = false;
    static inline std::atomic<int> started{0};
    static bool resolve(const std::string&, uint16_t, sockaddr_in&) {
        ++started;
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [] { return released; });
        return false;
    }
    static void arm() {
        std::lock_guard<std::mutex> lock(mutex);
        released = false;
        started = 0;
    }
    static void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        cv.notify_all();
    }
};

TEST(ServerProber, HangingNameLookupNeitherHoldsTheProbeNorStop) {
    HangingLookup::arm();
    ServerProber prober;
    prober.timeouts = quick(200, 1000);
    prober.resolver = &HangingLookup::resolve;
    auto start = Clock::now();
    prober.probe({{"dns.example", 7770}});
    std::vector<ServerProbeResult> got;
    while (got.empty() && ms_since(start) < 3000) {
        got = prober.take_results();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].responded);
    EXPECT_GE(ms_since(start), 200);
    EXPECT_LT(ms_since(start), 800);

    // With a long step, stop() still returns at once while the lookup keeps hanging.
    prober.timeouts = quick(60000, 60000);
    prober.probe({{"dns2.example", 7770}});
    while (HangingLookup::started < 2 && ms_since(start) < 3000) std::this_thread::sleep_for(5ms);
    start = Clock::now();
    prober.stop();
    EXPECT_LT(ms_since(start), 300);
    EXPECT_EQ(prober.running(), 0u);
    HangingLookup::release();
}

TEST(ServerProber, RoundsRunInParallelAndReportEachServerOnce) {
    LoopbackPeer a(LoopbackPeer::Mode::Tls, answer_with({{INFO_RESPONSE, info_payload("A", 1, 0, "")}}));
    LoopbackPeer slow(LoopbackPeer::Mode::Tls, [](PeerStream& s, LoopbackPeer& p) {
        if (!s.read_request()) return;
        p.pause(300ms);
        s.send_frame(INFO_RESPONSE, info_payload("Slow", 2, 0, ""));
        uint8_t b;
        s.read(&b, 1);
    });
    LoopbackPeer silent(LoopbackPeer::Mode::Tls, [](PeerStream&, LoopbackPeer& p) { p.pause(10s); });
    ServerProber prober;
    prober.timeouts = quick(600, 2000);
    EXPECT_TRUE(prober.take_results().empty());
    prober.probe({});
    EXPECT_EQ(prober.running(), 0u);
    EXPECT_TRUE(prober.take_results().empty());

    const auto start = Clock::now();
    prober.probe({{"127.0.0.1", slow.port()}, {"127.0.0.1", silent.port()}, {"127.0.0.1", a.port()}});
    EXPECT_LT(ms_since(start), 100);  // probe() does not wait for the probes
    std::vector<ServerProbeResult> all;
    while (all.size() < 3 && ms_since(start) < 4000) {
        for (auto& r : prober.take_results()) all.push_back(std::move(r));
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(all.size(), 3u);
    // In the order they finished: the quick one, the slow one, then the silent one at its time-out.
    EXPECT_EQ(all[0].server_name, "A");
    EXPECT_EQ(all[1].server_name, "Slow");
    EXPECT_EQ(all[2].port, silent.port());
    EXPECT_FALSE(all[2].responded);
    // In parallel: the silent server's two steps (TLS, then plain) bound the whole round.
    EXPECT_LT(ms_since(start), 1600);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(prober.take_results().empty());
}

TEST(ServerProber, NewRoundDropsTheOldOneWithoutWaiting) {
    std::atomic<int> served{0};
    LoopbackPeer silent(LoopbackPeer::Mode::Tls, [&](PeerStream& s, LoopbackPeer& p) {
        ++served;
        if (s.read_request()) p.pause(10s);
    });
    LoopbackPeer a(LoopbackPeer::Mode::Tls, answer_with({{INFO_RESPONSE, info_payload("A", 1, 0, "")}}));
    ServerProber prober;
    prober.timeouts = quick(30000, 60000);
    prober.probe({{"127.0.0.1", silent.port()}, {"127.0.0.1", silent.port()}});
    while (served < 2) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(prober.running(), 2u);

    auto start = Clock::now();
    prober.probe({{"127.0.0.1", a.port()}});
    EXPECT_LT(ms_since(start), 30);  // the hanging probes of the old round are not joined here
    std::vector<ServerProbeResult> all;
    while ((all.size() < 1 || prober.running() > 0) && ms_since(start) < 2000) {
        for (auto& r : prober.take_results()) all.push_back(std::move(r));
        std::this_thread::sleep_for(5ms);
    }
    // Only the new round reports; the old probes noticed the cancel and ended.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].server_name, "A");
    EXPECT_EQ(prober.running(), 0u);
    EXPECT_LT(ms_since(start), 500);
}

TEST(ServerProber, StopWhileProbingAndAfterwards) {
    std::atomic<int> served{0};
    LoopbackPeer silent(LoopbackPeer::Mode::Tls, [&](PeerStream& s, LoopbackPeer& p) {
        ++served;
        if (s.read_request()) p.pause(10s);
    });
    {
        ServerProber prober;
        prober.timeouts = quick(30000, 60000);
        prober.probe({{"127.0.0.1", silent.port()}, {"127.0.0.1", silent.port()}, {"127.0.0.1", silent.port()}});
        while (served < 3) std::this_thread::sleep_for(5ms);
        const auto start = Clock::now();
        prober.stop();
        EXPECT_LT(ms_since(start), 300);
        EXPECT_EQ(prober.running(), 0u);

        // After stop every server is reported as not answering, without a connection.
        prober.probe({{"127.0.0.1", silent.port()}, {"10.0.0.1", 1}});
        const auto results = prober.take_results();
        ASSERT_EQ(results.size(), 2u);
        EXPECT_FALSE(results[0].responded);
        EXPECT_EQ(results[1].host, "10.0.0.1");
        EXPECT_FALSE(results[1].responded);
        EXPECT_EQ(silent.connections(), 3);
        prober.stop();  // a second stop is harmless
    }
    // Destroying a prober in the middle of a round stops it too.
    served = 0;
    const auto start = Clock::now();
    {
        ServerProber prober;
        prober.timeouts = quick(30000, 60000);
        prober.probe({{"127.0.0.1", silent.port()}});
        while (served < 1) std::this_thread::sleep_for(5ms);
    }
    EXPECT_LT(ms_since(start), 500);
}

}  // namespace
}  // namespace zenth::client
