/*
 * Computes and draws the layers that sit over the logged-in layout, from state in AppState and a
 * clock. Pure helpers turn an age, a tick or a column number into positions, colours and
 * opacities, and the render functions call them once a frame and pass the results to Dear ImGui.
 * Some of these steps also change state: laying out toasts and stepping particles erase expired
 * entries, and a timed effect clears its own start time when it ends. Snow only appends to the
 * shared particle list, so its flakes are moved, drawn and removed by the particle renderer.
 * Rendering must happen inside an ImGui frame, and each animated layer should run once per frame
 * because particle motion and snowfall advance per call, not per elapsed time.
 */
#include "client/ui/overlays.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "client/app/version.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/readable_colour.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

// The array length is fixed by RECONNECT_QUIP_COUNT, so change both together: an extra line would
// not compile, and a missing one would leave a null pointer that the overlay would then try to
// draw.
const std::array<const char*, RECONNECT_QUIP_COUNT> RECONNECT_QUIPS = {
    "Connecting... because staring at a blank screen felt too productive.",
    "Reconnecting. We also miss us when we're gone.",
    "Loading... this is the part where you question your life choices.",
    "Connecting... please pretend this is intentional.",
    "Reconnecting... we dropped the ball, but gracefully.",
    "Loading... great things take time. This isn't one of them.",
    "Connecting... powered by hope and questionable code.",
    "Reconnecting... have you tried turning your expectations off and on again?",
    "Loading... we promise it's doing something. Probably.",
    "HELP IM STUCK IN A LOADING SCREEN FACTORY",
    "One in three apps have connectivity problems.",
    "Connecting... we hired a snail to carry your data. It's slow but reliable.",
    "Reconnecting... we sent a carrier pigeon to the server. It should be there any day now.",
    "More like SLOADING, am I right?",
    "Patience is a virtue and this software is free.",
    "[INSERT LOADING SCREEN TEXT HERE]",
    "If you have network connectivity issues exceeding three hours, contact your IT helpdesk.",
    "Hopefully this thing loads.",
    "lmao this is taking forever",
    "Message left intentionally blank",
    "Wow this is really taking a while, huh",
    "If this is still loading, you should just give up and go outside or something?",
    "For real maybe touch some grass.",
};

int reconnect_quip_index(uint32_t base_tick, uint32_t tick) {
    // The unsigned difference stays right when the tick counter wraps between base and now. The
    // second term only picks the starting quip: base 5000 and tick 13000 give 8000 / 4000 + 5 = 7.
    const uint32_t step = (tick - base_tick) / 4000u + base_tick / 1000u;
    return static_cast<int>(step % RECONNECT_QUIP_COUNT);
}

// Adding 999 before the integer division rounds up without floating point; 0 stays 0 because 999 /
// 1000 is 0.
int countdown_seconds(int countdown_ms) { return (countdown_ms + 999) / 1000; }

// ---- Toasts ----

int64_t toast_lifetime_ms(const Toast& toast) { return toast.g < 0.7f ? 6000 : 3000; }

float toast_alpha(int64_t age_ms, int64_t lifetime_ms) {
    // With a 3000 ms lifetime, ages up to 2500 are fully opaque and 2501 starts the fade at 499 /
    // 500. The clamp below keeps an age past the lifetime at 0.
    if (age_ms < lifetime_ms - 499) return 1.0f;
    return std::clamp(static_cast<float>(lifetime_ms - age_ms) / 500.0f, 0.0f, 1.0f);
}

