/*
 * Checks UDPSocket and the socket helper functions against real kernel sockets on the loopback
 * interface. Tests usually bind to port 0, which lets the kernel pick a free port, and then pass
 * local_port() to the sending side, so no fixed port has to be free. Received data goes through
 * receive(), where 0 means nothing came in time and -1 means failure. Error messages are compared
 * by capturing stderr around the failing call.
 */
#include "shared/util/udp_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>
#include <thread>

namespace zenth {
namespace {

using namespace std::chrono_literals;

// A timeout, a failure and an empty datagram all give an empty string. The default wait of one
// second makes a lost datagram fail the comparison instead of hanging the test.
std::string receive_text(UDPSocket& socket, int timeout_ms = 1000) {
    char buffer[2048];
    const int n = socket.receive(buffer, sizeof buffer, timeout_ms);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

TEST(UDPSocket, DatagramsTravelBetweenTwoLoopbackSockets) {
    UDPSocket a;
    UDPSocket b;
    ASSERT_TRUE(a.bind(0));
    ASSERT_TRUE(b.bind(0));
    EXPECT_TRUE(a.is_open());
    EXPECT_NE(a.local_port(), 0);
    EXPECT_NE(a.local_port(), b.local_port());

    // Bound to the loopback address only.
    sockaddr_in bound{};
    // In and out parameter: it must hold the size of the buffer before the call.
    socklen_t length = sizeof bound;
    ASSERT_EQ(::getsockname(a.fd(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(bound.sin_port), a.local_port());

    EXPECT_EQ(a.send_to("KFRQ", 4, "127.0.0.1", b.local_port()), 4);
    EXPECT_EQ(a.send_to("second", 6, "127.0.0.1", b.local_port()), 6);
    // Both datagrams are queued before the first read; a byte stream could have returned all 10
    // bytes together.
    EXPECT_EQ(receive_text(b), "KFRQ") << "datagram boundaries are kept";
    EXPECT_EQ(receive_text(b), "second");
    EXPECT_EQ(b.send_to("back", 4, "127.0.0.1", a.local_port()), 4);
    EXPECT_EQ(receive_text(a), "back");

    // A datagram longer than the buffer is cut to it.
    const std::string big(1400, 'v');
    // The return value counts the whole datagram, however little of it the receiver takes.
    EXPECT_EQ(a.send_to(big.data(), big.size(), "127.0.0.1", b.local_port()), 1400);
    char small[16];
    EXPECT_EQ(b.receive(small, sizeof small, 1000), 16);
    // The 1384 bytes that did not fit were discarded with the first read. A timeout of 0 is
    // enough, since anything left would already be waiting.
    EXPECT_EQ(b.receive(small, sizeof small, 0), 0) << "the rest of it is gone";
}

TEST(UDPSocket, MovingKeepsTheBinding) {
    UDPSocket source;
    ASSERT_TRUE(source.bind(0));
    // Saved before the move, after which the source reports port 0.
    const uint16_t port = source.local_port();
    UDPSocket target(std::move(source));
    EXPECT_FALSE(source.is_open());
    EXPECT_EQ(source.local_port(), 0);
    EXPECT_EQ(target.local_port(), port);
    UDPSocket sender;
    ASSERT_TRUE(sender.bind(0));
    sender = std::move(target);  // sender's own socket is closed, it now owns `port`
    UDPSocket other;
    ASSERT_TRUE(other.bind(0));
    EXPECT_EQ(other.send_to("m", 1, "127.0.0.1", port), 1);
    // The datagram sent to the original port arrives here, so the descriptor survived both the
    // move constructor and the move assignment.
    EXPECT_EQ(receive_text(sender), "m");
}

TEST(UDPSocket, SocketIsNonBlockingAndCloseOnExec) {
    UDPSocket socket;
    ASSERT_TRUE(socket.bind(0));
    // Non-blocking is a file status flag and close-on-exec a descriptor flag, hence the two
    // different fcntl queries.
    EXPECT_NE(::fcntl(socket.fd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(socket.fd(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(UDPSocket, SecondBindIsRefusedAndTheFirstBindingStays) {
    UDPSocket socket;
    ASSERT_TRUE(socket.bind(0));
    const uint16_t port = socket.local_port();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(socket.bind(0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[UDPSocket] Socket already created\n");
    EXPECT_EQ(socket.local_port(), port);
    UDPSocket sender;
    ASSERT_TRUE(sender.bind(0));
    EXPECT_EQ(sender.send_to("x", 1, "127.0.0.1", port), 1);
    // Receiving on the old port shows that the refused call left the descriptor itself working,
    // not just the stored port number.
    EXPECT_EQ(receive_text(socket), "x");
}

TEST(UDPSocket, BindingAPortInUseFailsAndLeavesTheSocketClosed) {
    UDPSocket first;
    ASSERT_TRUE(first.bind(0));
    UDPSocket second;
    testing::internal::CaptureStderr();
    // `first` must stay alive up to here, because it is what keeps the port taken.
    EXPECT_FALSE(second.bind(first.local_port()));
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("[UDPSocket] bind() failed: ", 0), 0u);
    // The descriptor made for the failed attempt must not be kept, or the retry below would be
    // refused as already created.
    EXPECT_FALSE(second.is_open());
    EXPECT_EQ(second.local_port(), 0);
    EXPECT_TRUE(second.bind(0)) << "a failed bind can be retried";
}

TEST(UDPSocket, SendToNeedsADottedAddress) {
    UDPSocket socket;
    ASSERT_TRUE(socket.bind(0));
    // send_to does no name lookup, unlike resolve_ipv4, which accepts "localhost". A name, an
    // empty text, five parts and an IPv6 address are all refused, and the message repeats the text
    // given.
    for (const char* host : {"localhost", "", "127.0.0.1.5", "::1"}) {
        SCOPED_TRACE(host);
        testing::internal::CaptureStderr();
        EXPECT_EQ(socket.send_to("x", 1, host, 9), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("[UDPSocket] Invalid host address: ") + host + "\n");
    }
}

TEST(UDPSocket, ReceiveWaitsOnlyAsLongAsAsked) {
    UDPSocket socket;
    ASSERT_TRUE(socket.bind(0));
    char buffer[16];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(socket.receive(buffer, sizeof buffer, 0), 0);
    // A negative timeout behaves like 0; it does not mean waiting forever, as it would for poll().
    EXPECT_EQ(socket.receive(buffer, sizeof buffer, -1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20ms);

    start = std::chrono::steady_clock::now();
    EXPECT_EQ(socket.receive(buffer, sizeof buffer, 50), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Slightly below the 50 ms asked for, to allow for timer rounding.
    EXPECT_GE(waited, 45ms);
    EXPECT_LT(waited, 1s);

    // A datagram that arrives during the wait ends it early.
    UDPSocket sender;
    ASSERT_TRUE(sender.bind(0));
    // The thread uses `sender` and `socket` by reference, so it must be joined before they are
    // destroyed.
    std::thread late([&] {
        std::this_thread::sleep_for(20ms);
        sender.send_to("late", 4, "127.0.0.1", socket.local_port());
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(socket.receive(buffer, sizeof buffer, 5000), 4);
    // Well below the 5 s timeout, so the datagram must have ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    late.join();
}

TEST(UDPSocket, ClosedSocketReportsFailures) {
    UDPSocket socket;
    char buffer[8];
    EXPECT_FALSE(socket.is_open());
    EXPECT_EQ(socket.local_port(), 0);
    // -1, not the 0 of a timeout, so that a receive loop can tell a closed socket from a quiet
    // one.
    EXPECT_EQ(socket.receive(buffer, sizeof buffer, 0), -1);
    EXPECT_FALSE(socket.set_receive_buffer(1 << 20));
    EXPECT_FALSE(socket.set_send_buffer(1 << 20));
    testing::internal::CaptureStderr();
    EXPECT_EQ(socket.send_to("x", 1, "127.0.0.1", 9), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[UDPSocket] Socket not initialized\n");

    ASSERT_TRUE(socket.bind(0));
    // Only success is checked, not the size obtained, because Linux quietly caps large requests.
    EXPECT_TRUE(socket.set_receive_buffer(4194304));
    EXPECT_TRUE(socket.set_send_buffer(1 << 20));
    // Kept so that the kernel can be asked about this number after close().
    const int fd = socket.fd();
    socket.close();
    EXPECT_FALSE(socket.is_open());
    EXPECT_EQ(socket.local_port(), 0);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor is closed";
    socket.close();  // nothing happens
    EXPECT_EQ(socket.receive(buffer, sizeof buffer, 10), -1);
    EXPECT_TRUE(socket.bind(0)) << "a closed socket can be bound again";
}

TEST(SocketUtil, ResolveDottedAddressesWithoutLookup) {
    struct Case {
        const char* host;
        uint16_t port;
        uint32_t address;  // host order
    };
    const Case cases[] = {
        {"127.0.0.1", 7770, 0x7F000001},
        {"10.1.2.3", 1, 0x0A010203},
        {"0.0.0.0", 65535, 0},
        {"localhost", 443, 0x7F000001},  // /etc/hosts, no DNS
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        sockaddr_in out;
        // Filled with a nonzero pattern, so any field resolve_ipv4 does not write shows up below,
        // including the sin_zero padding.
        std::memset(&out, 0xAB, sizeof out);
        ASSERT_TRUE(resolve_ipv4(c.host, c.port, out));
        EXPECT_EQ(out.sin_family, AF_INET);
        EXPECT_EQ(ntohs(out.sin_port), c.port);
        EXPECT_EQ(ntohl(out.sin_addr.s_addr), c.address);
        const sockaddr_in zero{};
        EXPECT_EQ(std::memcmp(out.sin_zero, zero.sin_zero, sizeof zero.sin_zero), 0);
    }
}

TEST(SocketUtil, UnresolvableNameFailsWithinBoundedTime) {
    // There is no network here: keep the resolver's own waits short, and run the lookup on a
    // thread so that a hanging resolver fails this test instead of blocking the whole program.
    ::setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
    struct Result {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool resolved = false;
    };
    // Shared with the detached thread, which may still be in the lookup when a failed wait ends
    // this test; its copy of the pointer keeps the mutex and flags alive.
    auto result = std::make_shared<Result>();
    std::thread([result] {
        sockaddr_in out;
        // The .invalid domain is reserved and never resolves.
        const bool ok = resolve_ipv4("no-such-host.invalid", 7770, out);
        std::lock_guard<std::mutex> lock(result->mutex);
        result->resolved = ok;
        result->done = true;
        result->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(result->mutex);
    // The predicate covers a lookup that finishes before this wait starts, when the notification
    // has already passed.
    ASSERT_TRUE(result->cv.wait_for(lock, 5s, [&] { return result->done; })) << "lookup did not end";
    EXPECT_FALSE(result->resolved);

    sockaddr_in out;
    EXPECT_FALSE(resolve_ipv4("", 7770, out));
    // 300 is outside the 0 to 255 range of an address part.
    EXPECT_FALSE(resolve_ipv4("300.1.2.3.", 7770, out));
}

TEST(SocketUtil, SocketModes) {
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(tcp, 0);
    ASSERT_GE(udp, 0);

    EXPECT_TRUE(set_nonblocking(tcp));
    EXPECT_NE(::fcntl(tcp, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(set_blocking(tcp));
    EXPECT_EQ(::fcntl(tcp, F_GETFL) & O_NONBLOCK, 0);

    int value = 0;
    socklen_t length = sizeof value;
    EXPECT_TRUE(set_tcp_nodelay(tcp));
    ASSERT_EQ(::getsockopt(tcp, IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
    EXPECT_NE(value, 0);
    // TCP_NODELAY belongs to the TCP level, so the kernel refuses it for a datagram socket.
    EXPECT_FALSE(set_tcp_nodelay(udp)) << "not a TCP socket";

    EXPECT_TRUE(set_reuse_address(tcp));
    ASSERT_EQ(::getsockopt(tcp, SOL_SOCKET, SO_REUSEADDR, &value, &length), 0);
    EXPECT_NE(value, 0);

    // Created without SOCK_CLOEXEC, so the flag seen below can only come from set_cloexec.
    const int plain = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_TRUE(set_cloexec(plain));
    EXPECT_NE(::fcntl(plain, F_GETFD) & FD_CLOEXEC, 0);

    ::close(tcp);
    ::close(udp);
    ::close(plain);
    // The helpers share one signature, so they fit in a list. Nothing may open a descriptor
    // between the closes and this loop: the kernel reuses the lowest free number, and `tcp` could
    // then be valid again.
    for (auto fn : {set_nonblocking, set_blocking, set_tcp_nodelay, set_reuse_address, set_cloexec})
        EXPECT_FALSE(fn(tcp)) << "closed descriptor";
}

}  // namespace
}  // namespace zenth
