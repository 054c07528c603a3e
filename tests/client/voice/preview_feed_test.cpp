// The streamer's side of the preview window: the program's command line and port numbers, where
// the program is looked for, the hello that must arrive from the program's port before any frame
// is sent, the datagrams of a frame, counters renewed per start, toggling, and a port held by a
// foreign socket. A recording fake stands in for the program; the test plays the program's part.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/voice/preview_feed.hpp"
#include "client/voice/streamers.hpp"
#include "shared/util/preview_hello.hpp"
#include "shared/util/udp_socket.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace std::chrono_literals;

// A folder standing for the client's installation: bin/ (the executable's folder) and preview/.
// Fakes record "<which>|<arguments>|<token>" per start into `record`, then stay alive (or exit).
class PreviewFeed : public testing::Test {
protected:
    PreviewFeed() {
        std::filesystem::create_directories(root.path() / "bin");
        std::filesystem::create_directories(root.path() / "preview");
        streamer.preview_program_dir = root.file("bin");
        streamer.width = 64;
        streamer.height = 36;
    }
    ~PreviewFeed() override {
        streamer.running = false;  // marked by the tests, no stream thread behind it
    }
    void add_fake(const std::string& folder, const std::string& name, bool stay = true) {
        const std::string path = root.file(folder + "/vyn_stream_preview");
        zenth::test::write_file(path, "#!/bin/sh\necho \"" + name + "|$*|$" + kPreviewTokenVariable + "\" >> " + record() +
                                   "\n" + (stay ? "exec sleep 60\n" : "exit 0\n"));
        ::chmod(path.c_str(), 0755);
    }
    // Tests that bind the program's ports themselves start the count at two free ports: other test
    // processes count from 50100 too.
    static void count_ports_from_free_ones() {
        for (int tries = 0; tries < 50; ++tries) {
            UDPSocket a, b;
            if (!a.bind(0) || a.local_port() == 65535 || !b.bind(static_cast<uint16_t>(a.local_port() + 1))) continue;
            VideoStreamer::next_preview_port = a.local_port();
            return;
        }
        FAIL() << "no two free ports in a row";
    }
    std::string record() const { return root.file("record"); }
    std::vector<std::string> starts() const {
        std::vector<std::string> lines;
        std::string text = zenth::test::read_file(record()), line;
        for (char c : text) {
            if (c == '\n') lines.push_back(line), line.clear();
            else line.push_back(c);
        }
        return lines;
    }
    // Waits for the n-th start's record line.
    std::string start_line(size_t n) {
        zenth::test::wait_until([&] { return starts().size() >= n; });
        const auto lines = starts();
        return lines.size() >= n ? lines[n - 1] : std::string();
    }
    static std::string token_of(const std::string& line) { return line.substr(line.rfind('|') + 1); }
    std::string expected_args(uint16_t port) {
        return "--port " + std::to_string(port) + " --parent-port " + std::to_string(streamer.preview_socket.local_port()) +
               " --width 64 --height 36 --title Stream Preview";
    }
    // Plays the program: binds its port and sends the hello with `token` to the streamer's socket.
    void confirm(UDPSocket& program, const std::string& token) {
        ASSERT_TRUE(program.is_open() || program.bind(streamer.preview_port));
        const std::string hello = preview_hello_message(token);
        program.send_to(hello.data(), hello.size(), "127.0.0.1", streamer.preview_socket.local_port());
        EXPECT_TRUE(zenth::test::wait_until([&] { return streamer.preview_ready(); }, 5000ms));
    }

    zenth::test::TempDir root;
    VideoStreamer streamer;
};

TEST_F(PreviewFeed, FirstPreviewsOfTheProcessGet50100Then50101AlsoAfterAFailedStart) {
    if (VideoStreamer::next_preview_port.load() != kFirstPreviewPort) GTEST_SKIP() << "not the first preview of this process";
    // No program anywhere: the start fails after taking 50100.
    testing::internal::CaptureStderr();
    streamer.spawn_preview();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[VideoStreamer] Preview spawn failed (non-fatal)\n"),
              std::string::npos);
    EXPECT_FALSE(streamer.preview_running());
    add_fake("bin", "bin");
    streamer.spawn_preview();
    EXPECT_EQ(start_line(1), "bin|" + expected_args(50101) + "|" + token_of(start_line(1)));
    streamer.spawn_preview();  // a program still held is ended first
    EXPECT_EQ(start_line(2), "bin|" + expected_args(50102) + "|" + token_of(start_line(2)));
    EXPECT_EQ(VideoStreamer::next_preview_port.load(), 50103);
}