// Walks the list from oldest to newest in one pass, erasing and placing as it goes, so the
// caller's vector may be shorter afterwards. The returned indices hold only until that vector is
// changed again.
std::vector<ToastPlacement> layout_toasts(std::vector<Toast>& toasts, int64_t now_ms, ImVec2 viewport_pos,
                                          ImVec2 viewport_size,
                                          const std::function<ImVec2(const std::string&)>& text_size) {
    std::vector<ToastPlacement> out;
    float offset = 0;
    for (size_t i = 0; i < toasts.size();) {
        const Toast& t = toasts[i];
        const int64_t lifetime = toast_lifetime_ms(t);
        const int64_t age = now_ms - t.created_ms;
        // A toast whose age equals its lifetime is still kept, with an alpha of 0. Erasing
        // invalidates the reference t, so nothing may read it before the loop goes round again.
        if (age > lifetime) {
            toasts.erase(toasts.begin() + static_cast<std::ptrdiff_t>(i));
            continue;  // the next toast took this one's place; the offset stays
        }
        const ImVec2 text = text_size(t.text);
        ToastPlacement p;
        // This index stays valid for the rest of the pass, since later erasures only happen at
        // higher positions.
        p.index = i;
        // The 20 pixels are 10 of padding on each side, matching the text offset used in
        // render_toasts; change them together.
        p.width = text.x + 20.0f;
        p.height = text.y + 20.0f;
        p.x = viewport_pos.x + viewport_size.x - p.width - 8.0f;
        // In a 600-pixel-high viewport at y 0, two toasts with 13-pixel text are each 33 high: the
        // older lands at 600 - 33 - 8 = 559, the newer at 522, which leaves the 4-pixel gap.
        p.y = viewport_pos.y + viewport_size.y - p.height - 8.0f - offset;
        p.alpha = toast_alpha(age, lifetime);
        out.push_back(p);
        offset += p.height + 4.0f;
        ++i;
    }
    return out;
}

// ---- Particles ----

void step_particles(std::vector<Particle>& particles, int64_t now_ms, float viewport_height) {
    for (size_t i = 0; i < particles.size();) {
        Particle& p = particles[i];
        const int64_t age = now_ms - p.born_ms;
        // The position test allows 50 pixels below the viewport, so a particle is well out of
        // sight before it goes. There is no test for the other edges; particles leaving there last
        // until their age runs out.
        if (age > PARTICLE_LIFETIME_MS || p.y > viewport_height + 50.0f) {
            particles.erase(particles.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        p.vy += 4.666667f;  // 280 px/s^2 at one step of 1/60 s
        // Drag is applied per step, so after 60 steps about 74% of the sideways speed is left.
        p.vx *= 0.995f;
        p.x += p.vx / 60.0f;
        p.y += p.vy / 60.0f;
        p.rotation += p.spin / 60.0f;
        ++i;
    }
}

// The result is on the byte scale 0 to 255, unlike toast_alpha's 0 to 1. An age of 3500 gives
// 127.5, which the renderer truncates to 127.
float particle_alpha(int64_t age_ms) {
    if (age_ms <= 3000) return 255.0f;
    return std::clamp(1.0f - static_cast<float>(age_ms - 3000) / 1000.0f, 0.0f, 1.0f) * 255.0f;
}

// ---- Timed effects ----

bool timed_effect_running(int64_t& start_ms, uint32_t duration_ms, int64_t now_ms, uint32_t& elapsed_ms) {
    // When the effect is off, elapsed_ms is left untouched, so callers must not use it after a
    // false result.
    if (start_ms == 0) return false;
    elapsed_ms = static_cast<uint32_t>(now_ms - start_ms);
    // An effect is still running at exactly its duration. The reset writes through the reference
    // into the caller's state, so later calls stop at the zero test above.
    if (elapsed_ms > duration_ms) {
        start_ms = 0;
        return false;
    }
    return true;
}

float timed_effect_fade(uint32_t elapsed_ms, uint32_t duration_ms) {
    // Taking the maximum before subtracting stops the unsigned value from wrapping for short
    // effects. A duration of 5000 fades from 4000, while 400 fades from 0 and is cut off at an
    // opacity of about 0.6.
    const uint32_t fade_from = std::max<uint32_t>(duration_ms, 1000) - 1000;
    if (elapsed_ms <= fade_from) return 1.0f;
    return std::clamp(1.0f - static_cast<float>(elapsed_ms - fade_from) / 1000.0f, 0.0f, 1.0f);
}

// Everything about a column is derived from its number and the time, so the rain keeps no state
// between frames and the same inputs give the same picture.
MatrixColumn matrix_column(int column, float t_seconds, float viewport_height) {
    MatrixColumn c;
    // The multiplication is meant to wrap at 32 bits; it spreads neighbouring column numbers into
    // unrelated seeds. Column 0 keeps seed 0, and so gets speed 80 and start 0.
    c.seed = static_cast<uint32_t>(column) * 0x9E3779B1u;
    c.speed = static_cast<float>(c.seed % 200u + 80u);
    const float start = static_cast<float>((c.seed >> 8) % 1000u);
    // The head runs from -100 up to the viewport height plus 100, then starts over. Column 1 has
    // speed 241 and start 889, so in a 700-pixel viewport after one second it is at 1130 mod 900 -
    // 100 = 130.
    c.head = std::fmod(c.speed * t_seconds + start, 200.0f + viewport_height) - 100.0f;
    return c;
}

char matrix_glyph(const MatrixColumn& column, int k, float t_seconds) {
    // The time term makes each cell step to the next character six times a second. Neighbouring
    // cells differ by 18 in the sum, so a trail does not show a run of consecutive characters.
    const uint32_t sum = static_cast<uint32_t>(static_cast<int>(6.0f * t_seconds + static_cast<float>(k))) +
                         column.seed + 17u * static_cast<uint32_t>(k);
    return static_cast<char>(sum % 90u + 33u);
}

int snow_spawn_count(uint32_t elapsed_ms, uint32_t duration_ms) {
    // The cutoff is the same as in timed_effect_fade, so the snow thins out over the same last
    // second. The count is per frame, so the density follows the frame rate.
    return elapsed_ms > std::max<uint32_t>(duration_ms, 1000) - 1000 ? 1 : 4;
}

std::vector<Particle> spawn_snow(int count, float viewport_width, int64_t now_ms, const std::function<int()>& rnd) {
    std::vector<Particle> out;
    const int width = static_cast<int>(viewport_width);
    // Also guards the modulo below, which would otherwise divide by zero.
    if (width < 1) return out;
    for (int i = 0; i < count; ++i) {
        Particle p;
        p.x = static_cast<float>(rnd() % width);
        // Flakes start 10 to 49 pixels above the top edge, so they drift into view at different
        // moments. Sideways speed is -20 to 19, fall speed 30 to 69 and size 3 to 6.
        p.y = static_cast<float>(-10 - rnd() % 40);
        p.vx = static_cast<float>(rnd() % 40 - 20);
        p.vy = static_cast<float>(rnd() % 40 + 30);
        p.width = p.height = static_cast<float>(rnd() % 4 + 3);
        p.color = IM_COL32(240, 245, 255, 230);
        p.born_ms = now_ms;
        out.push_back(p);
    }
    return out;
}

std::array<uint8_t, 3> disco_color(uint32_t elapsed_ms) {
    // At 1.5 turns a second, 250 ms is 0.375 of a turn, which is 2.25 sixths: case 2 with f =
    // 0.25, giving {0, 255, 63}.
    const double turns = static_cast<double>(elapsed_ms) / 1000.0 * 1.5;
    const double h = (turns - std::floor(turns)) * 6.0;
    const int i = static_cast<int>(std::floor(h)) % 6;
    const double f = h - std::floor(h);
    // The clamp comes before the cast because converting an out-of-range double to a byte is
    // undefined.
    auto b = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); };
    switch (i) {
    case 0: return {255, b(255 * f), 0};
    case 1: return {b(255 * (1 - f)), 255, 0};
    case 2: return {0, 255, b(255 * f)};
    case 3: return {0, b(255 * (1 - f)), 255};
    case 4: return {b(255 * f), 0, 255};
    default: return {255, 0, b(255 * (1 - f))};
    }
}

