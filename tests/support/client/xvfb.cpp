#include "tests/support/client/xvfb.hpp"

#include <gtest/gtest.h>
// Xlib after GoogleTest: its macros (None, Bool, ...) would break GoogleTest's headers.
#include <SDL2/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stb_image_write.h>

#include <chrono>
#include <set>
#include <thread>

#include "shared/util/subprocess.hpp"

namespace zenth::test {

XvfbServer::XvfbServer(int width, int height) : process_(std::make_unique<Subprocess>()) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd 1: the server writes its display number to its standard output, our pipe. Its
    // chatter on standard error is dropped so that an unread pipe can never stall it. -noreset: by
    // default the server resets itself whenever its last client leaves and refuses connections
    // meanwhile, so a program restarted by a test (or started right after the readiness probe
    // below) would fail with "x11 not available".
    if (!process_->spawn_capture_output(
            "/bin/sh", {"-c", "exec Xvfb -displayfd 1 -screen 0 " + screen + " -nolisten tcp -noreset 2>/dev/null"})) {
        return;
    }
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && text.find('\n') == std::string::npos) {
        char buffer[64];
        const int n = process_->read_stdout(buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || !process_->is_running()) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const size_t end = text.find('\n');
    if (end == std::string::npos || end == 0) return;
    const std::string display = ":" + text.substr(0, end);
    // The display number is written once the listening socket exists, but on a loaded machine the
    // first connections can still be refused for a moment; a program started then fails with
    // "x11 not available". The server counts as started only once a client can really connect.
    while (std::chrono::steady_clock::now() < deadline) {
        if (Display* d = XOpenDisplay(display.c_str())) {
            XCloseDisplay(d);
            display_ = display;
            return;
        }
        if (!process_->is_running()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

XvfbServer::~XvfbServer() { process_->stop(); }

size_t Screenshot::distinct_colors() const {
    std::set<uint32_t> colors;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        colors.insert(static_cast<uint32_t>(rgb[i]) << 16 | static_cast<uint32_t>(rgb[i + 1]) << 8 | rgb[i + 2]);
    }
    return colors.size();
}

double Screenshot::share_of_color(uint8_t r, uint8_t g, uint8_t b, int tolerance) const {
    if (rgb.empty()) return 0;
    size_t hits = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        if (std::abs(rgb[i] - r) <= tolerance && std::abs(rgb[i + 1] - g) <= tolerance &&
            std::abs(rgb[i + 2] - b) <= tolerance) {
            ++hits;
        }
    }
    return static_cast<double>(hits) / static_cast<double>(rgb.size() / 3);
}

bool Screenshot::save_png(const std::string& path) const {
    return !rgb.empty() && stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

Screenshot take_screenshot(const std::string& display) {
    Screenshot shot;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return shot;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attrs;
    XGetWindowAttributes(d, root, &attrs);
    XImage* image = XGetImage(d, root, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                              AllPlanes, ZPixmap);
    if (image) {
        shot.width = attrs.width;
        shot.height = attrs.height;
        shot.rgb.resize(static_cast<size_t>(shot.width) * shot.height * 3);
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                uint8_t* out = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
                out[0] = static_cast<uint8_t>((p & image->red_mask) >> 16);
                out[1] = static_cast<uint8_t>((p & image->green_mask) >> 8);
                out[2] = static_cast<uint8_t>(p & image->blue_mask);
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return shot;
}

namespace {

Window find_named(Display* d, Window w, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match) return w;
    }
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root_return, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) found = find_named(d, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

// Windows of the program under test come and go while the tree is walked (SDL makes and drops
// helper windows at start-up): a window that vanished between XQueryTree and XFetchName must not
// end the test process through Xlib's default handler, which exits on any error.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

Window find_named_safely(Display* d, const std::string& title) {
    const XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    const Window w = find_named(d, DefaultRootWindow(d), title);
    XSync(d, False);
    XSetErrorHandler(previous);
    return w;
}

}  // namespace

unsigned long find_window(const std::string& display, const std::string& title) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return 0;
    const Window w = find_named_safely(d, title);
    XCloseDisplay(d);
    return w;
}

bool request_window_close(const std::string& display, const std::string& title) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const Window w = find_named_safely(d, title);
    if (w) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &event);
        XFlush(d);
    }
    XCloseDisplay(d);
    return w != 0;
}

void expect_sdl_video_driver_x11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    ASSERT_NE(driver, nullptr) << "SDL video is not initialised";
    EXPECT_STREQ(driver, "x11") << "the window test is not running on X11";
}

}  // namespace zenth::test
