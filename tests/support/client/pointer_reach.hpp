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
// check a whole frame at once. stop_noting_items() adds what Dear ImGui adds past the wrapper (the
// boxes of child regions, taken from the windows, and of groups, from the items inside them).
// Then: every item against the views its windows scroll and against its table column
// (items_out_of_reach), items of one window laid over each other (overlapping_items), and from the
// draw lists every glyph against what is drawn under it (unreadable_text) and over it
// (covered_text).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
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
    // In a table's cell: the left and right ends of its column. What crosses them is cut off there
    // (or, in a column that does not clip, drawn under the next one) however far the window scrolls.
    bool in_cell = false;
    float cell_min_x = 0, cell_max_x = 0;
    // A column's header: where its whole label ends. The header draws the label cut short, with an
    // ellipsis, when that lies past the column's right end. 0 for other items.
    float label_end_x = 0;
    // The box a child window takes in its parent (`window`): that child window, else null.
    ImGuiWindow* child = nullptr;
    // The box of a group, around the items noted between its BeginGroup and EndGroup.
    bool group = false;
};

namespace reach_detail {

struct Notes {
    bool on = false;
    std::vector<NotedItem> items;
    // The groups of the frame by window, depth and where they started, as indices into items.
    std::map<std::tuple<ImGuiID, int, float, float>, size_t> groups;
};

inline Notes& notes() {
    static Notes n;
    return n;
}

// The table cell the current window is drawing into, if any: its column's ends go into the item.
inline void note_cell(NotedItem& item) {
    ImGuiContext& g = *GImGui;
    ImGuiTable* t = g.CurrentTable;
    if (t == nullptr || t->InnerWindow != item.window || !t->IsInsideRow || t->CurrentColumn < 0) return;
    const ImGuiTableColumn& column = t->Columns[t->CurrentColumn];
    item.in_cell = true;
    item.cell_min_x = column.MinX;
    item.cell_max_x = column.MaxX;
    if (t->RowFlags & ImGuiTableRowFlags_Headers) {
        // TableHeader draws its label from the cell's work start.
        const char* name = ImGui::TableGetColumnName(t, t->CurrentColumn);
        item.label_end_x = column.WorkMinX + ImGui::CalcTextSize(name != nullptr ? name : "", nullptr, true).x;
    }
}

// The entries EndChild adds: Dear ImGui adds them from inside its own object, past the linker's
// wrapper, so they are taken from the windows themselves. A child's box is its position and size
// in its parent; in a table's cell it takes that cell's column.
inline void note_child_windows(std::vector<NotedItem>& out) {
    ImGuiContext& g = *GImGui;
    for (ImGuiWindow* w : g.Windows) {
        if (!w->Active || !(w->Flags & ImGuiWindowFlags_ChildWindow) || w->ParentWindow == nullptr ||
            (w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)))
            continue;
        NotedItem entry;
        entry.rect = ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
        entry.id = w->ChildId;
        entry.window = w->ParentWindow;
        entry.clip = w->ParentWindow->InnerClipRect;
        entry.child = w;
        entry.disabled = false;
        for (int n = 0; n < g.Tables.GetMapSize(); ++n) {
            const ImGuiTable* t = g.Tables.TryGetMapData(n);
            if (t == nullptr || t->LastFrameActive != g.FrameCount || t->InnerWindow != w->ParentWindow ||
                !t->OuterRect.Contains(entry.rect.Min))
                continue;
            for (int c = 0; c < t->ColumnsCount; ++c) {
                const ImGuiTableColumn& column = t->Columns[c];
                if (!column.IsEnabled || entry.rect.Min.x < column.MinX || entry.rect.Min.x >= column.MaxX) continue;
                entry.in_cell = true;
                entry.cell_min_x = column.MinX;
                entry.cell_max_x = column.MaxX;
            }
        }
        out.push_back(entry);
    }
}

}  // namespace reach_detail