float splash_alpha(uint32_t elapsed_ms) {
    if (elapsed_ms <= 800) return 1.0f;
    // The 800 and 400 add up to SPLASH_MS, so the fade reaches 0 just as the splash ends; change
    // the three together.
    return std::clamp(1.0f - static_cast<float>(elapsed_ms - 800) / 400.0f, 0.0f, 1.0f);
}

// ---- Drawing ----

namespace {

// Text centred horizontally in the current window at the cursor's line.
void centred_text(std::string_view text, const ImVec4& colour) {
    const float width = bounded_text_size(text).x;
    // Text wider than the window starts at the left edge instead of at a negative position.
    ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowWidth() - width) * 0.5f));
    bounded_text_coloured(colour, text);
}

// Only the alpha is clamped. The colour components must already be 0 to 255, because IM_COL32
// shifts them into place and a larger value would spill into its neighbour.
ImU32 rgba(int r, int g, int b, float alpha_byte) {
    return IM_COL32(r, g, b, static_cast<int>(std::clamp(alpha_byte, 0.0f, 255.0f)));
}

}  // namespace

// The buttons do no network work themselves: they only set request flags in the state for other
// code to act on.
void render_reconnect_overlay(AppState& state, uint32_t& quip_base, uint32_t tick) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float s = ui_scale();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##ReconnectOverlay", nullptr, flags)) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(vp->WorkPos, ImVec2(vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y),
                            IM_COL32(0, 0, 0, 180));
        // This y is relative to the window, as the cursor calls expect. Draw-list calls take
        // screen coordinates, which is why the dots below add WorkPos.
        const float y0 = vp->WorkSize.y / 2.0f - 40.0f;
        ImGui::SetCursorPosY(y0);
        centred_text("Reconnecting...", ImVec4(1, 1, 1, 1));
        draw_loading_dots(draw, ImVec2(vp->WorkPos.x + vp->WorkSize.x / 2.0f, vp->WorkPos.y + y0 + 30.0f), 28.0f);
        // Reserves layout height for the dots so that the quip is placed beneath them.
        ImGui::Dummy(ImVec2(0, 30.0f * s));

        // Zero means not yet chosen. Keeping the first tick gives the rotation a fixed origin;
        // resetting it every frame would stop the quips from advancing in 4-second steps.
        if (quip_base == 0) quip_base = tick;
        centred_text(RECONNECT_QUIPS[static_cast<size_t>(reconnect_quip_index(quip_base, tick))],
                     ImVec4(0.7f, 0.7f, 0.75f, 1.0f));
        char line[64];
        std::snprintf(line, sizeof line, "Attempt %d / %d", state.reconnect_attempts, 20);
        centred_text(line, ImVec4(0.7f, 0.7f, 0.7f, 1.0f));
        if (state.reconnect_countdown_ms > 0) {
            std::snprintf(line, sizeof line, "Retrying in %ds...", countdown_seconds(state.reconnect_countdown_ms));
            centred_text(line, ImVec4(0.5f, 0.7f, 1.0f, 1.0f));
        }
        if (!state.reconnect_status_text.empty()) {
            centred_text(state.reconnect_status_text, ImVec4(0.6f, 0.4f, 0.4f, 1.0f));
        }
        ImGui::Spacing();
        ImGui::Spacing();
        const float button = 120.0f * s;
        // Centres both buttons and the 10-pixel gap that SameLine uses as one row: at scale 1 in a
        // 1000-pixel work area the row starts at 375.
        ImGui::SetCursorPosX((vp->WorkSize.x - 2.0f * button - 10.0f) / 2.0f);
        if (ImGui::Button("Retry Now", ImVec2(button, 0))) state.reconnect_retry_now = true;
        ImGui::SameLine(0, 10.0f);
        if (ImGui::Button("Disconnect", ImVec2(button, 0))) state.disconnect_requested = true;
    }
    // Dear ImGui requires End even when Begin returns false, so this stays outside the if.
    ImGui::End();
}

