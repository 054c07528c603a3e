/*
 * Draws each embed of a message as a card with a coloured bar, a title, a description, a grid of
 * fields and a footer. The card's height is known only once its text is laid out, so render_embeds
 * draws the content first on an upper draw channel and then fills in the background below it.
 * layout_embed_fields decides rows and columns without drawing; render_embeds turns those slots
 * into screen positions.
 */
#include "client/chat/embed_card.hpp"

#include <imgui.h>

#include <algorithm>

#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/theme.hpp"

namespace zenth::client {

// Takes off 16 px for the bar and padding, then limits the result: 300 gives 284, 1000 gives 420
// and 50 gives 100. The drawn card is 12 px wider than this value.
float embed_card_width(float content_width) { return std::clamp(content_width - 4.0f - 12.0f, 100.0f, 420.0f); }

// The value is packed as 0xRRGGBB, so 0xFF8000 gives (255, 128, 0). Zero counts as "no colour set"
// and picks the default blue, so pure black cannot be chosen.
ImU32 embed_bar_colour(uint32_t rgb) {
    if (rgb == 0) return IM_COL32(88, 101, 242, 255);
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255);
}

// c is the number of columns already taken in the current row. Four inline fields get columns 0,
// 1, 2 and then 0 on a new row; a field that is not inline takes a row alone, and the inline field
// after it starts another.
std::vector<EmbedFieldSlot> layout_embed_fields(const std::vector<EmbedField>& fields) {
    std::vector<EmbedFieldSlot> slots;
    slots.reserve(fields.size());
    int c = 0;
    bool prev_inline = false;
    for (size_t i = 0; i < fields.size(); ++i) {
        EmbedFieldSlot slot;
        if (!fields[i].inline_) {
            slot = {true, 0};
            c = 0;
        } else if (i == 0 || !prev_inline || c == 3) {
            slot = {true, 0};
            c = 1;
        } else {
            slot = {false, c};
            ++c;
        }
        prev_inline = fields[i].inline_;
        slots.push_back(slot);
    }
    return slots;
}

namespace {

// TextUnformatted does not interpret percent signs in the message text. Lines break at whatever
// wrap position the caller has pushed.
void wrapped(const ImVec4& colour, const std::string& text) {
    const std::string safe = display_safe_utf8(text);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(safe.c_str(), safe.c_str() + safe.size());
    ImGui::PopStyleColor();
}

// Window-local x of a screen x, as PushTextWrapPos expects it.
float local_x(float screen_x) { return screen_x - ImGui::GetWindowPos().x + ImGui::GetScrollX(); }

}  // namespace

void MessagePanel::render_embeds(AppState& state, const TextMessageBroadcast& message) {
    const ImGuiStyle& style = ImGui::GetStyle();
    for (const MessageEmbed& embed : message.embeds) {
        ImGui::Dummy(ImVec2(0.0f, style.ItemSpacing.y));
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float w = embed_card_width(ImGui::GetContentRegionAvail().x);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        // Background and bar go on the lower channel, behind the content drawn first.
        draw->ChannelsSplit(2);
        // Text goes to channel 1; the merge at the end places channel 0 beneath it, whatever the
        // drawing order.
        draw->ChannelsSetCurrent(1);

        ImGui::SetCursorScreenPos(ImVec2(p.x + 12.0f, p.y + 4.0f));
        ImGui::BeginGroup();
        const float left = p.x + 12.0f;
        ImGui::PushTextWrapPos(local_x(left + w - 8.0f));
        if (!embed.title.empty()) wrapped(ImVec4(1, 1, 1, 1), embed.title);
        if (!embed.description.empty()) wrapped(ImVec4(0.85f, 0.85f, 0.85f, 1), embed.description);
        if (!embed.fields.empty()) {
            ImGui::Dummy(ImVec2(0.0f, style.ItemSpacing.y));
            // Fields in rows of up to three columns: every field of a row starts at the row's top,
            // and the next row starts below the tallest field of the one before.
            const float fields_left = ImGui::GetCursorScreenPos().x;
            const float column_w = w / 3.0f;
            float row_top = ImGui::GetCursorScreenPos().y;
            float row_bottom = row_top;
            const std::vector<EmbedFieldSlot> slots = layout_embed_fields(embed.fields);
            for (size_t i = 0; i < slots.size(); ++i) {
                const EmbedField& field = embed.fields[i];
                // Slot 0 also has new_row set, but its top is already in place, hence the check on
                // i.
                if (slots[i].new_row && i > 0) row_top = row_bottom + style.ItemSpacing.y;
                const float x = fields_left + column_w * static_cast<float>(slots[i].column);
                ImGui::SetCursorScreenPos(ImVec2(x, row_top));
                ImGui::BeginGroup();
                // An inline field wraps 8 px before its column ends, so with w = 420 the columns
                // are 140 px apart and text gets 132 px.
                ImGui::PushTextWrapPos(local_x(field.inline_ ? x + column_w - 8.0f : left + w - 8.0f));
                wrapped(ImVec4(1, 1, 1, 1), field.name);
                wrapped(ImVec4(0.75f, 0.75f, 0.75f, 1), field.value);
                ImGui::PopTextWrapPos();
                ImGui::EndGroup();
                row_bottom = std::max(row_bottom, ImGui::GetItemRectMax().y);
            }
            ImGui::SetCursorScreenPos(ImVec2(fields_left, row_bottom + style.ItemSpacing.y));
        }
        if (!embed.footer.empty()) {
            ImGui::Dummy(ImVec2(0.0f, style.ItemSpacing.y));
            wrapped(state.theme.color(ThemeTimestampText), embed.footer);
        }
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        // The group's height plus the 4 px of padding above and below it.
        const float h = ImGui::GetItemRectSize().y + 8.0f;

        draw->ChannelsSetCurrent(0);
        draw->AddRectFilled(p, ImVec2(p.x + 12.0f + w, p.y + h), IM_COL32(47, 49, 54, 255), 4.0f);
        draw->AddRectFilled(p, ImVec2(p.x + 4.0f, p.y + h), embed_bar_colour(embed.color), 4.0f,
                            ImDrawFlags_RoundCornersLeft);
        draw->ChannelsMerge();
        ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + h + 2.0f));
        // Submitting an empty item makes the window count the moved cursor in its content size.
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
    }
}

}  // namespace zenth::client