inline void start_noting_items() {
    reach_detail::Notes& n = reach_detail::notes();
    n.items.clear();
    n.groups.clear();
    n.on = true;
}
// The items of the frame drawn since start_noting_items, with the boxes of its groups and of its
// child windows. Call after the frame has ended.
inline std::vector<NotedItem> stop_noting_items() {
    reach_detail::Notes& n = reach_detail::notes();
    n.on = false;
    std::vector<NotedItem> out = std::move(n.items);
    n.items.clear();
    n.groups.clear();
    reach_detail::note_child_windows(out);
    return out;
}
// Called for every ItemAdd while noting is on.
inline void note_item(const ImRect& rect, ImGuiID id, ImGuiItemFlags flags) {
    reach_detail::Notes& n = reach_detail::notes();
    if (!n.on) return;
    ImGuiContext& g = *GImGui;
    ImGuiWindow* w = g.CurrentWindow;
    if (w == nullptr) return;
    NotedItem item;
    item.rect = rect;
    item.id = id;
    item.window = w;
    item.clip = w->ClipRect;
    item.disabled = ((g.CurrentItemFlags | flags) & ImGuiItemFlags_Disabled) != 0;
    reach_detail::note_cell(item);
    // EndGroup's own entry is added past the wrapper too: every group open in this window grows
    // around the item, and starts with the cell of its first item.
    for (int depth = 0; depth < g.GroupStack.Size; ++depth) {
        const ImGuiGroupData& open = g.GroupStack[depth];
        if (open.WindowID != w->ID) continue;
        const auto key = std::make_tuple(w->ID, depth, open.BackupCursorPos.x, open.BackupCursorPos.y);
        const auto found = n.groups.find(key);
        if (found == n.groups.end()) {
            NotedItem box = item;
            box.id = 0;
            box.label_end_x = 0;
            box.group = true;
            n.groups.emplace(key, n.items.size());
            n.items.push_back(box);
        } else {
            n.items[found->second].rect.Add(rect);
        }
    }
    n.items.push_back(item);
}

