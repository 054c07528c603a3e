// The DMs tab of the sidebar: the friends and saved-messages buttons, "New Conversation" (open a
// one-to-one conversation or create a group with a fresh key wrapped for each member) and the
// conversation list with pins, mutes, menus and unread badges. Sidebar::render_conversation_list
// draws it; the decisions it makes are the functions below, so they can be tested as tables.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;

// "Friends", or "Friends (N)" with N incoming friend requests (the same count as the DMs tab).
std::string friends_button_label(const AppState& state);

// Indices into `conversations`: pinned ones first, each group in the server's order.
std::vector<size_t> ordered_conversations(const std::vector<DmConversation>& conversations);

// The member names without the own user's positions, each replaced by a non-empty local nickname,
// joined with ", "; "DM" when nothing is left.
std::string conversation_display_name(const DmConversation& conversation, uint32_t own_user_id,
                                      const std::map<std::string, std::string>& nicknames);

// The row label: "# " (pinned) or "@ ", the name, " [M]" when muted, then "##dm" and the id.
std::string conversation_row_label(const DmConversation& conversation, const std::string& name, bool muted);

// What "Open DM" / "Create Group DM" does for the ticked friends.
struct NewConversationAction {
    uint64_t open_existing = 0;  // an existing one-to-one conversation to show; nothing is sent
    bool send = false;           // send `request`
    OpenDmRequest request;
    std::vector<uint8_t> group_key;  // the new group's key (two or more members), else empty
};
// One friend: its existing one-to-one conversation, else a request without keys. Two or more: a new
// random group key wrapped for each member's friend key in tick order (an empty entry where that
// fails). Nothing for no friend.
NewConversationAction new_conversation_action(const AppState& state, const std::vector<uint32_t>& ticked);

// Carries the action out: opens the conversation, or sends the request and, for a group, keeps the
// key with its members until the server's answer files it (AppState::pending_dm_keys).
class NetworkClient;
void apply_new_conversation(AppState& state, NetworkClient& net, NewConversationAction action);

}  // namespace zenth::client
