// The vyn_stream_preview program: its command line (parsed in process and run as a program), and
// on a private Xvfb its window, the hello that confirms its port to the client, the parent-port
// check, colour bars sent by the test shown scaled in the window (compared with ImageMagick), and
// exit code 0 after SIGTERM and after the window is closed.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/voice/preview_feed.hpp"
#include "preview/preview_options.hpp"
#include "shared/util/preview_hello.hpp"
#include "shared/util/subprocess.hpp"
#include "shared/util/udp_socket.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace zenth::preview {
namespace {

using namespace std::chrono_literals;
using test::voice::run_command;

const std::string kProgram = std::string(VYN_BINARY_DIR) + "/bin/vyn_stream_preview";

TEST(PreviewOptions, CommandLineCases) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool ok;
        uint16_t port, parent;
        int width, height;
        std::string title;
        std::string error;  // standard error, exactly
    };
    const Case cases[] = {
        {"no arguments", {}, false, 0, 0, 1280, 720, "Stream Preview", "[Preview] Error: --port is required\n"},
        {"port with a width of 0", {"--port", "50100", "--width", "0"}, false, 50100, 0, 0, 720, "Stream Preview",
         "[Preview] Error: Invalid dimensions 0x720\n"},
        {"a port alone gives 1280 x 720 and the default title", {"--port", "50100"}, true, 50100, 0, 1280, 720,
         "Stream Preview", ""},
        {"--port last without a value is skipped", {"--width", "800", "--port"}, false, 0, 0, 800, 720, "Stream Preview",
         "[Preview] Error: --port is required\n"},
        {"an option takes the next argument even when it is an option", {"--port", "--width", "640"}, false, 0, 0, 1280,
         720, "Stream Preview", "[Preview] Error: --port is required\n"},
        {"all five, any order", {"--title", "T x", "--height", "200", "--parent-port", "40000", "--width", "300", "--port", "9"},
         true, 9, 40000, 300, 200, "T x", ""},
        {"leading digits count, ports cut to 16 bits", {"--port", "70000", "--parent-port", "12abc", "--width", "64px"},
         true, 4464, 12, 64, 720, "Stream Preview", ""},
        {"a value without digits reads as 0", {"--port", "5", "--height", "abc"}, false, 5, 0, 1280, 0, "Stream Preview",
         "[Preview] Error: Invalid dimensions 1280x0\n"},
        {"a later occurrence wins; unknown arguments are skipped", {"--bogus", "--port", "1", "x", "--port", "2"}, true, 2,
         0, 1280, 720, "Stream Preview", ""},
        {"a negative height", {"--port", "3", "--height", "-4"}, false, 3, 0, 1280, -4, "Stream Preview",
         "[Preview] Error: Invalid dimensions 1280x-4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"vyn_stream_preview"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        PreviewOptions options;
        testing::internal::CaptureStderr();
        const bool ok = parse_preview_args(static_cast<int>(argv.size()), argv.data(), options);
        const std::string error = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(options.port, c.port);
        EXPECT_EQ(options.parent_port, c.parent);
        EXPECT_EQ(options.width, c.width);
        EXPECT_EQ(options.height, c.height);
        EXPECT_EQ(options.title, c.title);
        EXPECT_EQ(error, c.error);
    }
}

// The program itself: both errors are followed by the usage line with the program's name, exit 1,
// nothing on standard output.
TEST(PreviewProgram, CommandLineErrorsPrintUsageAndExitOne) {
    test::TempDir dir;
    const std::string usage = "Usage: " + kProgram +
                              " --port <port> [--parent-port <port>] --width <w> --height <h> [--title <title>]\n";
    const struct {
        std::string args, error;
    } cases[] = {
        {"", "[Preview] Error: --port is required\n"},
        {"--port 50100 --width 0", "[Preview] Error: Invalid dimensions 0x720\n"},
        {"--width 640 --port", "[Preview] Error: --port is required\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = run_command("env -u DISPLAY " + kProgram + " " + c.args + " >" + dir.file("out") + " 2>" +
                                   dir.file("err") + "; echo $?");
        EXPECT_EQ(r.output, "1\n");
        EXPECT_EQ(test::read_file(dir.file("out")), "");
        EXPECT_EQ(test::read_file(dir.file("err")), c.error + usage);
    }
}

// A free loopback port (the system's choice, released at once).
uint16_t free_port() {
    UDPSocket s;
    return s.bind(0) ? s.local_port() : 0;
}

