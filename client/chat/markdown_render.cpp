#include "client/chat/markdown_render.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string_view>

#include "client/chat/markdown.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

namespace {

MdLookup lookup_for(AppState& state) {
    MdLookup lookup;
    lookup.has_user = [&state](const std::string& name) { return state.has_user_named(name); };
    lookup.has_channel = [&state](const std::string& name) { return state.has_channel_named(name); };
    lookup.has_emoji = [&state](const std::string& name) { return state.emoji_atlas.find(name) != nullptr; };
    return lookup;
}

// Text as Dear ImGui may see it; safe text keeps its bytes without a copy.
struct SafeText {
    explicit SafeText(std::string_view text) {
        if (is_display_safe_utf8(text)) {
            view = text;
        } else {
            copy = display_safe_utf8(text);
            view = copy;
        }
    }
    const char* begin() const { return view.data(); }
    const char* end() const { return view.data() + view.size(); }
    std::string copy;
    std::string_view view;
};

ImFont* span_font(const MdSpan& span, AppState& state) {
    return span.kind == MdSpanKind::InlineCode && state.font_mono ? state.font_mono : ImGui::GetFont();
}

ImVec2 text_size(ImFont* font, const SafeText& text) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.begin(), text.end());
}

// One piece of a span at the cursor. Every piece is its own item, so hovering, tooltips and clicks
// work per piece; spoilers and links are usually one piece.
void draw_piece(const MdSpan& span, std::string_view part, AppState& state, int piece_id) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float font_size = ImGui::GetFontSize();
    const ImVec4 normal = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    ImDrawList* draw = ImGui::GetWindowDrawList();

    if (span.kind == MdSpanKind::Emoji) {
        const MdSpanLook look = md_span_look(span, pos, ImVec2(0, 0), false, normal, font_size);
        ImTextureID texture = state.emoji_atlas.find(span.emoji_name);
        if (texture != nullptr) {
            ImGui::Image(texture, look.image_size, ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
        } else {
            // The atlas lost the name since parsing (a custom emoji was removed): show the source.
            const SafeText source(span.text);
            ImGui::TextUnformatted(source.begin(), source.end());
        }
        if (ImGui::IsItemHovered()) {
            const std::string tip = display_safe_utf8(md_span_tooltip(span));
            if (!tip.empty()) ImGui::SetTooltip("%s", tip.c_str());
        }
        return;
    }

    const SafeText text(part);
    ImFont* font = span_font(span, state);
    const bool pushed_font = font != ImGui::GetFont();
    if (pushed_font) ImGui::PushFont(font);
    const ImVec2 size = text_size(font, text);

    bool hovered = false;
    if (span.kind == MdSpanKind::Spoiler) {
        ImGui::PushID(piece_id);
        ImGui::InvisibleButton("##spoiler", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
        ImGui::PopID();
        hovered = ImGui::IsItemHovered();
    }
    MdSpanLook look = md_span_look(span, pos, size, hovered, normal, font_size);
    // The span's colour reads on what it is drawn on: its own background laid over the window's,
    // or the window's. A hidden spoiler is drawn in its background's colour on purpose and stays so.
    const ImVec4 ground = current_window_background();
    if (look.background) {
        const ImVec4 fill = ImGui::ColorConvertU32ToFloat4(look.background_colour);
        const ImVec4 under(fill.x * fill.w + ground.x * (1 - fill.w), fill.y * fill.w + ground.y * (1 - fill.w),
                           fill.z * fill.w + ground.z * (1 - fill.w), 1.0f);
        if (ImGui::ColorConvertFloat4ToU32(look.text_colour) != look.background_colour)
            look.text_colour = readable_on(look.text_colour, under);
    } else {
        look.text_colour = readable_on(look.text_colour, ground);
    }
    if (look.background) {
        draw->AddRectFilled(look.background_min, look.background_max, look.background_colour, look.background_rounding);
    }
    if (span.kind == MdSpanKind::Spoiler) {
        draw->AddText(font, font->FontSize, pos, ImGui::ColorConvertFloat4ToU32(look.text_colour), text.begin(),
                      text.end());
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, look.text_colour);
        ImGui::TextUnformatted(text.begin(), text.end());
        ImGui::PopStyleColor();
        hovered = ImGui::IsItemHovered();
    }
    if (look.line) draw->AddLine(look.line_from, look.line_to, look.line_colour, 1.0f);
    if (pushed_font) ImGui::PopFont();

    if (span.kind == MdSpanKind::MessageLink && hovered) {
        if (look.hand_cursor) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const std::string tip = display_safe_utf8(md_span_tooltip(span));
        ImGui::SetTooltip("%s", tip.c_str());
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            if (const auto target = md_span_click(span)) {
                state.jump_request_channel_id = target->channel_id;
                state.jump_request_message_id = target->message_id;
            }
        }
    }
}

