// Socket modes and IPv4 resolution used by the network client, the voice socket and the server
// probes. All report failure by their result and keep no state.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace zenth {

bool set_nonblocking(int fd);
bool set_blocking(int fd);
bool set_tcp_nodelay(int fd);
bool set_reuse_address(int fd);
// Marks an existing descriptor close-on-exec (for descriptors a library created without it).
bool set_cloexec(int fd);
// Fills `out` (AF_INET, port in network order). A dotted IPv4 address is taken as is without a
// lookup; any other name is looked up (IPv4, stream sockets) and its first address taken.
bool resolve_ipv4(const std::string& host, uint16_t port, sockaddr_in& out);

}  // namespace zenth
