/*
 * Talks to a server on the loopback address, over bare TCP or TLS, in whole frames. Received bytes
 * go from fill() into in_, take_buffered_frame() cuts complete frames off its front, and read()
 * and wait_for() return them. Frames that wait_for() passes over go to held_, which both search
 * before the socket. A login needs the salt, which is stored as frames are cut.
 */
#include "tests/peer/raw_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "shared/crypto/hashes.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::peer {

namespace {

// Blocks SIGPIPE on the calling thread for one write and swallows the signal that write raised, so
// a server that closed first cannot kill the test process.
class SigpipeGuard {
public:
    // Notes whether SIGPIPE was pending before the block, so that the destructor can tell a signal
    // raised inside the guard from an older one, which it leaves alone.
    SigpipeGuard() {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_only, &old_);
    }
    ~SigpipeGuard() {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            // The zero time-out takes the pending signal without waiting; only an interrupted call
            // is repeated.
            timespec zero{0, 0};
            while (sigtimedwait(&pipe_only, nullptr, &zero) == -1 && errno == EINTR) {
            }
        }
        // Comes last: unblocking while the signal was still pending would deliver it.
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t old_;
    bool was_pending_ = false;
};

}  // namespace

RawClient::~RawClient() { close(); }

bool RawClient::connect(uint16_t port, bool plain) {
    close();
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};  // no read or write in a test may hang for ever
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close();
        return false;
    }
    if (plain) return true;
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) {
        close();
        return false;
    }
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    ssl_ = SSL_new(ctx_);
    // Lasts to the end of the function. When close() nests a second guard, that one finds a
    // SIGPIPE from the handshake already pending and leaves it to this one.
    SigpipeGuard guard;
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1 || SSL_connect(ssl_) != 1) {
        ERR_clear_error();
        close();
        return false;
    }
    if (X509* cert = SSL_get1_peer_certificate(ssl_)) {
        EVP_PKEY* key = X509_get0_pubkey(cert);
        int n = key ? i2d_PUBKEY(key, nullptr) : 0;
        if (n > 0) {
            std::vector<uint8_t> der(static_cast<size_t>(n));
            // i2d_PUBKEY moves the pointer it is given past the bytes written, so it gets a copy;
            // the first call, with null, only measured the length.
            unsigned char* p = der.data();
            i2d_PUBKEY(key, &p);
            server_fingerprint_ = key_fingerprint(der);
        }
        X509_free(cert);
    }
    return true;
}

