// A non-blocking datagram socket bound to 127.0.0.1, for talking to local child processes (the
// stream player and the stream preview). Failures print one "[UDPSocket]" line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shared/util/socket_util.hpp"

namespace zenth {

class UDPSocket {
public:
    UDPSocket() = default;
    ~UDPSocket();
    UDPSocket(const UDPSocket&) = delete;
    UDPSocket& operator=(const UDPSocket&) = delete;
    // Moving hands the descriptor over and leaves the source closed; move assignment closes the
    // target's own socket first.
    UDPSocket(UDPSocket&& other) noexcept;
    UDPSocket& operator=(UDPSocket&& other) noexcept;

    // Creates the socket (non-blocking, close-on-exec) and binds it to 127.0.0.1:port; port 0
    // lets the system choose. Refused while already open.
    bool bind(uint16_t port);
    // One datagram to a dotted IPv4 address (no name lookup). Bytes sent, or -1 (also silently
    // when the send buffer is full).
    int send_to(const void* data, size_t length, const std::string& host, uint16_t port);
    // One datagram: its length, 0 when none arrived (waiting up to timeout_ms when > 0), -1 on
    // error or when closed.
    int receive(void* buffer, size_t size, int timeout_ms);
    // The same, and `from` gets the sender's address (left as it was when nothing arrived).
    int receive_from(void* buffer, size_t size, int timeout_ms, sockaddr_in& from);
    bool set_receive_buffer(int bytes);
    bool set_send_buffer(int bytes);
    uint16_t local_port() const { return local_port_; }
    bool is_open() const { return fd_ != -1; }
    int fd() const { return fd_; }
    void close();

private:
    int fd_ = -1;
    uint16_t local_port_ = 0;
};

}  // namespace zenth