TEST_F(PreviewFeed, ProgramIsLookedForBesideTheExecutableThenInPreview) {
    add_fake("preview", "preview");
    streamer.spawn_preview();
    EXPECT_EQ(start_line(1).substr(0, 8), "preview|");
    // A file there that cannot be run does not count.
    zenth::test::write_file(root.file("bin/vyn_stream_preview"), "not a program");
    streamer.spawn_preview();
    EXPECT_EQ(start_line(2).substr(0, 8), "preview|");
    // With the program beside the executable, the second place is not tried.
    add_fake("bin", "bin");
    streamer.spawn_preview();
    EXPECT_EQ(start_line(3).substr(0, 4), "bin|");
    EXPECT_EQ(starts().size(), 3u);
    EXPECT_TRUE(streamer.preview_running());
}

// The value travels in the environment only, fresh for every start, and never on the command line.
TEST_F(PreviewFeed, HelloValueIsFreshAndStaysOffTheCommandLine) {
    add_fake("bin", "bin");
    streamer.spawn_preview();
    const std::string first = token_of(start_line(1));
    streamer.spawn_preview();
    const std::string second = token_of(start_line(2));
    EXPECT_TRUE(is_preview_token(first)) << first;
    EXPECT_TRUE(is_preview_token(second)) << second;
    EXPECT_NE(first, second);
    EXPECT_EQ(start_line(2).find(second), start_line(2).rfind('|') + 1);
}

// Before the hello nothing is sent; after it, a 1400-byte frame is one datagram of 1440 bytes, a
// 1401-byte frame two (1400 and 1 bytes, chunk count 2, one frame id); the sequence counts
// datagrams across frames, the frame id frames, also an empty frame; both start again at 0.
TEST_F(PreviewFeed, FramesFollowTheHelloAsChunksAndCountersRenewPerStart) {
    count_ports_from_free_ones();
    add_fake("bin", "bin");
    streamer.running = true;
    streamer.spawn_preview();
    const std::string token = token_of(start_line(1));
    UDPSocket program;
    ASSERT_TRUE(program.bind(streamer.preview_port));
    std::vector<uint8_t> frame(1401);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);

    streamer.send_preview_frame(frame.data(), 1400);
    EXPECT_FALSE(streamer.preview_ready());
    uint8_t buffer[2048];
    EXPECT_EQ(program.receive(buffer, sizeof buffer, 200), 0) << "a frame went out before the hello";

    confirm(program, token);
    struct Expect {
        int size;
        uint32_t sequence, frame;
        uint16_t index, count, length;
    };
    auto receive_all = [&](std::vector<Expect> expected) {
        for (const Expect& e : expected) {
            SCOPED_TRACE(e.sequence);
            const int n = program.receive(buffer, sizeof buffer, 2000);
            ASSERT_EQ(n, e.size);
            uint8_t header[kPreviewHeaderBytes];
            write_preview_header(header, e.sequence, e.frame, e.index, e.count, e.length);
            EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + kPreviewHeaderBytes), std::vector<uint8_t>(header, header + 40));
            const size_t offset = static_cast<size_t>(e.index) * kPreviewChunkBytes;
            EXPECT_EQ(std::vector<uint8_t>(buffer + 40, buffer + n),
                      std::vector<uint8_t>(frame.begin() + offset, frame.begin() + offset + e.length));
        }
        EXPECT_EQ(program.receive(buffer, sizeof buffer, 100), 0);
    };
    streamer.send_preview_frame(frame.data(), 1400);
    receive_all({{1440, 0, 0, 0, 1, 1400}});
    streamer.send_preview_frame(frame.data(), 1401);
    receive_all({{1440, 1, 1, 0, 2, 1400}, {41, 2, 1, 1, 2, 1}});
    streamer.send_preview_frame(frame.data(), 0);  // counted as a frame, nothing sent
    streamer.send_preview_frame(frame.data(), 1);
    receive_all({{41, 3, 3, 0, 1, 1}});

    // A new start: new port, new socket, counters from 0, and a new hello needed.
    const uint16_t old_port = streamer.preview_port;
    streamer.toggle_preview();
    EXPECT_FALSE(streamer.preview_running());
    streamer.toggle_preview();
    EXPECT_EQ(streamer.preview_port, static_cast<uint16_t>(old_port + 1));
    EXPECT_EQ(streamer.preview_sequence, 0u);
    EXPECT_EQ(streamer.preview_frame_number, 0u);
    UDPSocket second;
    streamer.send_preview_frame(frame.data(), 1400);
    confirm(second, token_of(start_line(2)));
    streamer.send_preview_frame(frame.data(), 1400);
    program.close();
    program = std::move(second);
    receive_all({{1440, 0, 0, 0, 1, 1400}});
}

