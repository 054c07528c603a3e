// vyn_test_server: the test server as a program, for trying the client by hand.
//
//   vyn_test_server [--port N] [--plain] [--user name:password]... [--totp name:base32secret]...
//                   [--channels N] [--seed-messages N] [--second-key] [--replace-sessions] [--verbose]
//
// Prints the port and the fingerprint to pin, then serves until SIGINT or SIGTERM.

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/peer/test_server.hpp"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: vyn_test_server [--port N] [--plain] [--user name:password]... "
                 "[--totp name:base32secret]... [--channels N] [--seed-messages N] [--second-key] "
                 "[--replace-sessions] [--verbose]\n");
}

bool parse_count(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

// "left:right" with neither side empty.
bool split_pair(const std::string& text, std::string& left, std::string& right) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    left = text.substr(0, colon);
    right = text.substr(colon + 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using zenth::peer::ServerOptions;
    ServerOptions options;
    std::vector<std::pair<std::string, std::string>> totp;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long n = 0;
        std::string left, right;
        if (arg == "--plain") {
            options.plain = true;
        } else if (arg == "--second-key") {
            options.start_with_second_key = true;
        } else if (arg == "--verbose") {
            options.print_frames = true;
        } else if (arg == "--replace-sessions") {
            options.replace_older_sessions = true;
        } else if (arg == "--port" && value && parse_count(value, 65535, n)) {
            options.port = static_cast<uint16_t>(n);
            ++i;
        } else if (arg == "--channels" && value && parse_count(value, 500, n)) {
            options.channels = static_cast<uint32_t>(n);
            ++i;
        } else if (arg == "--seed-messages" && value && parse_count(value, 10000, n)) {
            options.seed_messages = static_cast<uint32_t>(n);
            ++i;
        } else if (arg == "--user" && value && split_pair(value, left, right)) {
            zenth::peer::UserSpec user;
            user.name = left;
            user.password = right;
            options.users.push_back(std::move(user));
            ++i;
        } else if (arg == "--totp" && value && split_pair(value, left, right)) {
            totp.emplace_back(left, right);
            ++i;
        } else {
            usage();
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }
    for (const auto& [name, secret] : totp) {
        bool found = false;
        for (auto& u : options.users) {
            if (u.name == name) {
                u.totp_secret_base32 = secret;
                found = true;
            }
        }
        if (!found) {
            std::fprintf(stderr, "[Peer] --totp names %s, which no --user gives\n", name.c_str());
            return 2;
        }
    }

    // Block the stop signals before any thread starts, so only sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    zenth::peer::TestServer server(options);
    if (!server.start()) return 1;
    std::printf("[Peer] Listening on %s:%u (%s)\n", options.bind_address.c_str(), server.port(),
                options.plain ? "plain TCP" : "TLS");
    if (!options.plain) std::printf("[Peer] Fingerprint: %s\n", server.fingerprint().c_str());
    for (const auto& u : options.users)
        std::printf("[Peer] User %s%s\n", u.name.c_str(), u.totp_secret_base32.empty() ? "" : " (one-time codes)");
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    std::printf("[Peer] Stopping (signal %d)\n", received);
    server.stop();
    return 0;
}
