// Screen capture for the screen share: grabs the X11 screen, a monitor's rectangle or one window as
// 32-bit BGRA (blue, green, red, 255 per pixel, rows top to bottom, no padding), and lists the
// monitors and windows the screen-source dialog offers.
//
// Under Wayland ("WAYLAND_DISPLAY" set and not empty) nothing is captured and a banner on standard
// error says why. Each grabber and each list call has an X connection of its own, separate from the
// user interface's. X protocol errors raised by a grab (a window closed or shrunk under it) are
// caught by an error handler of this module, so the grab fails instead of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zenth::client {

// The chosen source, handed from the dialog through the state to VideoStreamer::start.
// A default config grabs the whole root window at its own size.
struct ScreenCaptureConfig {
    int source_mode = 0;  // 0 nothing chosen, 1 a monitor, 2 a window
    int monitor_kind = 0;
    int monitor_index = 0;
    std::string monitor_name;
    // The monitor's position on the root window: a monitor that does not sit at 0,0 is grabbed at
    // its own place.
    int monitor_x = 0;
    int monitor_y = 0;
    uint64_t window_id = 0;
    std::string window_title;
    int width = 0;   // the grab width when above 0
    int height = 0;  // the grab height when above 0
};

struct CaptureMonitor {
    int kind = 0;   // always 0
    int index = 0;  // position in the X server's output list, skipped outputs counted
    std::string name;  // "Unknown" when the output has none
    int width = 0, height = 0;
    bool primary = false;  // the CRTC sits at 0,0
    int x = 0, y = 0;      // the CRTC's position
};

struct CaptureWindow {
    uint64_t id = 0;
    std::string title;
    int width = 0, height = 0;
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // Opens the display and prepares grabbing.
    virtual bool init() = 0;
    // Grabs one image into `bgra` (resized only when the size changes); false on any failure.
    virtual bool capture_frame(std::vector<uint8_t>& bgra, int& width, int& height) = 0;
    // Releases the shared image and closes the display; may be called twice.
    virtual void shutdown() = 0;

    // None under Wayland (with the banner); otherwise an X11 grabber holding a copy of the config.
    static std::unique_ptr<ScreenCapture> create(const ScreenCaptureConfig& config);
    static std::unique_ptr<ScreenCapture> create();
    // Connected outputs with a CRTC, through XRandR; empty under Wayland (with the banner).
    static std::vector<CaptureMonitor> list_monitors();
    // Viewable named windows of at least 100 x 50, depth first from the root, bottom-most first.
    static std::vector<CaptureWindow> list_windows();
};

// True when "WAYLAND_DISPLAY" is set and not empty; prints the banner on standard error then.
bool wayland_refusal();

}  // namespace zenth::client
