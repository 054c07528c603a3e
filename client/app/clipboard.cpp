/*
 * Fetches clipboard contents by asking the selection's owner to convert them and reading the reply
 * from a window property. Both public functions take the shared state from clipboard_state, give
 * up when there is no display, and otherwise call fetch_selection with a target: the list of
 * offered formats, or the PNG bytes. Every transfer uses the same window and the same property, so
 * one has to finish before the next begins.
 */
#include "client/app/clipboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace zenth::client {

namespace {

// The clipboard's own display connection and the unmapped window that receives conversions.
struct ClipboardState {
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = None;
    Atom targets = None;
    Atom incr = None;
    Atom xsel_data = None;
    Atom png = None;
    Atom jpeg = None;
    Atom bmp = None;
    // Set before the first XOpenDisplay, so a failed open is not repeated; later calls just find
    // display null.
    bool tried = false;

    // The window goes first, because destroying it needs the connection that XCloseDisplay ends.
    ~ClipboardState() {
        if (display) {
            if (window) XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
};

ClipboardState& clipboard_state() {
    static ClipboardState state;
    if (!state.tried) {
        state.tried = true;
        state.display = XOpenDisplay(nullptr);
        if (state.display) {
            const int screen = DefaultScreen(state.display);
            state.window = XCreateSimpleWindow(state.display, RootWindow(state.display, screen), 0, 0, 1, 1, 0, 0, 0);
            state.clipboard = XInternAtom(state.display, "CLIPBOARD", False);
            state.targets = XInternAtom(state.display, "TARGETS", False);
            state.incr = XInternAtom(state.display, "INCR", False);
            state.xsel_data = XInternAtom(state.display, "XSEL_DATA", False);
            state.png = XInternAtom(state.display, "image/png", False);
            state.jpeg = XInternAtom(state.display, "image/jpeg", False);
            state.bmp = XInternAtom(state.display, "image/bmp", False);
        }
    }
    return state;
}

void sleep_5ms() {
    timespec ts{0, 5 * 1000 * 1000};
    // nanosleep writes the unslept time back into ts, so a signal leads to sleeping the rest, not
    // another full 5 ms.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

// Size of one item as Xlib hands it over, which differs from its size in the property: with 8-byte
// longs, ten 32-bit atoms fill 80 bytes of memory but count as 40 in the property.
size_t item_bytes(int format) {
    switch (format) {
    case 8: return 1;
    case 16: return sizeof(short);
    case 32: return sizeof(long);  // Xlib widens 32-bit items to longs
    default: return 0;
    }
}

// Returns the converted selection, or an empty vector on time-out, refusal, an empty or oversized
// reply, or a failed read. Items of format 32 come back as longs, which clipboard_has_image relies
// on.
std::vector<uint8_t> fetch_selection(ClipboardState& st, Atom target, int timeout_ms) {
    XConvertSelection(st.display, st.clipboard, target, st.xsel_data, st.window, CurrentTime);
    XFlush(st.display);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    XEvent event;
    bool notified = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (XPending(st.display) > 0) {
            XNextEvent(st.display, &event);
            // A reply to an earlier request that timed out names another target: it is stale.
            if (event.type == SelectionNotify && event.xselection.requestor == st.window &&
                event.xselection.target == target) {
                notified = true;
                break;
            }
        }
        sleep_5ms();
    }
    if (!notified) return {};
    // The owner could not supply this target, or the selection has no owner.
    if (event.xselection.property == None) return {};

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Asks for zero length, so nothing is copied and remaining reports the whole property's size;
    // the limit can then be checked before any data is transferred.
    if (XGetWindowProperty(st.display, st.window, st.xsel_data, 0, 0, False, AnyPropertyType, &type, &format, &count,
                           &remaining, &data) != Success) {
        return {};
    }
    if (data) XFree(data);
    if (type == None) return {};
    const unsigned long size = remaining;
    if (size == 0 || size > CLIPBOARD_MAX_BYTES) {
        // Removes the refused data, so it does not stay on the window that the next request
        // reuses.
        XDeleteProperty(st.display, st.window, st.xsel_data);
        return {};
    }

    std::vector<uint8_t> out;
    out.reserve(size);
    unsigned long read_bytes = 0;
    while (read_bytes < size) {
        data = nullptr;
        // The offset and the length are in 4-byte units: each pass asks for up to 0x40000 units,
        // which is 1 MiB, starting where the last one ended.
        if (XGetWindowProperty(st.display, st.window, st.xsel_data, static_cast<long>(read_bytes / 4), 0x40000, False,
                               AnyPropertyType, &type, &format, &count, &remaining, &data) != Success) {
            XDeleteProperty(st.display, st.window, st.xsel_data);
            return {};
        }
        if (!data || count == 0) {
            if (data) XFree(data);
            break;
        }
        const size_t bytes = count * item_bytes(format);
        out.insert(out.end(), data, data + bytes);
        XFree(data);
        // Offsets count 32-bit units of the property, whatever the in-memory item size.
        read_bytes += count * (format / 8);
        if (remaining == 0) break;
    }
    XDeleteProperty(st.display, st.window, st.xsel_data);
    return out;
}

}  // namespace

bool clipboard_has_image() {
    ClipboardState& st = clipboard_state();
    if (!st.display) return false;
    // A failed request gives an empty list, so the loop below does not run and the answer is
    // false.
    const std::vector<uint8_t> list = fetch_selection(st, st.targets, 200);
    const size_t n = list.size() / sizeof(long);
    const long* atoms = reinterpret_cast<const long*>(list.data());
    for (size_t i = 0; i < n; ++i) {
        const Atom a = static_cast<Atom>(atoms[i]);
        if (a == st.png || a == st.jpeg || a == st.bmp) return true;
    }
    return false;
}

std::vector<uint8_t> clipboard_read_png() {
    ClipboardState& st = clipboard_state();
    if (!st.display) return {};
    // Only PNG is requested, so a clipboard offering just JPEG or BMP passes clipboard_has_image
    // and still ends up empty here.
    std::vector<uint8_t> png = fetch_selection(st, st.png, 1000);
    if (png.empty()) {
        std::fprintf(stderr,
                     "[Clipboard] Clipboard has image but not in PNG format — paste skipped.\n"
                     "            Save the image and drag it into the chat instead.\n");
    }
    return png;
}

}  // namespace zenth::client
