/*
 * Draws parts of message rows and the jump button straight into the current ImGui window, at the
 * cursor the caller has left. Nothing is remembered between frames: results go back as a return
 * value, through a reference or as a flag in AppState. Because ImGui's hover tests look at the
 * last item, the order of items matters to the tooltips and menus attached here. Style pushes are
 * popped within the same function, while the mention band spans the caller's whole row and closes
 * in its destructor.
 */
#include "client/chat/row_pieces.hpp"

#include <algorithm>

#include "client/app/client_config.hpp"
#include "client/chat/chat_effects_render.hpp"
#include "client/chat/markdown_render.hpp"
#include "client/chat/message_list.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/avatar.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

// With no mention draw_ stays null, which is how the destructor knows that there is no split to
// merge.
MentionBand::MentionBand(bool mentions, float width) {
    if (!mentions) return;
    draw_ = ImGui::GetWindowDrawList();
    top_left_ = ImGui::GetCursorScreenPos();
    width_ = width;
    // Layer 0 takes the band when the row is done, layer 1 the row itself.
    layers_.Split(draw_, 2);
    // From here to the destructor the row's drawing lands in layer 1. A further split of this draw
    // list inside the row has to be merged before the band ends.
    layers_.SetCurrentChannel(draw_, 1);
}

MentionBand::~MentionBand() {
    if (draw_ == nullptr) return;
    // The cursor stands one item spacing below the row's last line.
    const float bottom = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y;
    // Merging puts layer 0 before layer 1, so the rectangle lies under the text although it is
    // added last.
    layers_.SetCurrentChannel(draw_, 0);
    // For a row from y 100 with the cursor ending at 138 and a spacing of 4, the band runs from
    // 100 to 134. If the row drew nothing, bottom lies above the top, and max turns that into a
    // band of no height instead of an inverted one.
    draw_->AddRectFilled(top_left_, ImVec2(top_left_.x + width_, std::max(top_left_.y, bottom)),
                         IM_COL32(60, 50, 20, 100));
    // Needed to bring both layers back into the window's draw list as one sequence.
    layers_.Merge(draw_);
}

void render_reply_line(const std::string& author, const std::string& quote, const ReplyLineColours& colours) {
    ImGui::TextColored(colours.bar, "  |");
    ImGui::SameLine();
    bounded_text_coloured(colours.author, "@" + bounded_name(author));
    ImGui::SameLine();
    bounded_text_coloured(colours.quote, "\"" + quote + "\"");
}

void render_row_header(AppState& state, NetworkClient& net, ClientConfig& config, const RowHeader& header,
                       const UserMenuHook& user_menu) {
    const std::string time = format_time_hm(header.timestamp);
    const std::string stamp = "[" + time + "]";
    if (header.continues) {
        // Invisible, not merely faint: it keeps the time's column and carries the tooltip.
        ImGui::TextColored(ImVec4(0, 0, 0, 0), "%s", stamp.c_str());
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", time.c_str());
        return;
    }
    ImGui::TextColored(header.time_colour, "%s", stamp.c_str());
    ImGui::SameLine();
    // An empty nickname means there is none. The colour is taken from the account name, so giving
    // someone a nickname does not change their colour.
    const std::string nick = nickname_for(config, header.author_name);
    bounded_text_coloured(author_colour(header.author_name), bounded_name(nick.empty() ? header.author_name : nick));
    // The card and the menu come directly after the name, while it is still the last item. Moved
    // below the grey "(name)", they would follow that text instead.
    show_user_tooltip(header.author_id, header.author_name, state, net);
    // Calling an empty std::function throws, so a list without a menu may pass an empty hook.
    if (user_menu) user_menu(header.menu_popup_id, header.author_id, header.author_name, state, net, config);
    if (!nick.empty()) {
        // Zero is a real gap here, with the two texts touching; only a negative value selects the
        // style's spacing.
        if (header.nick_spacing < 0) {
            ImGui::SameLine();
        } else {
            ImGui::SameLine(0.0f, header.nick_spacing);
        }
        bounded_text_coloured(ImVec4(0.45f, 0.45f, 0.45f, 1.0f), "(" + bounded_name(header.author_name) + ")");
    }
}

