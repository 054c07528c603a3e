// Screen capture on a private Xvfb: grabbed bytes with and without XShm, grab rectangles, the
// window list's rules on windows this test makes, the Wayland refusal, and a grab of a window
// that has gone away.
#include <gtest/gtest.h>

// Xlib's macros (None, Bool...) must come after GoogleTest's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "client/voice/screen_capture_x11.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/client/xvfb.hpp"

namespace zenth::client {
namespace {

using zenth::test::voice::run_command;

// Each test calls start_x() first: it starts a private server and points DISPLAY at it, so the
// capture code and the shell tools reach the same screen as d_, the test's own connection. The
// helpers then put known windows and colours on that screen through d_, while the grabbers under
// test connect by themselves. The environment belongs to the whole process, so a test sets what it
// needs rather than relying on what an earlier one left.
class ScreenCaptureTest : public testing::Test {
protected:
    void start_x(int w, int h) {
        x_ = std::make_unique<zenth::test::XvfbServer>(w, h);
        ASSERT_TRUE(x_->ok());
        // Must come before XOpenDisplay(nullptr), which takes the server's name from DISPLAY;
        // programs started by run_command inherit it too.
        setenv("DISPLAY", x_->display().c_str(), 1);
        // A non-empty value makes the capture code refuse to work, and a developer's desktop
        // session may have one set.
        unsetenv("WAYLAND_DISPLAY");
        d_ = XOpenDisplay(nullptr);
        ASSERT_NE(d_, nullptr);
    }
    void TearDown() override {
        // The fixture's members are destroyed after TearDown, so the server is still running when
        // the connection closes. d_ is null when start_x() did not get as far as connecting.
        if (d_) XCloseDisplay(d_);
    }

    // A window of a solid colour, mapped (or not), named (or not), child of `parent` (root when 0).
    Window make_window(int x, int y, int w, int h, const char* name, unsigned long colour, Window parent = 0,
                       bool map = true) {
        if (!parent) parent = DefaultRootWindow(d_);
        // The border is 0 wide, so (x, y) is the first pixel of the colour itself and the window's
        // outer size is exactly w by h.
        Window win = XCreateSimpleWindow(d_, parent, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0, 0,
                                         colour);
        if (name) XStoreName(d_, win, name);
        if (map) XMapWindow(d_, win);
        // Waits until the server has carried out the requests, so that code on another connection
        // finds the window made, named and mapped.
        XSync(d_, False);
        return win;
    }

    // Waits until a grab of the root shows `bgr` at (x, y) (the X server draws asynchronously).
    bool wait_for_pixel(int x, int y, uint8_t b, uint8_t g, uint8_t r) {
        // A hundred tries with 20 ms pauses give the server at least two seconds; a failed init or
        // grab counts as a miss and is tried again.
        for (int i = 0; i < 100; ++i) {
            ScreenCaptureX11 grabber{ScreenCaptureConfig{}};
            std::vector<uint8_t> bgra;
            int w = 0, h = 0;
            if (grabber.init() && grabber.capture_frame(bgra, w, h)) {
                // Rows follow each other without padding, four bytes a pixel: (10, 10) in a grab
                // 320 wide starts at byte (10 * 320 + 10) * 4 = 12840. The point must lie inside
                // the grab.
                const uint8_t* p = &bgra[(static_cast<size_t>(y) * w + x) * 4];
                if (p[0] == b && p[1] == g && p[2] == r) return true;
            }
            usleep(20000);
        }
        return false;
    }