// A hello with the wrong value, or the right one from another port, confirms nothing.
TEST_F(PreviewFeed, HelloOnlyFromTheProgramsPortWithTheValue) {
    count_ports_from_free_ones();
    add_fake("bin", "bin");
    streamer.spawn_preview();
    const std::string token = token_of(start_line(1));
    UDPSocket elsewhere, program;
    ASSERT_TRUE(elsewhere.bind(0));
    ASSERT_TRUE(program.bind(streamer.preview_port));
    const std::string right = preview_hello_message(token);
    std::string wrong = right;
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    const uint16_t parent = streamer.preview_socket.local_port();
    elsewhere.send_to(right.data(), right.size(), "127.0.0.1", parent);
    program.send_to(wrong.data(), wrong.size(), "127.0.0.1", parent);
    program.send_to(right.data(), right.size() - 1, "127.0.0.1", parent);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(streamer.preview_ready());
    program.send_to(right.data(), right.size(), "127.0.0.1", parent);
    EXPECT_TRUE(zenth::test::wait_until([&] { return streamer.preview_ready(); }, 5000ms));
}

// Another process holds the preview's port before the program can bind it: it never sees a frame,
// even when it answers with a hello of its own, and the real program, unable to bind, ends.
TEST_F(PreviewFeed, PortHeldByForeignSocketReceivesNothing) {
    count_ports_from_free_ones();
    UDPSocket foreign;
    ASSERT_TRUE(foreign.bind(VideoStreamer::next_preview_port.load()));
    streamer.preview_program_dir = std::string(VYN_BINARY_DIR) + "/bin";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    streamer.running = true;
    streamer.spawn_preview();
    ASSERT_EQ(streamer.preview_port, foreign.local_port());
    const uint16_t parent = streamer.preview_socket.local_port();
    const std::string guess = preview_hello_message("00000000000000000000000000000000");
    foreign.send_to(guess.data(), guess.size(), "127.0.0.1", parent);
    std::vector<uint8_t> frame(64 * 36 * 4, 0x5A);
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < until) {
        if (streamer.preview_ready()) streamer.send_preview_frame(frame.data(), static_cast<int>(frame.size()));
        std::this_thread::sleep_for(20ms);
    }
    uint8_t buffer[2048];
    EXPECT_EQ(foreign.receive(buffer, sizeof buffer, 100), 0);
    EXPECT_EQ(streamer.preview_frames_sent.load(), 0u);
    // The program could not bind its port and has ended; the panel then shows it as closed.
    EXPECT_TRUE(zenth::test::wait_until([&] { return !streamer.preview_running(); }));
    unsetenv("SDL_VIDEODRIVER");
}

// A program that ends by itself shows as not running; the next toggle starts one on the next port.
// Toggling without a share and without a program does nothing.
TEST_F(PreviewFeed, ToggleAfterTheProgramExitedStartsANewOneOnlyWhileSharing) {
    add_fake("bin", "bin", /*stay=*/false);
    const uint16_t before = VideoStreamer::next_preview_port.load();
    streamer.toggle_preview();
    EXPECT_EQ(VideoStreamer::next_preview_port.load(), before) << "no share: nothing started";
    EXPECT_TRUE(starts().empty());

    streamer.running = true;
    streamer.toggle_preview();
    EXPECT_EQ(streamer.preview_port, before);
    start_line(1);
    EXPECT_TRUE(zenth::test::wait_until([&] { return !streamer.preview_running(); }));
    streamer.toggle_preview();
    EXPECT_EQ(streamer.preview_port, static_cast<uint16_t>(before + 1));
    EXPECT_EQ(start_line(2).substr(0, 16), "bin|--port " + std::to_string(before + 1));
}

}  // namespace
}  // namespace zenth::client
