// One vyn_client process on a test's private X server, driven the way a user drives it: pointer
// clicks and keys through xdotool, the window's pixels cut from a screenshot of the root window.
// The working directory (the client's data folder) is given by the test, so a second run of the
// client can find what the first one stored there.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "shared/util/subprocess.hpp"
#include "tests/support/client/xvfb.hpp"

namespace zenth::test {

class ClientWindow {
public:
    static constexpr int WIDTH = 1280, HEIGHT = 720;

    // Starts the client in `working_dir` against 127.0.0.1:port.
    ClientWindow(const std::string& display, const std::string& working_dir, uint16_t port) : display_(display) {
        const std::string client = std::string(VYN_BINARY_DIR) + "/bin/vyn_client";
        const std::string lsan = std::string("suppressions=") + VYN_SOURCE_DIR + "/tests/support/lsan.supp";
        started_ = process_.spawn_detached(
            "env", {"-C", working_dir, "-u", "APPIMAGE", "DISPLAY=" + display, "SDL_VIDEODRIVER=x11",
                    "SDL_AUDIODRIVER=dummy", "LSAN_OPTIONS=" + lsan, client, "--host", "127.0.0.1", "--port",
                    std::to_string(port)});
    }
    ~ClientWindow() { process_.stop(); }
    ClientWindow(const ClientWindow&) = delete;
    ClientWindow& operator=(const ClientWindow&) = delete;

    // Waits (up to 20 s) for the window to be mapped and reads its position on the screen.
    bool wait_for_window(const std::string& title = "Vyn v1.3.0") {
        using namespace std::chrono_literals;
        title_ = title;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (started_ && std::chrono::steady_clock::now() < deadline) {
            window_ = find_window(display_, title);
            if (window_ != 0 && read_origin()) {
                std::this_thread::sleep_for(500ms);  // first frames drawn
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    void click(int x, int y) {
        using namespace std::chrono_literals;
        xdotool("mousemove --window " + std::to_string(window_) + " " + std::to_string(x) + " " + std::to_string(y));
        std::this_thread::sleep_for(150ms);
        xdotool("click 1");
        std::this_thread::sleep_for(250ms);
    }
    // Types text (no single quotes in it).
    void type(const std::string& text) {
        using namespace std::chrono_literals;
        xdotool("type --delay 40 '" + text + "'");
        std::this_thread::sleep_for(200ms);
    }
    // Presses a key combination in xdotool's names ("Return", "shift+Up", "ctrl+a") and holds it for
    // 150 ms, as a person does. (The 1.86 SDL back end reads keys as a state: a press and release
    // that reach the client within one frame leave no trace, and frames are slow under the
    // sanitizers.)
    void key(const std::string& keys) {
        using namespace std::chrono_literals;
        xdotool("keydown " + keys);
        std::this_thread::sleep_for(150ms);
        xdotool("keyup " + keys);
        std::this_thread::sleep_for(200ms);
    }

    // The window's pixels, cut from the screen.
    Screenshot shot() const {
        const Screenshot screen = take_screenshot(display_);
        Screenshot out;
        if (screen.empty()) return out;
        out.width = std::min(WIDTH, screen.width - x_);
        out.height = std::min(HEIGHT, screen.height - y_);
        out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
        for (int y = 0; y < out.height; ++y) {
            const uint8_t* row = screen.rgb.data() + (static_cast<size_t>(y + y_) * screen.width + x_) * 3;
            std::copy(row, row + out.width * 3, out.rgb.begin() + static_cast<size_t>(y) * out.width * 3);
        }
        return out;
    }

    // Closes the window as a window manager would and waits (up to 10 s) for the program to end.
    bool close_and_wait() {
        using namespace std::chrono_literals;
        // The title changes after login; the window is found again by its id's current name.
        std::string name = title_;
        const std::string cmd =
            "DISPLAY=" + display_ + " xdotool getwindowname " + std::to_string(window_) + " 2>/dev/null";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char line[256];
            if (std::fgets(line, sizeof line, p)) {
                name = line;
                while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
            }
            pclose(p);
        }
        if (!request_window_close(display_, name)) return false;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (process_.is_running()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

private:
    int xdotool(const std::string& args) const {
        return std::system(("DISPLAY=" + display_ + " xdotool " + args + " >/dev/null 2>&1").c_str());
    }
    bool read_origin() {
        const std::string cmd =
            "DISPLAY=" + display_ + " xdotool getwindowgeometry --shell " + std::to_string(window_) + " 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return false;
        char line[128];
        bool got_x = false, got_y = false;
        while (std::fgets(line, sizeof line, p)) {
            if (std::sscanf(line, "X=%d", &x_) == 1) got_x = true;
            if (std::sscanf(line, "Y=%d", &y_) == 1) got_y = true;
        }
        pclose(p);
        return got_x && got_y;
    }

    std::string display_;
    std::string title_ = "Vyn v1.3.0";
    Subprocess process_;
    bool started_ = false;
    unsigned long window_ = 0;
    int x_ = 0, y_ = 0;
};

}  // namespace zenth::test
