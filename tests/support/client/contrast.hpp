// How well one colour reads on another, as WCAG 2 measures it: the relative luminance of an sRGB
// colour and the contrast ratio of two (1 to 21; 4.5 is the least for normal text), with colours
// that have alpha laid over what is under them first.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zenth::test {

inline float relative_luminance(const ImVec4& c) {
    auto linear = [](float v) { return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * linear(c.x) + 0.7152f * linear(c.y) + 0.0722f * linear(c.z);
}

inline float contrast_ratio(const ImVec4& a, const ImVec4& b) {
    const float la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// `top` (with its alpha) laid over the opaque `under`.
inline ImVec4 laid_over(const ImVec4& top, const ImVec4& under) {
    const float a = top.w;
    return ImVec4(top.x * a + under.x * (1 - a), top.y * a + under.y * (1 - a), top.z * a + under.z * (1 - a), 1);
}

// The colour a window is filled with as drawn: the first vertex on the font atlas's white pixel that
// lies inside the window's rectangle and is not transparent, in the parent's draw list, where Dear
// ImGui draws a child window's background (the child's own list holds its frames and lines), or
// else in the window's own.
inline std::optional<ImU32> background_fill(const ImGuiWindow* w) {
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const ImRect rect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
    const bool child = (w->Flags & ImGuiWindowFlags_ChildWindow) && !(w->Flags & ImGuiWindowFlags_Popup);
    for (const ImDrawList* list : {child && w->ParentWindow ? w->ParentWindow->DrawList : nullptr, w->DrawList}) {
        if (list == nullptr) continue;
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.uv.x == white.x && v.uv.y == white.y && rect.Contains(v.pos) && (v.col & IM_COL32_A_MASK) != 0)
                return v.col;
    }
    return std::nullopt;
}

// What stands behind a window's text as drawn: its fill laid over its parent's, and so on out to
// the top window, laid over black.
inline ImVec4 drawn_background(const ImGuiWindow* w) {
    const std::optional<ImU32> fill = background_fill(w);
    const bool child = (w->Flags & ImGuiWindowFlags_ChildWindow) && !(w->Flags & ImGuiWindowFlags_Popup);
    const ImVec4 under = child && w->ParentWindow ? drawn_background(w->ParentWindow) : ImVec4(0, 0, 0, 1);
    return fill ? laid_over(ImGui::ColorConvertU32ToFloat4(*fill), under) : under;
}

// The contrast of a text colour as drawn (with its alpha) on an opaque background.
inline float drawn_contrast(ImU32 text, const ImVec4& background) {
    return contrast_ratio(laid_over(ImGui::ColorConvertU32ToFloat4(text), background), background);
}

}  // namespace zenth::test
