// The friends view in the centre of the window: friend requests by user name with an optional
// note, and the friend records under "All", "Online" and "Pending" with presence dots, nicknames,
// the time since an offline friend was last active, and the actions of each record (message,
// remove, cancel, accept, decline). Every row carries the hover card and the user menu.
//
// The panel keeps only what the user typed and the current tab; the list is the server's, replaced
// when a new one arrives (the buttons set friends_stale so that App asks for it).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;
class ClientConfig;
class NetworkClient;

enum FriendsTab { FriendsTabAll = 0, FriendsTabOnline = 1, FriendsTabPending = 2 };

// "Pending", or "Pending (N)" with N the records whose status is below 2 (both directions).
std::string pending_tab_label(const AppState& state);
// Whether a record is listed under the tab.
bool friend_listed(const FriendInfo& f, int tab);
// The presence dot of a record: offline while its online flag is clear, else by the first `users`
// entry's presence (online when the user is not in the list).
ImVec4 friend_dot_colour(const AppState& state, const FriendInfo& f);
// "active just now" / "active Nm ago" / "active Nh ago" / "active Nd ago" for a friend who is
// offline with a last_active above 0, at `now_seconds` (Unix time); "" when nothing is shown.
std::string last_seen_text(const FriendInfo& f, int64_t now_seconds);

class FriendsPanel {
public:
    char add_name[64] = {};
    char add_note[144] = {};
    int tab = FriendsTabAll;

    void render(AppState& state, NetworkClient& net, ClientConfig& config);
    // Sends the friend request for the typed name and note and empties both; nothing without a name.
    bool submit_request(NetworkClient& net);

    // Rows submitted in the last frame.
    int rows_drawn() const { return rows_drawn_; }

private:
    void row(AppState& state, NetworkClient& net, ClientConfig& config, const FriendInfo& f);
    int rows_drawn_ = 0;
};

}  // namespace zenth::client
