/*
 * A non-blocking IPv4 datagram socket on the loopback address, with the timeout of a receive
 * supplied by poll. bind() creates the descriptor and has to succeed before data can be sent or
 * received; until then those calls return -1. fd_ is -1 whenever no socket is held, and close()
 * restores that state so that bind() can be used again. Moving transfers the descriptor and leaves
 * the source closed.
 */
#include "shared/util/udp_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zenth {

UDPSocket::~UDPSocket() { close(); }

UDPSocket::UDPSocket(UDPSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), local_port_(std::exchange(other.local_port_, 0)) {}

UDPSocket& UDPSocket::operator=(UDPSocket&& other) noexcept {
    if (this != &other) {
        // Releases this object's own socket first, since overwriting fd_ would leak it.
        close();
        fd_ = std::exchange(other.fd_, -1);
        local_port_ = std::exchange(other.local_port_, 0);
    }
    return *this;
}

bool UDPSocket::bind(uint16_t port) {
    if (fd_ != -1) {
        std::fprintf(stderr, "[UDPSocket] Socket already created\n");
        return false;
    }
    // Close-on-exec: this socket must never reach the player or preview processes we start.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        std::fprintf(stderr, "[UDPSocket] socket() failed: %s\n", std::strerror(errno));
        return false;
    }
    if (!set_nonblocking(fd)) {
        std::fprintf(stderr, "[UDPSocket] fcntl(O_NONBLOCK) failed: %s\n", std::strerror(errno));
        ::close(fd);
        return false;
    }
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "[UDPSocket] bind() failed: %s\n", std::strerror(errno));
        ::close(fd);
        return false;
    }
    // Stored only after the bind has succeeded; a failure above leaves the object unbound and
    // ready for another attempt.
    fd_ = fd;
    sockaddr_in bound;
    socklen_t length = sizeof bound;
    // With port 0 the kernel picks a free port, so the real number is read back. A failure here
    // does not fail bind().
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length) == 0) local_port_ = ntohs(bound.sin_port);
    return true;
}

int UDPSocket::send_to(const void* data, size_t length, const std::string& host, uint16_t port) {
    if (fd_ == -1) {
        std::fprintf(stderr, "[UDPSocket] Socket not initialized\n");
        return -1;
    }
    sockaddr_in destination;
    std::memset(&destination, 0, sizeof destination);
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &destination.sin_addr) != 1) {
        std::fprintf(stderr, "[UDPSocket] Invalid host address: %s\n", host.c_str());
        return -1;
    }
    const ssize_t sent = ::sendto(fd_, data, length, 0, reinterpret_cast<const sockaddr*>(&destination),
                                  sizeof destination);
    if (sent < 0) {
        // A full send buffer is normal for a non-blocking socket, so that datagram is given up
        // with -1 and no log line.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            std::fprintf(stderr, "[UDPSocket] sendto() failed: %s\n", std::strerror(errno));
        return -1;
    }
    return static_cast<int>(sent);
}

int UDPSocket::receive(void* buffer, size_t size, int timeout_ms) {
    sockaddr_in ignored;
    return receive_from(buffer, size, timeout_ms, ignored);
}

// Returns the datagram's length, 0 when nothing arrived in time and -1 on error. An empty datagram
// also gives 0, but `from` is written only when a datagram was received. One longer than `size` is
// cut and its remainder lost.
int UDPSocket::receive_from(void* buffer, size_t size, int timeout_ms, sockaddr_in& from) {
    if (fd_ == -1) return -1;
    // A timeout of 0 or less skips the wait and takes only what is already queued.
    if (timeout_ms > 0) {
        // poll rather than select: select corrupts memory for descriptors at or above
        // FD_SETSIZE, which a busy client can reach.
        pollfd entry{fd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, timeout_ms);
        // An interrupted wait counts as no data, so it can end before the timeout.
        if (ready < 0) return errno == EINTR ? 0 : -1;
        if (ready == 0) return 0;
    }
    sockaddr_in source;
    socklen_t source_length = sizeof source;
    const ssize_t n = ::recvfrom(fd_, buffer, size, 0, reinterpret_cast<sockaddr*>(&source), &source_length);
    if (n >= 0) {
        from = source;
        return static_cast<int>(n);
    }
    // Possible even after poll reported data, for instance when the kernel discards a datagram
    // with a bad checksum.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    std::fprintf(stderr, "[UDPSocket] recvfrom() failed: %s\n", std::strerror(errno));
    return -1;
}

bool UDPSocket::set_receive_buffer(int bytes) {
    if (fd_ == -1) return false;
    // Linux silently limits the request to a system maximum, so true does not prove that the full
    // size was granted.
    return ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

bool UDPSocket::set_send_buffer(int bytes) {
    if (fd_ == -1) return false;
    return ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

void UDPSocket::close() {
    if (fd_ == -1) return;
    ::close(fd_);
    // Cleared so that a later close() or the destructor cannot close a descriptor number that has
    // since been reused.
    fd_ = -1;
    local_port_ = 0;
}

}  // namespace zenth
