// The channel header: name, topic, "Search" and "Pinned", the search popup and the pinned window.
#include <imgui.h>

#include <algorithm>

#include "client/app/network_client.hpp"
#include "client/chat/message_actions.hpp"
#include "client/chat/message_list.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

namespace {

// The search popup's text box (pixels) and results box (scaled).
constexpr float SEARCH_INPUT_WIDTH = 300.0f;
constexpr float SEARCH_RESULTS_WIDTH = 450.0f;
constexpr float SEARCH_RESULTS_HEIGHT = 300.0f;

void wrapped(const ImVec4& colour, const std::string& text) {
    const std::string safe = display_safe_utf8(text);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(safe.c_str(), safe.c_str() + safe.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// The header's tooltip: the channel's name and, under it, its topic wrapped at a width that reads
// (30 font sizes, less on a narrow display), so a topic the line cannot show is read whole.
void header_tooltip(const std::string& name, const std::string& topic, const ImVec4& topic_colour) {
    ImGui::BeginTooltip();
    if (!name.empty()) bounded_text(name);
    if (!topic.empty()) {
        const float wrap = std::min(ImGui::GetFontSize() * 30.0f, ImGui::GetMainViewport()->WorkSize.x * 0.8f);
        ImGui::PushStyleColor(ImGuiCol_Text, topic_colour);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(ImGui::GetFontSize() * 8.0f, wrap));
        bounded_text_wrapped(topic);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::EndTooltip();
}

}  // namespace

void MessagePanel::render_header(AppState& state, NetworkClient& net) {
    const ChannelInfo* channel = state.find_channel(state.current_channel_id);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 content = ImGui::GetContentRegionAvail();

    // "Search" and "Pinned" stand at the right end of the line, placed from their widths as drawn
    // in the current font (which grows with the interface scale). The name and the topic take what
    // the line leaves before them: a longer text is cut with an ellipsis and shown whole in its
    // tooltip, so it never runs under the buttons and both stay whole and within the pointer's reach.
    // A topic that finds no room on the line at all (the name is cut, or fills it) is read in the
    // name's tooltip, under the name.
    const float spacing = style.ItemSpacing.x;
    const float buttons_w = small_button_width("Search") + spacing + small_button_width("Pinned");
    const float line_x = ImGui::GetCursorPosX();
    const float buttons_x = line_x + std::max(0.0f, content.x - buttons_w);
    const float text_room = std::max(0.0f, buttons_x - line_x - spacing);

    const std::string name = "# " + one_line(channel ? channel->name : "???");
    const std::string shown_name = bounded_text_fitted(name, text_room);
    ImGui::PushStyleColor(ImGuiCol_Text, state.theme.color(ThemeText));
    ImGui::TextUnformatted(shown_name.c_str(), shown_name.c_str() + shown_name.size());
    ImGui::PopStyleColor();
    const bool name_hovered = ImGui::IsItemHovered();
    const bool whole_name = shown_name == bounded_display_text(name);
    const ImVec4 topic_colour = state.theme.color(ThemeTimestampText);
    const std::string topic_text = channel ? one_line(channel->topic) : std::string();
    bool topic_drawn = topic_text.empty();
    if (!topic_text.empty() && whole_name) {
        // The topic follows a whole name only, and only when at least one of its characters fits
        // after the dash.
        const std::string dash = " \xe2\x80\x94 ";
        const std::string topic = dash + topic_text;
        const float name_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetScrollX();
        const float topic_room = buttons_x - spacing - (name_end + spacing);
        const std::string shown_topic = bounded_text_fitted(topic, std::max(0.0f, topic_room));
        const bool whole_topic = shown_topic == bounded_display_text(topic);
        if (whole_topic || shown_topic.size() > dash.size() + DRAWN_TEXT_CUT_MARK.size()) {
            topic_drawn = true;
            ImGui::SameLine();
            ImGui::PushStyleColor(ImGuiCol_Text, topic_colour);
            ImGui::TextUnformatted(shown_topic.c_str(), shown_topic.c_str() + shown_topic.size());
            ImGui::PopStyleColor();
            if (!whole_topic && ImGui::IsItemHovered()) header_tooltip("", channel->topic, topic_colour);
        }
    }
    if (name_hovered && (!whole_name || !topic_drawn))
        header_tooltip(name, topic_drawn ? std::string() : channel->topic, topic_colour);
    ImGui::SameLine();
    ImGui::SetCursorPosX(buttons_x);
    if (ImGui::SmallButton("Search")) open_search_request = true;
    ImGui::SameLine();
    if (ImGui::SmallButton("Pinned")) {
        pinned_window_open = !pinned_window_open;
        if (pinned_window_open) {
            PinnedMessagesRequest req;
            req.channel_id = state.current_channel_id;
            net.send(MessageType::PinnedMessagesRequest, req);
        }
    }
    ImGui::Separator();

    // Pinned messages.
    if (pinned_window_open) {
        ImGui::SetNextWindowSize(ImVec2(content.x * 0.5f, content.y * 0.8f), ImGuiCond_FirstUseEver);
        if (ImGui::Begin("Pinned Messages##pinned_win", &pinned_window_open)) {
            auto list = state.pinned_messages.find(state.current_channel_id);
            if (list != state.pinned_messages.end() && !list->second.empty()) {
                for (const TextMessageBroadcast& m : list->second) {
                    ImGui::PushID(static_cast<int>(static_cast<uint32_t>(m.message_id)));
                    ImGui::TextColored(state.theme.color(ThemeTimestampText), "[%s]", format_time_hm(m.timestamp).c_str());
                    ImGui::SameLine();
                    const std::string author = display_safe_utf8(m.author_name);
                    ImGui::TextColored(state.theme.color(ThemeUsernameText), "%s:", author.c_str());
                    wrapped(state.theme.color(ThemeText), m.text);
                    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
                        state.scroll_to_message_id = m.message_id;
                        pinned_window_open = false;
                    }
                    ImGui::Separator();
                    ImGui::PopID();
                }
            } else {
                ImGui::TextColored(state.theme.color(ThemeMutedText), "No pinned messages");
            }
        }
        ImGui::End();
    }

    // Search.
    if (open_search_request) {
        ImGui::OpenPopup("Search Messages##search");
        open_search_request = false;
        search_focus_request = true;
    }
    // Dear ImGui places a popup once, when it appears, from the size it has then, and never moves it
    // again. The first search of a session opened the popup without results, narrower than the
    // results box, so the results arriving later grew it past the window's right edge (later
    // searches reopened it with the old results and their width). The popup therefore has its full
    // width from its first frame; results grow it only downwards, and the box keeps below the
    // window's bottom edge (see below).
    const float s = ui_scale();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    if (ImGui::IsPopupOpen("Search Messages##search")) {
        const float row = SEARCH_INPUT_WIDTH + style.ItemSpacing.x + small_button_width("Go") + style.ItemSpacing.x +
                          small_button_width("All Channels");
        const float width = std::max(SEARCH_RESULTS_WIDTH * s, row) + 2.0f * style.WindowPadding.x;
        ImGui::SetNextWindowSize(ImVec2(std::min(width, viewport->WorkSize.x), 0.0f));
    }
    if (!ImGui::BeginPopup("Search Messages##search")) return;
    ImGui::TextUnformatted("Search Messages");
    ImGui::Separator();
    // The box takes the keys as soon as the popup opens, so the user can type at once. A new popup
    // is measured in a hidden first frame that drops focus requests: ask until the box has it.
    if (search_focus_request) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(SEARCH_INPUT_WIDTH);
    const bool enter = input_text("##search_input", search_input, sizeof search_input,
                                  ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemActive()) search_focus_request = false;
    ImGui::SameLine();
    const bool go = ImGui::SmallButton("Go");
    ImGui::SameLine();
    const bool all = ImGui::SmallButton("All Channels");
    if ((enter || go || all) && search_input[0] != '\0') {
        SearchMessagesRequest req;
        req.channel_id = all ? 0 : state.current_channel_id;
        req.query = search_input;
        req.limit = 50;
        net.send(MessageType::SearchMessagesRequest, req);
        state.search_results_ready = false;
    }
    if (state.search_results_ready) {
        ImGui::Separator();
        const std::string summary = display_safe_utf8(search_summary(state.search_results.size(), state.search_query));
        if (state.search_results.empty()) {
            wrapped(state.theme.color(ThemeMutedText), summary);
        } else {
            wrapped(ImGui::GetStyleColorVec4(ImGuiCol_Text), summary);
            // As tall as the window leaves below it, down to a few lines.
            const float below = viewport->WorkPos.y + viewport->WorkSize.y - ImGui::GetCursorScreenPos().y -
                                2.0f * style.WindowPadding.y;
            const float height =
                std::max(std::min(SEARCH_RESULTS_HEIGHT * s, below), 4.0f * ImGui::GetTextLineHeightWithSpacing());
            ImGui::BeginChild("##search_results", ImVec2(0.0f, height), true);
            const TextMessageBroadcast* chosen = nullptr;
            for (const TextMessageBroadcast& m : state.search_results) {
                ImGui::PushID(static_cast<int>(static_cast<uint32_t>(m.message_id)));
                const ChannelInfo* c = state.find_channel(m.channel_id);
                if (c && !c->name.empty()) {
                    const std::string cname = display_safe_utf8(c->name);
                    ImGui::TextColored(readable_here(ImVec4(0.5f, 0.5f, 0.6f, 1.0f)), "#%s", cname.c_str());
                    ImGui::SameLine();
                }
                const std::string author = display_safe_utf8(m.author_name);
                ImGui::TextColored(state.theme.color(ThemeUsernameText), "%s", author.c_str());
                ImGui::SameLine();
                ImGui::TextColored(state.theme.color(ThemeMutedText), "[%s]", format_time_hm(m.timestamp).c_str());
                wrapped(state.theme.color(ThemeText), search_result_text(m.text));
                if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) chosen = &m;
                ImGui::Separator();
                ImGui::PopID();
            }
            ImGui::EndChild();
            if (chosen) {
                const uint32_t channel_id = chosen->channel_id;
                const uint64_t message_id = chosen->message_id;
                state.current_channel_id = channel_id;
                state.dm_mode = false;
                state.show_friends = false;
                state.select_dms_tab = false;
                state.scroll_to_message_id = message_id;
                ImGui::CloseCurrentPopup();
            }
        }
    }
    ImGui::EndPopup();
}

}  // namespace zenth::client
