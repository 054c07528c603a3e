/*
 * Builds a GL context in steps that each need the one before: X server, SDL video, hidden window,
 * context. A step that fails records a test failure and returns early, which leaves context_ null
 * and ok() false. The destructor releases only what was reached. read_texture works on the context
 * current on the calling thread.
 */
#include "tests/support/client/gl_context.hpp"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

namespace zenth::test {

namespace {

// Mesa keeps some allocations until exit. Once its driver is unloaded with the context, the leak
// checker can no longer name the library they came from, and its suppressions miss them: the GL
// libraries of the process stay loaded instead.
void keep_gl_libraries_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            // The main program is listed with an empty name, so it is skipped here.
            if (name && *name &&
                (std::strstr(name, "_dri.so") || std::strstr(name, "libGL") || std::strstr(name, "libLLVM") ||
                 std::strstr(name, "libglapi"))) {
                // RTLD_NOLOAD loads nothing new; it finds the library already in the process, and
                // RTLD_NODELETE marks it to stay after its last close.
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

}  // namespace

GlContext::GlContext() : xvfb_(std::make_unique<XvfbServer>(640, 480)) {
    if (!xvfb_->ok()) {
        ADD_FAILURE() << "Xvfb did not start";
        return;
    }
    // Both variables must be set before SDL starts its video subsystem, which reads them to pick
    // the driver and server.
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        ADD_FAILURE() << "SDL video: " << SDL_GetError();
        return;
    }
    expect_sdl_video_driver_x11();
    // SDL applies these attributes when it creates the window and context, so they come first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    window_ = SDL_CreateWindow("gl test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window_) {
        ADD_FAILURE() << "window: " << SDL_GetError();
        return;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        ADD_FAILURE() << "GL context: " << SDL_GetError();
        return;
    }
    SDL_GL_MakeCurrent(window_, context_);
    // Runs last because the driver is loaded by now; earlier there would be nothing to pin.
    keep_gl_libraries_loaded();
}

// Goes in reverse order of creation. xvfb_ is destroyed after this body, so the server outlives
// SDL's connection to it.
GlContext::~GlContext() {
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    unsetenv("DISPLAY");
}

std::vector<uint8_t> read_texture(unsigned int gl_name, int width, int height) {
    std::vector<uint8_t> pixels;
    if (!glIsTexture(gl_name) || width <= 0 || height <= 0) return pixels;
    // Four bytes a pixel, so 2 x 3 gives 24. The size must be that of level 0, because
    // glGetTexImage writes the whole level whatever was asked for.
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glBindTexture(GL_TEXTURE_2D, gl_name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

}  // namespace zenth::test
