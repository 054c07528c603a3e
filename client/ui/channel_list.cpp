/*
 * Draws the sidebar's list of text channels, their threads, voice channels and voice participants,
 * and carries out clicks on it. Each frame channel_list_rows flattens the state into rows of equal
 * height that hold indices instead of copies, and render_channel_list looks up and draws just the
 * rows the clipper asks for. Clicks go through the open and click functions, which change AppState
 * and send the matching requests at once. The label and badge helpers build strings whose "##"
 * part serves ImGui as identity and is not drawn.
 */
#include "client/ui/channel_list.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/avatar.hpp"
#include "client/ui/navigation.hpp"
#include "client/ui/readable_colour.hpp"
#include "client/ui/sidebar.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/user_menu.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

namespace {

constexpr float THREAD_INDENT = 12.0f;
// Sets the identity scope of fold and thread rows apart from that of participant rows, which push
// the plain channel id: channel 5 gives 100005 here and 5 there.
constexpr int THREAD_SCOPE_OFFSET = 100000;

// A missing key counts as 0. The lookup uses find, so drawing a row adds no entry to the unread
// and mention maps.
template <class Map, class Key>
uint32_t count_in(const Map& map, Key key) {
    auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
}

// A line of the row height with a separator through its middle: keeps every row of the clipped
// list the same height.
void divider_row() {
    const float h = ImGui::GetTextLineHeight();
    // Position and width are read before Dummy takes the row's space, because Dummy moves the
    // cursor to the next line.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(w, h));
    const float y = p.y + h * 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, y), ImVec2(p.x + w, y), ImGui::GetColorU32(ImGuiCol_Separator));
}

// A row of the list as wide as the column: a longer label is cut at the column's edge instead of
// widening the row past it.
ImVec2 row_size() { return ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x), 0.0f); }

void draw_badge(const Badge& badge) {
    if (badge.style == BadgeStyle::None) return;
    ImVec4 colour(0.4f, 0.4f, 0.4f, 1.0f);
    if (badge.style == BadgeStyle::Mention) colour = ImVec4(0.85f, 0.15f, 0.15f, 1.0f);
    else if (badge.style == BadgeStyle::MutedUnread) colour = ImVec4(0.35f, 0.35f, 0.35f, 1.0f);
    // At the row's right end whatever its width at this scale (a fixed 30 pixels from the window's
    // edge cut a wider count off), in its colour moved until the theme's text reads on it.
    ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - small_button_width(badge.label.c_str())));
    const ImVec4 fill = fill_under_text(colour);
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    // The hovered colour equals the resting one, so the badge does not light up like a button
    // under the mouse; its click result is ignored too.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
    ImGui::SmallButton(badge.label.c_str());
    ImGui::PopStyleColor(2);
}

// A row's label ("text##id") cut short, with a mark, where its text would run under the row's
// badge at the right end of a narrow list; whole when it fits or there is no badge.
std::string giving_way_to(const std::string& label, const Badge& badge) {
    if (badge.style == BadgeStyle::None) return label;
    // Just the part before "##" is visible and measured. The rest goes back on uncut, since losing
    // it would let two channels with the same name share one identity. A label without "##" is
    // taken whole.
    const size_t id_at = label.find("##");
    const std::string text = label.substr(0, id_at);
    // What is left once the badge and the gap before it are set aside: 200 pixels available, a
    // badge of 24 and a spacing of 8 leave 168 for the text. In a very narrow list this goes
    // negative, hence the clamp to 0 before fitting.
    const float room = ImGui::GetContentRegionAvail().x - small_button_width(badge.label.c_str()) -
                       ImGui::GetStyle().ItemSpacing.x;
    if (ImGui::CalcTextSize(text.c_str()).x <= room) return label;
    return bounded_text_fitted(text, std::max(0.0f, room)) + (id_at == std::string::npos ? "" : label.substr(id_at));
}

