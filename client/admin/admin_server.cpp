// Sections about the server as a whole: Server Overview, Message of the Day, Server Broadcast and
// Server Branding.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/admin/admin_panel.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

// Draws server-wide information and sends the administrator's changes as requests. The overview
// only reads AppState, while the message and broadcast sections type into buffers of the panel
// that outlive the frame. The message editor is filled from the server's text once and again
// whenever a new text is flagged; the broadcast box is emptied after each send. Branding draws the
// textures found in the state and leaves choosing and reading a file to pick_branding_image, whose
// callback sends the bytes.
const ImVec4 GREY(0.5f, 0.5f, 0.5f, 1.0f);

// The texture to draw for an image that may be animated; an animation asks for the next frame.
template <class Record>
ImTextureID current_texture(AppState& state, const Record& image) {
    // A single frame needs no redraws, so it is treated as a still image. The mask keeps the clock
    // value non-negative as an int, and a missing frame falls back to the still texture.
    if (image.animated && image.animation.frame_count > 1) {
        state.redraw_requested = true;
        if (ImTextureID frame = image.animation.texture_at(static_cast<int>(steady_now_ms() & 0x7fffffff))) return frame;
    }
    return image.texture;
}

void copy_text(char* dst, size_t size, const std::string& src) { fill_box_buffer(dst, size, src); }

}  // namespace

void AdminPanel::render_server_overview(AppState& state) {
    if (!section_header("Server Overview", ImGuiTreeNodeFlags_DefaultOpen, "online users server name fingerprint version"))
        return;
    const Theme& theme = state.theme;
    ImGui::Text("Online Users: %d", static_cast<int>(state.users.size()));
    // The channel kind is used directly as an index: 0 text, 1 voice, 2 hybrid. Higher kinds are
    // skipped, which also keeps the index inside the array. Kinds 0, 0, 2 and 5 give "2 text, 0
    // voice, 1 hybrid".
    int kinds[3] = {0, 0, 0};
    for (const ChannelInfo& c : state.channels)
        if (c.kind <= 2) ++kinds[c.kind];
    ImGui::Text("Channels: %d text, %d voice, %d hybrid", kinds[0], kinds[1], kinds[2]);

    if (!state.own_role_ids.empty()) {
        std::string names;
        // Names appear in the order of the user's own role ids, not of the role list. An id
        // without a listed role adds neither a name nor a comma.
        for (uint32_t id : state.own_role_ids) {
            for (const RoleInfo& role : state.roles) {
                if (role.role_id != id) continue;
                if (!names.empty()) names += ", ";
                names += role.name;
                break;
            }
        }
        ImGui::TextUnformatted("Your Roles:");
        ImGui::SameLine();
        // The names pass through "%s" because a role name containing a percent sign must not be
        // read as a format.
        ImGui::TextColored(theme.color(ThemeInfo), "%s", names.c_str());
    }

    ImGui::TextUnformatted("Permissions:");
    ImGui::SameLine();
    // Administrator stands for everything, so other bits are not spelled out beside it.
    if (state.own_permissions & permission_bit(Permission::Administrator)) {
        ImGui::TextColored(theme.color(ThemeError), "Administrator (all)");
    } else {
        ImGui::TextWrapped("%s", overview_permission_words(state.own_permissions).c_str());
    }
}

void AdminPanel::render_motd(AppState& state, NetworkClient& net) {
    if (!section_header("Message of the Day", 0, "motd message of the day")) return;
    // The first fill happens when the section is first drawn open. After that the buffer belongs
    // to the user, since refilling it every frame would undo their typing.
    if (!motd_editor_loaded) {
        copy_text(motd_editor, sizeof motd_editor, state.motd_text);
        motd_editor_loaded = true;
    }
    // A new text from the server replaces unsaved edits: the editor shows what users now see.
    if (state.motd_changed) {
        copy_text(motd_editor, sizeof motd_editor, state.motd_text);
        // The flag is taken down here so that the text is loaded once per change. While the
        // section is closed it stays set, and the new text is loaded on opening.
        state.motd_changed = false;
    }
    input_text_multiline("##motd_editor", motd_editor, sizeof motd_editor, ImVec2(-1, 100));
    if (ImGui::Button("Update MOTD")) net.send(MessageType::SetMotdRequest, SetMotdRequest{motd_editor});
    ImGui::SameLine();
    if (ImGui::Button("Clear MOTD")) {
        // Empties the editor at once, without waiting for the server, and the empty text sent next
        // stands for no message.
        motd_editor[0] = 0;
        net.send(MessageType::SetMotdRequest, SetMotdRequest{""});
    }
}

