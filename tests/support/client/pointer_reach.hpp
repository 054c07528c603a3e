// Which widgets a user can point at in a headless Dear ImGui frame, and over how much of each. The
// pointer visits a grid over an area of the screen, one frame at each place, and every wanted widget
// that Dear ImGui reports hovered there is noted with the place. A widget cut off at the edge of its
// window or table column is not hovered past that edge (a press by its ID still reaches it): what
// lies beyond cannot be pointed at, and a widget wholly beyond is never hovered at all.
//
//   const auto reached = zenth::test::pointable_widgets(area, 4, [&] { rig.frame(); }, {ok_id, cancel_id});
//   EXPECT_TRUE(zenth::test::pointed_across(reached, cancel_id, zenth::test::button_width("Cancel"), 4))
//       << "Cancel is cut off or cannot be pointed at";
//
// A test program that routes Dear ImGui's ItemAdd through note_item() (a linker wrapper) can also
// check a whole frame at once: every interactive item of the frame, where it is drawn and what
// clips it (items_out_of_reach), and every glyph against what is drawn under it (unreadable_text).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/client/contrast.hpp"

namespace zenth::test {

// For each widget of `wanted` hovered at some point of a grid of `step` pixels over `area` (screen
// coordinates), the box of the grid points at which it was hovered; `frame` draws one complete
// frame with the pointer where it was put.
inline std::map<ImGuiID, ImRect> pointable_widgets(const ImRect& area, float step, const std::function<void()>& frame,
                                                   const std::vector<ImGuiID>& wanted) {
    std::map<ImGuiID, ImRect> reached;
    for (float y = area.Min.y; y < area.Max.y; y += step) {
        for (float x = area.Min.x; x < area.Max.x; x += step) {
            ImGui::GetIO().MousePos = ImVec2(x, y);
            frame();
            for (ImGuiID id : wanted) {
                if (GImGui->HoveredId != id) continue;
                auto [it, first] = reached.emplace(id, ImRect(x, y, x, y));
                if (!first) it->second.Add(ImVec2(x, y));
            }
        }
    }
    return reached;
}

// The width of a Button or SmallButton with that label: its text up to any "##" and the frame
// padding on both sides.
inline float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// Whether pointable_widgets found the widget hovered across `width` pixels, less the grid's `step`
// at each end: a widget cut off at an edge is hovered over its visible part only.
inline bool pointed_across(const std::map<ImGuiID, ImRect>& reached, ImGuiID id, float width, float step) {
    const auto box = reached.find(id);
    return box != reached.end() && box->second.GetWidth() >= width - 2.0f * step;
}

// The same across both sides: hovered over `size` (width, height) less the step at each end, so a
// widget cut off at a window's bottom edge is caught too.
inline bool pointed_over(const std::map<ImGuiID, ImRect>& reached, ImGuiID id, ImVec2 size, float step) {
    const auto box = reached.find(id);
    return box != reached.end() && box->second.GetWidth() >= size.x - 2.0f * step &&
           box->second.GetHeight() >= size.y - 2.0f * step;
}

// ---- every item of a frame ----

// One item as Dear ImGui added it: its rectangle, id (0 for text and other items that take no
// input), the window it went into, the clip rectangle it was drawn in and whether it was disabled.
struct NotedItem {
    ImRect rect;
    ImGuiID id = 0;
    ImGuiWindow* window = nullptr;
    ImRect clip;
    bool disabled = false;
};

inline bool& noting_items() {
    static bool on = false;
    return on;
}
inline std::vector<NotedItem>& noted_items() {
    static std::vector<NotedItem> items;
    return items;
}
inline void start_noting_items() {
    noted_items().clear();
    noting_items() = true;
}
inline std::vector<NotedItem> stop_noting_items() {
    noting_items() = false;
    return std::move(noted_items());
}
// Called for every ItemAdd while noting is on.
inline void note_item(const ImRect& rect, ImGuiID id, ImGuiItemFlags flags) {
    if (!noting_items()) return;
    ImGuiContext& g = *GImGui;
    ImGuiWindow* w = g.CurrentWindow;
    if (w == nullptr) return;
    const bool disabled = ((g.CurrentItemFlags | flags) & ImGuiItemFlags_Disabled) != 0;
    noted_items().push_back({rect, id, w, w->ClipRect, disabled});
}

namespace reach_detail {

inline std::string describe(const NotedItem& item) {
    char line[320];
    std::snprintf(line, sizeof line,
                  "item %08x in \"%s\" at (%.0f,%.0f)-(%.0f,%.0f), visible (%.0f,%.0f)-(%.0f,%.0f), window scrolls to %.0f, x %d %.0f",
                  item.id, item.window->Name, item.rect.Min.x, item.rect.Min.y, item.rect.Max.x, item.rect.Max.y,
                  item.clip.Min.x, item.clip.Min.y, item.clip.Max.x, item.clip.Max.y, item.window->ScrollMax.y, item.window->ScrollbarX ? 1 : 0, item.window->ContentSize.x);
    return line;
}

// Whether the window, or one it sits in, can be scrolled along that axis by the user: a scrollbar
// is shown, or the mouse wheel moves it (vertically) and there is somewhere to move.
inline bool scrolls(const ImGuiWindow* w, int axis) {
    for (; w != nullptr; w = (w->Flags & ImGuiWindowFlags_ChildWindow) ? w->ParentWindow : nullptr) {
        if (axis == 0 && w->ScrollbarX) return true;
        if (axis == 1 && (w->ScrollbarY || (w->ScrollMax.y > 0 && !(w->Flags & ImGuiWindowFlags_NoScrollWithMouse))))
            return true;
    }
    return false;
}

}  // namespace reach_detail

// The interactive items of a frame that a pointer cannot reach whole: an enabled item with an id
// that lies outside the visible part of its window (its clip rectangle, tables' columns included)
// along an axis its windows cannot scroll, or outside the main window. Child windows themselves
// (their own entry in the parent) and tooltips are left out. An item may overhang by half the item
// spacing and two pixels: selectable rows and headers reach into the spacing around them by design,
// past a child's border.
inline std::vector<std::string> items_out_of_reach(const std::vector<NotedItem>& items) {
    ImGuiContext& g = *GImGui;
    const float tolerance_x = ImGui::GetStyle().ItemSpacing.x * 0.5f + 2.0f;
    const float tolerance_y = ImGui::GetStyle().ItemSpacing.y * 0.5f + 2.0f;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImRect screen(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y));
    std::vector<std::string> faults;
    for (const NotedItem& item : items) {
        if (item.id == 0 || item.disabled || (item.window->Flags & ImGuiWindowFlags_Tooltip)) continue;
        bool child_entry = false;
        for (const ImGuiWindow* w : g.Windows)
            if (w->ChildId == item.id && (w->Flags & ImGuiWindowFlags_ChildWindow)) child_entry = true;
        if (child_entry) continue;
        const ImRect& r = item.rect;
        // What can be seen of the item's window: its clip rectangle within the main window.
        ImRect visible = item.clip;
        visible.ClipWithFull(screen);
        const bool inside_x = r.Min.x >= visible.Min.x - tolerance_x && r.Max.x <= visible.Max.x + tolerance_x;
        const bool inside_y = r.Min.y >= visible.Min.y - tolerance_y && r.Max.y <= visible.Max.y + tolerance_y;
        // Along an axis its windows scroll, an item outside is reached once scrolled to: sideways
        // any part of it (a wide row is read by scrolling along it), up and down a view that holds
        // it whole.
        const bool reach_x = inside_x || reach_detail::scrolls(item.window, 0);
        const bool reach_y = inside_y || (reach_detail::scrolls(item.window, 1) && visible.GetHeight() >= r.GetHeight() - tolerance_y);
        if (reach_x && reach_y) continue;
        faults.push_back(reach_detail::describe(item));
    }
    return faults;
}

