// App: the main loop, the busy test and one frame of drawing.
#include <GL/gl.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "client/app/app.hpp"
#include "client/media/texture_store.hpp"
#include "client/media/uploads.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/motd_popup.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/util/logger.hpp"

namespace zenth::client {

const std::array<ShortcutRow, 18> SHORTCUT_ROWS = {{
    {"Ctrl+K", "Quick switcher (fuzzy channels and DMs)"},
    {"Ctrl+Up/Down", "Previous / next channel"},
    {"Ctrl+Shift+Up/Down", "Jump to next / previous unread channel"},
    {"Ctrl+Shift+F", "Search messages in current channel"},
    {"Ctrl+,", "Open Settings"},
    {"F11", "Toggle fullscreen"},
    {"F1 / Ctrl+/", "This help"},
    {"Esc", "Close popup, cancel reply, cancel edit, dismiss splash"},
    {"", ""},
    {"Up Arrow (empty input)", "Edit your last sent message"},
    {"Shift+Up", "Reply to the most recent message"},
    {"Ctrl+B / I / U", "Wrap selection in bold / italic / underline"},
    {"Ctrl+V", "Paste image from clipboard as attachment"},
    {"@ / # / :", "Mention user / channel / emoji autocomplete"},
    {"", ""},
    {"PTT key (hold)", "Push-to-talk while held (in PTT voice mode)"},
    {"Whisper key (hold)", "Whisper to right-click-configured targets (PTT mode only)"},
    {"Mute / Deafen toggles", "Configurable in Settings -> Voice"},
}};

const std::array<uint32_t, 8> LOGO_BOUNCE_COLORS = {0xFF3C3CFF, 0xFF50DC3C, 0xFFFF783C, 0xFF28DCFF,
                                                     0xFFFF3CDC, 0xFFDCDC28, 0xFF1E8CFF, 0xFFFF50A0};

namespace {

constexpr float LOGO_SIZE = 100.0f;

void log_perf(const char* name, int64_t ms) {
    if (ms > 50) {
        log_message(static_cast<int>(LogLevel::Debug), "Perf", "%s: %llu ms", name, static_cast<unsigned long long>(ms));
    }
}

}  // namespace

int App::pacing_sleep_ms(int64_t frame_ms, bool waited) {
    if (waited) return 0;
    // A negative duration cannot come from the steady clock; clamped anyway so the sleep stays
    // within one frame.
    if (frame_ms < 0) frame_ms = 0;
    return frame_ms <= 14 ? static_cast<int>(15 - frame_ms) : 0;
}

TurnFacts App::turn_facts(int64_t now, bool before_events) const {
    TurnFacts f;
    f.waited = before_events || turn_waited;
    f.events = before_events ? 0 : turn_events;
    f.messages = before_events ? 0 : turn_messages;
    f.forced = force_present || TextureStore::textures_changed() != textures_seen;
    f.recent_input = now - last_input_ms <= 249;
    f.redraw_requested = state.redraw_requested;
    f.busy = busy_at_full_rate();
    // The frame after a call stopped moving still draws it (the rings go grey, the meter empties).
    f.call_moving = call_moving() || last_frame_call_moving;
    f.input_held = imgui_input_held();
    f.never_built = last_build_ms < 0;
    f.since_built_ms = now - last_build_ms;
    f.blink_change_ms = blink_change_in_ms;
    f.timed_change_ms = timed_change_in_ms;
    return f;
}

bool App::imgui_input_held() {
    if (!ImGui::GetCurrentContext()) return false;
    const ImGuiIO& io = ImGui::GetIO();
    for (bool down : io.MouseDown)
        if (down) return true;
    for (bool down : io.KeysDown)
        if (down) return true;
    return false;
}

int64_t App::cursor_blink_change_ms() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->IO.ConfigInputTextCursorBlink) return -1;
    if (g->ActiveId == 0 || g->ActiveId != g->InputTextState.ID) return -1;
    return cursor_blink_change_in(g->InputTextState.CursorAnim);
}

