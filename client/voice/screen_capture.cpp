/*
 * Lists monitors and windows and grabs BGRA frames from an X11 screen or window. Each listing
 * opens its own connection and closes it again, while a capture object keeps one from init until
 * shutdown. Connections are registered in a shared set, so that the process-wide error handler can
 * tell them from foreign ones and count their errors. Init prefers a shared memory image and falls
 * back to plain XGetImage when any step of that setup fails; each frame then takes the path init
 * settled on.
 */
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "client/voice/screen_capture_x11.hpp"

namespace zenth::client {

namespace {

// X errors are reported to one process-wide handler. Errors on the connections of this module are
// counted and swallowed (the call that caused them returns a failure); errors on any other
// connection (SDL's) go to the handler that was installed before ours.
std::mutex g_displays_mutex;
std::set<Display*> g_displays;
std::atomic<XErrorHandler> g_previous_handler{nullptr};
// Only grows. Callers compare its value before and after a request to learn whether an error
// arrived in between.
std::atomic<int> g_errors{0};

// Returning from here keeps the process alive, whereas Xlib's default handler exits on a protocol
// error.
int capture_error_handler(Display* display, XErrorEvent* event) {
    {
        std::lock_guard<std::mutex> lock(g_displays_mutex);
        if (g_displays.count(display) != 0) {
            g_errors.fetch_add(1);
            return 0;
        }
    }
    // The lock is released by now, so the foreign handler never runs while the mutex is held.
    XErrorHandler previous = g_previous_handler.load();
    return previous ? previous(display, event) : 0;
}

// Runs before every connection is opened, because another library may have replaced the handler
// since the last time. XInitThreads has to come before the module's other Xlib calls and is needed
// once.
void install_error_handler() {
    static std::once_flag threads_once;
    std::call_once(threads_once, [] { XInitThreads(); });
    XErrorHandler previous = XSetErrorHandler(capture_error_handler);
    // Storing our own handler as the previous one would make it call itself without end for
    // foreign connections.
    if (previous != capture_error_handler) g_previous_handler.store(previous);
}

// Opens a connection of this module (errors on it are swallowed); closes it on destruction.
Display* open_display() {
    install_error_handler();
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    std::lock_guard<std::mutex> lock(g_displays_mutex);
    g_displays.insert(d);
    return d;
}

void close_display(Display* d) {
    if (!d) return;
    // Flushes outstanding requests and collects their errors while the connection is still
    // registered; after the erase they would go to the foreign handler.
    XSync(d, False);
    {
        std::lock_guard<std::mutex> lock(g_displays_mutex);
        g_displays.erase(d);
    }
    XCloseDisplay(d);
}

bool is_root(Display* d, Window w) { return w == RootWindow(d, DefaultScreen(d)); }

// Visits the tree depth first, adding a window before its descendants. A window that vanishes
// during the walk fails its query and is skipped with its subtree.
void walk_windows(Display* d, Window w, std::vector<CaptureWindow>& out) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, w, &attributes)) return;
    // The root itself is "viewable"; any other unmapped window hides its whole subtree.
    if (!is_root(d, w) && attributes.map_state != IsViewable) return;
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        // An untitled window, or one smaller than 100 x 50, is left out of the list, but its
        // children are still visited.
        if (name[0] != '\0' && attributes.width >= 100 && attributes.height >= 50) {
            out.push_back({static_cast<uint64_t>(w), name, attributes.width, attributes.height});
        }
        XFree(name);
    }
    Window root_return = 0, parent_return = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root_return, &parent_return, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) walk_windows(d, children[i], out);
    if (children) XFree(children);
}

}  // namespace

// Decides by the environment variable alone, so a session that also offers an X display is refused
// too. An unset or empty variable lets the caller go on.
bool wayland_refusal() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wayland || wayland[0] == '\0') return false;
    static const char* const kBanner[] = {
        "",
        "========================================",
        "WAYLAND DETECTED - Screen capture not supported",
        "========================================",
        "This application currently requires X11 for screen capture.",
        "",
        "To use screen sharing:",
        "  1. Log out of your current session",
        "  2. At the login screen, click the gear icon",
        "  3. Select 'Ubuntu on Xorg' (or similar X11 session)",
        "  4. Log back in and try again",
        "",
        "Note: Wayland support not compiled in this build.",
        "========================================",
        "",
    };
    for (const char* line : kBanner) std::fprintf(stderr, "%s\n", line);
    return true;
}

std::unique_ptr<ScreenCapture> ScreenCapture::create(const ScreenCaptureConfig& config) {
    if (wayland_refusal()) return nullptr;
    std::printf("[ScreenCapture] Using X11 backend\n");
    return std::make_unique<ScreenCaptureX11>(config);
}

std::unique_ptr<ScreenCapture> ScreenCapture::create() { return create(ScreenCaptureConfig{}); }

