// A minimal blocking client built from the codec, for tests that drive the test server (or act as a
// second user beside the real client). TLS through OpenSSL without certificate checks; the key the
// server presented is available as fingerprint text.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace zenth::peer {

struct ClientFrame {
    uint16_t type = 0;
    uint16_t version = 0;
    std::vector<uint8_t> payload;
};

class RawClient {
public:
    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Connects to 127.0.0.1:port and, unless plain, runs the TLS handshake. False on any failure.
    bool connect(uint16_t port, bool plain = false);
    void close();
    bool connected() const { return fd_ >= 0; }
    const std::string& server_fingerprint() const { return server_fingerprint_; }

    bool send(uint16_t type, const std::vector<uint8_t>& payload);
    // The next frame, or nothing when none arrived in time or the connection ended.
    std::optional<ClientFrame> read(std::chrono::milliseconds timeout);
    // The first frame of `type`; frames of other types that arrive first are kept for later reads.
    std::optional<ClientFrame> wait_for(uint16_t type, std::chrono::milliseconds timeout);
    // The header of the next frame once its 8 bytes have arrived, without waiting for the payload
    // (for frames that never complete or are too large to wait for).
    std::optional<ClientFrame> peek_header(std::chrono::milliseconds timeout, uint32_t* payload_length);
    // Bytes received and not yet taken as frames.
    size_t buffered_bytes() const { return in_.size(); }
    // True when the server closed the connection (or reset it) within the time-out.
    bool wait_closed(std::chrono::milliseconds timeout);

    // The login salt of this connection, waiting for the greeting when it has not been read yet;
    // "" when none came in time.
    std::string wait_salt(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Sends a login request with the proof for this connection's salt (waiting for it first).
    // The proof and the server's check each take 100,000 PBKDF2 rounds, seconds under the
    // sanitizers on a loaded machine: the default wait is long, and a passing test never waits it out.
    bool send_login(const std::string& username, const std::string& password,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // send_login, then the LoginResponse (or nothing).
    std::optional<ClientFrame> login(const std::string& username, const std::string& password,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
    const std::string& salt() const { return salt_; }

private:
    bool fill(std::chrono::milliseconds timeout);  // reads more bytes; false on time-out or close
    std::optional<ClientFrame> take_buffered_frame();

    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    bool closed_by_peer_ = false;
    std::string server_fingerprint_;
    std::string salt_;
    std::vector<uint8_t> in_;
    std::deque<ClientFrame> held_;
};

}  // namespace zenth::peer