// SMPTE-like bars: white, yellow, cyan, green, magenta, red, blue, black, as BGRA.
std::vector<uint8_t> colour_bars(int width, int height) {
    static const uint8_t rgb[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                      {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* c = rgb[x * 8 / width];
            uint8_t* p = out.data() + (static_cast<size_t>(y) * width + x) * 4;
            p[0] = c[2];
            p[1] = c[1];
            p[2] = c[0];
            p[3] = 255;
        }
    return out;
}

void write_ppm(const std::string& path, const std::vector<uint8_t>& bgra, int width, int height) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (size_t i = 0; i < bgra.size(); i += 4) {
        const char px[3] = {static_cast<char>(bgra[i + 2]), static_cast<char>(bgra[i + 1]), static_cast<char>(bgra[i])};
        out.write(px, 3);
    }
}

// Sends one frame the way the client does (1400-byte chunks behind the 40-byte header).
void send_frame(UDPSocket& from, uint16_t port, uint32_t frame_id, const std::vector<uint8_t>& bgra) {
    const int bytes = static_cast<int>(bgra.size());
    const int count = (bytes + client::kPreviewChunkBytes - 1) / client::kPreviewChunkBytes;
    std::vector<uint8_t> datagram(client::kPreviewHeaderBytes + client::kPreviewChunkBytes);
    for (int i = 0; i < count; ++i) {
        const int n = std::min(client::kPreviewChunkBytes, bytes - i * client::kPreviewChunkBytes);
        client::write_preview_header(datagram.data(), static_cast<uint32_t>(i), frame_id, static_cast<uint16_t>(i),
                                     static_cast<uint16_t>(count), static_cast<uint16_t>(n));
        std::copy_n(bgra.data() + static_cast<size_t>(i) * client::kPreviewChunkBytes, n,
                    datagram.begin() + client::kPreviewHeaderBytes);
        // Paced: the program assembles the chunks as they come instead of finding a whole frame
        // queued, which a sanitized program on a loaded machine takes longer than the 100 ms a
        // frame may take to complete.
        while (from.send_to(datagram.data(), client::kPreviewHeaderBytes + n, "127.0.0.1", port) < 0)
            std::this_thread::sleep_for(1ms);
        if (i % 64 == 63) std::this_thread::sleep_for(1ms);
    }
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The window named `title` in root coordinates; empty when not there (or not mapped yet). SDL
// makes its window anew when the renderer needs another kind, so the window found may be gone by
// the time it is asked about: that error is ignored rather than ending the test.
Rect window_rect(const std::string& display, const std::string& title) {
    Rect r;
    const unsigned long id = test::find_window(display, title);
    if (!id) return r;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return r;
    auto* previous = XSetErrorHandler(ignore_x_error);
    XWindowAttributes a;
    Window child = 0;
    if (XGetWindowAttributes(d, id, &a) && a.map_state == IsViewable &&
        XTranslateCoordinates(d, id, DefaultRootWindow(d), 0, 0, &r.x, &r.y, &child)) {
        r.width = a.width;
        r.height = a.height;
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return r;
}

class PreviewWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        ASSERT_EQ(run_command("command -v compare convert").status, 0) << "ImageMagick is needed";
    }
    void TearDown() override { program.stop(); }

    // Through env(1), with DISPLAY on the private server; `capture` pipes the program's output.
    void start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}, bool capture = false) {
        std::vector<std::string> argv = {"-u", "SDL_VIDEODRIVER", "DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy"};
        argv.insert(argv.end(), env.begin(), env.end());
        argv.push_back(kProgram);
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(capture ? program.spawn_capture_output("env", argv) : program.spawn_detached("env", argv));
    }

    // Pixels of the window that differ from `expected` (scaled to the window by ImageMagick) by
    // more than 10 %; -1 when the window is not there.
    long differing_pixels(const std::string& title, const std::vector<uint8_t>& expected, int width, int height,
                          const std::string& keep_as = "") {
        const Rect r = window_rect(x.display(), title);
        if (r.width == 0) return -1;
        const test::Screenshot root = test::take_screenshot(x.display());
        if (root.empty() || r.x < 0 || r.y < 0 || r.x + r.width > root.width || r.y + r.height > root.height) return -1;
        test::Screenshot crop;
        crop.width = r.width;
        crop.height = r.height;
        for (int y = 0; y < r.height; ++y) {
            const uint8_t* row = root.rgb.data() + (static_cast<size_t>(r.y + y) * root.width + r.x) * 3;
            crop.rgb.insert(crop.rgb.end(), row, row + static_cast<size_t>(r.width) * 3);
        }
        const std::string shot = dir.file("window.png"), frame = dir.file("frame.ppm"), reference = dir.file("reference.png");
        crop.save_png(shot);
        if (!keep_as.empty()) test::save_test_shot(crop, keep_as);
        write_ppm(frame, expected, width, height);
        const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height) + "!";
        if (run_command("convert " + frame + " -resize " + size + " " + reference).status != 0) return -1;
        const auto c = run_command("compare -metric AE -fuzz 10% " + shot + " " + reference + " null:");
        return std::atol(c.output.c_str());
    }

    bool exits_with(int code) {
        if (!test::wait_until([&] { return !program.is_running(); })) return false;
        return program.exit_code() == code;
    }

    test::XvfbServer x;
    test::TempDir dir;
    Subprocess program;
};