namespace reach_detail {

inline std::string describe(const NotedItem& item, const char* what) {
    char line[400];
    const char* kind = item.child ? "child region" : item.group ? "group" : item.id ? "item" : "text";
    std::snprintf(line, sizeof line, "%s %08x%s%s in \"%s\" at (%.0f,%.0f)-(%.0f,%.0f), clip (%.0f,%.0f)-(%.0f,%.0f): %s",
                  kind, item.id, item.child ? " " : "", item.child ? item.child->Name : "", item.window->Name,
                  item.rect.Min.x, item.rect.Min.y, item.rect.Max.x, item.rect.Max.y, item.clip.Min.x, item.clip.Min.y,
                  item.clip.Max.x, item.clip.Max.y, what);
    return line;
}

inline float lo(const ImRect& r, int axis) { return axis == 0 ? r.Min.x : r.Min.y; }
inline float hi(const ImRect& r, int axis) { return axis == 0 ? r.Max.x : r.Max.y; }

// What a window shows of its content before the window it sits in cuts it: its inner rectangle
// less the part of the padding Dear ImGui keeps outside the clip (as Begin makes InnerClipRect).
inline ImRect own_view(const ImGuiWindow* w) {
    const float side = std::max(std::floor(w->WindowPadding.x * 0.5f), w->WindowBorderSize);
    return ImRect(w->InnerRect.Min.x + side, w->InnerRect.Min.y + w->WindowBorderSize, w->InnerRect.Max.x - side,
                  w->InnerRect.Max.y - w->WindowBorderSize);
}

// The view an item is seen through in its own window: the clip it was drawn in (a table column's, a
// pushed one), except where that is only the parent's edge cutting the window, which scrolling the
// parent moves away.
inline ImRect item_view(const NotedItem& item) {
    const ImRect own = own_view(item.window);
    const ImRect& cut = item.window->InnerClipRect;
    ImRect v = item.clip;
    auto widen = [](float& side, float cut_side, float own_side) {
        if (std::fabs(side - cut_side) < 1.0f) side = own_side;
    };
    widen(v.Min.x, cut.Min.x, own.Min.x);
    widen(v.Min.y, cut.Min.y, own.Min.y);
    widen(v.Max.x, cut.Max.x, own.Max.x);
    widen(v.Max.y, cut.Max.y, own.Max.y);
    return v;
}

// How far the user can scroll the window along that axis from where it is: a scrollbar is shown,
// or (vertically) the mouse wheel moves it and there is somewhere to move.
inline void scroll_range(const ImGuiWindow* w, int axis, float& back, float& on) {
    back = on = 0;
    const bool user_scrolls = axis == 0 ? w->ScrollbarX
                                        : (w->ScrollbarY || (w->ScrollMax.y > 0 && !(w->Flags & ImGuiWindowFlags_NoScrollWithMouse)));
    if (!user_scrolls) return;
    const float at = axis == 0 ? w->Scroll.x : w->Scroll.y;
    const float max = axis == 0 ? w->ScrollMax.x : w->ScrollMax.y;
    back = at;
    on = std::max(0.0f, max - at);
}

// Whether some scroll positions of the item's window and the windows it sits in show the item
// inside each of their views and inside the main window, along one axis: whole, or (an item larger
// than a view it lies in, as a long row or a tall region) in part. Scrolling a window on by d moves
// its content, and the views of the windows inside it, back by d; `moved` is the sum of those moves
// from the item's window out to the one being looked at.
inline bool reachable_along(const NotedItem& item, int axis, float tolerance) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImRect screen(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y));
    std::vector<std::pair<const ImGuiWindow*, ImRect>> chain;
    chain.emplace_back(item.window, item_view(item));
    for (const ImGuiWindow* w = item.window;
         (w->Flags & ImGuiWindowFlags_ChildWindow) && !(w->Flags & ImGuiWindowFlags_Popup) && w->ParentWindow != nullptr;) {
        w = w->ParentWindow;
        chain.emplace_back(w, own_view(w));
    }
    chain.emplace_back(nullptr, screen);
    const float size = hi(item.rect, axis) - lo(item.rect, axis);
    float smallest = size;
    for (const auto& [w, view] : chain) smallest = std::min(smallest, hi(view, axis) - lo(view, axis) + 2.0f * tolerance);
    const bool whole = size <= smallest;
    float moved_lo = 0, moved_hi = 0;
    for (const auto& [w, view] : chain) {
        if (w != nullptr) {
            float back = 0, on = 0;
            scroll_range(w, axis, back, on);
            moved_lo -= back;
            moved_hi += on;
        }
        const float v_lo = lo(view, axis) - tolerance, v_hi = hi(view, axis) + tolerance;
        if (whole) {
            moved_lo = std::max(moved_lo, hi(item.rect, axis) - v_hi);
            moved_hi = std::min(moved_hi, lo(item.rect, axis) - v_lo);
        } else {
            moved_lo = std::max(moved_lo, lo(item.rect, axis) - v_hi + 1.0f);
            moved_hi = std::min(moved_hi, hi(item.rect, axis) - v_lo - 1.0f);
        }
        if (moved_lo > moved_hi) return false;
    }
    return true;
}

}  // namespace reach_detail