// A letter struck through by a line (muted "M", deafened "H" marks of voice participants).
void struck_mark(const char* letter) {
    ImGui::SameLine(0, 4);
    ImGui::TextColored(readable_here(ImVec4(0.9f, 0.4f, 0.4f, 1.0f)), "%s", letter);
    // The rectangle is that of the letter just drawn, so this must stay directly after
    // TextColored; the line then spans exactly the letter's width at half the text height.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float y = min.y + ImGui::GetTextLineHeight() * 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, y), ImVec2(max.x, y), IM_COL32(230, 100, 100, 255), 1.5f);
}

// The threads of a channel that are not archived, in list order, and an empty result for an
// unknown channel. The pointers lead into state.threads_by_channel, so they must not be kept
// across a change of that list.
std::vector<const ThreadInfo*> live_threads(const AppState& state, uint32_t channel_id) {
    std::vector<const ThreadInfo*> out;
    auto it = state.threads_by_channel.find(channel_id);
    if (it == state.threads_by_channel.end()) return out;
    for (const ThreadInfo& t : it->second)
        if (!t.archived) out.push_back(&t);
    return out;
}

// Closes the channel on view, if there is one (id 0 means none), and records the new one. It does
// not send the open request: each caller does that afterwards, so the server gets the close first.
// Callers also check that the channel really changes, or the current one would be closed and
// reopened.
void switch_channel_view(AppState& state, NetworkClient& net, uint32_t channel_id) {
    if (state.current_channel_id != 0)
        net.send(MessageType::ChannelCloseRequest, ChannelCloseRequest{state.current_channel_id});
    state.current_channel_id = channel_id;
}

}  // namespace

// Together with is_voice_list_kind this decides which half of the list a channel goes to. The two
// ranges do not overlap, and a kind above 6 is in neither, so such a channel gets no row.
bool is_text_list_kind(uint8_t kind) { return kind == 0 || (kind >= 3 && kind <= 6); }
bool is_voice_list_kind(uint8_t kind) { return kind == 1 || kind == 2; }

// Returns indices into `channels`, not ids, with the pinned ones first. With text channels at 0, 2
// and 3 and a voice channel at 1, pinning the one at 2 gives 2, 0, 3 and a first_unpinned of 1.
// The partition is stable, so both groups keep the order of `channels`. first_unpinned may be
// null.
std::vector<size_t> ordered_text_channels(const std::vector<ChannelInfo>& channels,
                                          const std::set<uint64_t>& pinned, size_t* first_unpinned) {
    std::vector<size_t> order;
    for (size_t i = 0; i < channels.size(); ++i)
        if (is_text_list_kind(channels[i].kind)) order.push_back(i);
    auto mid = std::stable_partition(order.begin(), order.end(),
                                     [&](size_t i) { return pinned.count(channels[i].id) != 0; });
    if (first_unpinned) *first_unpinned = static_cast<size_t>(mid - order.begin());
    return order;
}

// Marks before the name come from encryption and kind, marks after it from privacy and the user's
// own settings; muted hides the mention-only mark. An encrypted private channel of kind 4 named
// "news" with id 12 that is muted becomes "[E2E] [M] news [P] [M]##ch12", where the first [M] is
// the kind and the second the muting.
std::string text_channel_label(const ChannelInfo& c, bool muted, bool mention_only) {
    std::string label;
    if (c.is_encrypted) label += "[E2E] ";
    switch (c.kind) {
        case 3: label += ">> "; break;
        case 4: label += "[M] "; break;
        case 5: label += "[F] "; break;
        case 6: label += "[!] "; break;
        default: label += "# "; break;
    }
    label += bounded_display_text(c.name, DRAWN_NAME_MAX_BYTES);
    if (c.is_private) label += " [P]";
    if (muted) label += " [M]";
    else if (mention_only) label += " [@]";
    return label + "##ch" + std::to_string(c.id);
}

// The three spaces stand in for the ">> " of the joined channel. Kind 2 adds "# ", and an
// aux_value of 0 is left out: a joined kind 2 channel "lobby" with id 3 and a value of 5 gives ">>
// # lobby (5)##vch3".
std::string voice_channel_label(const ChannelInfo& c, bool in_voice) {
    std::string label = in_voice ? ">> " : "   ";
    if (c.kind == 2) label += "# ";
    label += bounded_display_text(c.name, DRAWN_NAME_MAX_BYTES);
    if (c.aux_value != 0) label += " (" + std::to_string(c.aux_value) + ")";
    return label + "##vch" + std::to_string(c.id);
}

