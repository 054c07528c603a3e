// The one connection of the client to its chat server, with its send and receive queues.
//
// Present form: the queues, the status flags and the wake callback, with no connection thread yet.
// connect() refuses (connect_failed is set), so nothing pretends to be connected; send() queues
// frames exactly as it will when a connection writes them, and poll() hands out whatever deliver()
// placed in the receive queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zenth::client {

struct ReceivedMessage {
    uint16_t type = 0;
    uint16_t version = 0;
    std::vector<uint8_t> payload;
};

class NetworkClient {
public:
    NetworkClient() = default;
    ~NetworkClient() { disconnect(); }
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;

    std::atomic<bool> connected{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> tls_active{false};
    std::atomic<bool> tls_failed{false};
    std::atomic<bool> connect_failed{false};
    std::atomic<bool> server_key_mismatch{false};
    bool allow_plaintext = false;
    std::function<void()> wake_callback;

    // Starts a connection attempt; false when none could be started.
    bool connect(const std::string& host, unsigned short port, const std::string& expected_fingerprint);
    void disconnect();
    // Frames the payload (version 4) and queues it; never refuses.
    void send(uint16_t type, const std::vector<uint8_t>& payload);
    // The oldest received message, or nothing.
    std::optional<ReceivedMessage> poll();
    // Queues a received message; calls the wake callback when the queue was empty.
    void deliver(ReceivedMessage message);

    uint64_t pending_send_bytes() const { return pending_send_bytes_.load(); }
    std::string server_fingerprint() const;
    // Copy of the frames waiting to be written, oldest first (header and payload each).
    std::vector<std::vector<uint8_t>> queued_frames() const;

private:
    mutable std::mutex fingerprint_mutex_;
    std::string server_fingerprint_;
    mutable std::mutex send_mutex_;
    std::deque<std::vector<uint8_t>> send_queue_;
    std::atomic<uint64_t> pending_send_bytes_{0};
    std::mutex receive_mutex_;
    std::deque<ReceivedMessage> receive_queue_;
    std::string host_;
    uint16_t port_ = 0;
};

}  // namespace zenth::client
