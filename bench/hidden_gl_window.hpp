// A hidden 64 x 64 SDL window with a current OpenGL 3.3 core context (Mesa's llvmpipe under Xvfb),
// for the benchmarks that upload textures. SDL, the window and the context end with the object:
// declare it before anything that owns textures, so those are deleted first.
#pragma once

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <cstdio>

namespace zenth::bench {

class HiddenGlWindow {
public:
    HiddenGlWindow() = default;
    HiddenGlWindow(const HiddenGlWindow&) = delete;
    HiddenGlWindow& operator=(const HiddenGlWindow&) = delete;
    ~HiddenGlWindow() {
        if (gl_) SDL_GL_DeleteContext(gl_);
        if (window_) SDL_DestroyWindow(window_);
        if (sdl_) SDL_Quit();
    }

    // False with a line on standard error when there is no display or no context; prints the video
    // driver and the renderer otherwise.
    bool open() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "SDL: %s (run under a display, e.g. xvfb-run -a)\n", SDL_GetError());
            return false;
        }
        sdl_ = true;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        window_ = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        gl_ = window_ ? SDL_GL_CreateContext(window_) : nullptr;
        if (!gl_) {
            std::fprintf(stderr, "GL: %s\n", SDL_GetError());
            return false;
        }
        std::printf("video driver %s, renderer %s\n", SDL_GetCurrentVideoDriver(),
                    reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        return true;
    }

private:
    bool sdl_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext gl_ = nullptr;
};

}  // namespace zenth::bench