int64_t App::frame_wait_ms(int64_t now) const {
    const FrameDecision d = decide_frame(turn_facts(now, true));
    return d.draw ? 0 : d.wait_ms;
}

void App::run() {
    while (running) {
        frame_counters.count_turn();
        if (!focused || hidden) {
            SDL_WaitEventTimeout(nullptr, 30);
            process_events();
            update();
            continue;
        }
        const int64_t wait = frame_wait_ms(steady_now());
        if (wait > 0) SDL_WaitEventTimeout(nullptr, static_cast<int>(wait));
        const bool waited = wait > 0;
        turn_waited = waited;
        const int64_t t0 = steady_now();
        process_events();
        const int64_t t1 = steady_now();
        update();
        const int64_t t2 = steady_now();
        state.redraw_requested = false;
        render();
        const int64_t t3 = steady_now();
        log_perf("process_events", t1 - t0);
        log_perf("update", t2 - t1);
        log_perf("render", t3 - t2);
        log_perf("frame_total", t3 - t0);
        const int sleep = pacing_sleep_ms(t3 - t0, waited);
        if (sleep > 0) SDL_Delay(static_cast<Uint32>(sleep));
    }
}

bool App::is_busy() const { return call_moving() || busy_at_full_rate(); }

bool App::call_moving() const {
    if (voice.running && (voice.transmitting || !voice.active_users(300).empty())) return true;
    return state.dm_call.state == 1 || state.dm_call.state == 2;
}

bool App::busy_at_full_rate() const {
    if (state.own_stream_active) return true;
    if (video_streamer.running) return true;
    if (!state.toasts.empty()) return true;
    if (!state.particles.empty()) return true;
    if (state.snow_started_ms != 0 || state.matrix_rain_started_ms != 0 ||
        state.disco_started_ms != 0 || state.dvd_started_ms != 0) {
        return true;
    }
    if (screensaver_active) return true;
    switch (state.connection_state) {
    case ConnectionState::Connecting:
    case ConnectionState::LoggingIn:
    case ConnectionState::Registering:
    case ConnectionState::ReconnectWait: return true;
    default: break;
    }
    if (uploads_in_flight(state)) return true;
    if (state.media_cache.busy()) return true;
    if (image_decoder && image_decoder->pending() != 0) return true;
    return false;
}

int step_logo(float& x, float& y, float& vx, float& vy, float dt, float width, float height) {
    x += vx * dt;
    y += vy * dt;
    bool horizontal = false, vertical = false;
    if (x < 0) {
        x = 0;
        vx = -vx;
        horizontal = true;
    }
    if (x + LOGO_SIZE > width) {
        x = width - LOGO_SIZE;
        vx = -vx;
        horizontal = true;
    }
    if (y < 0) {
        y = 0;
        vy = -vy;
        vertical = true;
    }
    if (y + LOGO_SIZE > height) {
        y = height - LOGO_SIZE;
        vy = -vy;
        vertical = true;
    }
    return (horizontal && vertical) ? 2 : (horizontal || vertical) ? 1 : 0;
}

