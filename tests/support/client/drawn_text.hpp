// What a headless panel test can read of a rendered frame as a user reads the screen: the lines of
// text drawn into a window (with its child windows, such as scrolling tables), recovered from the
// glyph quads of the draw lists. Each glyph's texture coordinates name its character; glyphs cut by a
// clip rectangle have other coordinates and are left out. Gaps of one to four spaces read as spaces,
// wider gaps (table columns, items placed apart) as one tab.
//
//   ui.frame(body);
//   EXPECT_THAT(zenth::test::drawn_text("Security"), HasSubstr("No signed messages seen yet."));
//   ui.click(*zenth::test::find_drawn("Security", "History"), body);
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zenth::test {

struct DrawnLine {
    float y = 0;       // top of the line, screen coordinates
    std::string text;  // UTF-8
    std::vector<std::pair<size_t, float>> x_at;  // byte offset of each glyph -> its origin x
    float right = 0;   // where the last glyph's advance ends, screen coordinates
    std::vector<ImU32> colour;  // each glyph's colour as drawn, in the order of x_at
};

namespace drawn_detail {

inline void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

struct Glyph {
    float line_y, x, advance;
    unsigned codepoint;
    ImU32 colour;
};

}  // namespace drawn_detail

// The lines drawn in the last rendered frame into the window of that name and its child windows,
// top to bottom. Empty when the window was not drawn.
inline std::vector<DrawnLine> drawn_lines(const char* window_name) {
    using drawn_detail::Glyph;
    ImGuiContext& g = *GImGui;
    ImGuiWindow* target = ImGui::FindWindowByName(window_name);
    if (target == nullptr || !target->Active) return {};
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    std::map<std::pair<float, float>, const ImFontGlyph*> by_uv;
    for (const ImFontGlyph& glyph : font->Glyphs)
        if (glyph.Visible) by_uv[{glyph.U0, glyph.V0}] = &glyph;
    const ImFontGlyph* space = font->FindGlyphNoFallback(' ');
    const float space_advance = space != nullptr ? space->AdvanceX : font->FontSize * 0.3f;

    std::vector<Glyph> glyphs;
    for (ImGuiWindow* w : g.Windows) {
        if (!w->Active || (w != target && w->RootWindow != target)) continue;
        const ImVector<ImDrawVert>& v = w->DrawList->VtxBuffer;
        for (int i = 0; i + 3 < v.Size; ++i) {
            auto it = by_uv.find({v[i].uv.x, v[i].uv.y});
            if (it == by_uv.end()) continue;
            const ImFontGlyph& glyph = *it->second;
            if (v[i + 1].uv.x != glyph.U1 || v[i + 2].uv.y != glyph.V1 || v[i + 3].uv.x != glyph.U0) continue;
            const float scale = glyph.X1 != glyph.X0 ? (v[i + 1].pos.x - v[i].pos.x) / (glyph.X1 - glyph.X0) : 1.0f;
            glyphs.push_back({v[i].pos.y - glyph.Y0 * scale, v[i].pos.x - glyph.X0 * scale, glyph.AdvanceX * scale,
                              glyph.Codepoint, v[i].col});
            i += 3;
        }
    }
    std::sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) {
        if (std::fabs(a.line_y - b.line_y) > 0.5f) return a.line_y < b.line_y;
        return a.x < b.x;
    });
    std::vector<DrawnLine> lines;
    float end_x = 0;
    for (const Glyph& glyph : glyphs) {
        if (lines.empty() || std::fabs(glyph.line_y - lines.back().y) > font->FontSize * 0.5f) {
            lines.push_back(DrawnLine{glyph.line_y, {}, {}, 0, {}});
        } else {
            const float gap = glyph.x - end_x;
            if (gap > space_advance * 4.5f)
                lines.back().text += '\t';
            else if (gap > space_advance * 0.5f)
                lines.back().text.append(static_cast<size_t>(std::lround(gap / space_advance)), ' ');
        }
        lines.back().x_at.emplace_back(lines.back().text.size(), glyph.x);
        lines.back().colour.push_back(glyph.colour);
        drawn_detail::append_utf8(lines.back().text, glyph.codepoint);
        end_x = glyph.x + glyph.advance;
        lines.back().right = end_x;
    }
    return lines;
}

// All lines of drawn_lines joined by line feeds.
inline std::string drawn_text(const char* window_name) {
    std::string out;
    for (const DrawnLine& line : drawn_lines(window_name)) out += line.text + "\n";
    return out;
}

// The middle of the `nth` (0 = first) drawn occurrence of `text` in the window, for a click; nothing
// when it is not drawn that often.
inline std::optional<ImVec2> find_drawn(const char* window_name, const std::string& text, int nth = 0) {
    for (const DrawnLine& line : drawn_lines(window_name)) {
        for (size_t at = line.text.find(text); at != std::string::npos; at = line.text.find(text, at + 1)) {
            if (nth-- > 0) continue;
            float x = 0;
            for (const auto& [offset, gx] : line.x_at)
                if (offset == at) x = gx;
            const ImVec2 size = ImGui::CalcTextSize(text.c_str());
            return ImVec2(x + size.x * 0.5f, line.y + size.y * 0.5f);
        }
    }
    return std::nullopt;
}

// The colour of the first glyph of the first drawn occurrence of `text` in the window; nothing when
// it is not drawn.
inline std::optional<ImU32> drawn_colour(const char* window_name, const std::string& text) {
    for (const DrawnLine& line : drawn_lines(window_name)) {
        const size_t at = line.text.find(text);
        if (at == std::string::npos) continue;
        for (size_t i = 0; i < line.x_at.size(); ++i)
            if (line.x_at[i].first == at) return line.colour[i];
    }
    return std::nullopt;
}

// The box over every vertex drawn in exactly `colour` into the window's own draw list in the last
// rendered frame (a highlight band, a fill), or nothing when none was: for shapes that are no text.
inline std::optional<ImRect> drawn_fill_box(const ImGuiWindow* window, ImU32 colour) {
    std::optional<ImRect> box;
    for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
        if (v.col != colour) continue;
        if (box) box->Add(v.pos);
        else box = ImRect(v.pos, v.pos);
    }
    return box;
}

}  // namespace zenth::test
