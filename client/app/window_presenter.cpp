/*
 * Puts rendered frames on an X11 window, by a buffer swap or, where the GL driver offers it, by
 * copying from a back buffer that keeps its picture. init decides which way is open; prepare
 * belongs before a frame is drawn, present_whole or copy after it. A swap makes the back buffer's
 * size unknown, and copy refuses until present_whole has read it again. X errors are counted, and
 * some of them logged, by a separate handler.
 */
#include "client/app/window_presenter.hpp"

#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "shared/util/logger.hpp"

namespace zenth::client {

namespace {

// Matches whole space-separated words, so a longer extension name that merely contains the wanted
// one does not count. A rejected match is skipped by its full length, which at most reaches the
// terminator.
bool has_extension(const char* list, const char* name) {
    if (!list) return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[n] == '\0' || p[n] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

std::atomic<unsigned long> x_errors{0};

// Logs the first errors in full and then every thousandth, so a request that fails every frame
// cannot fill the log.
int log_x_error(Display* display, XErrorEvent* event) {
    // The atomic increment gives each error its own number: 1 to 20 are logged, 21 to 999 only
    // counted, then 1000, 2000 and so on logged.
    const unsigned long n = ++x_errors;
    if (n > 20 && n % 1000 != 0) return 0;
    char text[160] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    log_message(static_cast<int>(LogLevel::Warn), "App",
                "X error %lu (ignored): %s, request %d.%d, value 0x%lx, serial %lu", n, text,
                static_cast<int>(event->request_code), static_cast<int>(event->minor_code), event->resourceid,
                event->serial);
    return 0;
}

}  // namespace

void install_x_error_logger() { XSetErrorHandler(log_x_error); }

unsigned long x_errors_seen() { return x_errors.load(); }

void WindowPresenter::init(SDL_Window* window) {
    // Starts from swap-only, so each early return below leaves can_copy() false.
    copy_sub_buffer_ = nullptr;
    back_current_ = false;
    swapped_ = true;
    back_width_ = back_height_ = 0;
    if (!window || !SDL_GL_GetCurrentContext()) return;
    SDL_SysWMinfo info;
    // SDL fills the struct only when the caller has stated its version first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    using QueryExtensionsFn = const char* (*)(void* display, int screen);
    auto query = reinterpret_cast<QueryExtensionsFn>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    if (!query) return;
    Display* display = info.info.x11.display;
    // A GL loader can return a pointer even for a function the driver lacks, so the extension list
    // has to decide.
    if (!has_extension(query(display, DefaultScreen(display)), "GLX_MESA_copy_sub_buffer")) {
        log_message(static_cast<int>(LogLevel::Info), "App", "Whole frames only: no GLX_MESA_copy_sub_buffer");
        return;
    }
    copy_sub_buffer_ = reinterpret_cast<CopySubBufferFn>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    display_ = display;
    drawable_ = info.info.x11.window;
}

void WindowPresenter::learn_back_buffer_size() {
    if (!swapped_) return;
    // Cleared before the read: if that fails, the size stays 0 x 0, present_whole swaps, and the
    // swap sets the flag for another try.
    swapped_ = false;
    back_width_ = back_height_ = 0;
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(static_cast<Display*>(display_), drawable_, &root, &x, &y, &width, &height, &border, &depth)) {
        back_width_ = static_cast<int>(width);
        back_height_ = static_cast<int>(height);
    }
}

void WindowPresenter::prepare(SDL_Window* window, int width, int height) {
    if (!can_copy() || swapped_ || (width == back_width_ && height == back_height_)) return;
    swap(window);
}

bool WindowPresenter::present_whole(SDL_Window* window, int width, int height) {
    if (!can_copy()) {
        swap(window);
        return true;
    }
    learn_back_buffer_size();
    if (width == back_width_ && height == back_height_ && copy(0, 0, width, height)) return true;
    // The window's size moved on while this frame was drawn (or could not be read): the buffer got
    // another size than the frame's. A swap shows it whole, and the next frame learns the size anew.
    swap(window);
    return false;
}

void WindowPresenter::swap(SDL_Window* window) {
    SDL_GL_SwapWindow(window);
    back_current_ = false;
    swapped_ = true;
    back_width_ = back_height_ = 0;
}

bool WindowPresenter::copy(int x, int y, int width, int height) {
    if (!copy_sub_buffer_) return false;
    // With an 800 x 600 buffer, x = -10 and width = 50 give x0 = 0 and x1 = 40, so 40 columns are
    // copied. After a swap the size is 0 x 0 and nothing is left to copy.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + width, back_width_), y1 = std::min(y + height, back_height_);
    if (x1 <= x0 || y1 <= y0) return false;
    copy_sub_buffer_(display_, drawable_, x0, y0, x1 - x0, y1 - y0);
    back_current_ = true;
    return true;
}

}  // namespace zenth::client