void App::render() {
    if (hidden || !focused) return;

    if (state.fonts_dirty) {
        state.fonts_dirty = false;
        ImGuiIO& io = ImGui::GetIO();
        io.Fonts->Clear();
        const float scale = config.font_scale;
        load_fonts(scale, false);
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        io.Fonts->Build();
        ImGui_ImplOpenGL3_CreateFontsTexture();
        if (applied_font_scale != scale && applied_font_scale > 0) {
            ImGui::GetStyle().ScaleAllSizes(scale / applied_font_scale);
            applied_font_scale = scale;
        }
        set_ui_scale(scale);
        force_present = true;
        std::printf("[App] Font atlas rebuilt at scale %.2f\n", scale);
    }

    // A turn in which nothing can have changed the picture builds no frame: the window keeps showing
    // the last one, which is what this turn would draw.
    const int64_t now = steady_now();
    const TurnFacts facts = turn_facts(now, false);
    if (!decide_frame(facts).draw) return;

    ImGui_ImplOpenGL3_NewFrame();
    imgui_compat::sdl2_new_frame();
    {
        int window_x = 0, window_y = 0;
        if (window) SDL_GetWindowPosition(window, &window_x, &window_y);
        pointer.apply(ImGui::GetIO(), ImVec2(static_cast<float>(window_x), static_cast<float>(window_y)));
    }
    ImGui::NewFrame();
    state.redraw_in_ms = -1;
    draw_frame();
    ImGui::Render();
    frame_counters.count_built();
    last_build_ms = now;
    blink_change_in_ms = cursor_blink_change_ms();
    timed_change_in_ms = state.redraw_in_ms;
    last_frame_call_moving = call_moving();
    // Pixels given to a texture before or while building leave the draw data as it was.
    const bool new_pixels = TextureStore::textures_changed() != textures_seen;
    textures_seen = TextureStore::textures_changed();

    ImDrawData* draw_data = ImGui::GetDrawData();
    FramePicture picture = summarize_frame(draw_data);
    // Only what differs from the last presented frame is rasterised and put on the window, when the
    // driver can show a part alone and the part is small; a forced frame (the window's picture or its
    // size may be gone) and a frame with new texture pixels are shown whole.
    const bool whole = facts.forced || new_pixels;
    const std::vector<PictureRect> regions =
        whole ? std::vector<PictureRect>{picture.display} : changed_regions(last_picture, picture);
    if (regions.empty()) return;

    const ImGuiIO& io = ImGui::GetIO();
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
    const ImVec4& bg = theme.colors[ThemeWindowBg];
    glClearColor(bg.x, bg.y, bg.z, bg.w);
    const int fb_width = static_cast<int>(io.DisplaySize.x * draw_data->FramebufferScale.x);
    const int fb_height = static_cast<int>(io.DisplaySize.y * draw_data->FramebufferScale.y);
    bool settled = true;
    if (!whole && presenter.back_buffer_current(fb_width, fb_height) && worth_presenting_parts(regions, picture.display)) {
        // Each changed part is drawn on its own from the lists that reach it, the draw data clipped to
        // the same whole pixels as the clear, so they cover each other.
        const std::vector<ImVec4> clip_rects = draw_data_clip_rects(draw_data);
        std::vector<GlPixelRect> parts;
        for (const PictureRect& region : regions) {
            PictureRect snapped;
            const GlPixelRect px =
                gl_pixel_rect(region, draw_data->DisplayPos, draw_data->FramebufferScale, fb_width, fb_height, snapped);
            if (px.width <= 0 || px.height <= 0) continue;
            std::vector<ImDrawList*> lists;
            ImDrawData part = draw_data_part(*draw_data, picture, snapped, lists);
            clip_draw_data(draw_data, clip_rects, snapped);
            glEnable(GL_SCISSOR_TEST);
            glScissor(px.x, px.y, px.width, px.height);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(&part);
            glDisable(GL_SCISSOR_TEST);
            parts.push_back(px);
        }
        // One copy of the rectangle around the parts: the pixels between them are the last frame's, and
        // each copy would end in a flush of the rasteriser and a wake-up of its threads.
        if (!parts.empty()) {
            int x0 = parts[0].x, y0 = parts[0].y, x1 = x0 + parts[0].width, y1 = y0 + parts[0].height;
            for (const GlPixelRect& px : parts) {
                x0 = std::min(x0, px.x);
                y0 = std::min(y0, px.y);
                x1 = std::max(x1, px.x + px.width);
                y1 = std::max(y1, px.y + px.height);
            }
            presenter.copy(x0, y0, x1 - x0, y1 - y0);
        }
    } else {
        presenter.prepare(window, fb_width, fb_height);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(draw_data);
        // A whole copy leaves the back buffer as drawn, so the next change can be shown alone.
        settled = presenter.present_whole(window, fb_width, fb_height);
    }
    frame_counters.count_presented();
    // A frame of a new size that ended in a swap is followed by whole frames until the back buffer
    // has the window's size (a few at most, should the window's size keep moving: its next resize
    // event forces a frame anyway).
    unsettled_presents = settled ? 0 : unsettled_presents + 1;
    force_present = !settled && unsettled_presents <= 3;
    last_picture = std::move(picture);
}

