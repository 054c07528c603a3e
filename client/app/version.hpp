#pragma once

namespace zenth::client {

// The program version shown in the usage text and the window title.
inline constexpr const char* CLIENT_VERSION = VYN_VERSION;
inline constexpr unsigned short DEFAULT_SERVER_PORT = 7770;

}  // namespace zenth::client
