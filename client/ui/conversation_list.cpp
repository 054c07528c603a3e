/*
 * Each frame draws the conversation tab and turns clicks into changes of AppState or requests to
 * the server. The helpers above the drawing code work out labels, row order and the outcome of
 * ticking friends without touching the state; apply_new_conversation then carries such an outcome
 * out. Opening a conversation is a local change, while pinning and creating one are sent out and
 * leave the local list as it is. Mutes are written to both the state and the settings. The ticked
 * friends live in the Sidebar between frames, since the popup is rebuilt every frame.
 */
#include "client/ui/conversation_list.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/sidebar.hpp"
#include "client/ui/widgets.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

namespace {

constexpr size_t GROUP_KEY_SIZE = 32;
// Shifts the ImGui ID scope of a friend's checkbox: user 5 gets scope 10005.
constexpr int FRIEND_SCOPE_OFFSET = 10000;

// Both view flags are cleared along with setting the id, so that neither the friends view nor the
// saved messages stay selected beside the conversation.
void open_conversation(AppState& state, uint64_t id) {
    state.show_friends = false;
    state.show_saved_notes = false;
    state.open_dm_id = id;
    state.scroll_to_bottom = true;
    state.mark_dm_read(id);
}

}  // namespace

// Adds two sources: entries of the friend list with status 1, and the separate friend_requests
// list. Two such friends and one request give "Friends (3)"; status 0 and 2 do not count.
std::string friends_button_label(const AppState& state) {
    const size_t n = static_cast<size_t>(std::count_if(state.friends.begin(), state.friends.end(),
                                                       [](const FriendInfo& f) { return f.status == 1; })) +
                     state.friend_requests.size();
    return n == 0 ? std::string("Friends") : "Friends (" + std::to_string(n) + ")";
}