// One line of spans laid out as running text inside the space from the cursor to the window's
// right edge; continuation lines start at the cursor's x.
void draw_inline_block(const std::vector<MdSpan>& spans, AppState& state) {
    if (spans.empty()) return;
    const float left = ImGui::GetCursorScreenPos().x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float wrap_width = std::max(1.0f, right - left);
    const float font_size = ImGui::GetFontSize();

    const MdMeasure measure = [&](const MdSpan& span, std::string_view part) -> float {
        if (span.kind == MdSpanKind::Emoji) return 1.5f * font_size;
        const SafeText text(part);
        return text_size(span_font(span, state), text).x;
    };
    const std::vector<MdPiece> pieces = md_flow_line(spans, wrap_width, measure);
    int line = -1;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const MdPiece& piece = pieces[i];
        if (piece.line == line) {
            ImGui::SameLine(0.0f, 0.0f);
            ImGui::SetCursorScreenPos(ImVec2(left + piece.x, ImGui::GetCursorScreenPos().y));
        } else if (line >= 0) {
            ImGui::SetCursorScreenPos(ImVec2(left + piece.x, ImGui::GetCursorScreenPos().y));
        }
        line = piece.line;
        const MdSpan& span = spans[piece.span];
        const std::string_view part = std::string_view(span.text).substr(piece.begin, piece.end - piece.begin);
        draw_piece(span, part, state, static_cast<int>(i));
    }
}

void draw_code_block(const std::string& body, AppState& state) {
    ImFont* font = state.font_mono ? state.font_mono : ImGui::GetFont();
    const bool pushed = font != ImGui::GetFont();
    if (pushed) ImGui::PushFont(font);
    const SafeText text(body);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float wrap = md_code_block_wrap_width(width);
    const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, std::max(1.0f, wrap), text.begin(), text.end());
    const MdCodeBlockLayout layout = md_code_block_layout(p, width, size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(layout.rect_min, layout.rect_max, md_colours::code_block_bg, MD_CODE_BLOCK_ROUNDING);
    draw->AddText(font, font->FontSize, layout.text_pos,
                  ImGui::ColorConvertFloat4ToU32(readable_on(md_colours::code_block_text,
                                                             ImGui::ColorConvertU32ToFloat4(md_colours::code_block_bg))),
                  text.begin(), text.end(), std::max(1.0f, wrap));
    // The block is one item of its full size, so the list's layout and scrolling account for it.
    ImGui::Dummy(ImVec2(std::max(1.0f, layout.rect_max.x - p.x), layout.cursor_after.y - p.y));
    if (pushed) ImGui::PopFont();
}

void draw_quote(const std::string& body) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(
        p, ImVec2(p.x + MD_QUOTE_BAR_WIDTH, p.y + ImGui::GetTextLineHeightWithSpacing()), md_colours::quote_bar);
    // Indent moves the cursor to the line's start plus the indent. A quote that continues a line
    // (after a row's time and author, or a grouped row's hidden time) is indented from where it
    // starts, so that its text is not drawn over what stands before it on the line.
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float line_start = window->Pos.x + window->DC.Indent.x + window->DC.ColumnsOffset.x;
    const float indent = std::max(0.0f, p.x - line_start) + MD_QUOTE_INDENT;
    ImGui::Indent(indent);
    const SafeText text(body);
    ImGui::PushStyleColor(ImGuiCol_Text, readable_here(md_colours::quote_text));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.begin(), text.end());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::Unindent(indent);
}

}  // namespace

void render_markdown(const std::string& text, AppState& state) {
    const std::vector<MdBlock> blocks = parse_markdown(text, lookup_for(state));
    for (const MdBlock& block : blocks) {
        switch (block.kind) {
        case MdBlockKind::Inline:
            draw_inline_block(block.spans, state);
            break;
        case MdBlockKind::Quote:
            draw_quote(block.text);
            break;
        case MdBlockKind::CodeBlock:
            draw_code_block(block.text, state);
            break;
        }
    }
}

void render_inline_tokens(const std::string& text, AppState& state) {
    std::vector<MdSpan> spans;
    parse_inline_tokens(text, lookup_for(state), spans);
    draw_inline_block(spans, state);
}

}  // namespace zenth::client
