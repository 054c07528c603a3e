// A current OpenGL 3.3 core context for tests that make real textures: a hidden SDL window on a
// private Xvfb (driver x11, never SDL's off-screen fallback). One per test; SDL's video subsystem is
// brought up and down with it.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/client/xvfb.hpp"

namespace zenth::test {

class GlContext {
public:
    GlContext();
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // The context is current on this thread.
    bool ok() const { return context_ != nullptr; }

private:
    std::unique_ptr<XvfbServer> xvfb_;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

// The RGBA pixels of level 0 of a texture, read back with glGetTexImage (width x height x 4 bytes);
// empty when the name is not a texture.
std::vector<uint8_t> read_texture(unsigned int gl_name, int width, int height);

}  // namespace zenth::test
