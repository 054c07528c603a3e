// A folder holding the fake vyn_video_player (tests/client/app/fake_video_player.cpp) for one test,
// and readers of what each started player recorded there. Players are told apart by their --port.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shared/util/udp_socket.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {

class FakePlayerDir {
public:
    FakePlayerDir() {
        const std::filesystem::path fake = std::string(VYN_BINARY_DIR) + "/bin/fake_video_player";
        std::filesystem::copy_file(fake, temp_.path() / "vyn_video_player");
        ::chmod(program().c_str(), 0755);
        control_.bind(0);
    }
    std::string dir() const { return temp_.path().string(); }
    std::string program() const { return temp_.file("vyn_video_player"); }

    // The arguments of the player started with --port `port`, once it has bound that port (empty
    // when it has not within `limit`).
    std::vector<std::string> args(uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        const std::string path = temp_.file("player-" + std::to_string(port) + ".args");
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::vector<std::string> out;
        const std::string text = zenth::test::read_file(path);
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\0') {
                out.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }
    // Every datagram the player on `port` received so far, in order.
    std::vector<std::vector<uint8_t>> datagrams(uint16_t port) const {
        const std::string bytes = zenth::test::read_file(temp_.file("player-" + std::to_string(port) + ".datagrams"));
        std::vector<std::vector<uint8_t>> out;
        size_t at = 0;
        while (at + 4 <= bytes.size()) {
            const uint32_t n = static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
                               static_cast<uint8_t>(bytes[at + 2]) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
            if (at + 4 + n > bytes.size()) break;
            out.emplace_back(bytes.begin() + at + 4, bytes.begin() + at + 4 + n);
            at += 4 + n;
        }
        return out;
    }
    // Tells the player on `port` to send "KFRQ", a sound report ("AUDS <muted> <volume>") or to exit
    // ("EXIT <code>").
    void command(uint16_t port, const std::string& text) {
        const std::string datagram = "CTL " + text;
        control_.send_to(datagram.data(), datagram.size(), "127.0.0.1", port);
    }

private:
    zenth::test::TempDir temp_;
    UDPSocket control_;
};

}  // namespace zenth::client::test