void AdminPanel::render_server_broadcast(AppState& /*state*/, NetworkClient& net) {
    if (!section_header("Server Broadcast", 0, "broadcast announcement message")) return;
    ImGui::TextUnformatted("Send a notice to all connected users:");
    ImGui::SetNextItemWidth(-1);
    const bool entered = input_text("##broadcast_input", broadcast_text, sizeof broadcast_text,
                                    ImGuiInputTextFlags_EnterReturnsTrue);
    // Enter and the button are each evaluated on a line of their own. Joined in one condition,
    // pressing Enter would skip drawing the button for that frame.
    const bool clicked = ImGui::Button("Send Now##broadcast");
    if ((entered || clicked) && broadcast_text[0] != 0) {
        // Time 0 means send now; the schedule below puts a point in time in the same field.
        net.send(MessageType::ServerBroadcastRequest, ServerBroadcastRequest{broadcast_text, 0});
        broadcast_text[0] = 0;
    }
    ImGui::SameLine();
    // The popup opens only when there is text, so its entries need no check of their own.
    if (ImGui::Button("Schedule##broadcast") && broadcast_text[0] != 0) ImGui::OpenPopup("##broadcast_schedule");
    // Refers to the item drawn last, so it must stay directly behind the Schedule button.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Schedule broadcast for later");
    // The id is computed at the same level of the id stack as the open and begin calls, so it
    // names the same popup.
    keep_popup_inside(ImGui::GetID("##broadcast_schedule"));
    if (ImGui::BeginPopup("##broadcast_schedule")) {
        ImGui::TextUnformatted("Schedule Broadcast");
        ImGui::Separator();
        for (const BroadcastSchedulePreset& preset : broadcast_schedule_presets) {
            if (!ImGui::Selectable(preset.label)) continue;
            // The presets are in minutes and the clock in milliseconds: 30 minutes add 1,800,000.
            // The minutes are widened to 64 bits before multiplying, so the product is not cut to
            // 32 bits.
            const uint64_t at = static_cast<uint64_t>(now_ms()) + static_cast<uint64_t>(preset.minutes) * 60000u;
            net.send(MessageType::ServerBroadcastRequest, ServerBroadcastRequest{broadcast_text, at});
            // Emptied only after the send, which still reads the buffer.
            broadcast_text[0] = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

void AdminPanel::render_server_branding(AppState& state, NetworkClient& net) {
    if (!section_header("Server Branding", 0, "icon banner logo upload branding")) return;
    const Theme& theme = state.theme;
    const float s = ui_scale();
    if (!state.branding_status_text.empty())
        ImGui::TextColored(theme.color(state.branding_status_ok ? ThemeSuccess : ThemeError), "%s",
                           state.branding_status_text.c_str());

    ImGui::TextUnformatted("Server Icon");
    // Read once, so the picture and the Remove button agree within a frame.
    const bool has_icon = state.server_icon.texture != nullptr;
    if (has_icon) {
        ImGui::Image(current_texture(state, state.server_icon), ImVec2(32.0f * s, 32.0f * s));
        ImGui::SameLine();
    }
    if (ImGui::Button("Upload Icon...")) {
        // The callback receives the image bytes and moves them into the request rather than
        // copying them.
        pick_branding_image(state, SERVER_ICON_PICK, "Icon exceeds 512KB limit", [&](std::vector<uint8_t> bytes) {
            UploadServerIconRequest request;
            request.image = std::move(bytes);
            net.send(MessageType::UploadServerIconRequest, request);
        });
    }
    if (has_icon) {
        ImGui::SameLine();
        // A request without image bytes removes the icon; the banner below works the same way.
        if (ImGui::Button("Remove Icon")) net.send(MessageType::UploadServerIconRequest, UploadServerIconRequest{});
    }
    ImGui::TextColored(readable_here(GREY), "Max 512KB. PNG, JPEG, or GIF (animated supported).");
    ImGui::Spacing();

    ImGui::TextUnformatted("Server Banner");
    const bool has_banner = state.server_banner.texture != nullptr;
    if (has_banner) {
        // The size comes from the banner's own width and height, unlike the icon, which is drawn
        // into a fixed square.
        ImGui::Image(current_texture(state, state.server_banner),
                     banner_draw_size(state.server_banner.width, state.server_banner.height));
    }
    if (ImGui::Button("Upload Banner...")) {
        pick_branding_image(state, SERVER_BANNER_PICK, "Banner exceeds 1MB limit", [&](std::vector<uint8_t> bytes) {
            UploadServerBannerRequest request;
            request.image = std::move(bytes);
            net.send(MessageType::UploadServerBannerRequest, request);
        });
    }
    ImGui::TextColored(readable_here(GREY), "Max 1MB. Wide aspect ratio recommended.");
    if (has_banner) {
        ImGui::SameLine();
        if (ImGui::Button("Remove Banner")) net.send(MessageType::UploadServerBannerRequest, UploadServerBannerRequest{});
    }
}

}  // namespace zenth::client
