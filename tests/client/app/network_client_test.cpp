// The network client against the test server on loopback: TLS and the server-key pin, plaintext
// fallback rules, framing of received bytes, the send queue across connections, and partial writes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "client/app/network_client.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/frame.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::client {
namespace {

using namespace std::chrono_literals;
using peer::ServerOptions;
using peer::TestServer;

constexpr uint16_t SALT = to_u16(MessageType::LoginSaltBroadcast);

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

// Waits for the next received message.
std::optional<ReceivedMessage> next_message(NetworkClient& net, std::chrono::milliseconds limit = 3000ms) {
    std::optional<ReceivedMessage> m;
    wait_until([&] { return (m = net.poll()).has_value(); }, limit);
    return m;
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 13));
    return v;
}

std::vector<uint8_t> raw_frame(uint32_t length, uint16_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out(FrameHeader::SIZE);
    FrameHeader h;
    h.payload_length = length;
    h.type = type;
    h.version = 9;
    h.write_to(out.data());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

class NetworkClientTest : public ::testing::Test {
protected:
    void start(ServerOptions options = {}) {
        server = std::make_unique<TestServer>(std::move(options));
        ASSERT_TRUE(server->start());
    }
    // Connects and waits for the greeting (the login salt), which proves frames flow.
    void connect_and_greet(const std::string& pin = "") {
        ASSERT_TRUE(net.connect("127.0.0.1", server->port(), pin));
        ASSERT_TRUE(wait_until([&] { return net.connected.load(); })) << "no connection";
        auto salt = next_message(net);
        ASSERT_TRUE(salt);
        ASSERT_EQ(salt->type, SALT);
    }

    std::unique_ptr<TestServer> server;
    NetworkClient net;
};

// The fingerprint text of the SHA-256 of the DER key, computed with the openssl command line from
// the certificate the server presents.
std::string openssl_fingerprint(uint16_t port) {
    const std::string cmd = "openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                            " </dev/null 2>/dev/null | openssl x509 -pubkey -noout 2>/dev/null"
                            " | openssl pkey -pubin -outform DER 2>/dev/null | openssl dgst -sha256 -r 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    char line[256] = {0};
    std::string out = fgets(line, sizeof line, p) ? line : "";
    pclose(p);
    if (out.size() < 32) return "";
    std::string text;
    for (size_t i = 0; i < 32; ++i) {
        if (i > 0 && i % 4 == 0) text += '-';
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
    }
    return text;
}

TEST_F(NetworkClientTest, TlsWithoutPinRecordsTheKeyThatOpensslComputesIndependently) {
    start();
    std::atomic<int> wakes{0};
    net.wake_callback = [&] { ++wakes; };
    connect_and_greet();
    EXPECT_TRUE(net.tls_active);
    EXPECT_TRUE(net.attempt_in_progress());
    EXPECT_FALSE(net.connect_failed);
    EXPECT_GE(wakes.load(), 1);
    const std::string fp = net.server_fingerprint();
    EXPECT_TRUE(is_valid_fingerprint(fp)) << fp;
    EXPECT_EQ(fp, server->fingerprint());
    EXPECT_EQ(fp, openssl_fingerprint(server->port()));
}

TEST_F(NetworkClientTest, PinDecidesWhetherTheConnectionGoesOn) {
    start();
    connect_and_greet(server->fingerprint());
    EXPECT_TRUE(net.tls_active);

    // The server now presents another key: the same pin refuses it and reports both texts.
    ASSERT_TRUE(server->use_second_key(true));
    const std::string expected = server->first_fingerprint();
    const std::string got = server->second_fingerprint();
    ASSERT_NE(expected, got);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(net.connect("127.0.0.1", server->port(), expected));
    ASSERT_TRUE(wait_until([&] { return !net.attempt_in_progress(); }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(net.connect_failed);
    EXPECT_TRUE(net.server_key_mismatch);
    EXPECT_FALSE(net.connected);
    EXPECT_FALSE(net.tls_active);
    EXPECT_FALSE(net.tls_failed);
    EXPECT_EQ(net.server_fingerprint(), got);
    EXPECT_NE(err.find("[Net] SERVER KEY MISMATCH for 127.0.0.1:" + std::to_string(server->port()) + ": expected " +
                       expected + ", got " + got + ". Refusing to continue."),
              std::string::npos)
        << err;
    EXPECT_FALSE(net.poll()) << "a refused server must not deliver anything";

    // A text that is not a fingerprint is no pin at all.
    ASSERT_TRUE(net.connect("127.0.0.1", server->port(), "not-a-fingerprint"));
    ASSERT_TRUE(wait_until([&] { return net.connected.load(); }));
    EXPECT_FALSE(net.server_key_mismatch);
    EXPECT_EQ(net.server_fingerprint(), got);
}

TEST_F(NetworkClientTest, PlaintextFallbackOnlyWhenAllowedAndUnpinned) {
    ServerOptions o;
    o.plain = true;
    start(o);
    struct Case {
        bool allow;
        std::string pin;
        bool connects;
    };
    const std::string some_pin = "0123-4567-89AB-CDEF-0123-4567-89AB-CDEF";
    for (const Case& c : {Case{false, "", false}, Case{true, some_pin, false}, Case{true, "", true}}) {
        SCOPED_TRACE(std::string("allow=") + (c.allow ? "1" : "0") + " pin=" + c.pin);
        NetworkClient client;
        client.allow_plaintext = c.allow;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(client.connect("127.0.0.1", server->port(), c.pin));
        ASSERT_TRUE(wait_until([&] { return client.connected || !client.attempt_in_progress(); }));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(client.connected.load(), c.connects);
        EXPECT_FALSE(client.tls_active);
        if (c.connects) {
            EXPECT_FALSE(client.connect_failed);
            EXPECT_NE(err.find("WARNING: Falling back to plaintext (unencrypted) connection"), std::string::npos);
            EXPECT_EQ(client.server_fingerprint(), "");
            auto salt = next_message(client);
            ASSERT_TRUE(salt);
            EXPECT_EQ(salt->type, SALT);
        } else {
            EXPECT_TRUE(client.connect_failed);
            EXPECT_TRUE(client.tls_failed);
            EXPECT_NE(err.find("[Net] TLS required but handshake failed. Disconnecting."), std::string::npos);
        }
    }
}

TEST_F(NetworkClientTest, UnreachableServerFailsTheAttempt) {
    // A port nobody listens on: take one from a socket that is closed again.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    ASSERT_TRUE(net.connect("127.0.0.1", ntohs(a.sin_port), ""));
    ASSERT_TRUE(wait_until([&] { return !net.attempt_in_progress(); }));
    EXPECT_TRUE(net.connect_failed);
    EXPECT_FALSE(net.tls_failed);
    EXPECT_FALSE(net.connected);

    ASSERT_TRUE(net.connect("no-such-host.invalid", 7770, ""));
    ASSERT_TRUE(wait_until([&] { return !net.attempt_in_progress(); }, 10000ms));
    EXPECT_TRUE(net.connect_failed);
    EXPECT_FALSE(net.wait_connected(100));
}

TEST_F(NetworkClientTest, FramesSplitAcrossReadsAndPackedIntoOneAreDeliveredWhole) {
    start();
    std::atomic<int> wakes{0};
    net.wake_callback = [&] { ++wakes; };
    connect_and_greet();

    // A header alone, then its payload in two more pieces.
    const std::vector<uint8_t> body = pattern(20000, 3);
    const std::vector<uint8_t> whole = raw_frame(static_cast<uint32_t>(body.size()), 0x0A01, body);
    server->send_raw_to_all({whole.begin(), whole.begin() + 5});
    std::this_thread::sleep_for(30ms);
    server->send_raw_to_all({whole.begin() + 5, whole.begin() + 9000});
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(net.poll()) << "an incomplete frame must not be delivered";
    server->send_raw_to_all({whole.begin() + 9000, whole.end()});
    auto m = next_message(net);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, 0x0A01);
    EXPECT_EQ(m->version, 9);
    EXPECT_EQ(m->payload, body);

    // Several frames in one write, one of them empty: all of them, in order, one wake-up.
    std::vector<uint8_t> burst;
    for (uint16_t i = 0; i < 5; ++i) {
        const auto f = raw_frame(i == 2 ? 0 : 10 + i, static_cast<uint16_t>(0x0200 + i),
                                 i == 2 ? std::vector<uint8_t>{} : pattern(10 + i, static_cast<uint8_t>(i)));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    const int wakes_before = wakes.load();
    server->send_raw_to_all(burst);
    ASSERT_TRUE(wait_until([&] { return wakes.load() > wakes_before; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(wakes.load(), wakes_before + 1);
    for (uint16_t i = 0; i < 5; ++i) {
        auto f = net.poll();
        ASSERT_TRUE(f) << i;
        EXPECT_EQ(f->type, 0x0200 + i);
        EXPECT_EQ(f->payload, i == 2 ? std::vector<uint8_t>{} : pattern(10 + i, static_cast<uint8_t>(i)));
    }
    EXPECT_FALSE(net.poll());
}

TEST_F(NetworkClientTest, LargestPayloadAcceptedOneByteMoreEndsTheConnection) {
    start();
    connect_and_greet();
    const std::vector<uint8_t> big = pattern(MAX_FRAME_PAYLOAD, 11);
    ASSERT_EQ(big.size(), 16777216u);
    server->send_frame_to_all(0x0405, big);
    auto m = next_message(net, 10000ms);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, 0x0405);
    EXPECT_TRUE(m->payload == big);
    EXPECT_TRUE(net.connected);

    // A frame already complete before the oversized header is still delivered.
    testing::internal::CaptureStderr();
    std::vector<uint8_t> bytes = raw_frame(3, 0x0301, {1, 2, 3});
    const auto over = raw_frame(MAX_FRAME_PAYLOAD + 1, 0x06FF, {});
    bytes.insert(bytes.end(), over.begin(), over.end());
    server->send_raw_to_all(bytes);
    ASSERT_TRUE(wait_until([&] { return !net.attempt_in_progress(); }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Net] Oversized payload from server, disconnecting"), std::string::npos) << err;
    EXPECT_FALSE(net.connected);
    EXPECT_FALSE(net.connect_failed) << "a lost connection is not a failed attempt";
    auto before = net.poll();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->type, 0x0301);

    // The next connection starts on a frame boundary: its first message is the new greeting.
    connect_and_greet();
}

TEST_F(NetworkClientTest, ConnectionCutMidFrameLeavesNothingForTheNextOne) {
    start();
    connect_and_greet();
    server->close_all_mid_frame();
    ASSERT_TRUE(wait_until([&] { return !net.attempt_in_progress(); }));
    EXPECT_FALSE(net.connected);
    EXPECT_FALSE(net.poll()) << "half a frame is not a message";
    connect_and_greet();
    EXPECT_FALSE(net.poll());
}

TEST_F(NetworkClientTest, SendQueueBelongsToOneConnection) {
    start({.users = {{"alice", "secret"}}});
    // Queued while no connection exists (what a panel test reads back), then dropped by connect:
    // requests of an earlier session never reach a new connection.
    net.send(0x0C01, {1, 2, 3});
    ASSERT_EQ(net.queued_frames().size(), 1u);
    EXPECT_EQ(net.queued_frames()[0], make_frame(0x0C01, {1, 2, 3}, 4));
    EXPECT_EQ(net.pending_send_bytes(), 11u);

    ASSERT_TRUE(net.connect("127.0.0.1", server->port(), ""));
    EXPECT_TRUE(net.queued_frames().empty());
    EXPECT_EQ(net.pending_send_bytes(), 0u);
    // Sent after connect and before the connection is ready: written in order once it is.
    net.send(0x7F01, {0xA});
    net.send(0x7F02, {0xB});
    ASSERT_TRUE(server->log().wait_for_count(0x7F02, 1, 3000ms));
    const auto types = server->log().types();
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0], 0x7F01);
    EXPECT_EQ(types[1], 0x7F02);
    EXPECT_EQ(server->log().frames()[0].version, 4);
    EXPECT_TRUE(wait_until([&] { return net.pending_send_bytes() == 0; }));

    // Replies still queued when the user disconnects are dropped with the connection.
    ASSERT_TRUE(wait_until([&] { return net.connected && server->connection_count() == 1; }));
    server->send_frame_to_all(0x0C02, {9});
    std::this_thread::sleep_for(50ms);
    net.disconnect();
    EXPECT_FALSE(net.connected);
    EXPECT_FALSE(net.attempt_in_progress());
    EXPECT_FALSE(net.poll());
}

// An idle connection's thread sleeps (its pump loop does not turn) and still wakes at once for a frame
// queued by the user-interface thread, for a frame from the server and for disconnect().
TEST_F(NetworkClientTest, IdleConnectionSleepsUntilTheSocketASendOrAStopNeedsIt) {
    start();
    connect_and_greet();
    ASSERT_TRUE(server->wait_for_connection_count(1, 3000ms));

    // Whatever is still in flight after the greeting settles within a few passes; after that, a
    // thread that looked for work on a timer would turn dozens of times in this pause.
    std::this_thread::sleep_for(100ms);
    const uint64_t before = net.pump_passes();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(net.pump_passes(), before) << "the connection thread woke with nothing to do";

    net.send(0x7F31, {1, 2});
    ASSERT_TRUE(server->log().wait_for_count(0x7F31, 1, 3000ms)) << "a queued frame did not end the wait";
    server->send_frame_to_all(0x0C02, {9});
    auto reply = next_message(net);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type, 0x0C02);

    // A stop request ends the wait too: disconnect() returns although the server stays silent.
    auto done = std::async(std::launch::async, [&] { net.disconnect(); });
    const bool returned = done.wait_for(3s) == std::future_status::ready;
    if (!returned) server.reset();  // closing the socket frees the thread, so the test can end
    EXPECT_TRUE(returned) << "disconnect() waited for the socket";
    done.wait();
    EXPECT_FALSE(net.connected);
}

TEST_F(NetworkClientTest, LargeFramesOverTlsArriveIntactAndInOrder) {
    start();
    connect_and_greet();
    const std::vector<uint8_t> big = pattern(6 * 1024 * 1024, 5);
    net.send(0x7F10, big);
    net.send(0x7F11, {1});
    // The connection thread starts writing the moment the first frame is queued, so some of it may
    // be gone already; never more than was queued is pending.
    EXPECT_LE(net.pending_send_bytes(), big.size() + 8 + 9);
    ASSERT_TRUE(server->log().wait_for_count(0x7F11, 1, 10000ms));
    const auto frames = server->log().frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, 0x7F10);
    EXPECT_TRUE(frames[0].payload == big);
    EXPECT_EQ(frames[1].type, 0x7F11);
    EXPECT_TRUE(wait_until([&] { return net.pending_send_bytes() == 0; }));
}

// A plain listener that refuses the TLS attempt (closes the first connection) and accepts the
// plaintext fallback, with a small receive buffer so that the client's writes stall.
class StallingListener {
public:
    StallingListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int small = 32 * 1024;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 4);
    }
    ~StallingListener() {
        if (conn_ >= 0) ::close(conn_);
        ::close(fd_);
    }
    uint16_t port() const { return port_; }
    void refuse_one() { ::close(::accept(fd_, nullptr, nullptr)); }
    void accept_one() { conn_ = ::accept(fd_, nullptr, nullptr); }
    std::vector<uint8_t> read_exactly(size_t n) {
        std::vector<uint8_t> out(n);
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::recv(conn_, out.data() + got, n - got, 0);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        out.resize(got);
        return out;
    }