void render_message_text(AppState& state, const std::string& display_text, int effect,
                         const std::array<float, 4>& effect_colour, bool reduce_motion) {
    // One or the other: text with an effect does not pass through render_markdown.
    if (effect != 0) {
        const auto& c = effect_colour;
        draw_effect_text(display_text, effect, state, reduce_motion, ImVec4(c[0], c[1], c[2], c[3]));
    } else {
        render_markdown(display_text, state);
    }
}

bool reaction_chip(const char* id, ImTextureID texture, uint32_t count, bool mine, float icon, ImU32 count_colour) {
    const float scale = ui_scale();
    const ImVec4 colour = mine ? ImVec4(0.2f, 0.3f, 0.5f, 0.7f) : ImVec4(0.25f, 0.25f, 0.3f, 0.5f);
    ImGui::PushStyleColor(ImGuiCol_Button, colour);
    // The hover fill is 0.1 lighter per colour part, so the own chip goes from (0.2, 0.3, 0.5) to
    // (0.3, 0.4, 0.6), and fill_under_text then has the last word on it.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill_under_text(ImVec4(colour.x + 0.1f, colour.y + 0.1f, colour.z + 0.1f, 0.8f)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 10.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f * scale, 2.0f * scale));
    const std::string number = std::to_string(count);
    const ImVec2 text = ImGui::CalcTextSize(number.c_str());
    // Across: 4 pixels, icon, 4, number, 4. Down: the taller of the two plus 2 above and below. A
    // 16 pixel icon with a 7 by 13 number gives 35 by 20, the icon 2 and the number 3.5 from the
    // top.
    const ImVec2 size(text.x + icon + 12.0f, std::max(icon, text.y) + 4.0f);
    const bool clicked = ImGui::Button(id, size);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    // The picture and number go over the button through the draw list, which makes no item, so the
    // button remains the last item for the caller.
    const ImVec2 p = ImGui::GetItemRectMin();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddImage(texture, ImVec2(p.x + 4.0f, p.y + (size.y - icon) * 0.5f),
                   ImVec2(p.x + 4.0f + icon, p.y + (size.y - icon) * 0.5f + icon));
    draw->AddText(ImVec2(p.x + icon + 8.0f, p.y + (size.y - text.y) * 0.5f), count_colour, number.c_str());
    return clicked;
}

void render_jump_to_bottom(AppState& state, const char* window_id, ImVec2 list_max, uint32_t& new_below) {
    const float scale = ui_scale();
    const std::string label = jump_button_label(new_below);
    // The width has a floor: at scale 1 a 90 pixel label gives 114 and is raised to 130, while a
    // 140 pixel label gives 164.
    const ImVec2 size(std::max(ImGui::CalcTextSize(label.c_str()).x + 24.0f * scale, 130.0f * scale), 28.0f * scale);
    // The pivot (1, 1) pins the window's lower right corner, 16 pixels left of and 12 above
    // list_max, so a longer label grows to the left and stays inside the list.
    ImGui::SetNextWindowPos(ImVec2(list_max.x - 16.0f, list_max.y - 12.0f), ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_NoBackground;
    if (ImGui::Begin(window_id, nullptr, flags)) {
        const bool plain = new_below == 0;
        ImVec4 normal = state.theme.color(plain ? ThemeAccentButton : ThemeButton);
        ImVec4 hovered = state.theme.color(plain ? ThemeAccentButtonHovered : ThemeButtonHovered);
        normal.w = 0.92f;
        hovered.w = 1.0f;
        ImGui::PushStyleColor(ImGuiCol_Button, normal);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered);
        if (ImGui::Button(label.c_str(), size)) {
            state.scroll_to_bottom = true;
            new_below = 0;
        }
        ImGui::PopStyleColor(2);
    }
    // End is called whatever Begin returned, as ImGui requires, and the two style variables are
    // popped on both paths too.
    ImGui::End();
    ImGui::PopStyleVar(2);
}

}  // namespace zenth::client