    std::unique_ptr<zenth::test::XvfbServer> x_;
    Display* d_ = nullptr;
};

TEST_F(ScreenCaptureTest, GrabsTheRootAsBgraWithAndWithoutShm) {
    start_x(320, 200);
    const auto r = run_command("xsetroot -solid '#112233'");
    ASSERT_EQ(r.status, 0) << r.output;
    // The loop below checks every pixel of its first grab, so the colour has to be on the screen
    // before it starts.
    ASSERT_TRUE(wait_for_pixel(10, 10, 0x33, 0x22, 0x11));
    std::vector<uint8_t> with_shm, without_shm;
    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "XShm" : "XGetImage");
        ScreenCaptureX11 grabber{ScreenCaptureConfig{}};
        // Set before init(), which settles the path that use_shm then reports. Without the check
        // below, a fallback to XGetImage would go unnoticed and the last comparison would set that
        // path against itself.
        grabber.allow_shm = shm;
        ASSERT_TRUE(grabber.init());
        EXPECT_EQ(grabber.use_shm, shm);
        std::vector<uint8_t>& bgra = shm ? with_shm : without_shm;
        int w = 0, h = 0;
        ASSERT_TRUE(grabber.capture_frame(bgra, w, h));
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 200);
        ASSERT_EQ(bgra.size(), 320u * 200 * 4);
        for (size_t i = 0; i < bgra.size(); i += 4) {
            ASSERT_EQ(bgra[i], 0x33) << i;
            ASSERT_EQ(bgra[i + 1], 0x22) << i;
            ASSERT_EQ(bgra[i + 2], 0x11) << i;
            ASSERT_EQ(bgra[i + 3], 0xFF) << i;
        }
        // A second grab reuses the shared image and gives the same bytes.
        std::vector<uint8_t> again;
        ASSERT_TRUE(grabber.capture_frame(again, w, h));
        EXPECT_EQ(again, bgra);
        grabber.shutdown();
        grabber.shutdown();  // twice is harmless
    }
    EXPECT_EQ(with_shm, without_shm);
}

TEST_F(ScreenCaptureTest, GrabRectanglesAndMonitorPositions) {
    start_x(1920, 1080);
    // Covers x 700 to 899 and y 500 to 699, so the 800 x 600 grab from the origin still holds its
    // top-left 100 x 100 pixels.
    make_window(700, 500, 200, 200, "marker", 0xFF0000);
    ASSERT_TRUE(wait_for_pixel(750, 550, 0, 0, 0xFF));
    struct Case {
        const char* name;
        ScreenCaptureConfig config;
        int w, h;
        int red_x, red_y;  // where the marker's corner pixel appears in the grab
    };
    ScreenCaptureConfig small;
    small.width = 800;
    small.height = 600;
    ScreenCaptureConfig monitor = small;
    monitor.source_mode = 1;
    // The marker's corner moves by the monitor's origin: 700 - 600 = 100 and 500 - 400 = 100.
    monitor.monitor_x = 600;
    monitor.monitor_y = 400;
    ScreenCaptureConfig window_zero;
    window_zero.source_mode = 2;  // window id 0: the root
    const Case cases[] = {
        {"800 x 600 is the top-left rectangle", small, 800, 600, 700, 500},
        {"a monitor at 600,400 is grabbed at its place", monitor, 800, 600, 100, 100},
        {"window id 0 grabs the root at its size", window_zero, 1920, 1080, 700, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenCaptureX11 grabber{c.config};
        ASSERT_TRUE(grabber.init());
        std::vector<uint8_t> bgra;
        int w = 0, h = 0;
        ASSERT_TRUE(grabber.capture_frame(bgra, w, h));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        auto at = [&](int x, int y) { return &bgra[(static_cast<size_t>(y) * w + x) * 4]; };
        // Byte 2 of a BGRA pixel is red. The corner must be red and its diagonal neighbour must
        // not be, so a picture shifted right or down fails here and one shifted both left and up
        // fails on the next line.
        EXPECT_EQ(at(c.red_x, c.red_y)[2], 0xFF);
        EXPECT_EQ(at(c.red_x - 1, c.red_y - 1)[2], 0x00);
    }
}

TEST_F(ScreenCaptureTest, WindowListRules) {
    start_x(800, 600);
    // One pixel too narrow but amply high, so only the width can keep it out; the next window, 100
    // x 50, is still accepted.
    const Window narrow = make_window(0, 0, 99, 400, "Editor", 0x808080);
    const Window fits = make_window(100, 0, 100, 50, "Small", 0x808080);
    // A null name leaves the name property unset, while empty_name below sets it to an empty
    // string; neither window may be listed.
    const Window unnamed = make_window(0, 200, 400, 300, nullptr, 0x404040);
    const Window child = make_window(10, 10, 200, 100, "Child of unnamed", 0x606060, unnamed);
    const Window hidden = make_window(400, 0, 300, 300, "Hidden parent", 0x202020, 0, false);
    // Mapped itself, but not viewable while its parent is unmapped.
    const Window hidden_child = make_window(0, 0, 200, 200, "Under hidden", 0x202020, hidden);
    const Window empty_name = make_window(300, 300, 200, 200, "", 0x202020);
    // Taken after all the windows exist, since the list is a snapshot.
    const auto list = ScreenCapture::list_windows();
    auto listed = [&](Window w) {
        return std::any_of(list.begin(), list.end(), [&](const CaptureWindow& c) { return c.id == w; });
    };
    EXPECT_FALSE(listed(narrow)) << "99 pixels wide";
    ASSERT_TRUE(listed(fits)) << "100 x 50";
    EXPECT_FALSE(listed(unnamed));
    EXPECT_TRUE(listed(child)) << "an unnamed window's children are visited";
    EXPECT_FALSE(listed(hidden));
    EXPECT_FALSE(listed(hidden_child)) << "an unmapped subtree is skipped";
    EXPECT_FALSE(listed(empty_name));
    for (const CaptureWindow& c : list) {
        if (c.id == fits) {
            EXPECT_EQ(c.title, "Small");
            EXPECT_EQ(c.width, 100);
            EXPECT_EQ(c.height, 50);
        }
    }
    // Bottom-most first among siblings, each before its children.
    auto pos = [&](Window w) {
        // A window that is not in the list gets the position list.size().
        return std::find_if(list.begin(), list.end(), [&](const CaptureWindow& c) { return c.id == w; }) - list.begin();
    };
    // A new window is stacked above its siblings, so fits lies below unnamed, and child is reached
    // only through unnamed.
    EXPECT_LT(pos(fits), pos(child));
}

TEST_F(ScreenCaptureTest, MonitorListFromXrandr) {
    start_x(1024, 768);
    const auto monitors = ScreenCapture::list_monitors();
    ASSERT_FALSE(monitors.empty());
    EXPECT_EQ(monitors[0].kind, 0);
    EXPECT_EQ(monitors[0].width, 1024);
    EXPECT_EQ(monitors[0].height, 768);
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_FALSE(monitors[0].name.empty());
}

TEST_F(ScreenCaptureTest, WaylandIsRefusedWithTheBanner) {
    start_x(320, 200);
    // DISPLAY still names a working X server, so the refusal can only come from this variable.
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ScreenCapture::create(), nullptr);
    EXPECT_TRUE(ScreenCapture::list_monitors().empty());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WAYLAND DETECTED - Screen capture not supported\n"), std::string::npos) << err;
    EXPECT_NE(err.find("\n  3. Select 'Ubuntu on Xorg' (or similar X11 session)\n"), std::string::npos);
    EXPECT_NE(err.find(std::string(40, '=') + "\n\n"), std::string::npos);
    // Set but empty: X11 is used.
    setenv("WAYLAND_DISPLAY", "", 1);
    EXPECT_NE(ScreenCapture::create(), nullptr);
    unsetenv("WAYLAND_DISPLAY");
}

