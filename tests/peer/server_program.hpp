// The test server as a person runs it: the vyn_test_server program of this build, started with its
// command line, and the port it listens on read from the lines it prints at start.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "shared/util/subprocess.hpp"

namespace zenth::peer {

// Starts the program and reads its standard output until its start-up lines are complete (the
// last one offers "help"); what it printed goes to `output` when given. The port it listens on, or 0
// when it ended or fell silent first. Its standard input is the test's own, or with `pipe_stdin` a
// pipe that the test writes commands into (Subprocess::write_stdin) and closes.
inline uint16_t start_server_program(Subprocess& server, const std::vector<std::string>& args,
                                     std::string* output = nullptr, bool pipe_stdin = false) {
    using namespace std::chrono_literals;
    const std::string program = std::string(VYN_BINARY_DIR) + "/bin/vyn_test_server";
    if (!(pipe_stdin ? server.spawn(program, args) : server.spawn_capture_output(program, args))) return 0;
    std::string out;
    const std::string listening = "Listening on 127.0.0.1:";
    // Making the server's keys takes a few seconds in a sanitized build on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    uint16_t port = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        char buffer[256];
        const int n = server.read_stdout(buffer, sizeof buffer);
        if (n > 0) out.append(buffer, static_cast<size_t>(n));
        if (const size_t at = out.find(listening); at != std::string::npos && port == 0 &&
                                                   out.find(' ', at + listening.size()) != std::string::npos)
            port = static_cast<uint16_t>(std::atoi(out.c_str() + at + listening.size()));
        if (port != 0 && out.find("[Peer] Type \"help\"") != std::string::npos) break;
        if (n == 0 || !server.is_running()) {
            port = 0;
            break;
        }
        if (n < 0) std::this_thread::sleep_for(20ms);
    }
    if (output) *output = out;
    return out.find("[Peer] Type \"help\"") != std::string::npos ? port : 0;
}

}  // namespace zenth::peer