std::string thread_fold_label(size_t count, bool expanded, uint32_t channel_id) {
    std::string label = expanded ? "^ " : "> ";
    label += std::to_string(count) + " thread";
    if (count != 1) label += "s";
    return label + "##thr_" + std::to_string(channel_id);
}

// Mentions take precedence over plain unread messages unless the channel or thread is muted. With
// 5 unread, 2 mentions and id 12 the label is "2##m12", and when muted it is "5##u12" in the muted
// style. An unread count of 0 gives no badge even if mentions are left over. Threads use their own
// suffixes, so a thread and a channel with equal ids stay distinct.
Badge unread_badge(uint32_t unread, uint32_t mentions, bool muted, bool thread, uint64_t id) {
    if (unread == 0) return {};
    const std::string suffix_m = thread ? "##tm" : "##m";
    const std::string suffix_u = thread ? "##tu" : "##u";
    if (mentions != 0 && !muted) return {BadgeStyle::Mention, std::to_string(mentions) + suffix_m + std::to_string(id)};
    return {muted ? BadgeStyle::MutedUnread : BadgeStyle::Unread, std::to_string(unread) + suffix_u + std::to_string(id)};
}

// Both headers and the divider between the two halves are present even when there are no channels.
// The rows refer to positions in the state's lists, so they hold only as long as those lists keep
// their order, and are built anew each frame.
std::vector<ChannelListRow> channel_list_rows(const AppState& state, const ClientConfig& config) {
    std::vector<ChannelListRow> rows;
    rows.push_back({ChannelRowKind::TextHeader, 0, 0});
    size_t first_unpinned = 0;
    const std::vector<size_t> order = ordered_text_channels(state.channels, config.pinned_channels, &first_unpinned);
    for (size_t k = 0; k < order.size(); ++k) {
        // Placed before the first unpinned channel. With nothing pinned that position is 0, and
        // with everything pinned it equals the size and k never reaches it, so neither case draws
        // a divider.
        if (k == first_unpinned && k != 0) rows.push_back({ChannelRowKind::PinDivider, 0, 0});
        const size_t i = order[k];
        rows.push_back({ChannelRowKind::TextChannel, i, 0});
        const uint32_t id = state.channels[i].id;
        auto threads = state.threads_by_channel.find(id);
        if (threads == state.threads_by_channel.end()) continue;
        const auto& list = threads->second;
        const bool any_live = std::any_of(list.begin(), list.end(), [](const ThreadInfo& t) { return !t.archived; });
        // A channel whose threads are all archived gets no fold row, even if its id is still among
        // the expanded ones.
        if (!any_live) continue;
        rows.push_back({ChannelRowKind::ThreadFold, i, 0});
        if (state.expanded_thread_lists.count(id) == 0) continue;
        // The index counts archived threads too, because drawing looks the thread up in the
        // unfiltered list: for archived, live, live the rows carry 1 and 2.
        for (size_t t = 0; t < list.size(); ++t)
            if (!list[t].archived) rows.push_back({ChannelRowKind::Thread, i, t});
    }
    rows.push_back({ChannelRowKind::TextEnd, 0, 0});
    rows.push_back({ChannelRowKind::VoiceHeader, 0, 0});
    for (size_t i = 0; i < state.channels.size(); ++i) {
        if (!is_voice_list_kind(state.channels[i].kind)) continue;
        rows.push_back({ChannelRowKind::VoiceChannel, i, 0});
        auto p = state.voice_participants.find(state.channels[i].id);
        if (p == state.voice_participants.end()) continue;
        for (size_t j = 0; j < p->second.size(); ++j) rows.push_back({ChannelRowKind::Participant, i, j});
    }
    return rows;
}