void render_drop_overlay() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The foreground list lies above all windows and takes no input, so this is purely a picture
    // over the full viewport.
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    const ImVec2 max(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
    draw->AddRectFilled(vp->Pos, max, IM_COL32(0, 0, 0, 128));
    const char* text = "Drop file to upload";
    const ImVec2 size = ImGui::CalcTextSize(text);
    draw->AddText(ImVec2(vp->Pos.x + (vp->Size.x - size.x) / 2.0f, vp->Pos.y + (vp->Size.y - size.y) / 2.0f),
                  IM_COL32(255, 255, 255, 230), text);
}

void render_toasts(AppState& state) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    // Toast texts may come from the server (notices, error texts): drawn only in their bounded safe form.
    auto measure = [](const std::string& text) { return bounded_text_size(text); };
    // This call also trims state.toasts, and the placements index the trimmed list, so nothing may
    // add or remove toasts until the loop below is done.
    const auto placements = layout_toasts(state.toasts, now_ms(), vp->Pos, vp->Size, measure);
    for (const ToastPlacement& p : placements) {
        const Toast& t = state.toasts[p.index];
        const ImVec2 min(p.x, p.y), max(p.x + p.width, p.y + p.height);
        const int r = static_cast<int>(t.r * 255.0f), g = static_cast<int>(t.g * 255.0f),
                  b = static_cast<int>(t.b * 255.0f);
        draw->AddRectFilled(min, max, rgba(30, 31, 34, 180.0f * p.alpha), 6.0f);
        draw->AddRect(min, max, rgba(r, g, b, 100.0f * p.alpha), 6.0f, 0, 1.0f);
        bounded_add_text(draw, ImVec2(p.x + 10.0f, p.y + 10.0f), rgba(r, g, b, 255.0f * p.alpha), t.text);
    }
}

