// One vyn_client process on a test's private X server, driven the way a user drives it: pointer
// clicks and keys through xdotool, the window's pixels cut from a screenshot of the root window.
// The working directory (the client's data folder) is given by the test, so a second run of the
// client can find what the first one stored there. Tests that drive the program without this class
// start it with start_client() and poll with wait_until().
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/util/subprocess.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::test {

// Polls the condition every 50 ms until it holds or the time is up (20 s unless given: a loaded machine can take that long, and a passing test never waits it out).
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Starts vyn_client in `dir` with the given environment additions and arguments (through env(1), so
// the test's own environment stays as it is). DISPLAY and SDL_VIDEODRIVER are cleared first: a
// client sees a display only when `env` names one. `program` names a copy of the client to run
// instead of the built one (a copy in a test's folder finds the programs placed beside it).
inline bool start_client(Subprocess& p, const std::string& dir, const std::vector<std::string>& env,
                         const std::vector<std::string>& args = {}, const std::string& program = "") {
    const std::string client = program.empty() ? std::string(VYN_BINARY_DIR) + "/bin/vyn_client" : program;
    const std::string lsan = std::string("suppressions=") + VYN_SOURCE_DIR + "/tests/support/lsan.supp";
    std::vector<std::string> argv = {"-C", dir, "-u", "DISPLAY", "-u", "SDL_VIDEODRIVER", "-u", "APPIMAGE",
                                     "SDL_AUDIODRIVER=dummy", "LSAN_OPTIONS=" + lsan};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(client);
    argv.insert(argv.end(), args.begin(), args.end());
    return p.spawn_detached("env", argv);
}

// Keeps a screenshot as <build>/test-output/<name> for a person to look at.
inline void save_test_shot(const Screenshot& s, const std::string& name) {
    const std::string dir = std::string(VYN_BINARY_DIR) + "/test-output";
    std::filesystem::create_directories(dir);
    s.save_png(dir + "/" + name);
}

// Vertical border lines crossing the middle band of a window: a column of one colour from row 150
// to row 600 that differs from the columns three pixels to either side. The login screen has the two
// borders of its form; the session layout has the two borders of each of its three columns.
inline int vertical_lines(const Screenshot& s) {
    if (s.width < 8 || s.height <= 600) return 0;
    auto px = [&](int x, int y) { return s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3; };
    auto close = [](const uint8_t* a, const uint8_t* b) {
        return std::abs(a[0] - b[0]) <= 6 && std::abs(a[1] - b[1]) <= 6 && std::abs(a[2] - b[2]) <= 6;
    };
    int lines = 0;
    bool in_line = false;
    for (int x = 3; x < s.width; ++x) {
        bool uniform = true, differs = x + 3 < s.width;
        for (int y = 150; y <= 600 && uniform && differs; y += 10) {
            if (!close(px(x, y), px(x, 150))) uniform = false;
            if (close(px(x, y), px(x - 3, y)) || close(px(x, y), px(x + 3, y))) differs = false;
        }
        const bool line = uniform && differs;
        if (line && !in_line) ++lines;
        in_line = line;
    }
    return lines;
}

class ClientWindow {
public:
    static constexpr int WIDTH = 1280, HEIGHT = 720;

    // Starts the client in `working_dir` against 127.0.0.1:port, with `env` added to its environment
    // (e.g. SDL's disk audio driver and its files).
    ClientWindow(const std::string& display, const std::string& working_dir, uint16_t port,
                 const std::vector<std::string>& env = {}, const std::string& program = "")
        : display_(display), working_dir_(working_dir) {
        std::vector<std::string> all = {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11"};
        all.insert(all.end(), env.begin(), env.end());
        started_ = start_client(process_, working_dir, all, {"--host", "127.0.0.1", "--port", std::to_string(port)},
                                program);
    }
    // Drives a client that something else started (a script): nothing is started or stopped here,
    // and close_and_wait() only asks the window to close.
    struct Attach {};
    ClientWindow(Attach, const std::string& display, const std::string& working_dir)
        : display_(display), working_dir_(working_dir), started_(true) {}
    ~ClientWindow() { process_.stop(); }
    ClientWindow(const ClientWindow&) = delete;
    ClientWindow& operator=(const ClientWindow&) = delete;

    // Waits (up to 45 s: a sanitized client starting beside a full test suite has taken over 20 s)
    // for the window to be mapped and reads its position on the screen.
    bool wait_for_window(const std::string& title = "Vyn v1.3.0") {
        using namespace std::chrono_literals;
        title_ = title;
        const auto deadline = std::chrono::steady_clock::now() + 45s;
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

    // The SDL back end of Dear ImGui reads the pointer's position when a frame starts, not from the
    // event: the pointer rests over the target before the click, and the click is left a moment to
    // be seen. A test whose screen reacts slowly sets longer pauses.
    void set_click_pauses(std::chrono::milliseconds before, std::chrono::milliseconds after) {
        click_before_ = before;
        click_after_ = after;
    }
    void click(int x, int y, int button = 1) {
        xdotool("mousemove --window " + std::to_string(window_) + " " + std::to_string(x) + " " + std::to_string(y));
        std::this_thread::sleep_for(click_before_);
        xdotool("click " + std::to_string(button));
        std::this_thread::sleep_for(click_after_);
    }
    void right_click(int x, int y) { click(x, y, 3); }
    // Clicks and waits until the window shows what the click opens; a click that left the picture
    // unchanged after `each` (a loaded machine drops or delays the odd synthetic click) is given
    // again, up to `tries` times. Only for clicks whose repetition is harmless while nothing opened
    // (a menu, a tab, a selection).
    template <class Pred>
    bool click_until(int x, int y, Pred pred, int button = 1, int tries = 3,
                     std::chrono::milliseconds each = std::chrono::milliseconds(6000)) {
        for (int i = 0; i < tries; ++i) {
            click(x, y, button);
            if (wait_for_shot(pred, each)) return true;
        }
        return false;
    }
    // Rests the pointer over (x, y) until the picture around it stops changing (a hovered item is
    // drawn in its own colour), and returns that picture: a later one differs from it only by what
    // a click there does.
    Screenshot hover(int x, int y, int half_width = 80, int half_height = 6) {
        using namespace std::chrono_literals;
        xdotool("mousemove --window " + std::to_string(window_) + " " + std::to_string(x) + " " + std::to_string(y));
        Screenshot before = shot();
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(200ms);
            Screenshot now = shot();
            const bool still = changed_pixels(before, now, x, y, half_width, half_height) == 0;
            before = std::move(now);
            if (still) break;
        }
        return before;
    }
    // Clicks into a text field and waits until it is drawn active (its frame changes colour around
    // the point), clicking again when a loaded machine lost the click. False when it never changed,
    // as for a field that already had the keyboard.
    bool click_into_field(int x, int y, int half_width = 80, int half_height = 6) {
        using namespace std::chrono_literals;
        const Screenshot before = hover(x, y, half_width, half_height);
        // The field's background changes, not a blinking cursor alone.
        return click_until(x, y, [&](const Screenshot& now) {
            return changed_pixels(before, now, x, y, half_width, half_height) > half_width;
        }, 1, 3, 4000ms);
    }
    // Presses the left button at (x0, y0), moves to (x1, y1) in `steps` moves a frame or two apart,
    // and releases it there.
    void drag(int x0, int y0, int x1, int y1, int steps = 10) {
        const std::string window = std::to_string(window_);
        xdotool("mousemove --window " + window + " " + std::to_string(x0) + " " + std::to_string(y0));
        std::this_thread::sleep_for(click_before_);
        xdotool("mousedown 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Relative moves: they reach the client as device motion, which SDL's global pointer state
        // follows while the button is held (absolute warps did not).
        int x = x0, y = y0;
        for (int i = 1; i <= steps; ++i) {
            const int nx = x0 + (x1 - x0) * i / steps, ny = y0 + (y1 - y0) * i / steps;
            xdotool("mousemove_relative -- " + std::to_string(nx - x) + " " + std::to_string(ny - y));
            x = nx;
            y = ny;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        xdotool("mouseup 1");
        std::this_thread::sleep_for(click_after_);
    }
    // Types text (no single quotes in it).
    void type(const std::string& text) {
        using namespace std::chrono_literals;
        xdotool("type --delay 40 '" + text + "'");
        std::this_thread::sleep_for(200ms);
    }
    // Types the lines as a fast typist does, `delay_ms` between keys and Return after each line but the
    // last, in one run of xdotool (no pause between a line, its Return and the next line). No double
    // quotes in the lines.
    void type_lines_fast(const std::vector<std::string>& lines, int delay_ms = 5) {
        using namespace std::chrono_literals;
        const std::string script = working_dir_ + "/typed_lines.xdo";
        {
            std::ofstream out(script);
            const std::string delay = std::to_string(delay_ms);
            for (size_t i = 0; i < lines.size(); ++i) {
                out << "type --delay " << delay << " \"" << lines[i] << "\"\n";
                if (i + 1 < lines.size()) out << "key --delay " << delay << " Return\n";
            }
        }
        xdotool("'" + script + "'");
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

    // Resizes the window as a user does with a window manager (xdotool windowsize) and waits (up to
    // 10 s) until the X server gives it that size; shot() then cuts the new size from the screen.
    bool resize(int width, int height) {
        using namespace std::chrono_literals;
        xdotool("windowsize " + std::to_string(window_) + " " + std::to_string(width) + " " + std::to_string(height));
        const std::string cmd =
            "DISPLAY=" + display_ + " xdotool getwindowgeometry --shell " + std::to_string(window_) + " 2>/dev/null";
        const bool sized = wait_until([&] {
            int w = 0, h = 0;
            if (FILE* p = popen(cmd.c_str(), "r")) {
                char line[128];
                while (std::fgets(line, sizeof line, p)) {
                    std::sscanf(line, "WIDTH=%d", &w);
                    std::sscanf(line, "HEIGHT=%d", &h);
                }
                pclose(p);
            }
            return w == width && h == height;
        }, 10000ms);
        if (sized) {
            width_ = width;
            height_ = height;
        }
        return sized;
    }
    // Whether the client's process still runs.
    bool running() { return process_.is_running(); }

    // The window's pixels, cut from the screen.
    Screenshot shot() const {
        const Screenshot screen = take_screenshot(display_);
        Screenshot out;
        if (screen.empty()) return out;
        out.width = std::min(width_, screen.width - x_);
        out.height = std::min(height_, screen.height - y_);
        out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
        for (int y = 0; y < out.height; ++y) {
            const uint8_t* row = screen.rgb.data() + (static_cast<size_t>(y + y_) * screen.width + x_) * 3;
            std::copy(row, row + out.width * 3, out.rgb.begin() + static_cast<size_t>(y) * out.width * 3);
        }
        return out;
    }

    // Polls the window's pixels until the condition holds or the time is up.
    template <class Pred>
    bool wait_for_shot(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (pred(shot())) return true;
            std::this_thread::sleep_for(100ms);
        }
        return pred(shot());
    }

    // The window maps before its first frame is drawn (and before the fonts are made, which takes
    // seconds on a loaded machine): clicks and keys go nowhere until the login form's two fields,
    // at (x, username_y) and (x, password_y), stand out from the background.
    bool wait_for_login_form(int x, int username_y, int password_y,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
        return wait_for_shot(
            [&](const Screenshot& s) {
                auto px = [&](int px_x, int px_y) { return s.rgb.data() + (static_cast<size_t>(px_y) * s.width + px_x) * 3; };
                auto differs = [](const uint8_t* a, const uint8_t* b) {
                    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 15;
                };
                if (s.width <= x || s.height <= 400) return false;
                const uint8_t* background = px(100, 400);
                return differs(px(x, username_y), background) && differs(px(x, password_y), background);
            },
            limit);
    }

    // The login form's fields and buttons inside the 1280 x 720 window.
    static constexpr int LOGIN_FIELD_X = 640, LOGIN_USERNAME_Y = 212, LOGIN_PASSWORD_Y = 254;
    static constexpr int LOGIN_BUTTON_X = 540, LOGIN_BUTTONS_Y = 317;
    // The first voice channel's row in the sidebar, below the test server's two text channels.
    static constexpr int VOICE_ROW_X = 57, VOICE_ROW_Y = 181;

    bool wait_for_login_form(std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
        return wait_for_login_form(LOGIN_FIELD_X, LOGIN_USERNAME_Y, LOGIN_PASSWORD_Y, limit);
    }

    // Replaces whatever the login form's two fields hold with the name and the password.
    void fill_login_form(const std::string& name, const std::string& password) {
        click(LOGIN_FIELD_X, LOGIN_USERNAME_Y);
        key("ctrl+a");
        type(name);
        click(LOGIN_FIELD_X, LOGIN_PASSWORD_Y);
        key("ctrl+a");
        type(password);
    }

    // Waits for the login form, fills it and clicks "Log In"; false when the form was never drawn.
    bool log_in(const std::string& name, const std::string& password) {
        if (!wait_for_login_form()) return false;
        fill_login_form(name, password);
        click(LOGIN_BUTTON_X, LOGIN_BUTTONS_Y);
        return true;
    }

    // The client's log file in its working directory.
    std::string log() const { return read_file(working_dir_ + "/vyn_client.log"); }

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
    // Pixels of the box of (2 half_width) x (2 half_height) around (x, y) that differ between two pictures.
    static int changed_pixels(const Screenshot& a, const Screenshot& b, int x, int y, int half_width, int half_height) {
        int changed = 0;
        for (int yy = std::max(0, y - half_height); yy < std::min(b.height, y + half_height); ++yy)
            for (int xx = std::max(0, x - half_width); xx < std::min(b.width, x + half_width); ++xx) {
                const size_t i = (static_cast<size_t>(yy) * b.width + xx) * 3;
                if (i + 2 < a.rgb.size() && i + 2 < b.rgb.size() &&
                    std::abs(b.rgb[i] - a.rgb[i]) + std::abs(b.rgb[i + 1] - a.rgb[i + 1]) +
                            std::abs(b.rgb[i + 2] - a.rgb[i + 2]) > 6)
                    ++changed;
            }
        return changed;
    }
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
    std::string working_dir_;
    std::string title_ = "Vyn v1.3.0";
    Subprocess process_;
    bool started_ = false;
    unsigned long window_ = 0;
    int x_ = 0, y_ = 0;
    int width_ = WIDTH, height_ = HEIGHT;  // as last resized
    std::chrono::milliseconds click_before_{150}, click_after_{250};
};

}  // namespace zenth::test
