#include "client/ui/bounded_text.hpp"

#include <imgui_internal.h>

#include "client/chat/text_utf8.hpp"

namespace zenth::client {

std::string_view utf8_cut(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    size_t end = max_bytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character that would be cut.
    // At most three steps for valid text; a run of stray continuation bytes may go further, and a
    // text of nothing else is cut to nothing rather than kept whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string bounded_display_text(std::string_view text, size_t max_bytes) {
    const std::string_view kept = utf8_cut(text, max_bytes);
    std::string out = display_safe_utf8(kept);
    if (kept.size() < text.size()) out += DRAWN_TEXT_CUT_MARK;
    return out;
}

std::string bounded_name(std::string_view name) {
    const std::string_view kept = utf8_cut(name, DRAWN_NAME_MAX_BYTES);
    std::string out(kept);
    if (kept.size() < name.size()) out += DRAWN_TEXT_CUT_MARK;
    return out;
}

std::string one_line(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}

void bounded_text(std::string_view text) {
    const std::string shown = bounded_display_text(text);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
}

void bounded_text_coloured(const ImVec4& colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    bounded_text(text);
    ImGui::PopStyleColor();
}

void bounded_text_disabled(std::string_view text) {
    bounded_text_coloured(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), text);
}

void bounded_text_wrapped(std::string_view text) {
    // A wrap position pushed by the caller wins; else wrap at the content edge, as TextWrapped does.
    const bool own_wrap = ImGui::GetCurrentWindow()->DC.TextWrapPos < 0.0f;
    if (own_wrap) ImGui::PushTextWrapPos(0.0f);
    bounded_text(text);
    if (own_wrap) ImGui::PopTextWrapPos();
}

void bounded_tooltip(std::string_view text) {
    ImGui::BeginTooltip();
    bounded_text(text);
    ImGui::EndTooltip();
}

void bounded_add_text(ImDrawList* draw, const ImVec2& pos, ImU32 colour, std::string_view text) {
    const std::string shown = bounded_display_text(text);
    draw->AddText(pos, colour, shown.data(), shown.data() + shown.size());
}

ImVec2 bounded_text_size(std::string_view text, float wrap_width) {
    const std::string shown = bounded_display_text(text);
    return ImGui::CalcTextSize(shown.data(), shown.data() + shown.size(), false, wrap_width);
}

std::string bounded_text_fitted(std::string_view text, float width) {
    const std::string shown = bounded_display_text(text);
    auto fits = [&](std::string_view kept) {
        std::string candidate(kept);
        candidate += DRAWN_TEXT_CUT_MARK;
        return ImGui::CalcTextSize(candidate.data(), candidate.data() + candidate.size()).x <= width;
    };
    if (ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x <= width) return shown;
    // The longest prefix that fits with the mark: widths grow with the prefix, so a binary search
    // over byte lengths (each cut back to a character start) finds it in a few measurements.
    size_t lo = 0, hi = shown.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(utf8_cut(shown, mid))) lo = mid;
        else hi = mid - 1;
    }
    std::string out(utf8_cut(shown, lo));
    out += DRAWN_TEXT_CUT_MARK;
    return out;
}

}  // namespace zenth::client
