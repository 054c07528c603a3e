/*
 * Fits a user's picture into a square box and shows a card with it while a user name is hovered.
 * place_avatar is plain geometry; draw_avatar gives it the pixel size found in
 * state.avatar_images, and the card paints its picture through draw_avatar. The card takes its
 * texture number from state.avatars, where an entry of 0 means there is no picture to draw and
 * nothing to ask for.
 */
#include "client/ui/avatar.hpp"

#include <algorithm>

#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/navigation.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

constexpr float CARD_AVATAR_SIZE = 128.0f;
constexpr float CARD_WRAP_WIDTH = 200.0f;

// The name and, when there is one, the bio wrapped beside it.
void card_text(const std::string& username, const std::string& bio) {
    ImGui::BeginGroup();
    bounded_text(username);
    if (!bio.empty()) {
        // The wrap position is an x coordinate in the window, not a width, so the column's start
        // is added: a cursor at x 140 wraps the bio at 340.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + CARD_WRAP_WIDTH);
        ImGui::PushStyleColor(ImGuiCol_Text, readable_here(ImVec4(0.7f, 0.7f, 0.7f, 1.0f)));
        bounded_text(bio);
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    }
    ImGui::EndGroup();
}

}  // namespace

AvatarPlacement place_avatar(int image_width, int image_height, float size) {
    float dw = size, dh = size;
    // The longer side fills the box and the shorter one shrinks: 200 x 100 in a box of 64 gives a
    // = 2, a height of 32, an offset of (0, 16) and a radius of 2.56. The test also keeps a zero
    // height out of the division.
    if (image_width > 0 && image_height > 0) {
        const float a = static_cast<float>(image_width) / static_cast<float>(image_height);
        if (a >= 1.0f) dh = size / a;
        else dw = size * a;
    }
    return AvatarPlacement{(size - dw) / 2, (size - dh) / 2, dw, dh, std::min(dw, dh) * 0.08f};
}

void draw_avatar(AppState& state, uint32_t user_id, ImTextureID texture, float size) {
    int width = 0, height = 0;
    if (auto it = state.avatar_images.find(user_id); it != state.avatar_images.end()) {
        const AvatarImage& image = it->second;
        if (image.animation.frame_count > 1) {
            texture = image.animation.texture_at(static_cast<int>(ImGui::GetTime() * 1000.0));
            state.redraw_requested = true;
        }
        width = image.width;
        height = image.height;
    }
    const AvatarPlacement p = place_avatar(width, height, size);
    // Read before Dummy, which reserves the square and moves the cursor; painting through the draw
    // list takes no layout space.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 min(origin.x + p.x, origin.y + p.y);
    ImGui::GetWindowDrawList()->AddImageRounded(texture, min, ImVec2(min.x + p.width, min.y + p.height),
                                                ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, p.rounding,
                                                ImDrawFlags_RoundCornersAll);
}

void show_user_tooltip(uint32_t user_id, const std::string& username, AppState& state, NetworkClient& net) {
    if (!ImGui::IsItemHovered()) return;
    const UserInfo* user = nullptr;
    for (const UserInfo& u : state.users) {
        if (u.user_id == user_id) {
            user = &u;
            break;
        }
    }
    auto avatar = state.avatars.find(user_id);
    const bool has_entry = avatar != state.avatars.end();
    const uint32_t texture = has_entry ? avatar->second : 0;

    auto full_card = [&](const std::string& bio) {
        ImGui::BeginTooltip();
        draw_avatar(state, user_id, imgui_compat::texture_id(texture), CARD_AVATAR_SIZE * ui_scale());
        ImGui::SameLine();
        card_text(username, bio);
        ImGui::EndTooltip();
    };
    auto text_card = [&](const std::string& bio) {
        ImGui::BeginTooltip();
        card_text(username, bio);
        ImGui::EndTooltip();
    };

    // Without a UserInfo there is neither a bio nor a has_avatar flag, so only an already loaded
    // picture gives a card.
    if (user == nullptr) {
        if (texture != 0) full_card(std::string());
        return;
    }
    const std::string bio = user->bio;
    if (has_entry) {
        if (texture != 0) full_card(bio);
        else if (!bio.empty()) text_card(bio);
        return;
    }
    // insert yields true only for an id not yet in the set, so hovering over many frames sends one
    // request.
    if (user->has_avatar && state.avatar_requests.insert(user_id).second)
        net.send(MessageType::UserAvatarRequest, UserAvatarRequest{{user_id}});
    if (!bio.empty()) text_card(bio);
}

}  // namespace zenth::client
