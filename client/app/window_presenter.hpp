// Putting a rendered frame on the window: the whole frame with a buffer swap, or only a changed
// rectangle with GLX_MESA_copy_sub_buffer where the GL driver offers it (Mesa does, llvmpipe included).
//
// A rectangle can only be copied when the back buffer still holds the last presented frame outside it.
// A swap leaves the back buffer undefined; copying (whole or part) leaves it as drawn. The presenter
// keeps track of that, and after a swap the next partial present has to be a whole copy first.
#pragma once

#include <SDL2/SDL.h>

namespace zenth::client {

class WindowPresenter {
public:
    // Looks up the extension for the window's GL context (current on this thread). Without it, or
    // without an X11 window, every present is a swap.
    void init(SDL_Window* window);

    bool can_copy() const { return copy_sub_buffer_ != nullptr; }
    // Whether the back buffer holds the last presented frame, so a rectangle of it may be redrawn and
    // copied alone.
    bool back_buffer_current() const { return can_copy() && back_current_; }

    // The whole frame by a swap.
    void swap(SDL_Window* window);
    // A rectangle of the back buffer to the window, in GL window coordinates (origin bottom left).
    // False (nothing done) when the extension is missing.
    bool copy(int x, int y, int width, int height);
    // The window's picture is gone or the back buffer was resized: the next present must be whole.
    void invalidate() { back_current_ = false; }

private:
    using CopySubBufferFn = void (*)(void* display, unsigned long drawable, int x, int y, int width, int height);
    CopySubBufferFn copy_sub_buffer_ = nullptr;
    void* display_ = nullptr;
    unsigned long drawable_ = 0;
    bool back_current_ = false;
};

}  // namespace zenth::client
