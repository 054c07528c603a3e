// Finding a widget by its full identity in a headless frame: the mouse walks over a window (a child
// window is named by the part after its parent's "/") until Dear ImGui reports that identity as
// hovered. For widgets inside ID scopes, where the label alone does not give the identity.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <optional>

#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client::test {

// The window drawn last frame whose name is `name` or ends in "/" + name + "_<id>".
inline ImGuiWindow* window_named(const char* name) {
    ImGuiContext& g = *GImGui;
    for (ImGuiWindow* w : g.Windows) {
        if (!w->WasActive && !w->Active) continue;
        if (std::strcmp(w->Name, name) == 0) return w;
        const char* slash = std::strrchr(w->Name, '/');
        if (slash && std::strncmp(slash + 1, name, std::strlen(name)) == 0 && slash[1 + std::strlen(name)] == '_')
            return w;
    }
    return nullptr;
}

inline std::optional<ImVec2> find_id(zenth::test::HeadlessImGui& ui, const char* window, ImGuiID id,
                                     const std::function<void()>& body, float step = 6.0f) {
    ui.frame(body);
    ui.frame(body);
    ImGuiWindow* w = window_named(window);
    if (!w) return std::nullopt;
    const ImRect r = w->InnerClipRect;
    for (float y = r.Min.y + 1; y < r.Max.y; y += step) {
        for (float x = r.Min.x + 1; x < r.Max.x; x += step) {
            ui.io().MousePos = ImVec2(x, y);
            ui.frame(body);
            if (GImGui->HoveredId == id) return ImVec2(x, y);
        }
    }
    return std::nullopt;
}

inline bool click_id(zenth::test::HeadlessImGui& ui, const char* window, ImGuiID id, const std::function<void()>& body) {
    const auto pos = find_id(ui, window, id, body);
    if (!pos) return false;
    ui.click(*pos, body);
    return true;
}

// Identity of `label` under the given scopes, starting from a window's own id.
inline ImGuiID scoped_id(ImGuiID seed, std::initializer_list<const char*> strings, std::optional<int> int_scope,
                         const char* label) {
    for (const char* s : strings) seed = ImHashStr(s, 0, seed);
    if (int_scope) {
        const int v = *int_scope;
        seed = ImHashData(&v, sizeof v, seed);
    }
    return ImHashStr(label, 0, seed);
}

}  // namespace zenth::client::test