void render_particles(AppState& state) {
    if (state.particles.empty()) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const int64_t now = now_ms();
    // The same time is used for expiry here and for the fade below, so a particle that survives
    // the step is never drawn with an age past its lifetime.
    step_particles(state.particles, now, vp->Size.y);
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    for (const Particle& p : state.particles) {
        const float alpha = particle_alpha(now - p.born_ms);
        // Replaces the alpha stored in the particle's colour with the age-based one, so only the
        // red, green and blue of p.color count.
        const ImU32 colour = (p.color & 0x00FFFFFFu) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
        const float c = std::cos(p.rotation), sn = std::sin(p.rotation);
        const float hw = p.width * 0.5f, hh = p.height * 0.5f;
        const float cx = vp->Pos.x + p.x, cy = vp->Pos.y + p.y;
        // The corners go round the outline in order, as AddQuadFilled needs; swapping two would
        // cross the edges. Each is rotated about the particle's centre, then moved to screen
        // coordinates.
        const float corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
        ImVec2 q[4];
        for (int i = 0; i < 4; ++i) {
            q[i] = ImVec2(cx + corners[i][0] * c - corners[i][1] * sn, cy + corners[i][0] * sn + corners[i][1] * c);
        }
        draw->AddQuadFilled(q[0], q[1], q[2], q[3], colour);
    }
}

void render_matrix_rain(AppState& state) {
    uint32_t elapsed = 0;
    if (!timed_effect_running(state.matrix_rain_started_ms, state.matrix_rain_duration_ms, now_ms(), elapsed)) return;
    const float fade = timed_effect_fade(elapsed, state.matrix_rain_duration_ms);
    const float t = static_cast<float>(elapsed) / 1000.0f;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    // Only whole 14-pixel columns are drawn: a width of 1280 gives 91 of them and leaves 6 pixels
    // at the right edge bare.
    const int columns = static_cast<int>(vp->Size.x / 14.0f);
    for (int j = 0; j < columns; ++j) {
        const MatrixColumn column = matrix_column(j, t, vp->Size.y);
        for (int k = 0; k < 14; ++k) {
            // Cell 0 is the head and later cells trail upwards, 16 pixels apart.
            const float y = column.head - 16.0f * static_cast<float>(k);
            if (y < -16.0f || y > vp->Size.y) continue;
            const char glyph[2] = {matrix_glyph(column, k, t), 0};
            // The head is pale and the trail darkens with distance: cell 7 at full fade gets an
            // alpha of 0.5 * 0.85 * 255, about 108.
            const ImU32 colour = k == 0 ? rgba(200, 240, 200, 255.0f * fade)
                                        : rgba(30, 110, 30, (1.0f - static_cast<float>(k) / 14.0f) * 0.85f * fade * 255.0f);
            draw->AddText(ImVec2(vp->Pos.x + 14.0f * static_cast<float>(j), vp->Pos.y + y), colour, glyph);
        }
    }
}

void render_snow(AppState& state) {
    uint32_t elapsed = 0;
    const int64_t now = now_ms();
    if (!timed_effect_running(state.snow_started_ms, state.snow_duration_ms, now, elapsed)) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    auto flakes = spawn_snow(snow_spawn_count(elapsed, state.snow_duration_ms), vp->Size.x, now, [] { return std::rand(); });
    // The flakes outlive the effect: once it stops, those already added keep falling until
    // render_particles expires them.
    state.particles.insert(state.particles.end(), flakes.begin(), flakes.end());
}

void render_disco(AppState& state) {
    uint32_t elapsed = 0;
    if (!timed_effect_running(state.disco_started_ms, state.disco_duration_ms, now_ms(), elapsed)) return;
    const float fade = timed_effect_fade(elapsed, state.disco_duration_ms);
    const auto c = disco_color(elapsed);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Even at full strength the tint has an alpha of 60 out of 255, so the interface stays visible
    // through it.
    ImGui::GetForegroundDrawList()->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
                                                  rgba(c[0], c[1], c[2], 60.0f * fade));
}

