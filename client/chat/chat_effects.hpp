// Chat effects: the confetti particles that the "/confetti" style effects and the key-sequence
// surprise scatter over the window. Animation and drawing live with the chat-effects code.
#pragma once

#include <cstdint>

namespace zenth::client {

// One confetti particle. Positions and sizes in pixels, speeds in pixels per second, rotation in
// radians, spin in radians per frame step; colour is a Dear ImGui packed colour (alpha in the top
// byte); born_ms is the now_ms of its creation.
struct Particle {
    float x = 0, y = 0;
    float vx = 0, vy = 0;
    float rotation = 0;
    float spin = 0;
    float width = 0, height = 0;
    uint32_t color = 0;
    int64_t born_ms = 0;
};

}  // namespace zenth::client