std::vector<CaptureMonitor> ScreenCapture::list_monitors() {
    std::vector<CaptureMonitor> out;
    if (wayland_refusal()) return out;
    Display* d = open_display();
    if (!d) {
        std::fprintf(stderr, "[ScreenCapture] Failed to open X11 display\n");
        return out;
    }
    int event_base = 0, error_base = 0;
    if (!XRRQueryExtension(d, &event_base, &error_base)) {
        std::fprintf(stderr, "[ScreenCapture] XRandR extension not available\n");
        close_display(d);
        return out;
    }
    XRRScreenResources* resources = XRRGetScreenResources(d, RootWindow(d, DefaultScreen(d)));
    if (!resources) {
        std::fprintf(stderr, "[ScreenCapture] Failed to get screen resources\n");
        close_display(d);
        return out;
    }
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* output = XRRGetOutputInfo(d, resources, resources->outputs[i]);
        if (!output) continue;
        // A connected output without a CRTC is switched off and has no position or size to report.
        if (output->connection != RR_Connected || output->crtc == 0) {
            XRRFreeOutputInfo(output);
            continue;
        }
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, resources, output->crtc);
        if (crtc) {
            CaptureMonitor m;
            m.kind = 0;
            // The index is the position among all outputs, including skipped ones: if output 0 is
            // disconnected, the first entry listed has index 1.
            m.index = i;
            m.name = (output->name && output->name[0]) ? output->name : "Unknown";
            m.width = static_cast<int>(crtc->width);
            m.height = static_cast<int>(crtc->height);
            m.x = crtc->x;
            m.y = crtc->y;
            // Judged by position: the monitor at the desktop's origin counts as primary, and
            // mirrored outputs there all do.
            m.primary = crtc->x == 0 && crtc->y == 0;
            out.push_back(std::move(m));
            XRRFreeCrtcInfo(crtc);
        }
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    close_display(d);
    return out;
}

std::vector<CaptureWindow> ScreenCapture::list_windows() {
    std::vector<CaptureWindow> out;
    Display* d = open_display();
    if (!d) {
        std::fprintf(stderr, "[ScreenCapture] Failed to open X11 display\n");
        return out;
    }
    walk_windows(d, RootWindow(d, DefaultScreen(d)), out);
    close_display(d);
    return out;
}

ScreenCaptureX11::ScreenCaptureX11(const ScreenCaptureConfig& c) : config(c) {}

ScreenCaptureX11::~ScreenCaptureX11() { shutdown(); }

// Returns false only when the display cannot be opened or the target cannot be queried. Trouble
// with shared memory still returns true, with use_shm cleared so that frames come through
// XGetImage.
bool ScreenCaptureX11::init() {
    display = open_display();
    if (!display) {
        std::fprintf(stderr, "[ScreenCapture] Failed to open X11 display\n");
        return false;
    }
    const int screen = DefaultScreen(display);
    // Window mode without a window id falls back to the root window, as do the other modes.
    target = (config.source_mode == 2 && config.window_id != 0) ? static_cast<Window>(config.window_id)
                                                                 : RootWindow(display, screen);
    XWindowAttributes attributes;
    const int errors_before = g_errors.load();
    if (!XGetWindowAttributes(display, target, &attributes) || g_errors.load() != errors_before) {
        std::fprintf(stderr, "[ScreenCapture] Failed to get window attributes\n");
        shutdown();
        return false;
    }
    // A configured size of zero or less means the target's own size, fixed here for all later
    // frames.
    width = config.width > 0 ? config.width : attributes.width;
    height = config.height > 0 ? config.height : attributes.height;
    // A monitor is captured as a rectangle of the root window, so its desktop position becomes the
    // origin of each grab.
    if (config.source_mode == 1) {
        origin_x = config.monitor_x;
        origin_y = config.monitor_y;
    }

    use_shm = allow_shm && XShmQueryExtension(display);
    if (!use_shm) return true;
    shm_image = XShmCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
                                &shm_info, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!shm_image) {
        use_shm = false;
        return true;
    }
    // Sized by the image's padded line length: 1920 x 1080 with 4 bytes per pixel needs 7680 x
    // 1080 = 8294400 bytes.
    shm_info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(shm_image->bytes_per_line) * shm_image->height,
                            IPC_CREAT | 0600);
    if (shm_info.shmid < 0) {
        std::fprintf(stderr, "[ScreenCapture] shmget failed, falling back to XGetImage\n");
        XDestroyImage(shm_image);
        shm_image = nullptr;
        use_shm = false;
        return true;
    }
    void* address = shmat(shm_info.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        std::fprintf(stderr, "[ScreenCapture] shmget failed, falling back to XGetImage\n");
        // Nothing is attached yet, so the segment is removed at once; it would otherwise outlive
        // the process.
        shmctl(shm_info.shmid, IPC_RMID, nullptr);
        XDestroyImage(shm_image);
        shm_image = nullptr;
        use_shm = false;
        return true;
    }
    shm_info.shmaddr = static_cast<char*>(address);
    shm_image->data = shm_info.shmaddr;
    shm_info.readOnly = False;
    const int errors_before_attach = g_errors.load();
    const bool attached = XShmAttach(display, &shm_info);
    // XShmAttach only queues a request. The round trip makes the server attach now, so a refusal,
    // for example from a remote server, shows in the error count, and the segment can be marked
    // for removal below.
    XSync(display, False);
    if (!attached || g_errors.load() != errors_before_attach) {
        std::fprintf(stderr, "[ScreenCapture] XShmAttach failed, falling back to XGetImage\n");
        // XDestroyImage also frees the pixel data, which here is a shared mapping and not heap
        // memory. Clearing the pointer leaves the release to shmdt.
        shm_image->data = nullptr;
        XDestroyImage(shm_image);
        shm_image = nullptr;
        shmdt(shm_info.shmaddr);
        shmctl(shm_info.shmid, IPC_RMID, nullptr);
        shm_info = {};
        use_shm = false;
        return true;
    }
    // Removed once both sides have detached.
    shmctl(shm_info.shmid, IPC_RMID, nullptr);
    return true;
}

