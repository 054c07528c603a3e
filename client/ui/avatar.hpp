// Two widgets every panel that shows users relies on: the avatar image fitted into a square box, and
// the hover card of a user name (avatar, name and bio), which also asks the server for a missing
// avatar the first time the card is shown.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>

namespace zenth::client {

class AppState;
class NetworkClient;

// Where an image of width x height pixels goes inside a box of size x size: offset of its top-left
// corner from the box's, its drawn size and its corner radius. An image without a known size fills
// the box.
struct AvatarPlacement {
    float x = 0, y = 0;
    float width = 0, height = 0;
    float rounding = 0;
};
AvatarPlacement place_avatar(int image_width, int image_height, float size);

// Draws the user's avatar at the cursor into a size x size item (the layout advances as for any such
// widget). An animated avatar shows its current frame instead of `texture` and asks for a redraw.
void draw_avatar(AppState& state, uint32_t user_id, ImTextureID texture, float size);

// Call right after the item the card describes; does nothing unless that item is hovered. Sends at
// most one UserAvatarRequest per user until its answer arrives.
void show_user_tooltip(uint32_t user_id, const std::string& username, AppState& state, NetworkClient& net);

}  // namespace zenth::client