// Sorts positions instead of conversations, so the server's list stays untouched. Pinned flags no,
// yes, no, yes give the order 1, 3, 0, 2; a plain partition could shuffle the rows within each
// half.
std::vector<size_t> ordered_conversations(const std::vector<DmConversation>& conversations) {
    std::vector<size_t> order(conversations.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_partition(order.begin(), order.end(), [&](size_t i) { return conversations[i].pinned; });
    return order;
}

// Names and ids are paired by position. With ids 7, 9 and names ann, bob, own id 7 leaves "bob". A
// name beyond the end of the id list cannot be matched to an id and is kept.
std::string conversation_display_name(const DmConversation& c, uint32_t own_user_id,
                                      const std::map<std::string, std::string>& nicknames) {
    std::string name;
    for (size_t i = 0; i < c.member_names.size(); ++i) {
        if (i < c.member_ids.size() && c.member_ids[i] == own_user_id) continue;
        const std::string& member = c.member_names[i];
        auto nick = nicknames.find(member);
        if (!name.empty()) name += ", ";
        name += nick != nicknames.end() && !nick->second.empty() ? nick->second : member;
    }
    return name.empty() ? std::string("DM") : name;
}

// ImGui does not draw what follows "##" but hashes it into the widget's ID, so two conversations
// with the same name remain separate rows.
std::string conversation_row_label(const DmConversation& c, const std::string& name, bool muted) {
    std::string label = c.pinned ? "# " : "@ ";
    label += name;
    if (muted) label += " [M]";
    return label + "##dm" + std::to_string(c.conversation_id);
}

// Only decides; the caller passes the result to apply_new_conversation. The ticked ids are
// expected to be distinct, as the checkboxes keep them, because the size alone chooses between
// one-to-one and group.
NewConversationAction new_conversation_action(const AppState& state, const std::vector<uint32_t>& ticked) {
    NewConversationAction action;
    if (ticked.empty()) return action;
    if (ticked.size() == 1) {
        const uint32_t friend_id = ticked[0];
        for (const DmConversation& c : state.dm_conversations) {
            // A group that contains the friend is not the one-to-one conversation looked for. Id 0
            // is skipped because 0 in open_existing means that none was found.
            if (c.is_group || c.conversation_id == 0) continue;
            if (std::find(c.member_ids.begin(), c.member_ids.end(), friend_id) == c.member_ids.end()) continue;
            action.open_existing = c.conversation_id;
            return action;
        }
        action.send = true;
        // The group key stays empty here, which later tells apply_new_conversation that there is
        // no key to keep.
        action.request.member_ids = {friend_id};
        return action;
    }
    action.send = true;
    action.group_key.resize(GROUP_KEY_SIZE);
    random_bytes(action.group_key.data(), static_cast<int>(action.group_key.size()));
    action.request.member_ids = ticked;
    // Exactly one entry is pushed per ticked id, so wrapped_keys[i] belongs to member_ids[i]. An
    // id no longer in the friend list leaves `peer` empty and still takes its place; skipping it
    // would shift the later keys to the wrong members.
    for (uint32_t id : ticked) {
        std::vector<uint8_t> peer;
        for (const FriendInfo& f : state.friends) {
            if (f.user_id == id) {
                peer = f.public_key;
                break;
            }
        }
        // A member without a key keeps its place with an empty entry.
        action.request.wrapped_keys.push_back(wrap_group_key(action.group_key, state.identity_keys.private_key, peer));
    }
    return action;
}

// An existing conversation takes precedence and returns before anything is sent. A default action,
// as made for no ticked friend, does nothing.
void apply_new_conversation(AppState& state, NetworkClient& net, NewConversationAction action) {
    if (action.open_existing != 0) {
        state.open_dm_id = action.open_existing;
        state.show_friends = false;
        state.scroll_to_bottom = true;
        state.mark_dm_read(action.open_existing);
        return;
    }
    if (!action.send) return;
    net.send(MessageType::OpenDmRequest, action.request);
    if (!action.group_key.empty()) {
        // One waiting key per group, each filed only under the answer for its own members.
        std::erase_if(state.pending_dm_keys,
                      [&](const PendingDmKey& p) { return p.member_ids == action.request.member_ids; });
        // The key is moved out last, after the size test above. Any older entry with the same
        // members in the same order has just been erased, so the newest key is the one that waits.
        state.pending_dm_keys.push_back({action.request.member_ids, std::move(action.group_key)});
    }
    state.show_friends = false;
    state.dm_list_stale = true;
}

void Sidebar::render_conversation_list(AppState& state, NetworkClient& net, ClientConfig& config) {
    const Theme& theme = state.theme;

    // Friends and saved messages.
    const std::string friends = friends_button_label(state) + "###friends_button";
    // Remembered before the button is drawn: a click changes show_friends, and the pop below must
    // match the push made here.
    const bool friends_on = state.show_friends;
    if (friends_on) {
        ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeTabActive));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme.color(ThemeTabHovered));
    }
    // The "###" in the label makes the ID depend only on what follows it, so a changed count does
    // not turn this into a different button between press and release.
    if (ImGui::Button(friends.c_str(), ImVec2(-1, 0))) {
        state.show_friends = true;
        state.open_dm_id = 0;
        state.show_saved_notes = false;
    }
    if (friends_on) ImGui::PopStyleColor(2);
    ImGui::Spacing();
    ImGui::Separator();
    // Held in a local for the same reason as friends_on: the click below changes the flag between
    // push and pop.
    const bool notes_on = state.show_saved_notes;
    if (notes_on) {
        ImVec4 c = theme.color(ThemeAccentButton);
        c.w = 0.5f;
        ImGui::PushStyleColor(ImGuiCol_Button, c);
    }
    if (ImGui::Button("Saved Messages##notes", ImVec2(-1, 0))) {
        state.show_saved_notes = true;
        state.open_dm_id = 0;
        state.show_friends = false;
    }
    if (notes_on) ImGui::PopStyleColor();
    ImGui::Spacing();

    // New conversation.
    // The label gives way to its "+" in a narrow list, so the button stays whole.
    const float label_room =
        ImGui::GetContentRegionAvail().x - small_button_width("+##new_group_dm") - ImGui::GetStyle().ItemSpacing.x;
    // The room turns negative when the list is narrower than the "+" button, hence the floor at
    // zero.
    const std::string label = bounded_text_fitted("CONVERSATIONS", std::max(0.0f, label_room));
    ImGui::PushStyleColor(ImGuiCol_Text, theme.color(ThemeSectionLabel));
    ImGui::TextUnformatted(label.c_str(), label.c_str() + label.size());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    if (ImGui::SmallButton("+##new_group_dm")) {
        new_conversation_requested = true;
        // Clearing here gives each opening by "+" a fresh start, even when the popup was closed by
        // a click outside it, which leaves the ticks standing.
        new_conversation_members.clear();
    }
    if (new_conversation_requested) {
        ImGui::OpenPopup("New Conversation");
        new_conversation_requested = false;
    }
    if (ImGui::BeginPopup("New Conversation")) {
        ImGui::TextUnformatted("Select friends:");
        ImGui::Separator();
        for (const FriendInfo& f : state.friends) {
            // Offers accepted friends with a public key only, because a group key has to be
            // wrapped for each member.
            if (f.status != 2 || f.public_key.empty()) continue;
            ImGui::PushID(static_cast<int>(f.user_id + FRIEND_SCOPE_OFFSET));
            auto& ticked = new_conversation_members;
            // The checkbox works on a copy rebuilt from the member list each frame; only a click
            // changes the list. New ticks go to the end, which gives the tick order used for the
            // request.
            bool on = std::find(ticked.begin(), ticked.end(), f.user_id) != ticked.end();
            if (ImGui::Checkbox(bounded_display_text(bounded_name(f.username)).c_str(), &on)) {
                if (on) ticked.push_back(f.user_id);
                else std::erase(ticked, f.user_id);
            }
            ImGui::PopID();
        }
        ImGui::Separator();
        const bool group = new_conversation_members.size() > 1;
        ImGui::BeginDisabled(new_conversation_members.empty());
        if (ImGui::Button(group ? "Create Group DM" : "Open DM")) {
            apply_new_conversation(state, net, new_conversation_action(state, new_conversation_members));
            new_conversation_members.clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel##group_dm")) {
            new_conversation_members.clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }

    // The conversations, pinned first. Copied per row: a menu action may not change the list, but the
    // list is the server's and is only read here.
    for (size_t index : ordered_conversations(state.dm_conversations)) {
        // The row works on this copy and on `muted` as read here, so a click in the menu shows
        // from the next frame on.
        const DmConversation c = state.dm_conversations[index];
        const bool muted = state.muted_dms.contains(c.conversation_id);
        const std::string name = conversation_display_name(c, state.own_user_id, config.nickname);
        const std::string label = conversation_row_label(c, bounded_display_text(bounded_name(name)), muted);
        if (muted) ImGui::PushStyleColor(ImGuiCol_Text, theme.color(ThemeMutedText));
        // The badge drawn over the row's right end takes its own clicks.
        if (ImGui::Selectable(label.c_str(), state.open_dm_id == c.conversation_id,
                              ImGuiSelectableFlags_AllowItemOverlap))
            open_conversation(state, c.conversation_id);
        // Together with the flag on the row this lets the badge, submitted later over the same
        // area, receive the mouse.
        ImGui::SetItemAllowOverlap();
        // Popped before the menu is built, so the menu of a muted row keeps the normal text
        // colour.
        if (muted) ImGui::PopStyleColor();

        // Built from the id alone, so an open menu survives a change of the row's label, such as a
        // new name or pin mark.
        const std::string menu_id = "##ctx_dm_" + std::to_string(c.conversation_id);
        if (ImGui::BeginPopupContextItem(menu_id.c_str())) {
            if (ImGui::MenuItem(c.pinned ? "Unpin Conversation" : "Pin Conversation"))
                net.send(MessageType::PinDmRequest, PinDmRequest{c.conversation_id, !c.pinned});
            ImGui::Separator();
            if (ImGui::MenuItem(muted ? "Unmute Conversation" : "Mute Conversation")) {
                // The state and the settings must change together, or the mute would differ
                // between them. Nothing is sent to the server.
                if (muted) {
                    state.muted_dms.erase(c.conversation_id);
                    config.muted_dms.erase(c.conversation_id);
                } else {
                    state.muted_dms.insert(c.conversation_id);
                    config.muted_dms.insert(c.conversation_id);
                }
            }
            ImGui::EndPopup();
        }

        auto unread = state.dm_unread_counts.find(c.conversation_id);
        if (unread != state.dm_unread_counts.end() && unread->second > 0) {
            ImGui::SameLine(ImGui::GetWindowWidth() - 30.0f);
            const ImVec4 colour = muted ? theme.color(ThemeTimestampText) : ImVec4(0.85f, 0.15f, 0.15f, 1.0f);
            ImGui::PushStyleColor(ImGuiCol_Button, colour);
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour);
            // The id after "##" keeps badges with equal counts apart; the count alone would give
            // two rows the same ID.
            const std::string badge = std::to_string(unread->second) + "##dm" + std::to_string(c.conversation_id);
            ImGui::SmallButton(badge.c_str());
            ImGui::PopStyleColor(2);
        }
    }
}

}  // namespace zenth::client
