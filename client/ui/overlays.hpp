// Full-window layers drawn over the logged-in layout: the reconnect overlay with its rotating quips,
// the drop-to-upload overlay, toasts, particles, the three timed screen effects (matrix rain, snow,
// disco lights) and the start-up splash that leaves a small version mark once it is over.
//
// The arithmetic of each layer is a plain function of the model and a time, so it can be checked
// without a window; the render functions draw it on Dear ImGui's foreground list in the coordinates
// of the main viewport. Nothing here sends to the server.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/chat/chat_effects.hpp"
#include "client/state/state_records.hpp"

namespace zenth::client {

class AppState;
struct Theme;

// ---- Reconnect overlay ----

inline constexpr int RECONNECT_QUIP_COUNT = 23;
extern const std::array<const char*, RECONNECT_QUIP_COUNT> RECONNECT_QUIPS;
// The quip shown at tick t when the rotation's base tick is b: each stays 4 s, and where the
// rotation starts depends on b. Unsigned 32-bit tick arithmetic, as SDL ticks wrap.
int reconnect_quip_index(uint32_t base_tick, uint32_t tick);
// Whole seconds of a countdown, rounded up (1 ms and 1000 ms are 1 s, 1001 ms is 2 s).
int countdown_seconds(int countdown_ms);

// ---- Toasts ----

// 6 s for errors and warnings (pushed with a green component below 0.7), 3 s otherwise.
int64_t toast_lifetime_ms(const Toast& toast);
// 1 until the last half second, then fading linearly to 0 at the end of the lifetime.
float toast_alpha(int64_t age_ms, int64_t lifetime_ms);

// Where one toast is drawn this frame.
struct ToastPlacement {
    size_t index = 0;  // into the toast list after expiry
    float x = 0, y = 0, width = 0, height = 0;
    float alpha = 1;
};

// Removes expired toasts in place (oldest first) and places the others in the bottom-right corner
// of the viewport, newer ones stacked above older ones with 4 pixels between them. `text_size`
// measures a toast's text without wrapping.
std::vector<ToastPlacement> layout_toasts(std::vector<Toast>& toasts, int64_t now_ms, ImVec2 viewport_pos,
                                          ImVec2 viewport_size,
                                          const std::function<ImVec2(const std::string&)>& text_size);

// ---- Particles ----

inline constexpr int64_t PARTICLE_LIFETIME_MS = 4000;
// Removes particles older than 4 s or below the viewport (by last frame's position) and moves the
// others by one fixed 1/60 s step: gravity 280 px/s^2, a little air drag on the sideways speed,
// spin in radians per second. The step does not depend on the real frame time.
void step_particles(std::vector<Particle>& particles, int64_t now_ms, float viewport_height);
// 255 until 3 s of age, then fading to 0 over the last second.
float particle_alpha(int64_t age_ms);

// ---- Timed screen effects ----

// Whether an effect started at `start_ms` (0 = off) still runs at `now_ms`; ends it (start back to
// 0) once more than `duration_ms` have passed. `elapsed_ms` receives the time since the start.
bool timed_effect_running(int64_t& start_ms, uint32_t duration_ms, int64_t now_ms, uint32_t& elapsed_ms);
// 1, except over the effect's last second, where it falls to 0 (an effect of a second or less
// fades from its start).
float timed_effect_fade(uint32_t elapsed_ms, uint32_t duration_ms);

// One column of the matrix rain: its seed, fall speed (px/s) and the y of its head at time t (s).
struct MatrixColumn {
    uint32_t seed = 0;
    float speed = 0;
    float head = 0;
};
MatrixColumn matrix_column(int column, float t_seconds, float viewport_height);
// The printable character (33..122) of trail cell k of a column at time t.
char matrix_glyph(const MatrixColumn& column, int k, float t_seconds);

// How many snowflakes this frame adds: 4, or 1 over the effect's last second.
int snow_spawn_count(uint32_t elapsed_ms, uint32_t duration_ms);
// New snowflakes along the top edge; none for a viewport narrower than a pixel. `rnd` is a
// rand()-like source of non-negative integers.
std::vector<Particle> spawn_snow(int count, float viewport_width, int64_t now_ms, const std::function<int()>& rnd);

// The disco colour (R, G, B bytes) at a moment of the effect: a full turn of the hue every 2/3 s.
std::array<uint8_t, 3> disco_color(uint32_t elapsed_ms);

// ---- Splash ----

inline constexpr uint32_t SPLASH_MS = 1200;
// 1 for the first 0.8 s, then fading to 0 over 0.4 s.
float splash_alpha(uint32_t elapsed_ms);

// ---- Drawing (inside a Dear ImGui frame) ----

// The "##ReconnectOverlay" window over the work area; `quip_base` is set on first use and kept.
void render_reconnect_overlay(AppState& state, uint32_t& quip_base, uint32_t tick);
// "Drop file to upload" over a darkened viewport.
void render_drop_overlay();
void render_toasts(AppState& state);
void render_particles(AppState& state);
void render_matrix_rain(AppState& state);
void render_snow(AppState& state);
void render_disco(AppState& state);
// The start-up splash until it ends (time, a click or Escape/Space/Enter); after it the layout
// draws the version mark.
void render_splash_or_mark(const AppState& state, unsigned int logo_texture, uint32_t& splash_started_at,
                           bool& splash_done, uint32_t tick);
// The faint version mark "v1.3.0", 6 pixels in from the bottom-right corner of the main window,
// over the layout and under every other window (toasts, popups, dialogs). Call it right after the
// layout window.
void render_version_mark();

}  // namespace zenth::client