// What a pointer cannot reach whole, or a reader read whole, among the items of a frame:
// - an enabled interactive item, a text or a child region that no scroll positions of its windows
//   bring inside their views and the main window (whole, or in part where it is larger than a
//   view, as a long row is read by scrolling along it);
// - any item of a table's cell that crosses its column's ends, which cut it however far the window
//   scrolls, and a column header whose label does not fit its column.
// Disabled items and tooltips are left out. An item may overhang by half the item spacing and two
// pixels: selectable rows and headers reach into the spacing around them by design, past a
// child's border.
inline std::vector<std::string> items_out_of_reach(const std::vector<NotedItem>& items) {
    const float tolerance_x = ImGui::GetStyle().ItemSpacing.x * 0.5f + 2.0f;
    const float tolerance_y = ImGui::GetStyle().ItemSpacing.y * 0.5f + 2.0f;
    std::vector<std::string> faults;
    for (const NotedItem& item : items) {
        if (item.disabled || (item.window->Flags & ImGuiWindowFlags_Tooltip)) continue;
        if (item.rect.GetWidth() <= 0 || item.rect.GetHeight() <= 0) continue;
        if (item.in_cell && (item.rect.Min.x < item.cell_min_x - tolerance_x || item.rect.Max.x > item.cell_max_x + tolerance_x)) {
            char what[96];
            std::snprintf(what, sizeof what, "crosses its column (%.0f-%.0f)", item.cell_min_x, item.cell_max_x);
            faults.push_back(reach_detail::describe(item, what));
            continue;
        }
        if (item.label_end_x > item.cell_max_x + 0.5f) {
            char what[96];
            std::snprintf(what, sizeof what, "its header's label needs up to %.0f, the column ends at %.0f", item.label_end_x,
                          item.cell_max_x);
            faults.push_back(reach_detail::describe(item, what));
            continue;
        }
        if (item.group) continue;  // a group is reached through its items
        const bool x = reach_detail::reachable_along(item, 0, tolerance_x);
        const bool y = reach_detail::reachable_along(item, 1, tolerance_y);
        if (x && y) continue;
        faults.push_back(reach_detail::describe(item, !x ? "no scroll brings it inside sideways" : "no scroll brings it inside up and down"));
    }
    return faults;
}