// Writes tightly packed rows of width x 4 bytes, so the output must hold width x height x 4. Alpha
// is forced to 0xFF because the fourth byte of an X pixel is padding.
void x_image_to_bgra(XImage* image, uint8_t* out) {
    const int w = image->width, h = image->height;
    // With this layout the bytes in memory already run blue, green, red, so they can be copied
    // without XGetPixel. Source rows advance by bytes_per_line, which may exceed width x 4.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                        image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    if (direct) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = reinterpret_cast<const uint8_t*>(image->data) + static_cast<size_t>(y) * image->bytes_per_line;
            uint8_t* dst = out + static_cast<size_t>(y) * w * 4;
            for (int x = 0; x < w; ++x) {
                dst[4 * x] = row[4 * x];
                dst[4 * x + 1] = row[4 * x + 1];
                dst[4 * x + 2] = row[4 * x + 2];
                dst[4 * x + 3] = 0xFF;
            }
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // XGetPixel resolves byte order and pixel size. A value of 0x112233 is written as 33
            // 22 11 FF.
            const unsigned long p = XGetPixel(image, x, y);
            uint8_t* dst = out + (static_cast<size_t>(y) * w + x) * 4;
            dst[0] = static_cast<uint8_t>(p & 0xFF);
            dst[1] = static_cast<uint8_t>((p >> 8) & 0xFF);
            dst[2] = static_cast<uint8_t>((p >> 16) & 0xFF);
            dst[3] = 0xFF;
        }
    }
}

// On failure the caller's buffer and sizes stay untouched, since they are written only after the
// grab has succeeded.
bool ScreenCaptureX11::capture_frame(std::vector<uint8_t>& bgra, int& out_width, int& out_height) {
    if (!display) return false;
    XImage* image = nullptr;
    bool fetched = false;
    const int errors_before = g_errors.load();
    // The server writes straight into the segment, and the same image is reused for each frame.
    // The other path allocates a new image per call, which fetched marks for destruction after
    // conversion.
    if (use_shm && shm_image) {
        if (!XShmGetImage(display, target, shm_image, origin_x, origin_y, AllPlanes) || g_errors.load() != errors_before) {
            std::fprintf(stderr, "[ScreenCapture] XShmGetImage failed\n");
            return false;
        }
        image = shm_image;
    } else {
        image = XGetImage(display, target, origin_x, origin_y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image || g_errors.load() != errors_before) {
            if (image) XDestroyImage(image);
            std::fprintf(stderr, "[ScreenCapture] XGetImage failed\n");
            return false;
        }
        fetched = true;
    }
    out_width = image->width;
    out_height = image->height;
    const size_t bytes = static_cast<size_t>(out_width) * out_height * 4;
    // Frames of the same size reuse the caller's buffer without reallocating.
    if (bgra.size() != bytes) bgra.resize(bytes);
    x_image_to_bgra(image, bgra.data());
    if (fetched) XDestroyImage(image);
    return true;
}

// Serves the destructor and a failed init alike, and a second call does nothing because the
// pointers are cleared. Shared memory goes first, as detaching needs the open connection.
void ScreenCaptureX11::shutdown() {
    if (display && use_shm && shm_image) {
        XShmDetach(display, &shm_info);
        // Waits until the server has processed the detach. The segment was already marked for
        // removal, so it disappears once shmdt drops our side as well.
        XSync(display, False);
        shm_image->data = nullptr;
        XDestroyImage(shm_image);
        shmdt(shm_info.shmaddr);
        shm_image = nullptr;
        shm_info = {};
    }
    if (display) {
        close_display(display);
        display = nullptr;
    }
}

}  // namespace zenth::client