// Leaves the direct message and friends views, marks the channel read and closes an open thread
// even when the channel is already the current one, so a click on the current row brings its
// messages back into view.
void open_text_channel_from_list(AppState& state, NetworkClient& net, uint32_t channel_id) {
    state.open_dm_id = 0;
    state.show_friends = false;
    state.mark_channel_read(channel_id);
    if (state.open_thread_id != 0) state.close_thread();
    // This test must come before switch_channel_view, which overwrites current_channel_id. For the
    // current channel nothing is sent and the scroll position is kept.
    if (state.current_channel_id == channel_id) return;
    switch_channel_view(state, net, channel_id);
    state.scroll_to_bottom = true;
    state.scroll_to_message_id = 0;
    net.send(MessageType::ChannelOpenRequest, ChannelOpenRequest{channel_id});
}

// Makes the thread's channel current first, with a close and an open request if it was not, then
// opens the thread on top of it. Unlike opening a channel, this neither marks the channel read
// itself nor requests a scroll to the bottom.
void open_thread_from_list(AppState& state, NetworkClient& net, const ThreadInfo& thread) {
    state.open_dm_id = 0;
    state.show_friends = false;
    if (state.current_channel_id != thread.channel_id) {
        switch_channel_view(state, net, thread.channel_id);
        net.send(MessageType::ChannelOpenRequest, ChannelOpenRequest{thread.channel_id});
    }
    state.open_thread(thread.thread_id, thread.channel_id);
}

// A click toggles voice membership, and for kind 2 it also brings up the channel's messages if
// they are not the current ones. These two steps are independent: clicking an already joined kind
// 2 channel while another is current shows its messages and leaves its voice.
void click_voice_channel(AppState& state, NetworkClient& net, const ChannelInfo& c) {
    const bool in_voice = c.id == state.voice_channel_id;
    if (state.open_thread_id != 0) state.close_thread();
    if (c.kind == 2 && state.current_channel_id != c.id) {
        switch_channel_view(state, net, c.id);
        state.open_dm_id = 0;
        state.show_friends = false;
        state.scroll_to_message_id = 0;
        state.scroll_to_bottom = true;
        state.mark_channel_read(c.id);
        net.send(MessageType::ChannelOpenRequest, ChannelOpenRequest{c.id});
    }
    if (in_voice) {
        net.send(MessageType::VoiceLeaveRequest, VoiceLeaveRequest{c.id});
        state.voice_channel_id = 0;
    } else {
        // Shown as joined at once; a refused join resets it when the answer arrives.
        net.send(MessageType::VoiceJoinRequest, VoiceJoinRequest{c.id});
        state.voice_channel_id = c.id;
    }
}