// Items of one window laid partly over each other, whether drawn or scrolled out of sight: a label
// that runs under the next column's checkbox, or into the button placed after it at a fixed place.
// An item wholly inside another is left out (a button on a selectable row, a widget's parts), as are
// overlaps within half the item spacing (selectable rows reach into it by design), groups, child
// regions and tooltips.
inline std::vector<std::string> overlapping_items(const std::vector<NotedItem>& items) {
    const float slack_x = ImGui::GetStyle().ItemSpacing.x * 0.5f + 1.0f;
    const float slack_y = ImGui::GetStyle().ItemSpacing.y * 0.5f + 1.0f;
    std::map<const ImGuiWindow*, std::vector<const NotedItem*>> by_window;
    for (const NotedItem& item : items)
        if (!item.group && item.child == nullptr && !(item.window->Flags & ImGuiWindowFlags_Tooltip) &&
            item.rect.GetWidth() > 0 && item.rect.GetHeight() > 0)
            by_window[item.window].push_back(&item);
    auto holds = [&](const ImRect& outer, const ImRect& inner) {
        return inner.Min.x >= outer.Min.x - slack_x && inner.Max.x <= outer.Max.x + slack_x &&
               inner.Min.y >= outer.Min.y - slack_y && inner.Max.y <= outer.Max.y + slack_y;
    };
    std::vector<std::string> faults;
    for (const auto& [window, list] : by_window) {
        for (size_t i = 0; i < list.size(); ++i) {
            for (size_t j = i + 1; j < list.size(); ++j) {
                const ImRect& a = list[i]->rect;
                const ImRect& b = list[j]->rect;
                const float w = std::min(a.Max.x, b.Max.x) - std::max(a.Min.x, b.Min.x);
                const float h = std::min(a.Max.y, b.Max.y) - std::max(a.Min.y, b.Min.y);
                if (w <= slack_x || h <= slack_y || holds(a, b) || holds(b, a)) continue;
                char what[96];
                std::snprintf(what, sizeof what, "overlaps the item at (%.0f,%.0f)-(%.0f,%.0f)", b.Min.x, b.Min.y, b.Max.x, b.Max.y);
                faults.push_back(reach_detail::describe(*list[i], what));
            }
        }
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

// A glyph of the font: its quad, its middle, its character and colour.
struct Glyph {
    ImRect box;
    ImVec2 middle;
    unsigned codepoint = 0;
    ImU32 colour = 0;
};

inline bool covers(const Fill& f, ImVec2 p) {
    if (!f.box.Contains(p)) return false;
    auto side = [](ImVec2 u, ImVec2 v, ImVec2 q) { return (v.x - u.x) * (q.y - u.y) - (v.y - u.y) * (q.x - u.x); };
    const float d1 = side(f.a, f.b, p), d2 = side(f.b, f.c, p), d3 = side(f.c, f.a, p);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0, positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

// The glyphs of the text font by the texture coordinates of their top left corner.
inline std::map<std::pair<float, float>, const ImFontGlyph*> glyphs_by_uv() {
    std::map<std::pair<float, float>, const ImFontGlyph*> by_uv;
    for (const ImFontGlyph& glyph : ImGui::GetIO().Fonts->Fonts[0]->Glyphs)
        if (glyph.Visible) by_uv[{glyph.U0, glyph.V0}] = &glyph;
    return by_uv;
}

// Walks a draw list in drawing order, handing each evenly coloured fill (cut to its clip rectangle)
// to `on_fill` and each visible glyph whose middle its clip rectangle shows to `on_glyph`.
// Anti-aliased edges fade out across their triangles and are no fills; a glyph is two triangles of
// a quad, the first starting at the glyph's U0,V0 (the second starts there too, but its next corner
// is the opposite one).
template <class OnFill, class OnGlyph>
void walk_list(const ImDrawList* list, const std::map<std::pair<float, float>, const ImFontGlyph*>& by_uv,
               OnFill&& on_fill, OnGlyph&& on_glyph) {
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (cmd.UserCallback != nullptr) continue;
        const ImRect clip(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w);
        for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
            auto vertex = [&](unsigned k) -> const ImDrawVert& {
                return list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + e + k)])];
            };
            const ImDrawVert& v0 = vertex(0);
            const ImDrawVert& v1 = vertex(1);
            const ImDrawVert& v2 = vertex(2);
            const bool flat = v0.uv.x == white.x && v0.uv.y == white.y && v1.uv.x == white.x && v1.uv.y == white.y &&
                              v2.uv.x == white.x && v2.uv.y == white.y;
            if (flat) {
                if (v0.col != v1.col || v1.col != v2.col || (v0.col & IM_COL32_A_MASK) == 0) continue;
                ImRect box(v0.pos, v0.pos);
                box.Add(v1.pos);
                box.Add(v2.pos);
                box.ClipWithFull(clip);
                if (box.GetWidth() <= 0 || box.GetHeight() <= 0) continue;
                on_fill(Fill{v0.pos, v1.pos, v2.pos, box, ImGui::ColorConvertU32ToFloat4(v0.col)});
                continue;
            }
            const auto it = by_uv.find({v0.uv.x, v0.uv.y});
            if (it == by_uv.end() || v1.uv.y != v0.uv.y || it->second->Codepoint <= ' ') continue;
            Glyph glyph;
            glyph.box = ImRect(v0.pos, v2.pos);
            glyph.middle = ImVec2((v0.pos.x + v1.pos.x) * 0.5f, (v0.pos.y + v2.pos.y) * 0.5f);
            glyph.codepoint = it->second->Codepoint;
            glyph.colour = v0.col;
            if (!clip.Contains(glyph.middle)) continue;
            on_glyph(glyph);
        }
    }
}

inline bool in_disabled_item(const std::vector<NotedItem>& items, ImVec2 p) {
    for (const NotedItem& item : items)
        if (item.disabled && item.rect.Contains(p)) return true;
    return false;
}

