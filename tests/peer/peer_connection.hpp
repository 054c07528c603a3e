// One client connection of the test server: its socket (plain or TLS), a thread that reads frames
// and writes queued output, and a queue that other threads fill.
//
// Output is strictly first in, first out: an item leaves only once it is at the front and its due
// time has come, so a delayed reply also holds back what was queued after it, as a slow server
// would. Everything the socket sees is written by the connection's own thread, which is what
// OpenSSL needs of a TLS object.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace zenth::peer {

using SteadyTime = std::chrono::steady_clock::time_point;

// How a TLS connection is mishandled before any frame flows (ignored in plain mode).
enum class TlsFault : uint8_t {
    None = 0,
    CloseOnAccept,  // accept the TCP connection and close it at once: no handshake at all
    Garbage,        // answer the client's hello with bytes that are not TLS, then close
    Stall,          // accept and never answer the handshake (the client's handshake time-out)
};

enum class CloseMode : uint8_t {
    Clean,   // TLS close notification (when over TLS), then an orderly close
    Eof,     // an orderly close without the TLS close notification, as when a server dies
    Abrupt,  // a reset: no close notification, and bytes still in flight may be lost
};

class PeerConnection {
public:
    struct Callbacks {
        // The connection is ready for frames (after the handshake); runs on the connection thread.
        std::function<void(PeerConnection&)> on_ready;
        // One complete frame; runs on the connection thread.
        std::function<void(PeerConnection&, uint16_t type, uint16_t version, std::vector<uint8_t> payload)> on_frame;
        // The socket is closed; runs on the connection thread as its last act.
        std::function<void(PeerConnection&)> on_closed;
    };

    // Takes ownership of `fd`. `ctx` null means plain TCP.
    PeerConnection(uint64_t id, int fd, std::string peer_address, SSL_CTX* ctx, TlsFault fault, Callbacks callbacks);
    ~PeerConnection();  // stops and joins
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    void start();
    void request_stop();
    void join();
    bool finished() const { return finished_.load(); }

    uint64_t id() const { return id_; }
    const std::string& peer_address() const { return peer_address_; }
    bool is_tls() const { return ctx_ != nullptr; }

    // Thread-safe. Bytes go out as they are (frames or anything else) once due.
    void enqueue(std::vector<uint8_t> bytes, SteadyTime due);
    // Closes the connection once every item queued before it has been written.
    void enqueue_close(CloseMode mode, SteadyTime due);

    // Output bytes a client may leave unread before the server gives up on it.
    static constexpr size_t MAX_QUEUED_BYTES = 64u * 1024u * 1024u;

private:
    struct OutItem {
        std::vector<uint8_t> bytes;
        SteadyTime due;
        bool close = false;
        CloseMode close_mode = CloseMode::Clean;
    };

    void run();
    bool handshake();
    void misbehave_handshake();
    // Reads what has arrived (up to a cap; `more` then says bytes may still wait). False when the
    // peer closed or the read failed.
    bool read_available(bool& more);
    bool cut_frames();      // false on an oversized frame
    // Writes due output; returns false when a close item was reached or the write failed.
    bool flush_due(bool& want_write, SteadyTime& next_due);
    void wake();
    void teardown(CloseMode mode);

    const uint64_t id_;
    int fd_;
    const std::string peer_address_;
    SSL_CTX* const ctx_;
    const TlsFault fault_;
    Callbacks callbacks_;
    SSL* ssl_ = nullptr;
    int wake_fd_ = -1;

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};

    std::mutex out_mutex_;
    std::deque<OutItem> out_;
    size_t out_bytes_ = 0;
    bool overflowed_ = false;

    // Connection-thread only.
    std::vector<uint8_t> in_;
    std::vector<uint8_t> writing_;  // the front item being written
    size_t written_ = 0;
    bool have_writing_ = false;
};

}  // namespace zenth::peer
