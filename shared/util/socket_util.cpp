/*
 * Socket options are changed by read-modify-write of the descriptor's flags or by setsockopt, and
 * a host name becomes an IPv4 address by parsing first and a lookup second. Both mode switches
 * share one flag helper, and both integer options share another. Results come back as bool, with
 * nothing logged.
 */
#include "shared/util/socket_util.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>

namespace zenth {
namespace {

// F_SETFL replaces the whole set of status flags, so the current ones are read first and kept. A
// bit in both masks ends up cleared.
bool change_status_flags(int fd, int add, int remove) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFL, (flags | add) & ~remove) == 0;
}

bool set_int_option(int fd, int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

}  // namespace

bool set_nonblocking(int fd) { return change_status_flags(fd, O_NONBLOCK, 0); }

bool set_blocking(int fd) { return change_status_flags(fd, 0, O_NONBLOCK); }

bool set_tcp_nodelay(int fd) { return set_int_option(fd, IPPROTO_TCP, TCP_NODELAY, 1); }

bool set_reuse_address(int fd) { return set_int_option(fd, SOL_SOCKET, SO_REUSEADDR, 1); }

// Close-on-exec is a descriptor flag (F_GETFD/F_SETFD), separate from the status flags, so
// change_status_flags cannot set it.
bool set_cloexec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD, 0);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool resolve_ipv4(const std::string& host, uint16_t port, sockaddr_in& out) {
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return true;

    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0) return false;
    bool found = false;
    for (addrinfo* entry = result; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr &&
            entry->ai_addrlen >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
            out.sin_addr = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
            found = true;
            break;
        }
    }
    ::freeaddrinfo(result);
    return found;
}

}  // namespace zenth
