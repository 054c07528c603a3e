// Window tests on a private X server: an Xvfb started with -displayfd (no display-number races, one
// per test), a screenshot of its root window, and the checks window tests share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zenth {
class Subprocess;
}

namespace zenth::test {

class XvfbServer {
public:
    // Starts "Xvfb -displayfd 1 -screen 0 <width>x<height>x24 -nolisten tcp" and waits (up to
    // 10 s) for it to name its display.
    explicit XvfbServer(int width = 1280, int height = 800);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ok() const { return !display_.empty(); }
    // ":N", the value for DISPLAY.
    const std::string& display() const { return display_; }

private:
    std::unique_ptr<Subprocess> process_;
    std::string display_;
};

// An RGB picture (3 bytes per pixel, rows top to bottom).
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    bool empty() const { return rgb.empty(); }
    // Number of distinct colours.
    size_t distinct_colors() const;
    // Share (0..1) of pixels within `tolerance` of the colour on every channel.
    double share_of_color(uint8_t r, uint8_t g, uint8_t b, int tolerance) const;
    // Writes it as PNG; false on failure.
    bool save_png(const std::string& path) const;
};

// The root window of the display, read with XGetImage; empty when the display cannot be opened.
Screenshot take_screenshot(const std::string& display);

// The first top-level window (searching the whole tree) whose name is `title`; 0 when none.
unsigned long find_window(const std::string& display, const std::string& title);
// Asks the window to close the way a window manager does (WM_DELETE_WINDOW); false when the
// display cannot be opened or the window is not found.
bool request_window_close(const std::string& display, const std::string& title);

// Inside a process that opened SDL video: fails the current test unless the driver is "x11" (SDL
// silently falls back to an off-screen driver without a display).
void expect_sdl_video_driver_x11();

}  // namespace zenth::test
