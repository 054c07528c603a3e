#include "client/app/network_client.hpp"

#include <cstdio>

#include "shared/protocol/frame.hpp"

namespace zenth::client {

bool NetworkClient::connect(const std::string& host, unsigned short port, const std::string& /*expected_fingerprint*/) {
    disconnect();
    host_ = host;
    port_ = port;
    connect_failed = true;
    std::fprintf(stderr, "[Net] Failed to connect to %s:%u\n", host.c_str(), static_cast<unsigned>(port));
    return false;
}

void NetworkClient::disconnect() {
    stop = true;
    connected = false;
    tls_active = false;
}

void NetworkClient::send(uint16_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> frame = make_frame(type, payload, PROTOCOL_VERSION);
    const uint64_t size = frame.size();
    {
        std::lock_guard<std::mutex> lock(send_mutex_);
        send_queue_.push_back(std::move(frame));
    }
    pending_send_bytes_ += size;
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

std::string NetworkClient::server_fingerprint() const {
    std::lock_guard<std::mutex> lock(fingerprint_mutex_);
    return server_fingerprint_;
}

std::vector<std::vector<uint8_t>> NetworkClient::queued_frames() const {
    std::lock_guard<std::mutex> lock(send_mutex_);
    return {send_queue_.begin(), send_queue_.end()};
}

}  // namespace zenth::client