// Only a port: a 640 x 360 window titled "Stream Preview" that expects 1280 x 720 frames; closing
// the window ends the program with 0.
TEST_F(PreviewWindowTest, PortAloneOpensAHalfSizeWindowForFullSizeFramesAndClosingExitsZero) {
    const uint16_t port = free_port();
    ASSERT_NE(port, 0);
    start({"--port", std::to_string(port)}, {}, /*capture=*/true);
    std::string out;
    char c = 0;
    while (out.find("Ready") == std::string::npos || out.back() != '\n') {
        if (program.read_stdout(&c, 1) != 1) break;
        out.push_back(c);
    }
    const std::string p = std::to_string(port);
    EXPECT_EQ(out, "[Preview] Starting preview window (1280x720) on port " + p +
                       "\n[Preview] Ready to receive frames on port " + p + "\n");
    Rect r;
    ASSERT_TRUE(test::wait_until([&] { return (r = window_rect(x.display(), "Stream Preview")).width > 0; }));
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 360);
    ASSERT_TRUE(test::request_window_close(x.display(), "Stream Preview"));
    EXPECT_TRUE(exits_with(0));
}

// With a parent port and the value in its environment the program sends its hello from its own
// port; datagrams from any other port are dropped; SIGTERM ends it with 0.
TEST_F(PreviewWindowTest, HelloFromItsPortOnlyParentFramesShownSigtermExitsZero) {
    const uint16_t port = free_port();
    UDPSocket parent, stranger;
    ASSERT_TRUE(parent.bind(0));
    ASSERT_TRUE(stranger.bind(0));
    const std::string token = "0123456789abcdef0123456789abcdef";
    start({"--port", std::to_string(port), "--parent-port", std::to_string(parent.local_port()), "--width", "640",
           "--height", "360", "--title", "Preview Test"},
          {std::string(kPreviewTokenVariable) + "=" + token});

    uint8_t buffer[256];
    sockaddr_in from{};
    int n = 0;
    ASSERT_TRUE(test::wait_until([&] { return (n = parent.receive_from(buffer, sizeof buffer, 100, from)) > 0; }));
    EXPECT_EQ(ntohs(from.sin_port), port);
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_TRUE(is_preview_hello(buffer, static_cast<size_t>(n), token));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n)), "VYN-PREVIEW-HELLO " + token);

    const std::vector<uint8_t> bars = colour_bars(640, 360);
    const long pixels = 320L * 180L;
    for (uint32_t frame = 1; frame <= 5; ++frame) send_frame(stranger, port, frame, bars);
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(differing_pixels("Preview Test", bars, 640, 360), pixels / 2) << "a stranger's frame was shown";

    uint32_t frame = 10;
    long differing = -1;
    EXPECT_TRUE(test::wait_until([&] {
        send_frame(parent, port, frame++, bars);
        std::this_thread::sleep_for(100ms);
        differing = differing_pixels("Preview Test", bars, 640, 360, "preview_colour_bars.png");
        return differing >= 0 && differing < pixels / 50;
    })) << differing << " of " << pixels << " pixels differ";

    program.terminate();
    EXPECT_TRUE(exits_with(0));
}

// A port another socket holds: the program says so and exits with 1.
TEST_F(PreviewWindowTest, PortHeldElsewhereExitsOne) {
    UDPSocket holder;
    ASSERT_TRUE(holder.bind(0));
    start({"--port", std::to_string(holder.local_port())});
    EXPECT_TRUE(exits_with(1));
}

}  // namespace
}  // namespace zenth::preview
