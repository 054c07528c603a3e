// Finds where a widget is drawn in a headless Dear ImGui frame, so a test can click it like a user:
// the mouse is moved over the window in a grid until Dear ImGui reports the widget as hovered.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>

#include "tests/support/client/imgui_headless.hpp"

namespace zenth::test {

// Moves the mouse over the window `w` (narrowed to `area`) in a grid until Dear ImGui reports the
// widget `id` as hovered.
inline std::optional<ImVec2> scan_for_widget(HeadlessImGui& ui, ImGuiWindow* w, ImGuiID id,
                                             const std::function<void()>& body, std::optional<ImRect> area,
                                             float step) {
    ImVec2 min = w->Pos, max(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
    if (area) {
        min = ImMax(min, area->Min);
        max = ImMin(max, area->Max);
    }
    for (float y = min.y + 1; y < max.y; y += step) {
        for (float x = min.x + 1; x < max.x; x += step) {
            ui.io().MousePos = ImVec2(x, y);
            ui.frame(body);
            if (GImGui->HoveredId == id) return ImVec2(x, y);
        }
    }
    return std::nullopt;
}

// The position of the widget `label` drawn directly in the window `window` (a top-level window or
// a popup), or nothing when it is not found (not drawn, disabled or hidden behind another window).
// Widgets are at least 16 pixels high, so an 8-pixel grid meets each of them. `area` (min, max in
// screen coordinates) narrows the search inside a large window.
inline std::optional<ImVec2> find_widget(HeadlessImGui& ui, const char* window, const char* label,
                                         const std::function<void()>& body, std::optional<ImRect> area = {},
                                         float step = 8.0f) {
    // A window that has just appeared is placed and sized over its first frames; let it settle.
    ui.frame(body);
    ui.frame(body);
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w) return std::nullopt;
    return scan_for_widget(ui, w, ImHashStr(label, 0, w->ID), body, area, step);
}

// The same for a widget whose Dear ImGui id the test computes itself (one under an id scope).
inline std::optional<ImVec2> find_widget_id(HeadlessImGui& ui, const char* window, ImGuiID id,
                                            const std::function<void()>& body, std::optional<ImRect> area = {},
                                            float step = 8.0f) {
    ui.frame(body);
    ui.frame(body);
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w) return std::nullopt;
    return scan_for_widget(ui, w, id, body, area, step);
}

// Finds the widget and clicks it; false when it was not found.
inline bool click_widget(HeadlessImGui& ui, const char* window, const char* label, const std::function<void()>& body,
                         std::optional<ImRect> area = {}) {
    const auto pos = find_widget(ui, window, label, body, area);
    if (!pos) return false;
    ui.click(*pos, body);
    return true;
}

}  // namespace zenth::test

namespace zenth::test {

// Finds the widget of that id and clicks it; false when it was not found.
inline bool click_widget_id(HeadlessImGui& ui, const char* window, ImGuiID id, const std::function<void()>& body) {
    const auto pos = find_widget_id(ui, window, id, body);
    if (!pos) return false;
    ui.click(*pos, body);
    return true;
}

}  // namespace zenth::test
