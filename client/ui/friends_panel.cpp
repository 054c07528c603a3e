/*
 * Draws the friends view: tabs, the add-friend fields and a scrolling list whose rows offer
 * actions fitting each friend's status. Each frame, render filters the friend list by the chosen
 * tab and hands the visible entries to row, which gets its dot colour and last-seen text from the
 * helpers. Buttons send a request and set flags in AppState; they never edit the friend list
 * themselves. The tab and the two text buffers are members, so they last between frames.
 */
#include "client/ui/friends_panel.hpp"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/avatar.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/user_menu.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

// Counts both directions, status 0 (sent) and 1 (received): one of each beside three accepted
// friends gives "Pending (2)".
std::string pending_tab_label(const AppState& state) {
    size_t n = 0;
    for (const FriendInfo& f : state.friends)
        if (f.status < 2) ++n;
    return n == 0 ? std::string("Pending") : "Pending (" + std::to_string(n) + ")";
}

// Status 2 is an accepted friend. An unknown tab number lists nothing.
bool friend_listed(const FriendInfo& f, int tab) {
    switch (tab) {
        case FriendsTabAll: return f.status == 2;
        case FriendsTabOnline: return f.status == 2 && f.online;
        case FriendsTabPending: return f.status != 2;
        default: return false;
    }
}

// The friend's own online flag decides first, then the presence in the user list. An online friend
// missing from that list gets the online colour, while a listed one with a presence not named
// below gets the offline colour.
ImVec4 friend_dot_colour(const AppState& state, const FriendInfo& f) {
    const Theme& theme = state.theme;
    if (!f.online) return theme.color(ThemePresenceOffline);
    for (const UserInfo& u : state.users) {
        if (u.user_id != f.user_id) continue;
        switch (u.presence) {
            case 0: return theme.color(ThemePresenceOnline);
            case 1: return theme.color(ThemePresenceIdle);
            case 2: return theme.color(ThemePresenceDnd);
            case 4: return theme.color(ThemePresenceLurking);
            default: return theme.color(ThemePresenceOffline);
        }
    }
    return theme.color(ThemePresenceOnline);
}

// Gives no text for a friend who is not accepted, is online or has no recorded time. Divisions
// round down: 7199 seconds give "active 1h ago" and 90000 give "active 1d ago". Both arguments of
// the subtraction are in seconds.
std::string last_seen_text(const FriendInfo& f, int64_t now_seconds) {
    if (f.status != 2 || f.online || f.last_active == 0) return {};
    // A time in the future (a clock ahead of ours) counts as just now.
    const long long d = now_seconds - static_cast<long long>(f.last_active);
    char text[64];
    if (d < 60) std::snprintf(text, sizeof text, "active just now");
    else if (d < 3600) std::snprintf(text, sizeof text, "active %lldm ago", d / 60);
    else if (d >= 86400) std::snprintf(text, sizeof text, "active %lldd ago", d / 86400);
    else std::snprintf(text, sizeof text, "active %lldh ago", d / 3600);
    return text;
}

// Returns false and keeps a typed note when the name is empty. The buffers are emptied only after
// the send, because the request is built from them.
bool FriendsPanel::submit_request(NetworkClient& net) {
    if (add_name[0] == '\0') return false;
    net.send(MessageType::AddFriendRequest, AddFriendRequest{add_name, add_note});
    add_name[0] = '\0';
    add_note[0] = '\0';
    return true;
}

