// The few Dear ImGui forms that differ between the 1.86 library this client is built against and
// newer releases. Panels include this header instead of scattering version tests: every helper has
// one body per version range, guarded by IMGUI_VERSION_NUM, and the same behaviour in both.
#pragma once

#include <SDL2/SDL.h>
#include <imgui.h>

#include <cfloat>
#include <cstdint>

#if IMGUI_VERSION_NUM < 18700
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#else
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl2.h>
#endif

namespace zenth::client::imgui_compat {

// Platform back end's new frame: 1.86 takes no argument (later releases dropped the window too).
inline void sdl2_new_frame() { ImGui_ImplSDL2_NewFrame(); }

// The pointer as its motion events place it. The 1.86 SDL back end polls SDL's global mouse state
// at each new frame, less SDL's idea of the window's position, and SDL's X11 driver refreshes that
// global state only on raw device motion: a pointer moved through XTest (remote desktops, xdotool)
// sends plain motion events alone, so hover highlights and tooltips stayed where the last click had
// been. Releases from 1.87 take the position from the events themselves; this gives 1.86 the same:
// the position of the newest motion event holds until the polled global position moves on its own
// again or the pointer leaves the window.
//
// A window that moves (a window manager, or `xdotool windowmove` without one) changes the polled
// position although the pointer stayed where it was: the stale global state, less the window's new
// position. That is no movement of the pointer; the held position then moves the other way by the
// window's step, as a pointer standing still on the screen does within a window moving under it.
class PointerFromEvents {
public:
    // Every SDL event of the window `window_id`, before the frame's new-frame call.
    void note(const SDL_Event& e, uint32_t window_id) {
        if (e.type == SDL_MOUSEMOTION && e.motion.windowID == window_id) {
            pos_ = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
            have_ = fresh_ = true;
        } else if (e.type == SDL_WINDOWEVENT && e.window.windowID == window_id &&
                   e.window.event == SDL_WINDOWEVENT_LEAVE) {
            have_ = fresh_ = false;
        }
    }
    // Right after the back end's new frame, with the window's position on the screen as SDL has it
    // (the one the back end took away from the global position): corrects io.MousePos where the
    // polled state is stale.
    void apply(ImGuiIO& io, ImVec2 window_pos) {
#if IMGUI_VERSION_NUM < 18700
        const ImVec2 polled = io.MousePos;
        const bool valid = ImGui::IsMousePosValid(&polled);
        // Motion events are placed in the window as it stood when they came; without one since the
        // last frame, a held position follows the window's step.
        if (have_ && !fresh_ && window_known_) {
            pos_.x -= window_pos.x - window_pos_.x;
            pos_.y -= window_pos.y - window_pos_.y;
        }
        window_pos_ = window_pos;
        window_known_ = true;
        const ImVec2 global = valid ? ImVec2(polled.x + window_pos.x, polled.y + window_pos.y) : ImVec2(-FLT_MAX, -FLT_MAX);
        const bool polled_moved = global.x != polled_global_.x || global.y != polled_global_.y;
        polled_global_ = global;
        // -FLT_MAX: the back end saw neither focus nor the pointer on the window; that stays.
        if (!have_ || !valid) return;
        if (fresh_ || !polled_moved) {
            io.MousePos = pos_;
        } else {
            have_ = false;  // the polled state moved by itself: it is current again
        }
        fresh_ = false;
#else
        (void)io;
        (void)window_pos;
#endif
    }

private:
    ImVec2 pos_{0, 0};
    ImVec2 polled_global_{-FLT_MAX, -FLT_MAX};  // the polled position plus the window's, last frame
    ImVec2 window_pos_{0, 0};
    bool window_known_ = false;  // window_pos_ holds a position apply was given
    bool have_ = false;        // a motion position stands in for the polled one
    bool fresh_ = false;       // a motion event arrived since the last frame
};

// GL texture names travel as ImTextureID: a pointer in 1.86, a 64-bit integer later. Maps and
// comparisons key on the GL name, never on the pointer value.
inline ImTextureID texture_id(unsigned int gl_name) {
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(gl_name));
}
inline unsigned int gl_name(ImTextureID id) {
    return static_cast<unsigned int>(reinterpret_cast<intptr_t>(id));
}

// Child window with a border and, optionally, the window padding kept inside it.
inline bool begin_child(const char* id, const ImVec2& size, bool border, bool keep_padding,
                        ImGuiWindowFlags flags = 0) {
    if (keep_padding) flags |= ImGuiWindowFlags_AlwaysUseWindowPadding;
    return ImGui::BeginChild(id, size, border, flags);
}

// A labelled separator: the text, then a line in the separator colour to the content edge.
inline void separator_text(const char* text) {
    ImGui::TextUnformatted(text);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float y = (min.y + max.y) * 0.5f;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (right > max.x + 8.0f) {
        draw->AddLine(ImVec2(max.x + 8.0f, y), ImVec2(right, y), ImGui::GetColorU32(ImGuiCol_Separator));
    }
}

// Tooltip on the last item; also shown over disabled items.
inline void item_tooltip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Image button identified by a string id instead of the texture.
inline bool image_button(const char* str_id, ImTextureID texture, const ImVec2& size,
                         const ImVec2& uv0 = ImVec2(0, 0), const ImVec2& uv1 = ImVec2(1, 1),
                         const ImVec4& bg = ImVec4(0, 0, 0, 0), const ImVec4& tint = ImVec4(1, 1, 1, 1)) {
    ImGui::PushID(str_id);
    const bool pressed = ImGui::ImageButton(texture, size, uv0, uv1, -1, bg, tint);
    ImGui::PopID();
    return pressed;
}

// Lets later items overlap the last one (call right after it).
inline void allow_overlap_after_item() { ImGui::SetItemAllowOverlap(); }
inline constexpr ImGuiSelectableFlags SelectableAllowOverlap = ImGuiSelectableFlags_AllowItemOverlap;

// The selected-tab colour of newer releases is the active-tab colour in 1.86.
inline constexpr ImGuiCol ColTabSelected = ImGuiCol_TabActive;

// Keys beyond the named navigation keys are read by SDL scancode: the 1.86 SDL back end fills
// io.KeysDown by scancode.
inline bool scancode_down(int scancode) {
    const ImGuiIO& io = ImGui::GetIO();
    return scancode >= 0 && scancode < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[scancode];
}
inline bool scancode_pressed(int scancode, bool repeat = true) {
    return scancode >= 0 && scancode < IM_ARRAYSIZE(ImGui::GetIO().KeysDown) && ImGui::IsKeyPressed(scancode, repeat);
}
inline bool escape_pressed(bool repeat = true) {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), repeat);
}

}  // namespace zenth::client::imgui_compat