inline std::string glyph_text(unsigned codepoint) {
    char utf8[5] = {};
    ImTextCharToUtf8(utf8, codepoint);
    return utf8;
}

// Faults by kind: the first glyph's place and how many glyphs, one line per kind.
struct Tally {
    std::map<std::string, std::pair<int, std::string>> seen;
    void add(const std::string& kind, const std::string& first) {
        auto [entry, fresh] = seen.try_emplace(kind, 0, first);
        ++entry->second.first;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& [kind, s] : seen) out.push_back(kind + ": " + std::to_string(s.first) + " glyphs, the first " + s.second);
        return out;
    }
};

}  // namespace contrast_detail

// The glyphs of the last rendered frame that do not reach `ratio` against what is drawn under them:
// each glyph's colour (with its alpha) laid over the fills drawn before it that cover its middle, in
// drawing order, over black, whatever their colour (a theme's, a bar's or a badge's own). Glyphs
// inside a disabled item are left out (an unavailable control may be faint), as are glyphs in
// exactly their background's colour (hidden on purpose, as a spoiler is) and emoji and images (not
// glyphs of the font).
inline std::vector<std::string> unreadable_text(const std::vector<NotedItem>& items, float ratio) {
    using contrast_detail::Fill;
    using contrast_detail::Glyph;
    const ImDrawData* data = ImGui::GetDrawData();
    const auto by_uv = contrast_detail::glyphs_by_uv();
    // A grid of 32-pixel cells, each with the fills that touch it, in drawing order.
    constexpr float CELL = 32.0f;
    std::map<std::pair<int, int>, std::vector<Fill>> grid;
    contrast_detail::Tally tally;
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        contrast_detail::walk_list(
            list, by_uv,
            [&](const Fill& f) {
                for (int cy = static_cast<int>(std::floor(f.box.Min.y / CELL)); cy <= static_cast<int>(std::floor(f.box.Max.y / CELL)); ++cy)
                    for (int cx = static_cast<int>(std::floor(f.box.Min.x / CELL)); cx <= static_cast<int>(std::floor(f.box.Max.x / CELL)); ++cx)
                        grid[{cx, cy}].push_back(f);
            },
            [&](const Glyph& glyph) {
                if (contrast_detail::in_disabled_item(items, glyph.middle)) return;
                ImVec4 under(0, 0, 0, 1);
                const auto cell = grid.find({static_cast<int>(std::floor(glyph.middle.x / CELL)), static_cast<int>(std::floor(glyph.middle.y / CELL))});
                if (cell != grid.end())
                    for (const Fill& f : cell->second)
                        if (contrast_detail::covers(f, glyph.middle)) under = laid_over(f.colour, under);
                const float got = drawn_contrast(glyph.colour, under);
                if (got >= ratio - 0.02f) return;
                // Text drawn in exactly its background's colour is hidden on purpose (a spoiler).
                if ((glyph.colour | IM_COL32_A_MASK) == ImGui::ColorConvertFloat4ToU32(under)) return;
                char key[64];
                std::snprintf(key, sizeof key, "text %08x on %02x%02x%02x reads %.2f:1", glyph.colour,
                              static_cast<int>(under.x * 255 + 0.5f), static_cast<int>(under.y * 255 + 0.5f),
                              static_cast<int>(under.z * 255 + 0.5f), got);
                char at[96];
                std::snprintf(at, sizeof at, "'%s' at (%.0f,%.0f) in %s", contrast_detail::glyph_text(glyph.codepoint).c_str(),
                              glyph.middle.x, glyph.middle.y, list->_OwnerName ? list->_OwnerName : "?");
                tally.add(key, at);
            });
    }
    return tally.lines();
}