// May be called repeatedly or before connect(), as each handle is checked first. TLS goes before
// the socket because SSL_shutdown still writes through fd_. The server's fingerprint stays
// readable afterwards.
void RawClient::close() {
    if (ssl_) {
        // Skipped after a failed read, since OpenSSL forbids SSL_shutdown after a fatal error.
        if (!closed_by_peer_) {
            SigpipeGuard guard;
            SSL_shutdown(ssl_);
        }
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (ctx_) {
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    salt_.clear();
    in_.clear();
    held_.clear();
    closed_by_peer_ = false;
}

// Loops because a write may take only part of the frame. After false, part of it may have gone
// out, so the server could read a next frame as the rest of this one.
bool RawClient::send(uint16_t type, const std::vector<uint8_t>& payload) {
    if (fd_ < 0) return false;
    std::vector<uint8_t> frame = make_frame(type, payload);
    SigpipeGuard guard;
    size_t done = 0;
    while (done < frame.size()) {
        int n = ssl_ ? SSL_write(ssl_, frame.data() + done, static_cast<int>(frame.size() - done))
                     : static_cast<int>(::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool RawClient::fill(std::chrono::milliseconds timeout) {
    if (fd_ < 0 || closed_by_peer_) return false;
    // Bytes that TLS has already decrypted no longer show on the socket, so poll() could wait out
    // the time-out with data at hand.
    if (!(ssl_ && SSL_pending(ssl_) > 0)) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    }
    uint8_t buffer[16384];
    SigpipeGuard guard;  // a TLS read may answer with an alert
    int n = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer) : static_cast<int>(recv(fd_, buffer, sizeof buffer, 0));
    // An orderly end and an error both mark the connection as ended. Later calls then fail at
    // once, but complete frames still in in_ can be taken.
    if (n <= 0) {
        ERR_clear_error();
        closed_by_peer_ = true;
        return false;
    }
    in_.insert(in_.end(), buffer, buffer + n);
    return true;
}

// Needs the whole frame: with an 8-byte header and a payload_length of 5, 12 buffered bytes give
// nothing and 13 give a frame. Bytes beyond it stay for the next call.
std::optional<ClientFrame> RawClient::take_buffered_frame() {
    if (in_.size() < FrameHeader::SIZE) return std::nullopt;
    FrameHeader h = FrameHeader::read_from(in_.data());
    if (in_.size() < FrameHeader::SIZE + h.payload_length) return std::nullopt;
    ClientFrame f{h.type, h.version, {in_.begin() + FrameHeader::SIZE, in_.begin() + FrameHeader::SIZE + h.payload_length}};
    in_.erase(in_.begin(), in_.begin() + FrameHeader::SIZE + h.payload_length);
    // Each frame taken passes here, so the salt is stored whichever method was reading.
    if (f.type == to_u16(MessageType::LoginSaltBroadcast)) {
        LoginSaltBroadcast salt;
        ByteReader r(f.payload);
        if (salt.decode(r)) salt_ = salt.salt;
    }
    return f;
}

std::optional<ClientFrame> RawClient::read(std::chrono::milliseconds timeout) {
    if (!held_.empty()) {
        ClientFrame f = std::move(held_.front());
        held_.pop_front();
        return f;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looked at before the clock, so a frame already buffered is returned even with a zero
        // time-out.
        if (auto f = take_buffered_frame()) return f;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(left)) return std::nullopt;
    }
}

std::optional<ClientFrame> RawClient::wait_for(uint16_t type, std::chrono::milliseconds timeout) {
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->type == type) {
            ClientFrame f = std::move(*it);
            held_.erase(it);
            return f;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto f = take_buffered_frame()) {
            if (f->type == type) return f;
            // Once 10000 frames are held, further ones of other types are dropped.
            if (held_.size() < 10000) held_.push_back(std::move(*f));
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(left)) return std::nullopt;
    }
}

// Leaves in_ untouched, so a repeated call sees the same header. Frames in held_ are not
// considered.
std::optional<ClientFrame> RawClient::peek_header(std::chrono::milliseconds timeout, uint32_t* payload_length) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (in_.size() < FrameHeader::SIZE) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(left)) return std::nullopt;
    }
    FrameHeader h = FrameHeader::read_from(in_.data());
    if (payload_length) *payload_length = h.payload_length;
    return ClientFrame{h.type, h.version, {}};
}

bool RawClient::wait_closed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed_by_peer_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // fill() also returns false on the close awaited here, so the flag decides between success
        // and time-out.
        if (!fill(left) && !closed_by_peer_) return false;
        // Beyond 1 MiB only the last 8 bytes stay. in_ then no longer begins at a known frame
        // boundary, so frames must not be read from this connection afterwards.
        if (in_.size() > (1u << 20)) in_.erase(in_.begin(), in_.end() - FrameHeader::SIZE);  // keep a tail only
    }
    return true;
}

std::string RawClient::wait_salt(std::chrono::milliseconds timeout) {
    if (salt_.empty()) wait_for(to_u16(MessageType::LoginSaltBroadcast), timeout);
    return salt_;
}

bool RawClient::send_login(const std::string& username, const std::string& password,
                           std::chrono::milliseconds timeout) {
    if (wait_salt(timeout).empty()) return false;
    LoginRequest req;
    req.username = username;
    req.password_proof = derive_login_proof(sha256_hex(password), salt_, username);
    ByteWriter w;
    req.encode(w);
    return send(to_u16(MessageType::LoginRequest), w.buffer);
}

// The time-out applies to the salt and to the answer separately, so 20 s can mean waiting for
// about 40 s. A refused login returns its frame too; the caller has to decode it to know.
std::optional<ClientFrame> RawClient::login(const std::string& username, const std::string& password,
                                            std::chrono::milliseconds timeout) {
    if (!send_login(username, password, timeout)) return std::nullopt;
    return wait_for(to_u16(MessageType::LoginResponse), timeout);
}

}  // namespace zenth::peer
