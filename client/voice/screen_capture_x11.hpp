// The X11 grabber behind ScreenCapture: XShm when the server offers it (the X server writes each
// frame straight into a shared segment), else one XGetImage per frame.
//
// Kept apart from screen_capture.hpp because Xlib's headers define macros (None, Status, Bool...)
// that must not leak into the rest of the client.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "client/voice/screen_capture.hpp"

namespace zenth::client {

class ScreenCaptureX11 final : public ScreenCapture {
public:
    explicit ScreenCaptureX11(const ScreenCaptureConfig& config);
    ~ScreenCaptureX11() override;
    ScreenCaptureX11(const ScreenCaptureX11&) = delete;
    ScreenCaptureX11& operator=(const ScreenCaptureX11&) = delete;

    bool init() override;
    bool capture_frame(std::vector<uint8_t>& bgra, int& width, int& height) override;
    void shutdown() override;

    ScreenCaptureConfig config;
    Display* display = nullptr;
    Window target = 0;
    int width = 0, height = 0;
    int origin_x = 0, origin_y = 0;  // top-left corner of the grab on the target
    bool use_shm = false;
    XShmSegmentInfo shm_info{};
    XImage* shm_image = nullptr;
    // Set before init to grab with XGetImage even where XShm exists.
    bool allow_shm = true;
};

// Converts an X image to BGRA with an opaque alpha: rows are read directly for the common 32-bit
// little-endian true-colour layout, pixel by pixel otherwise.
void x_image_to_bgra(XImage* image, uint8_t* out);

}  // namespace zenth::client
