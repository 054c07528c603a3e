#include "client/app/window_presenter.hpp"

#include <SDL2/SDL_syswm.h>

#include <cstring>

#include "shared/util/logger.hpp"

namespace zenth::client {

namespace {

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

}  // namespace

void WindowPresenter::init(SDL_Window* window) {
    copy_sub_buffer_ = nullptr;
    back_current_ = false;
    if (!window || !SDL_GL_GetCurrentContext()) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    using QueryExtensionsFn = const char* (*)(void* display, int screen);
    auto query = reinterpret_cast<QueryExtensionsFn>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    if (!query) return;
    Display* display = info.info.x11.display;
    if (!has_extension(query(display, DefaultScreen(display)), "GLX_MESA_copy_sub_buffer")) {
        log_message(static_cast<int>(LogLevel::Info), "App", "Whole frames only: no GLX_MESA_copy_sub_buffer");
        return;
    }
    copy_sub_buffer_ = reinterpret_cast<CopySubBufferFn>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    display_ = display;
    drawable_ = info.info.x11.window;
}

void WindowPresenter::swap(SDL_Window* window) {
    SDL_GL_SwapWindow(window);
    back_current_ = false;
}

bool WindowPresenter::copy(int x, int y, int width, int height) {
    if (!copy_sub_buffer_ || width <= 0 || height <= 0) return false;
    copy_sub_buffer_(display_, drawable_, x, y, width, height);
    back_current_ = true;
    return true;
}

}  // namespace zenth::client
