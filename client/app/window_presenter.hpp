// Putting a rendered frame on the window: the whole frame with a buffer swap, or only a changed
// rectangle with GLX_MESA_copy_sub_buffer where the GL driver offers it (Mesa does, llvmpipe included).
//
// A rectangle can only be copied when the back buffer still holds the last presented frame outside it.
// A swap leaves the back buffer undefined; copying (whole or part) leaves it as drawn. The presenter
// keeps track of that, and after a swap the next partial present has to be a whole copy first.
//
// The back buffer also keeps its size across copies: Mesa's software path reads the window's size
// only after a swap, when the frame drawn next allocates the buffer anew. A copy that names the new
// window's rectangle while the buffer still has the old size reaches the X server as an image offset
// outside the shared-memory image (BadValue, when the window grew) or a picture shifted by the
// difference (when it shrank). So a frame of another size than the back buffer's is always swapped,
// and after a swap the buffer's size is read back from the window before anything is copied again.
#pragma once

#include <SDL2/SDL.h>

namespace zenth::client {

class WindowPresenter {
public:
    // Looks up the extension for the window's GL context (current on this thread). Without it, or
    // without an X11 window, every present is a swap.
    void init(SDL_Window* window);

    bool can_copy() const { return copy_sub_buffer_ != nullptr; }
    // Whether the back buffer holds the last presented frame and is of the frame's size (pixels), so
    // a rectangle of it may be redrawn and copied alone.
    bool back_buffer_current(int width, int height) const {
        return can_copy() && back_current_ && width == back_width_ && height == back_height_;
    }

    // Before a frame of width x height pixels is drawn: when the back buffer has another size (the
    // window was resized since the last present), a swap now puts its picture (the last frame) on the
    // window once more and lets the driver give the buffer the window's size for this frame's drawing.
    void prepare(SDL_Window* window, int width, int height);
    // The whole frame of width x height pixels: copied when the back buffer is known to have that
    // size (it then stays as drawn for the next partial present), swapped otherwise. False when the
    // buffer's size is still not the frame's after that: the window is to be drawn whole once more.
    bool present_whole(SDL_Window* window, int width, int height);
    // The whole frame by a swap.
    void swap(SDL_Window* window);
    // A rectangle of the back buffer to the window, in GL window coordinates (origin bottom left),
    // cut to the back buffer. False (nothing done) when the extension is missing, the back buffer's
    // size is not known, or nothing of the rectangle lies inside it.
    bool copy(int x, int y, int width, int height);
    // The window's picture is gone or the back buffer was resized: the next present must be whole.
    void invalidate() { back_current_ = false; }

    // The back buffer's size in pixels as far as known (0 x 0 after a swap until the next whole present).
    int back_width() const { return back_width_; }
    int back_height() const { return back_height_; }

private:
    // After a swap: the size the driver gave the back buffer while this frame was drawn, which is the
    // window's size then; read from the X server (one round trip, once per swap).
    void learn_back_buffer_size();

    using CopySubBufferFn = void (*)(void* display, unsigned long drawable, int x, int y, int width, int height);
    CopySubBufferFn copy_sub_buffer_ = nullptr;
    void* display_ = nullptr;
    unsigned long drawable_ = 0;
    bool back_current_ = false;
    bool swapped_ = true;  // no frame has been drawn since the last swap (or since init)
    int back_width_ = 0, back_height_ = 0;
};

// Replaces Xlib's default error handler (which SDL's own chains to, and which prints the error and
// ends the process) with one that logs the failed request and goes on: an X request that fails,
// as a window-system race can make one fail, costs at most a frame's picture, not the session.
// Call after SDL has made the window and the GL context (SDL puts back what it found around those).
void install_x_error_logger();

// How many X errors the handler above has logged since the start (for tests and the log).
unsigned long x_errors_seen();

}  // namespace zenth::client