TEST_F(ScreenCaptureTest, GrabOfAClosedWindowFailsAndTheProcessLives) {
    start_x(640, 480);
    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "XShm" : "XGetImage");
        const Window win = make_window(10, 10, 300, 200, "Going away", 0x00FF00);
        ScreenCaptureConfig config;
        config.source_mode = 2;
        config.window_id = win;
        auto grabber = std::make_unique<ScreenCaptureX11>(config);
        grabber->allow_shm = shm;
        ASSERT_TRUE(grabber->init());
        std::vector<uint8_t> bgra;
        int w = 0, h = 0;
        // A good grab while the window exists shows that the failures below come from its
        // destruction.
        ASSERT_TRUE(grabber->capture_frame(bgra, w, h));
        EXPECT_EQ(w, 300);
        XDestroyWindow(d_, win);
        // Without this the destroy request could still be waiting in d_'s buffer when the grabber
        // asks for the picture.
        XSync(d_, False);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(grabber->capture_frame(bgra, w, h));
        // Xlib's default error handler ends the process, so getting here shows that the first
        // error was caught; the second call shows that a failed grab can be repeated.
        EXPECT_FALSE(grabber->capture_frame(bgra, w, h));
        testing::internal::GetCapturedStderr();
        grabber.reset();
    }
    // A grab larger than its window fails the same way.
    const Window win = make_window(10, 10, 100, 100, "Small window", 0x00FF00);
    ScreenCaptureConfig config;
    config.source_mode = 2;
    config.window_id = win;
    config.width = 400;
    config.height = 400;
    ScreenCaptureX11 grabber{config};
    grabber.allow_shm = false;
    // init() accepts the 400 x 400 size for a 100 x 100 window; the mismatch shows only when the
    // grab is made, because XGetImage requires the rectangle to lie inside the window.
    ASSERT_TRUE(grabber.init());
    std::vector<uint8_t> bgra;
    int w = 0, h = 0;
    EXPECT_FALSE(grabber.capture_frame(bgra, w, h));
}

}  // namespace
}  // namespace zenth::client
