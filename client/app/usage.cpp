/*
 * Writes the command-line help to standard output; the version and default port come from the
 * constants in version.hpp, while the default host is plain text inside its own line.
 */
#include <cstdio>

#include "client/app/version.hpp"

namespace zenth::client {

void print_usage() {
    std::printf("Vyn Client v%s\n", CLIENT_VERSION);
    std::printf("Usage: vyn_client [options] [zenth://...]\n");
    std::printf("  --host <address>      Server address (default: 127.0.0.1)\n");
    std::printf("  --port <port>         Server port (default: %u)\n", static_cast<unsigned>(DEFAULT_SERVER_PORT));
    std::printf("  --connect <file.vyn>  Load connection details from file\n");
    std::printf("  zenth://host:port[/name][?fp=<fingerprint>]  Connect via URL scheme\n");
}

}  // namespace zenth::client