// The glyphs of the last rendered frame that something drawn in the same window hides: another
// glyph on its place (two texts drawn over each other), or a fill drawn after it over its middle (a
// widget laid over a label, as the next column's checkbox over a label that runs past its column).
// Thin fills (lines struck through text, a text cursor) and fills more than half transparent (a
// hover tint) hide nothing, nor do glyphs drawn twice in the same place (a shadow); faint glyphs and
// those of disabled items are left out.
inline std::vector<std::string> covered_text(const std::vector<NotedItem>& items) {
    using contrast_detail::Fill;
    using contrast_detail::Glyph;
    const ImDrawData* data = ImGui::GetDrawData();
    const auto by_uv = contrast_detail::glyphs_by_uv();
    contrast_detail::Tally tally;
    constexpr float CELL = 32.0f;
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        const char* owner = list->_OwnerName ? list->_OwnerName : "?";
        std::vector<Glyph> glyphs;
        std::map<std::pair<int, int>, std::vector<size_t>> cells;  // glyphs by the cell of their middle
        auto cell_of = [](ImVec2 p) { return std::make_pair(static_cast<int>(std::floor(p.x / CELL)), static_cast<int>(std::floor(p.y / CELL))); };
        std::vector<bool> reported;
        auto report = [&](size_t i, const char* why, const std::string& what) {
            if (reported[i]) return;
            reported[i] = true;
            char at[128];
            std::snprintf(at, sizeof at, "'%s' at (%.0f,%.0f)%s", contrast_detail::glyph_text(glyphs[i].codepoint).c_str(),
                          glyphs[i].middle.x, glyphs[i].middle.y, what.c_str());
            tally.add(std::string("text in ") + owner + " " + why, at);
        };
        contrast_detail::walk_list(
            list, by_uv,
            [&](const Fill& f) {
                if (f.colour.w < 0.5f) return;
                const int cx0 = static_cast<int>(std::floor(f.box.Min.x / CELL)), cx1 = static_cast<int>(std::floor(f.box.Max.x / CELL));
                const int cy0 = static_cast<int>(std::floor(f.box.Min.y / CELL)), cy1 = static_cast<int>(std::floor(f.box.Max.y / CELL));
                for (int cy = cy0; cy <= cy1; ++cy)
                    for (int cx = cx0; cx <= cx1; ++cx) {
                        const auto cell = cells.find({cx, cy});
                        if (cell == cells.end()) continue;
                        for (size_t i : cell->second) {
                            const Glyph& g = glyphs[i];
                            if (f.box.GetHeight() < 0.5f * g.box.GetHeight() || f.box.GetWidth() < 0.5f * g.box.GetWidth()) continue;
                            if (contrast_detail::covers(f, g.middle)) report(i, "is covered by a fill drawn after it", "");
                        }
                    }
            },
            [&](const Glyph& g) {
                if (((g.colour >> IM_COL32_A_SHIFT) & 0xFF) < 64 || contrast_detail::in_disabled_item(items, g.middle)) return;
                const size_t index = glyphs.size();
                glyphs.push_back(g);
                reported.push_back(false);
                const auto [cx, cy] = cell_of(g.middle);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const auto cell = cells.find({cx + dx, cy + dy});
                        if (cell == cells.end()) continue;
                        for (size_t i : cell->second) {
                            const Glyph& other = glyphs[i];
                            const float w = 0.4f * std::min(g.box.GetWidth(), other.box.GetWidth());
                            const float h = 0.4f * std::min(g.box.GetHeight(), other.box.GetHeight());
                            const float ddx = std::fabs(g.middle.x - other.middle.x), ddy = std::fabs(g.middle.y - other.middle.y);
                            if (ddx >= w || ddy >= h) continue;
                            if (other.codepoint == g.codepoint && ddx <= 2.0f && ddy <= 2.0f) continue;
                            report(index, "is drawn over other text", " over '" + contrast_detail::glyph_text(other.codepoint) + "'");
                        }
                    }
                cells[cell_of(g.middle)].push_back(index);
            });
    }
    return tally.lines();
}

}  // namespace zenth::test
