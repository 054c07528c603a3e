#include "client/app/network_client.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <pthread.h>
#include <signal.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "shared/crypto/hashes.hpp"
#include "shared/protocol/frame.hpp"
#include "shared/util/little_endian.hpp"
#include "shared/util/socket_util.hpp"

namespace zenth::client {

namespace {

constexpr const char* CIPHER_LIST =
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-SHA384:ECDHE-RSA-AES128-SHA256";
constexpr int HANDSHAKE_TIMEOUT_S = 5;
constexpr auto TCP_CONNECT_LIMIT = std::chrono::seconds(10);
constexpr int TCP_CONNECT_STEP_MS = 100;
// Only without a wake descriptor: the connection thread then looks for work this often.
constexpr int FALLBACK_PUMP_WAIT_MS = 10;

void set_io_timeouts(int fd, int seconds) {
    timeval tv{};
    tv.tv_sec = seconds;
    tv.tv_usec = 0;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Fingerprint text of the DER SubjectPublicKeyInfo of the server's certificate; "" when the server
// sent none or its key cannot be encoded.
std::string peer_key_fingerprint(SSL* ssl) {
    X509* cert = SSL_get1_peer_certificate(ssl);
    if (!cert) return "";
    std::string text;
    EVP_PKEY* key = X509_get0_pubkey(cert);
    unsigned char* der = nullptr;
    const int len = key ? i2d_PUBKEY(key, &der) : 0;
    if (len > 0 && der) text = key_fingerprint(std::vector<uint8_t>(der, der + len));
    OPENSSL_free(der);
    X509_free(cert);
    return text;
}

}  // namespace

NetworkClient::NetworkClient() {
    receive_buffer_.reserve(READ_CHUNK);
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0)
        std::fprintf(stderr, "[Net] No wake descriptor (%s); the connection thread will poll every %d ms\n",
                     std::strerror(errno), FALLBACK_PUMP_WAIT_MS);
}

NetworkClient::~NetworkClient() {
    disconnect();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void NetworkClient::wake_thread() {
    if (wake_fd_ < 0) return;
    const uint64_t one = 1;
    // Only fails when the counter is about to overflow, and then the thread is awake anyway.
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void NetworkClient::drain_wake() {
    if (wake_fd_ < 0) return;
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
}

bool NetworkClient::connect(const std::string& host, unsigned short port, const std::string& expected_fingerprint) {
    stop = true;
    wake_thread();
    if (thread_.joinable()) thread_.join();
    attempt_active_ = false;

    connected = false;
    connect_failed = false;
    host_ = host;
    port_ = port;
    expected_fingerprint_ = expected_fingerprint;
    stop = false;
    tls_active = false;
    tls_failed = false;
    server_key_mismatch = false;
    {
        std::lock_guard<std::mutex> lock(fingerprint_mutex_);
        server_fingerprint_.clear();
    }
    // Nothing of the previous connection reaches this one: not the rest of a frame it was writing
    // (the new stream would lose its framing), not the old session's requests, not its replies.
    clear_queues();

    attempt_active_ = true;
    try {
        thread_ = std::thread(&NetworkClient::run_connection, this);
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "[Net] Could not start the connection thread: %s\n", e.what());
        attempt_active_ = false;
        connect_failed = true;
        return false;
    }
    return true;
}

void NetworkClient::disconnect() {
    stop = true;
    wake_thread();
    if (thread_.joinable()) thread_.join();
    attempt_active_ = false;
    connected = false;
    tls_active = false;
    clear_queues();
}

void NetworkClient::clear_queues() {
    {
        std::lock_guard<std::mutex> lock(send_mutex_);
        send_queue_.clear();
        front_written_ = 0;
        pending_send_bytes_ = 0;
    }
    std::lock_guard<std::mutex> lock(receive_mutex_);
    receive_queue_.clear();
}

void NetworkClient::send(uint16_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> frame = make_frame(type, payload, PROTOCOL_VERSION);
    const uint64_t size = frame.size();
    bool was_empty = false;
    {
        std::lock_guard<std::mutex> lock(send_mutex_);
        was_empty = send_queue_.empty();
        send_queue_.push_back(std::move(frame));
        pending_send_bytes_ += size;
    }
    // The thread looks at the queue before every wait and then waits for writability while it is
    // not empty, so only the first frame into an empty queue has to end a wait.
    if (was_empty) wake_thread();
}

std::optional<ReceivedMessage> NetworkClient::poll() {
    std::lock_guard<std::mutex> lock(receive_mutex_);
    if (receive_queue_.empty()) return std::nullopt;
    ReceivedMessage message = std::move(receive_queue_.front());
    receive_queue_.pop_front();
    return message;
}

void NetworkClient::deliver(ReceivedMessage message) {
    bool was_empty = false;
    {
        std::lock_guard<std::mutex> lock(receive_mutex_);
        was_empty = receive_queue_.empty();
        receive_queue_.push_back(std::move(message));
    }
    if (was_empty && wake_callback) wake_callback();
}

bool NetworkClient::wait_connected(int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (connected) return true;
        if (connect_failed) return false;
        // sleep_for resumes after a signal until the whole period has passed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return connected;
}

std::string NetworkClient::server_fingerprint() const {
    std::lock_guard<std::mutex> lock(fingerprint_mutex_);
    return server_fingerprint_;
}

std::vector<std::vector<uint8_t>> NetworkClient::queued_frames() const {
    std::lock_guard<std::mutex> lock(send_mutex_);
    std::vector<std::vector<uint8_t>> frames(send_queue_.begin(), send_queue_.end());
    if (!frames.empty() && front_written_ > 0)
        frames.front().erase(frames.front().begin(), frames.front().begin() + static_cast<long>(front_written_));
    return frames;
}

// ---- connection thread ----

void NetworkClient::close_socket() {
    if (socket_fd_ >= 0) ::close(socket_fd_);
    socket_fd_ = -1;
}

void NetworkClient::free_tls() {
    if (ssl_) SSL_free(ssl_);
    ssl_ = nullptr;
    if (ssl_ctx_) SSL_CTX_free(ssl_ctx_);
    ssl_ctx_ = nullptr;
}

bool NetworkClient::tcp_connect(const sockaddr_in& address) {
    socket_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_fd_ < 0) return false;
    if (!set_nonblocking(socket_fd_)) return false;
    if (::connect(socket_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return set_blocking(socket_fd_);
    if (errno != EINPROGRESS) return false;

    const auto deadline = std::chrono::steady_clock::now() + TCP_CONNECT_LIMIT;
    for (;;) {
        if (stop) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // poll, not select: a descriptor number above FD_SETSIZE must not corrupt memory. The wake
        // descriptor ends the wait at once for a stop request; a frame queued meanwhile waits for
        // the connection, so that wake is only emptied.
        pollfd fds[2] = {{socket_fd_, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
        const int n = ::poll(fds, wake_fd_ >= 0 ? 2 : 1, TCP_CONNECT_STEP_MS);
        if (n < 0) return false;
        if (fds[1].revents & POLLIN) drain_wake();
        const pollfd& p = fds[0];
        if (p.revents == 0) continue;
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(socket_fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
        if (p.revents & (POLLERR | POLLNVAL)) return false;
        return set_blocking(socket_fd_);
    }
}

bool NetworkClient::start_tls() {
    bool handshake_ok = false;
    int handshake_result = 0;
    ssl_ctx_ = SSL_CTX_new(TLS_client_method());
    if (ssl_ctx_) {
        // The certificate chain is not verified: the server key pin below is the identity check.
        SSL_CTX_set_verify(ssl_ctx_, SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_min_proto_version(ssl_ctx_, TLS1_2_VERSION);
        if (SSL_CTX_set_cipher_list(ssl_ctx_, CIPHER_LIST) != 1)
            std::fprintf(stderr, "[Net] WARNING: Failed to set cipher list\n");
        ssl_ = SSL_new(ssl_ctx_);
    }
    if (ssl_) {
        set_io_timeouts(socket_fd_, HANDSHAKE_TIMEOUT_S);
        SSL_set_fd(ssl_, socket_fd_);
        SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        handshake_result = SSL_connect(ssl_);
        set_io_timeouts(socket_fd_, 0);
        handshake_ok = handshake_result == 1;
        if (!handshake_ok) {
            const int ssl_error = SSL_get_error(ssl_, handshake_result);
            const unsigned long err = ERR_get_error();
            char text[256] = {0};
            ERR_error_string_n(err, text, sizeof text);
            std::fprintf(stderr, "[Net] TLS handshake failed:\n");
            std::fprintf(stderr, "  SSL_get_error: %d\n", ssl_error);
            std::fprintf(stderr, "  ERR_get_error: %lu\n", err);
            std::fprintf(stderr, "  Error string: %s\n", text);
            std::fprintf(stderr, "  Full error stack:\n");
            ERR_print_errors_fp(stderr);
        }
    }

    if (handshake_ok) {
        tls_active = true;
        std::printf("[Net] TLS connected: %s\n", SSL_get_cipher_name(ssl_));
        std::fflush(stdout);
        const std::string computed = peer_key_fingerprint(ssl_);
        {
            std::lock_guard<std::mutex> lock(fingerprint_mutex_);
            server_fingerprint_ = computed;
        }
        if (is_valid_fingerprint(expected_fingerprint_) && computed != expected_fingerprint_) {
            std::fprintf(stderr, "[Net] SERVER KEY MISMATCH for %s:%u: expected %s, got %s. Refusing to continue.\n",
                         host_.c_str(), static_cast<unsigned>(port_), expected_fingerprint_.c_str(),
                         computed.empty() ? "(none)" : computed.c_str());
            server_key_mismatch = true;
            free_tls();
            tls_active = false;
            close_socket();
            connect_failed = true;
            return false;
        }
        return true;
    }

    free_tls();
    // A pinned server must speak TLS: the pin could not be checked otherwise.
    if (!allow_plaintext || is_valid_fingerprint(expected_fingerprint_)) {
        std::fprintf(stderr, "[Net] TLS required but handshake failed. Disconnecting.\n");
        tls_failed = true;
        connect_failed = true;
        close_socket();
        return false;
    }
    std::fprintf(stderr, "WARNING: Falling back to plaintext (unencrypted) connection\n");
    close_socket();
    sockaddr_in address{};
    if (!resolve_ipv4(host_, port_, address) || !tcp_connect(address)) {
        std::fprintf(stderr, "[Net] Reconnect failed after TLS fallback\n");
        close_socket();
        connect_failed = true;
        return false;
    }
    return true;
}

void NetworkClient::run_connection() {
    // A write to a connection the server has closed must fail with EPIPE, not end the process,
    // whatever the process does with SIGPIPE (OpenSSL writes to the socket without MSG_NOSIGNAL).
    // The signal is thread-directed, so blocking it here covers every write of this connection.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);

    // A new connection always starts at a frame boundary.
    receive_buffer_.clear();

    sockaddr_in address{};
    if (!resolve_ipv4(host_, port_, address)) {
        std::fprintf(stderr, "[Net] Failed to resolve %s\n", host_.c_str());
        connect_failed = true;
        attempt_active_ = false;
        return;
    }
    if (!tcp_connect(address)) {
        std::fprintf(stderr, "[Net] Failed to connect to %s:%u\n", host_.c_str(), static_cast<unsigned>(port_));
        close_socket();
        connect_failed = true;
        attempt_active_ = false;
        return;
    }
    if (!start_tls()) {
        attempt_active_ = false;
        return;
    }

    set_nonblocking(socket_fd_);
    set_tcp_nodelay(socket_fd_);
    connected = true;
    std::printf("[Net] Connected to %s:%u%s\n", host_.c_str(), static_cast<unsigned>(port_),
                tls_active ? " (TLS)" : "");
    std::fflush(stdout);

    // The wait has no time limit: the thread sleeps until the socket has bytes (or closes), the
    // socket can take the queued frames, or send()/connect()/disconnect() wake it through the wake
    // descriptor. Nothing in here is timed (the keep-alive ping and the reconnection are the main
    // loop's), so a connection with nothing to do costs no wake-ups at all.
    while (!stop) {
        pump_passes_.fetch_add(1, std::memory_order_relaxed);
        bool want_write = false;
        {
            std::lock_guard<std::mutex> lock(send_mutex_);
            want_write = !send_queue_.empty();
        }
        pollfd fds[2] = {{socket_fd_, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0},
                         {wake_fd_, POLLIN, 0}};
        const int n = ::poll(fds, wake_fd_ >= 0 ? 2 : 1, wake_fd_ >= 0 ? -1 : FALLBACK_PUMP_WAIT_MS);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents & POLLIN) drain_wake();
        const pollfd& p = fds[0];
        if (p.revents & POLLNVAL) break;
        // A hang-up or error still has to be read to be told apart from data (and to be noticed).
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && !read_available()) break;
        if (!cut_frames()) break;
        if (want_write && (p.revents & POLLOUT)) write_queued();
    }

    if (ssl_) {
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    free_tls();
    tls_active = false;
    close_socket();
    connected = false;
    std::printf("[Net] Disconnected\n");
    std::fflush(stdout);
    attempt_active_ = false;
}

bool NetworkClient::read_available() {
    uint8_t chunk[READ_CHUNK];
    if (ssl_) {
        do {
            const int got = SSL_read(ssl_, chunk, sizeof chunk);
            if (got > 0) {
                receive_buffer_.insert(receive_buffer_.end(), chunk, chunk + got);
                continue;
            }
            const int error = SSL_get_error(ssl_, got);
            if (error == SSL_ERROR_ZERO_RETURN) {
                std::printf("[Net] Server closed TLS connection\n");
                std::fflush(stdout);
                return false;
            }
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return true;
            std::fprintf(stderr, "[Net] TLS read error (%d)\n", error);
            ERR_clear_error();
            return false;
        } while (SSL_pending(ssl_) > 0);
        return true;
    }
    const ssize_t got = ::recv(socket_fd_, chunk, sizeof chunk, 0);
    if (got > 0) {
        receive_buffer_.insert(receive_buffer_.end(), chunk, chunk + got);
        return true;
    }
    if (got == 0) {
        std::printf("[Net] Server closed connection\n");
        std::fflush(stdout);
        return false;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

bool NetworkClient::cut_frames() {
    size_t offset = 0;
    bool ok = true;
    while (receive_buffer_.size() - offset >= FrameHeader::SIZE) {
        const uint8_t* at = receive_buffer_.data() + offset;
        const uint32_t length = get_le32(at);
        if (length > MAX_FRAME_PAYLOAD) {
            std::fprintf(stderr, "[Net] Oversized payload from server, disconnecting\n");
            ok = false;
            break;
        }
        if (receive_buffer_.size() - offset < static_cast<size_t>(length) + FrameHeader::SIZE) break;
        ReceivedMessage message;
        message.type = get_le16(at + 4);
        message.version = get_le16(at + 6);
        message.payload.assign(at + FrameHeader::SIZE, at + FrameHeader::SIZE + length);
        deliver(std::move(message));
        offset += static_cast<size_t>(length) + FrameHeader::SIZE;
    }
    if (offset > 0) receive_buffer_.erase(receive_buffer_.begin(), receive_buffer_.begin() + static_cast<long>(offset));
    return ok;
}

void NetworkClient::write_queued() {
    std::lock_guard<std::mutex> lock(send_mutex_);
    while (!send_queue_.empty()) {
        const std::vector<uint8_t>& frame = send_queue_.front();
        const uint8_t* data = frame.data() + front_written_;
        const size_t remaining = frame.size() - front_written_;
        long written = 0;
        if (ssl_) {
            written = SSL_write(ssl_, data, static_cast<int>(remaining));
            if (written <= 0) {
                // Fetched only: a failed write is retried on the next pass with the same bytes, and
                // a dead connection shows up on the read side.
                (void)SSL_get_error(ssl_, static_cast<int>(written));
                ERR_clear_error();
                return;
            }
        } else {
            written = ::send(socket_fd_, data, remaining, MSG_NOSIGNAL);
            if (written <= 0) return;
        }
        pending_send_bytes_ -= static_cast<uint64_t>(written);
        if (static_cast<size_t>(written) < remaining) {
            front_written_ += static_cast<size_t>(written);
            return;
        }
        send_queue_.pop_front();
        front_written_ = 0;
    }
}

}  // namespace zenth::client