// ---- what every glyph is drawn on ----

inline constexpr float READABLE_RATIO = 4.5f;

namespace contrast_detail {

// A filled triangle of the frame in drawing order, with the clip rectangle it was drawn in.
struct Fill {
    ImVec2 a, b, c;
    ImRect box;
    ImVec4 colour;
};

inline bool covers(const Fill& f, ImVec2 p) {
    if (!f.box.Contains(p)) return false;
    auto side = [](ImVec2 u, ImVec2 v, ImVec2 q) { return (v.x - u.x) * (q.y - u.y) - (v.y - u.y) * (q.x - u.x); };
    const float d1 = side(f.a, f.b, p), d2 = side(f.b, f.c, p), d3 = side(f.c, f.a, p);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0, positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

}  // namespace contrast_detail

// The glyphs of the last rendered frame that do not reach `ratio` against what is drawn under them:
// each glyph's colour (with its alpha) laid over the fills drawn before it that cover its middle, in
// drawing order, over black. Glyphs inside a disabled item are left out (an unavailable control may
// be faint), as are glyphs in exactly their background's colour (hidden on purpose, as a spoiler
// is) and emoji and images (not glyphs of the font).
inline std::vector<std::string> unreadable_text(const std::vector<NotedItem>& items, float ratio) {
    using contrast_detail::Fill;
    const ImDrawData* data = ImGui::GetDrawData();
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    std::map<std::pair<float, float>, const ImFontGlyph*> by_uv;
    for (const ImFontGlyph& glyph : font->Glyphs)
        if (glyph.Visible) by_uv[{glyph.U0, glyph.V0}] = &glyph;
    // A grid of 32-pixel cells, each with the fills that touch it, in drawing order.
    constexpr float CELL = 32.0f;
    std::map<std::pair<int, int>, std::vector<Fill>> grid;
    std::map<std::string, std::pair<int, std::string>> pairs;
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) continue;
            const ImRect clip(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w);
            for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
                const ImDrawVert& v0 = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + e)])];
                const ImDrawVert& v1 = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + e + 1)])];
                const ImDrawVert& v2 = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + e + 2)])];
                const bool flat = v0.uv.x == white.x && v0.uv.y == white.y && v1.uv.x == white.x &&
                                  v1.uv.y == white.y && v2.uv.x == white.x && v2.uv.y == white.y;
                if (flat) {
                    // Anti-aliased edges fade out across their triangles: only evenly coloured ones fill.
                    if (v0.col != v1.col || v1.col != v2.col || (v0.col & IM_COL32_A_MASK) == 0) continue;
                    ImRect box(v0.pos, v0.pos);
                    box.Add(v1.pos);
                    box.Add(v2.pos);
                    box.ClipWithFull(clip);
                    if (box.GetWidth() <= 0 || box.GetHeight() <= 0) continue;
                    const Fill f{v0.pos, v1.pos, v2.pos, box, ImGui::ColorConvertU32ToFloat4(v0.col)};
                    for (int cy = static_cast<int>(std::floor(box.Min.y / CELL)); cy <= static_cast<int>(std::floor(box.Max.y / CELL)); ++cy)
                        for (int cx = static_cast<int>(std::floor(box.Min.x / CELL)); cx <= static_cast<int>(std::floor(box.Max.x / CELL)); ++cx)
                            grid[{cx, cy}].push_back(f);
                    continue;
                }
                // A glyph is two triangles of a quad; its first triangle starts at the glyph's U0,V0.
                // (The second triangle starts there too; its next corner is the opposite one.)
                const auto it = by_uv.find({v0.uv.x, v0.uv.y});
                if (it == by_uv.end() || v1.uv.y != v0.uv.y || it->second->Codepoint <= ' ') continue;
                const ImVec2 middle((v0.pos.x + v1.pos.x) * 0.5f, (v0.pos.y + v2.pos.y) * 0.5f);
                if (!clip.Contains(middle)) continue;
                bool disabled = false;
                for (const NotedItem& item : items)
                    if (item.disabled && item.rect.Contains(middle)) disabled = true;
                if (disabled) continue;
                ImVec4 under(0, 0, 0, 1);
                const auto cell = grid.find({static_cast<int>(std::floor(middle.x / CELL)), static_cast<int>(std::floor(middle.y / CELL))});
                if (cell != grid.end())
                    for (const Fill& f : cell->second)
                        if (contrast_detail::covers(f, middle)) under = laid_over(f.colour, under);
                const float got = drawn_contrast(v0.col, under);
                if (got >= ratio - 0.02f) continue;
                // Text drawn in exactly its background's colour is hidden on purpose (a spoiler).
                if ((v0.col | IM_COL32_A_MASK) == ImGui::ColorConvertFloat4ToU32(under)) continue;
                // One line per pair of colours: its first glyph's place and how many glyphs.
                char key[64];
                std::snprintf(key, sizeof key, "text %08x on %02x%02x%02x reads %.2f:1", v0.col,
                              static_cast<int>(under.x * 255 + 0.5f), static_cast<int>(under.y * 255 + 0.5f),
                              static_cast<int>(under.z * 255 + 0.5f), got);
                auto [entry, first] = pairs.try_emplace(key, 0, std::string());
                if (first) {
                    char utf8[5] = {};
                    ImTextCharToUtf8(utf8, it->second->Codepoint);
                    char at[96];
                    std::snprintf(at, sizeof at, "'%s' at (%.0f,%.0f) in %s", utf8, middle.x, middle.y, list->_OwnerName ? list->_OwnerName : "?");
                    entry->second.second = at;
                }
                ++entry->second.first;
            }
        }
    }
    std::vector<std::string> faults;
    for (const auto& [key, seen] : pairs)
        faults.push_back(key + ": " + std::to_string(seen.first) + " glyphs, the first " + seen.second);
    return faults;
}

}  // namespace zenth::test