void App::draw_frame() {
    state.theme = theme;

    if (main_window) main_window->render(state, net.get(), voice, config, soundboard, theme, dm_history);

    render_motd_popup(state);

    // Keyboard shortcuts help.
    if (state.shortcuts_window_open) {
        ImGui::OpenPopup("Keyboard Shortcuts");
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(540, 0), ImGuiCond_Appearing);
        bool open = true;
        if (ImGui::BeginPopupModal("Keyboard Shortcuts", &open,
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::TextColored(readable_here(ImVec4(0.95f, 0.85f, 0.55f, 1.0f)), "Vyn Keyboard Shortcuts");
            ImGui::Spacing();
            ImGui::Separator();
            ImGui::Spacing();
            // The table has the popup's width itself: a stretching column inside a window that fits
            // its content would otherwise shrink to nothing and wrap every character.
            const float table_width = 540.0f - 2.0f * ImGui::GetStyle().WindowPadding.x;
            if (ImGui::BeginTable("##shortcuts", 2, ImGuiTableFlags_SizingStretchProp, ImVec2(table_width, 0))) {
                ImGui::TableSetupColumn("Key", ImGuiTableColumnFlags_WidthFixed, 200.0f);
                ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch);
                for (const ShortcutRow& row : SHORTCUT_ROWS) {
                    ImGui::TableNextRow();
                    ImGui::TableSetColumnIndex(0);
                    if (row.key[0]) ImGui::TextColored(readable_here(ImVec4(0.85f, 0.75f, 0.45f, 1.0f)), "%s", row.key);
                    ImGui::TableSetColumnIndex(1);
                    ImGui::TextWrapped("%s", row.action);
                }
                ImGui::EndTable();
            }
            ImGui::Spacing();
            ImGui::Separator();
            ImGui::Spacing();
            if (ImGui::Button("Close (Esc)", ImVec2(120, 0)) || imgui_compat::escape_pressed(true)) {
                open = false;
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
        if (!open) state.shortcuts_window_open = false;
    }

    // Screensaver and the bouncing logo.
    bool draw_logo = false;
    if (state.dvd_started_ms > 0) {
        const int64_t elapsed = wall_now() - state.dvd_started_ms;
        if (elapsed > 10000) {
            state.dvd_started_ms = 0;
            draw_logo = screensaver_active;
        } else {
            if (elapsed <= 49) {
                logo_x = static_cast<float>(std::rand() % 400 + 50);
                logo_y = static_cast<float>(std::rand() % 300 + 50);
                logo_last_tick = SDL_GetTicks();
            }
            draw_logo = true;
        }
    } else {
        draw_logo = screensaver_active;
    }
    if (logo_texture == 0) draw_logo = false;
    if (draw_logo) {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        const uint32_t now = SDL_GetTicks();
        float dt = static_cast<float>(now - logo_last_tick) / 1000.0f;
        if (dt > 0.1f) dt = 0.1f;
        logo_last_tick = now;
        const int hit = step_logo(logo_x, logo_y, logo_vx, logo_vy, dt, vp->Size.x, vp->Size.y);
        if (hit == 2) {
            logo_tint = 0xFFFFFFFF;
        } else if (hit == 1) {
            logo_tint = LOGO_BOUNCE_COLORS[static_cast<size_t>(std::rand() % 8)];
        }
        ImDrawList* draw = ImGui::GetForegroundDrawList();
        if (screensaver_active) {
            draw->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), 0xB4000000);
        }
        const ImVec2 min(vp->Pos.x + logo_x, vp->Pos.y + logo_y);
        draw->AddImage(imgui_compat::texture_id(logo_texture), min, ImVec2(min.x + LOGO_SIZE, min.y + LOGO_SIZE),
                       ImVec2(0, 0), ImVec2(1, 1), logo_tint);
    }
}

}  // namespace zenth::client