void Sidebar::render_channel_list(AppState& state, NetworkClient& net, ClientConfig& config) {
    const Theme& theme = state.theme;
    const std::vector<ChannelListRow> rows = channel_list_rows(state, config);
    // Counts the rows submitted in this frame, which with clipping can be far fewer than
    // rows.size().
    channel_rows_drawn_ = 0;

    ImGuiListClipper clipper;
    // With the height given, the clipper does not measure a first row and computes the visible
    // range by division. Each row must therefore advance the layout by exactly one text line plus
    // spacing; a taller one would shift the rows after it.
    clipper.Begin(static_cast<int>(rows.size()), ImGui::GetTextLineHeightWithSpacing());
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            const ChannelListRow& row = rows[static_cast<size_t>(r)];
            ++channel_rows_drawn_;
            switch (row.kind) {
                case ChannelRowKind::TextHeader:
                case ChannelRowKind::VoiceHeader: {
                    const bool text = row.kind == ChannelRowKind::TextHeader;
                    // The label gives way to its "+" in a narrow list, so the button stays whole.
                    const char* plus = text ? "+##text" : "+##voice";
                    const float room = ImGui::GetContentRegionAvail().x - small_button_width(plus) -
                                       ImGui::GetStyle().ItemSpacing.x;
                    const std::string label = bounded_text_fitted(text ? "TEXT CHANNELS" : "VOICE CHANNELS",
                                                                  std::max(0.0f, room));
                    ImGui::PushStyleColor(ImGuiCol_Text, theme.color(ThemeSectionLabel));
                    ImGui::TextUnformatted(label.c_str(), label.c_str() + label.size());
                    ImGui::PopStyleColor();
                    ImGui::SameLine();
                    if (ImGui::SmallButton(plus)) {
                        // Just a request flag with starting values: the name is emptied so that no
                        // earlier input remains, and the kind follows the header whose button was
                        // pressed, 0 for text and 1 for voice.
                        create_channel_requested = true;
                        create_name[0] = '\0';
                        create_kind = text ? 0 : 1;
                    }
                    break;
                }
                case ChannelRowKind::PinDivider:
                case ChannelRowKind::TextEnd:
                    divider_row();
                    break;
                case ChannelRowKind::TextChannel: {
                    // Copied: a menu action below may replace the channel list.
                    const ChannelInfo c = state.channels[row.channel];
                    const bool muted = state.muted_channels.count(c.id) != 0;
                    const bool mention_only = state.mention_only_channels.count(c.id) != 0;
                    // current_channel_id stays set while a direct message or the friends page is
                    // open, so those two are tested as well; otherwise the row would look selected
                    // behind them.
                    const bool selected = c.id == state.current_channel_id && state.open_dm_id == 0 && !state.show_friends;
                    const Badge badge = unread_badge(count_in(state.unread_counts, c.id),
                                                     count_in(state.mention_counts, c.id), muted, false, c.id);
                    if (muted || mention_only) ImGui::PushStyleColor(ImGuiCol_Text, theme.color(ThemeMutedText));
                    const std::string label = giving_way_to(text_channel_label(c, muted, mention_only), badge);
                    const bool clicked = ImGui::Selectable(label.c_str(), selected, 0, row_size());
                    // Popped under the same condition as the push, and before the menu, so that
                    // the muted colour does not carry over into the menu's entries.
                    if (muted || mention_only) ImGui::PopStyleColor();
                    // The menu belongs to the name, not to the badge drawn after it.
                    render_text_channel_menu(state, net, config, c);
                    if (clicked) open_text_channel_from_list(state, net, c.id);
                    draw_badge(badge);
                    break;
                }
                case ChannelRowKind::ThreadFold: {
                    const uint32_t id = state.channels[row.channel].id;
                    const size_t count = live_threads(state, id).size();
                    const bool expanded = state.expanded_thread_lists.count(id) != 0;
                    ImGui::PushID(static_cast<int>(id) + THREAD_SCOPE_OFFSET);
                    ImGui::Indent(THREAD_INDENT);
                    ImGui::PushStyleColor(ImGuiCol_Text, theme.color(ThemeTimestampText));
                    if (ImGui::Selectable(thread_fold_label(count, expanded, id).c_str(), false, 0, row_size())) {
                        // The rows of this frame are already built, so thread rows appear or
                        // vanish with the next frame.
                        if (expanded) state.expanded_thread_lists.erase(id);
                        else state.expanded_thread_lists.insert(id);
                    }
                    ImGui::PopStyleColor();
                    ImGui::Unindent(THREAD_INDENT);
                    ImGui::PopID();
                    break;
                }
                case ChannelRowKind::Thread: {
                    const uint32_t id = state.channels[row.channel].id;
                    // A copy of the thread, so that a change to the thread list from the menu or
                    // the click handler cannot leave this name referring to a removed element.
                    const ThreadInfo thread = state.threads_by_channel[id][row.item];
                    const bool muted = state.muted_threads.count(thread.thread_id) != 0;
                    ImGui::PushID(static_cast<int>(id) + THREAD_SCOPE_OFFSET);
                    ImGui::Indent(THREAD_INDENT);
                    // PushID takes an int, so the 64-bit id is pushed as two halves: ids 7 and
                    // 2^32 + 7 share the low half 7 but differ in the high one, 0 and 1. The
                    // thread's label has no "##" part, so this scope is what keeps equal titles
                    // apart.
                    ImGui::PushID(static_cast<int>(thread.thread_id));
                    ImGui::PushID(static_cast<int>(thread.thread_id >> 32));
                    if (muted) ImGui::PushStyleColor(ImGuiCol_Text, theme.color(ThemeMutedText));
                    const Badge badge = unread_badge(count_in(state.thread_unread_counts, thread.thread_id),
                                                     count_in(state.thread_mention_counts, thread.thread_id), muted,
                                                     true, thread.thread_id);
                    const std::string label =
                        giving_way_to("-> " + bounded_display_text(thread.title, DRAWN_NAME_MAX_BYTES), badge);
                    const bool clicked =
                        ImGui::Selectable(label.c_str(), state.open_thread_id == thread.thread_id, 0, row_size());
                    if (muted) ImGui::PopStyleColor();
                    render_thread_menu(state, net, thread);
                    if (clicked) open_thread_from_list(state, net, thread);
                    draw_badge(badge);
                    ImGui::PopID();
                    ImGui::PopID();
                    ImGui::Unindent(THREAD_INDENT);
                    ImGui::PopID();
                    break;
                }
                case ChannelRowKind::VoiceChannel: {
                    const ChannelInfo c = state.channels[row.channel];
                    const bool in_voice = c.id == state.voice_channel_id;
                    // Kind 2 also has messages to view, so its row is highlighted either for being
                    // joined or for being the channel on view; a kind 1 row is highlighted for the
                    // joined state alone.
                    const bool viewed = c.kind == 2 && c.id == state.current_channel_id && state.open_dm_id == 0 &&
                                        !state.show_friends;
                    if (ImGui::Selectable(voice_channel_label(c, in_voice).c_str(), in_voice || viewed, 0, row_size()))
                        click_voice_channel(state, net, c);
                    render_voice_channel_menu(state, net, config, c);
                    if (c.kind == 2) {
                        const bool muted = state.muted_channels.count(c.id) != 0;
                        draw_badge(unread_badge(count_in(state.unread_counts, c.id),
                                                count_in(state.mention_counts, c.id), muted, false, c.id));
                    }
                    break;
                }
                case ChannelRowKind::Participant: {
                    const uint32_t channel_id = state.channels[row.channel].id;
                    const VoiceParticipant p = state.voice_participants[channel_id][row.item];
                    // The first match wins: speaking, then muted, then the user's own row, else
                    // grey. A muted participant reported as speaking is therefore green, with the
                    // struck M still beside the name.
                    ImVec4 colour(0.7f, 0.7f, 0.7f, 1.0f);
                    if (p.speaking) colour = ImVec4(0.2f, 1.0f, 0.3f, 1.0f);
                    else if (p.muted) colour = ImVec4(0.6f, 0.4f, 0.4f, 1.0f);
                    else if (p.user_id == state.own_user_id) colour = theme.color(ThemeSuccess);
                    // Chosen for a dark sidebar: darkened where it would not read on a light one.
                    colour = readable_here(colour);
                    // Nicknames are keyed by username, and an empty one counts as none. Only the
                    // drawn name changes; the tooltip and the menu below still get the username.
                    auto nick = config.nickname.find(p.username);
                    const std::string& shown =
                        nick != config.nickname.end() && !nick->second.empty() ? nick->second : p.username;
                    // The channel id is part of the scope so that a user listed under two channels
                    // does not yield the same identity twice.
                    ImGui::PushID(static_cast<int>(channel_id));
                    ImGui::PushID(static_cast<int>(p.user_id));
                    bounded_text_coloured(colour, "      " + bounded_name(shown));
                    // Must directly follow the name, because it tests the last item for hovering;
                    // after the struck marks it would react to those instead.
                    show_user_tooltip(p.user_id, p.username, state, net);
                    if (p.muted) struck_mark("M");
                    if (p.deafened) struck_mark("H");
                    const std::string menu_id =
                        "##ctx_chvu_" + std::to_string(channel_id) + "_" + std::to_string(p.user_id);
                    show_user_context_menu(menu_id.c_str(), p.user_id, p.username, state, net, config, 0);
                    ImGui::PopID();
                    ImGui::PopID();
                    break;
                }
            }
        }
    }
    // Moves the cursor past the whole list, rows not drawn included, so that scrolling covers its
    // full height.
    clipper.End();
    // The dialogs the text channel menus open, in the same identity scope as the menus.
    render_channel_dialogs(state, net);
}

}  // namespace zenth::client
