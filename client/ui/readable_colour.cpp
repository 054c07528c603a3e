#include "client/ui/readable_colour.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace zenth::client {

namespace {

float linear(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float luminance(const ImVec4& c) { return 0.2126f * linear(c.x) + 0.7152f * linear(c.y) + 0.0722f * linear(c.z); }

ImVec4 mix(const ImVec4& from, float to, float t) {
    return ImVec4(from.x + (to - from.x) * t, from.y + (to - from.y) * t, from.z + (to - from.z) * t, from.w);
}

// The style colour Dear ImGui fills a window of these flags with.
ImGuiCol background_index(ImGuiWindowFlags flags) {
    if (flags & (ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup)) return ImGuiCol_PopupBg;
    if (flags & ImGuiWindowFlags_ChildWindow) return ImGuiCol_ChildBg;
    return ImGuiCol_WindowBg;
}

}  // namespace

float colour_contrast(const ImVec4& a, const ImVec4& b) {
    const float la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

ImVec4 readable_on(const ImVec4& colour, const ImVec4& background, float min_ratio) {
    if (colour_contrast(colour, background) >= min_ratio) return colour;
    // Towards whichever end stands further from the background: black on a light one.
    const float bg = luminance(background);
    const float target = (1.0f + 0.05f) / (bg + 0.05f) >= (bg + 0.05f) / 0.05f ? 1.0f : 0.0f;
    if (colour_contrast(mix(colour, target, 1.0f), background) < min_ratio + 0.05f) return mix(colour, target, 1.0f);
    // The contrast grows with the mix: halve the interval a dozen times (to 1/4096 of the way). The
    // colour is drawn as bytes; a little margin keeps the ratio once it is rounded to them.
    const float goal = min_ratio + 0.05f;
    float lo = 0.0f, hi = 1.0f;
    for (int i = 0; i < 12; ++i) {
        const float mid = (lo + hi) * 0.5f;
        if (colour_contrast(mix(colour, target, mid), background) >= goal) hi = mid;
        else lo = mid;
    }
    return mix(colour, target, hi);
}

ImVec4 laid_over(const ImVec4& top, const ImVec4& under) {
    const float a = std::clamp(top.w, 0.0f, 1.0f);
    return ImVec4(top.x * a + under.x * (1 - a), top.y * a + under.y * (1 - a), top.z * a + under.z * (1 - a), 1.0f);
}

ImVec4 readable_here(const ImVec4& colour) {
    // Nothing is drawn in it (Dear ImGui skips text of alpha 0): laid over the background it would
    // become that background and then be moved to a readable, opaque grey.
    if (colour.w <= 0.0f) return colour;
    const ImVec4 under = current_window_background();
    if (colour.w >= 1.0f) return readable_on(colour, under);
    return readable_on(laid_over(colour, under), under);
}

ImVec4 fill_under_text(const ImVec4& fill) {
    const ImVec4 under = current_window_background();
    const ImVec4 drawn = laid_over(fill, under);
    const ImVec4& text = ImGui::GetStyle().Colors[ImGuiCol_Text];
    if (colour_contrast(text, drawn) >= READABLE_TEXT_RATIO) return fill;
    return readable_on(drawn, text);
}

ImVec4 current_window_background() {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    // The windows from the current one out to the first with an opaque background, then laid from
    // the outermost inwards.
    ImGuiWindow* chain[16];
    int n = 0;
    for (ImGuiWindow* w = window; w != nullptr && n < 16; w = (w->Flags & ImGuiWindowFlags_ChildWindow) ? w->ParentWindow : nullptr) {
        chain[n++] = w;
        if (!(w->Flags & ImGuiWindowFlags_NoBackground) && style.Colors[background_index(w->Flags)].w >= 1.0f) break;
    }
    ImVec4 under(0, 0, 0, 1);
    for (int i = n - 1; i >= 0; --i) {
        if (chain[i]->Flags & ImGuiWindowFlags_NoBackground) continue;
        under = laid_over(style.Colors[background_index(chain[i]->Flags)], under);
    }
    return under;
}

}  // namespace zenth::client