void render_splash_or_mark(const AppState& state, unsigned int logo_texture, uint32_t& splash_started_at,
                           bool& splash_done, uint32_t tick) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    char version[32];
    std::snprintf(version, sizeof version, "v%s", CLIENT_VERSION);
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    if (splash_done) return;  // the main window draws the version mark (render_version_mark)
    // Zero marks a splash that has not started, so the clock begins at the first frame drawn and
    // not at program start.
    if (splash_started_at == 0) splash_started_at = tick;
    const uint32_t elapsed = tick - splash_started_at;
    const bool dismissed = ImGui::IsAnyItemActive() || ImGui::IsMouseClicked(ImGuiMouseButton_Left) ||
                           ImGui::IsMouseClicked(ImGuiMouseButton_Right) || imgui_compat::escape_pressed(false) ||
                           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space), false) ||
                           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
    // The done flag is never cleared here, so the splash does not come back unless the caller
    // resets it.
    if (dismissed || elapsed >= SPLASH_MS) {
        splash_done = true;  // the mark is drawn from the next frame on
        return;
    }
    const float a = splash_alpha(elapsed);
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::SetNextWindowBgAlpha(0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav;
    // This window has no content and ignores the mouse; the visible splash goes on the foreground
    // list below.
    ImGui::Begin("##splash_overlay", nullptr, flags);
    ImGui::End();

    const ImVec4& bg = state.theme.colors[ThemeWindowBg];
    // The theme colour's own alpha is replaced by the splash's, so even a translucent theme hides
    // the layout completely until the fade begins.
    draw->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
                        ImGui::GetColorU32(ImVec4(bg.x, bg.y, bg.z, a)));
    const ImVec2 c = vp->GetCenter();
    if (logo_texture != 0) {
        const float l = 80.0f * ui_scale();
        const ImVec4& button = state.theme.colors[ThemeButton];
        const float rgb[3] = {button.x, button.y, button.z};
        draw_logo(draw, logo_texture, rgb, ImVec2(c.x - l, c.y - l - 30.0f), ImVec2(c.x + l, c.y + l - 30.0f), a);
    }
    const ImVec2 name_size = ImGui::CalcTextSize("Vyn");
    draw->AddText(ImVec2(c.x - name_size.x / 2.0f, c.y + 60.0f), rgba(220, 200, 140, 255.0f * a), "Vyn");
    const ImVec2 version_size = ImGui::CalcTextSize(version);
    draw->AddText(ImVec2(c.x - version_size.x / 2.0f, c.y + 80.0f), rgba(140, 140, 150, 255.0f * a), version);
}

void render_version_mark() {
    char version[32];
    std::snprintf(version, sizeof version, "v%s", CLIENT_VERSION);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 size = ImGui::CalcTextSize(version);
    const ImVec2 corner(vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y);
    // A window of its own, just big enough for the text, kept right above the layout window and
    // below every other: whichever columns are shown, the mark stays in the corner, and toasts,
    // popups and dialogs (later windows) are drawn over it. It takes no input.
    ImGui::SetNextWindowPos(ImVec2(corner.x - size.x - 6.0f, corner.y - size.y - 6.0f));
    // The window is exactly as large as the text, which works only because padding and border are
    // set to zero below. Both must be pushed before Begin, which reads them.
    ImGui::SetNextWindowSize(size);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoNav;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // What the mark stands on: a column of the layout, its fill laid over the window's.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Blends a translucent colour over an opaque one: 0.2 at alpha 0.5 over 0.8 gives 0.5. The
    // result is always opaque, so the calls can be chained from the back layer forwards.
    auto over = [](const ImVec4& top, const ImVec4& under) {
        const float a = std::clamp(top.w, 0.0f, 1.0f);
        return ImVec4(top.x * a + under.x * (1 - a), top.y * a + under.y * (1 - a), top.z * a + under.z * (1 - a), 1.0f);
    };
    const ImVec4 window = over(style.Colors[ImGuiCol_WindowBg], ImVec4(0, 0, 0, 1));
    const ImVec4 column = over(style.Colors[ImGuiCol_ChildBg], window);
    ImGui::Begin("##VersionMark", nullptr, flags);
    // Faint grey where that reads, darker or lighter where the theme needs it.
    ImGui::GetWindowDrawList()->AddText(ImGui::GetWindowPos(),
                                        ImGui::ColorConvertFloat4ToU32(readable_on(readable_on(ImVec4(0.55f, 0.55f, 0.59f, 1.0f), window), column)),
                                        version);
    // The pointer has to be taken before End, after which the current window is a different one.
    ImGuiWindow* mark = ImGui::GetCurrentWindow();
    ImGui::End();
    ImGui::PopStyleVar(2);
    // The order matters: each call puts its window at the very back, so moving the layout second
    // leaves it beneath the mark. Reversed, the layout would cover the mark.
    ImGui::BringWindowToDisplayBack(mark);
    if (ImGuiWindow* layout = ImGui::FindWindowByName("##MainWindow")) ImGui::BringWindowToDisplayBack(layout);
}

}  // namespace zenth::client