void FriendsPanel::row(AppState& state, NetworkClient& net, ClientConfig& config, const FriendInfo& f) {
    const Theme& theme = state.theme;
    const float s = ui_scale();
    // Every row repeats labels such as "Remove", so the user id scopes them; without it ImGui
    // could not tell the buttons of two rows apart.
    ImGui::PushID(static_cast<int>(f.user_id));

    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float font_h = ImGui::GetFontSize();
    // Drawing straight to the draw list takes no layout space, so the Dummy below reserves it. At
    // scale 1 the dot spans 8 pixels of the 10 reserved, and half the font height centres it on
    // the text line.
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + 4 * s, p.y + font_h * 0.5f), 4 * s,
                                                ImGui::GetColorU32(friend_dot_colour(state, f)));
    ImGui::Dummy(ImVec2(10 * s, font_h));
    ImGui::SameLine(0, 4);

    auto nick = config.nickname.find(f.username);
    // An empty nickname counts as none; otherwise the row would show a blank name before the
    // brackets.
    if (nick != config.nickname.end() && !nick->second.empty()) {
        bounded_text(nick->second);
        ImGui::SameLine(0, 4);
        bounded_text_coloured(theme.color(ThemeMutedText), "(" + bounded_name(f.username) + ")");
    } else {
        bounded_text(f.username);
    }
    // now_ms() is divided by 1000 to match the seconds of last_active.
    const std::string seen = last_seen_text(f, now_ms() / 1000);
    if (!seen.empty()) {
        ImGui::SameLine(0, 6);
        ImGui::TextColored(theme.color(ThemeMutedText), "%s", seen.c_str());
    }
    show_user_tooltip(f.user_id, f.username, state, net);
    show_user_context_menu(("##ctx_friend_" + std::to_string(f.user_id)).c_str(), f.user_id, f.username, state, net,
                           config, 0);

    switch (f.status) {
        case 2:
            ImGui::SameLine();
            if (ImGui::SmallButton("Message")) {
                OpenDmRequest request;
                request.member_ids = {f.user_id};
                net.send(MessageType::OpenDmRequest, request);
                // The conversation's id is not known at this point, so flags ask for the switch to
                // the conversation list and for the opening, instead of open_dm_id being set.
                state.dm_mode = true;
                state.show_friends = false;
                state.select_dms_tab = true;
                state.dm_list_stale = true;
                state.open_dm_requested = true;
            }
            ImGui::SameLine();
            if (ImGui::SmallButton("Remove")) {
                net.send(MessageType::RemoveFriendRequest, RemoveFriendRequest{{f.user_id}});
                // The row stays until the list itself is replaced; this only marks the list as out
                // of date.
                state.friends_stale = true;
            }
            break;
        // Withdrawing a sent request uses the same message as removing a friend.
        case 0:
            ImGui::SameLine();
            ImGui::TextColored(readable_here(ImVec4(0.6f, 0.6f, 0.6f, 1.0f)), "(request sent)");
            ImGui::SameLine();
            if (ImGui::SmallButton("Cancel")) {
                net.send(MessageType::RemoveFriendRequest, RemoveFriendRequest{{f.user_id}});
                state.friends_stale = true;
            }
            break;
        case 1:
            if (!f.note.empty()) {
                ImGui::SameLine();
                bounded_text_coloured(theme.color(ThemeMutedText), "- \"" + bounded_name(f.note) + "\"");
            }
            ImGui::SameLine();
            if (ImGui::SmallButton("Accept")) {
                net.send(MessageType::AcceptFriendRequest, AcceptFriendRequest{{f.user_id}});
                state.friends_stale = true;
            }
            ImGui::SameLine();
            if (ImGui::SmallButton("Decline")) {
                net.send(MessageType::DeclineFriendRequest, DeclineFriendRequest{{f.user_id}});
                state.friends_stale = true;
            }
            break;
        default: break;
    }
    ImGui::PopID();
}

void FriendsPanel::render(AppState& state, NetworkClient& net, ClientConfig& config) {
    const Theme& theme = state.theme;
    // Reset each frame, then raised once per row drawn, so it counts the rows the clipper let
    // through and not the length of the list.
    rows_drawn_ = 0;
    ImGui::TextColored(readable_here(ImVec4(0.8f, 0.8f, 0.8f, 1.0f)), "Friends");
    ImGui::Separator();

    // The ID comes from the part after "###", so the tab button stays the same one when the count
    // in its label changes.
    const std::string pending = pending_tab_label(state) + "###pending_tab";
    const char* labels[3] = {"All", "Online", pending.c_str()};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine();
        // Taken before the button, since a click changes `tab` and the pop must still match the
        // push.
        const bool current = tab == i;
        if (current) {
            ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeTabActive));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme.color(ThemeTabHovered));
        }
        if (ImGui::Button(labels[i])) tab = i;
        if (current) ImGui::PopStyleColor(2);
    }

    ImGui::SameLine(0, 20);
    ImGui::SetNextItemWidth(140);
    bool enter = input_text_with_hint("##add_friend", "username", add_name, sizeof add_name,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(180);
    // The compound assignment evaluates its right side even when `enter` is already true, so the
    // note field is drawn in every frame; a short-circuiting || would drop it.
    enter |= input_text_with_hint("##add_friend_note", "note (optional)", add_note, sizeof add_note,
                                  ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    // Enter in either field acts like the button, and submit_request turns an empty name away.
    if (ImGui::Button("Add Friend") || enter) submit_request(net);

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    if (ImGui::BeginChild("##FriendList", ImVec2(0, 0), false)) {
        ImGui::PushID("friends_list");
        // Copied: a row's actions never change the list, but the list is the server's and a hover
        // card or menu must not hold a reference into a vector that a later frame replaces.
        std::vector<FriendInfo> listed;
        for (const FriendInfo& f : state.friends)
            if (friend_listed(f, tab)) listed.push_back(f);
        // The clipper needs the final number of rows, which is why the filtering comes first. It
        // also takes rows to be equally high, so a row that wrapped onto a second line would upset
        // the scrolling.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(listed.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                row(state, net, config, listed[static_cast<size_t>(i)]);
                ++rows_drawn_;
            }
        }
        clipper.End();
        ImGui::PopID();
    }
    // Stands outside the if because ImGui requires EndChild even when BeginChild returned false.
    ImGui::EndChild();
}

}  // namespace zenth::client