private:
    int fd_ = -1;
    int conn_ = -1;
    uint16_t port_ = 0;
};

TEST_F(NetworkClientTest, PartialWriteKeepsTheRestOfTheFrameAtTheFront) {
    StallingListener listener;
    net.allow_plaintext = true;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(net.connect("127.0.0.1", listener.port(), ""));
    listener.refuse_one();
    listener.accept_one();
    ASSERT_TRUE(wait_until([&] { return net.connected.load(); }));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(net.tls_active);

    const std::vector<uint8_t> a = pattern(12 * 1024 * 1024, 1);
    const std::vector<uint8_t> b = pattern(100, 2);
    const uint64_t total = a.size() + 8 + b.size() + 8;
    net.send(0x7F20, a);
    net.send(0x7F21, b);

    // Nobody reads: the kernel takes part of the first frame and the rest waits at the front.
    uint64_t pending = total;
    wait_until([&] {
        const uint64_t now = net.pending_send_bytes();
        const bool settled = now == pending && now < total;
        pending = now;
        if (!settled) std::this_thread::sleep_for(20ms);
        return settled;
    });
    ASSERT_GT(pending, b.size() + 8) << "the whole first frame went out; the buffers are larger than assumed";
    ASSERT_LT(pending, total);
    const auto queued = net.queued_frames();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].size() + queued[1].size(), pending) << "pending bytes drop by exactly what was written";
    EXPECT_EQ(queued[1].size(), b.size() + 8);

    // Once the peer reads, the byte stream is exactly the two frames.
    const std::vector<uint8_t> stream = listener.read_exactly(total);
    ASSERT_EQ(stream.size(), total);
    const auto fa = make_frame(0x7F20, a, 4);
    const auto fb = make_frame(0x7F21, b, 4);
    EXPECT_TRUE(std::equal(fa.begin(), fa.end(), stream.begin()));
    EXPECT_TRUE(std::equal(fb.begin(), fb.end(), stream.begin() + static_cast<long>(fa.size())));
    EXPECT_TRUE(wait_until([&] { return net.pending_send_bytes() == 0; }));
}

}  // namespace
}  // namespace zenth::client
