// The one connection of the client to its chat server, with its send and receive queues.
//
// A connection thread of its own resolves the server, connects, runs the TLS handshake, checks the
// server key against a pinned fingerprint and then pumps frames between the socket and two queues.
// The user-interface thread fills the send queue through send(), empties the receive queue through
// poll() and watches the atomic status flags every frame. The thread never decodes a message: it
// cuts the byte stream into frames by the 8-byte header and queues type, version and payload.
//
// Every connection starts clean: connect() drops whatever the previous connection left behind (a
// frame half written, requests of the old session, replies not yet taken), so a new connection
// begins on a frame boundary and the old session's requests never reach a new connection or
// another server. disconnect() drops the queues too. Frames sent while no connection is up (and
// after connect() was called) wait in the queue and are written in order once it is ready.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/message_type.hpp"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace zenth::client {

// One received frame as queued by the connection thread.
struct ReceivedMessage {
    uint16_t type = 0;
    uint16_t version = 0;  // carried along, examined by nobody
    std::vector<uint8_t> payload;
};

class NetworkClient {
public:
    // Reads take at most this many bytes at a time; the receive buffer reserves as much up front.
    static constexpr size_t READ_CHUNK = 8192;

    NetworkClient();
    // Stops and joins the connection thread; the thread is never left running.
    ~NetworkClient();
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;

    // Status flags, written with sequentially consistent stores by the connection thread and read
    // by the user-interface thread without a lock.
    std::atomic<bool> connected{false};            // the connection is ready for frames
    std::atomic<bool> stop{false};                 // asks the connection thread to end
    std::atomic<bool> tls_active{false};           // the connection runs over TLS
    std::atomic<bool> tls_failed{false};           // handshake failed and no plaintext fallback allowed
    std::atomic<bool> connect_failed{false};       // the attempt ended without a usable connection
    std::atomic<bool> server_key_mismatch{false};  // the server key did not match the pin

    // Set by the owner before the first connect(); read by the connection thread.
    bool allow_plaintext = false;
    // Called on the connection thread when a message lands in an empty receive queue.
    std::function<void()> wake_callback;

    // Ends any earlier connection, empties both queues and starts a connection thread for this
    // server. True when the thread was started; the outcome arrives later in the flags.
    bool connect(const std::string& host, unsigned short port, const std::string& expected_fingerprint);
    // Stops and joins the connection thread and empties both queues. Safe when none runs.
    void disconnect();
    // Frames the payload (protocol version 4) and queues it. Never refuses, never waits.
    void send(uint16_t type, const std::vector<uint8_t>& payload);
    // Encodes a message structure and queues it under its type: the one way requests leave the client.
    template <class Message>
    void send(MessageType type, const Message& message) {
        ByteWriter w;
        message.encode(w);
        send(to_u16(type), w.buffer);
    }
    // Queues a request that has no fields (an empty payload).
    void send(MessageType type) { send(to_u16(type), {}); }
    // The oldest received message, or nothing. User-interface thread only.
    std::optional<ReceivedMessage> poll();
    // Waits until connected (true), the attempt failed (false) or the deadline (the value of
    // `connected`), checking every 20 ms.
    bool wait_connected(int milliseconds);

    // Whether a connection thread is at work right now (connecting or connected). Set by connect()
    // before the thread starts and cleared by the thread as its very last act, after every other
    // flag, so a reader that sees it false also sees the attempt's final flags.
    bool attempt_in_progress() const { return attempt_active_.load(); }
    // Bytes queued and not yet written.
    uint64_t pending_send_bytes() const { return pending_send_bytes_.load(); }
    // Fingerprint text of the key the server presented in the last handshake ("" when none).
    std::string server_fingerprint() const;
    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }

    // Passes of the connection thread's pump loop so far (all connections). An idle connection
    // sleeps until the socket, a send or a stop needs it, so this stays still while nothing happens.
    uint64_t pump_passes() const { return pump_passes_.load(std::memory_order_relaxed); }

    // Copy of the frames waiting to be written, oldest first, each header and payload (the front
    // one without the bytes already written). For panel tests that read what a panel sent.
    std::vector<std::vector<uint8_t>> queued_frames() const;
    // Queues a received message as the connection thread does: the wake callback runs when the
    // queue was empty before it. Lets tests hand messages to code that polls this client.
    void deliver(ReceivedMessage message);

private:
    void run_connection();
    bool tcp_connect(const sockaddr_in& address);
    // Handshake and pin check; false when the connection must end (flags and lines already done).
    bool start_tls();
    // True when the loop may go on.
    bool read_available();
    bool cut_frames();
    void write_queued();
    void close_socket();
    void free_tls();
    void clear_queues();
    // Ends the connection thread's wait (a frame to write or a stop request); any thread.
    void wake_thread();
    // Empties the wake counter so the next wait sleeps again; connection thread.
    void drain_wake();

    std::thread thread_;
    // eventfd that wakes the connection thread's wait; -1 when it could not be made (the thread then
    // falls back to waking every 10 ms).
    int wake_fd_ = -1;
    std::atomic<uint64_t> pump_passes_{0};
    std::atomic<bool> attempt_active_{false};
    std::string expected_fingerprint_;
    mutable std::mutex fingerprint_mutex_;
    std::string server_fingerprint_;
    int socket_fd_ = -1;
    SSL_CTX* ssl_ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    mutable std::mutex send_mutex_;
    std::deque<std::vector<uint8_t>> send_queue_;
    size_t front_written_ = 0;  // bytes of the front frame already written (send_mutex_)
    std::atomic<uint64_t> pending_send_bytes_{0};
    std::mutex receive_mutex_;
    std::deque<ReceivedMessage> receive_queue_;
    std::vector<uint8_t> receive_buffer_;
    std::string host_;
    uint16_t port_ = 0;
};

}  // namespace zenth::client
