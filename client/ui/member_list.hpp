// The right-hand column: the server's member list as the server sent it (presence dot, name in its
// colour, nickname, role icon, friend mark, hover card) and, while the user is in a voice channel,
// that channel's participants. The rows are clipped to the visible part of the column.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;
class ClientConfig;
class NetworkClient;
struct Theme;

// Presence dot colour and how much of it is blended into the name.
struct PresenceLook {
    ImVec4 dot;
    float blend = 0;
};
PresenceLook presence_look(uint8_t presence, const Theme& theme);

bool is_friend(const AppState& state, uint32_t user_id);

// The colour the member's name is drawn in, blending included.
ImVec4 member_name_colour(const AppState& state, const ClientConfig& config, const UserInfo& user);

// The role whose icon the member shows: among the user's roles (first role_members entry) that have
// an icon texture, the one with the highest position, the later role winning ties; 0 for none.
uint32_t member_icon_role(const AppState& state, uint32_t user_id);

class MemberList {
public:
    void render(AppState& state, NetworkClient& net, ClientConfig& config);

    // Member rows submitted to Dear ImGui in the last frame.
    int rows_drawn() const { return rows_drawn_; }

private:
    void member_row(AppState& state, NetworkClient& net, ClientConfig& config, const UserInfo& user);
    int rows_drawn_ = 0;
};

}  // namespace zenth::client
