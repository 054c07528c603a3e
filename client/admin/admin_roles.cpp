// Sections about who holds power on the server: Role Management (the role table, the edit dialog,
// creation and assignment) and Ownership Transfer with its confirmation.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "client/admin/admin_panel.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

// Edits roles and ownership through ids rather than list positions or kept pointers, since the
// lists in AppState can change between frames. The sections look up each chosen id again when they
// draw, and send requests without changing the lists themselves. Two actions take a second step:
// Edit fills the edit fields and sets edit_role_id, and Transfer stores a user id and name.
// render_modals then draws the matching dialogs from those fields, so it has to run each frame,
// even after the session ends, for them to open and close.
const RoleInfo* listed_role(const AppState& state, uint32_t role_id) {
    if (role_id == 0) return nullptr;
    for (const RoleInfo& r : state.roles)
        if (r.role_id == role_id) return &r;
    return nullptr;
}

// Id 0 stands for "nobody chosen" and is not looked up. The result points into state.users and
// holds only until that list changes, so callers keep the id and ask again.
const UserInfo* listed_member(const AppState& state, uint32_t user_id) {
    if (user_id == 0) return nullptr;
    for (const UserInfo& u : state.users)
        if (u.user_id == user_id) return &u;
    return nullptr;
}

// Returns null when the role has no icon or its texture is not there, which callers use as "has no
// icon". An animation also requests a redraw, because without one the picture would stop when no
// input arrives.
ImTextureID role_icon_texture(AppState& state, uint32_t role_id) {
    auto it = state.role_icons.find(role_id);
    if (it == state.role_icons.end() || it->second.texture == nullptr) return nullptr;
    const RoleIconTextures& icon = it->second;
    if (icon.animated && icon.animation.frame_count > 1) {
        state.redraw_requested = true;
        // The mask keeps the low 31 bits, so the cast to int cannot turn negative; the value wraps
        // to 0 after about 24.8 days. Should no frame be available, the still texture below is
        // used.
        if (ImTextureID frame = icon.animation.texture_at(static_cast<int>(steady_now_ms() & 0x7fffffff))) return frame;
    }
    return icon.texture;
}

}  // namespace

void AdminPanel::render_role_management(AppState& state, NetworkClient& net) {
    if (!section_header("Role Management", 0, "role assign permission color position create delete edit")) return;
    const Theme& theme = state.theme;
    const float s = ui_scale();

    if (!state.roles.empty()) {
        ImGui::Text("Roles (%d):", static_cast<int>(state.roles.size()));
        // When the search matches the section's own title, all roles are listed. Otherwise the
        // search hit may be a role name, and only the matching roles are kept.
        const bool title_matches = section_filter_matches("Role Management");
        // Pointers into state.roles, built anew each frame and not kept beyond it.
        std::vector<const RoleInfo*> rows;
        rows.reserve(state.roles.size());
        for (const RoleInfo& role : state.roles)
            if (filter[0] == 0 || title_matches || section_filter_matches(role.name.c_str())) rows.push_back(&role);

        // The columns are as wide as what they hold at this scale, and the table runs past a narrow
        // view (which then scrolls sideways) rather than squeezing them: fixed pixel widths cut the
        // actions' "Delete" at large scales.
        float name_width = 0.0f, position_width = 0.0f;
        // Measures all rows, not just those on screen, so that the columns keep their width while
        // scrolling.
        for (const RoleInfo* role : rows) {
            name_width = std::max(name_width, ImGui::CalcTextSize(role->name.c_str()).x);
            position_width = std::max(position_width, ImGui::CalcTextSize(std::to_string(role->position).c_str()).x);
        }
        const float colour_width = fitted_column_width("Color", 20.0f * s);
        position_width = fitted_column_width("Position", position_width);
        const float actions_width =
            fitted_column_width("Actions", items_row_width({small_button_width("Edit"), small_button_width("Delete")}));
        // The name column is given no width of its own below: it stretches over what the three
        // fixed columns leave of this total, which includes the widest name.
        const float table_width = fitted_table_width({name_width, colour_width, position_width, actions_width});
        if (ImGui::BeginTable("##roles_table", 4, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg, ImVec2(table_width, 0.0f))) {
            ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("Color", ImGuiTableColumnFlags_WidthFixed, colour_width);
            ImGui::TableSetupColumn("Position", ImGuiTableColumnFlags_WidthFixed, position_width);
            ImGui::TableSetupColumn("Actions", ImGuiTableColumnFlags_WidthFixed, actions_width);
            ImGui::TableHeadersRow();
            // Only the rows in view are submitted, which keeps a long role list cheap. The clipper
            // counts in `rows`, so the index must be used on that filtered list and not on
            // state.roles.
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(rows.size()));
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    const RoleInfo& role = *rows[static_cast<size_t>(i)];
                    ImGui::PushID(static_cast<int>(role.role_id));
                    ImGui::TableNextRow();
                    ImGui::TableSetColumnIndex(0);
                    ImGui::TextUnformatted(role.name.c_str());
                    ImGui::TableSetColumnIndex(1);
                    ImGui::ColorButton("##color", role_colour(role.color), ImGuiColorEditFlags_NoTooltip,
                                       ImVec2(20.0f * s, 20.0f * s));
                    ImGui::TableSetColumnIndex(2);
                    ImGui::Text("%u", role.position);
                    ImGui::TableSetColumnIndex(3);
                    // Copies the role into the edit fields, so later changes to the list do not
                    // disturb the typing. The dialog is not opened here: a popup's id depends on
                    // the id stack, and inside this table row it would differ from the one
                    // render_edit_role_dialog begins.
                    if (ImGui::SmallButton("Edit")) {
                        edit_role_id = role.role_id;
                        fill_box_buffer(edit_role_name, role.name);
                        fill_box_buffer(edit_role_color, role.color);
                        edit_role_permissions = role.permissions;
                    }
                    ImGui::SameLine();
                    ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeDangerButton));
                    // Only a request is sent; the row stays until state.roles itself changes.
                    if (ImGui::SmallButton("Delete"))
                        net.send(MessageType::DeleteRoleRequest, DeleteRoleRequest{role.role_id});
                    ImGui::PopStyleColor();
                    ImGui::PopID();
                }
            }
            ImGui::EndTable();
        }
    }

    ImGui::Separator();
    ImGui::TextUnformatted("Create Role:");
    input_text("Name##new_role", new_role_name, sizeof new_role_name);
    input_text("Color##new_role", new_role_color, sizeof new_role_color);
    ImGui::TextUnformatted("Permissions:");
    permission_checkboxes(new_role_permissions);
    // With an empty name the click does nothing, and the fields stay as they are.
    if (ImGui::Button("Create Role") && new_role_name[0] != 0) {
        CreateRoleRequest request;
        request.name = new_role_name;
        request.permissions = new_role_permissions;
        request.color = new_role_color;  // as typed, possibly empty
        // The position is the present number of roles: with 5 roles listed, the new one is sent
        // with position 5.
        request.position = static_cast<uint32_t>(state.roles.size());
        net.send(MessageType::CreateRoleRequest, request);
        // Name and permissions start afresh for the next role, while the typed colour stays.
        new_role_name[0] = 0;
        new_role_permissions = 0;
    }

    ImGui::Separator();
    ImGui::TextUnformatted("Assign Roles:");
    // Choices are ids: a member or role that left the list shows the placeholder and disables the
    // buttons, and nobody who moved into its place is acted on.
    const UserInfo* member = listed_member(state, assign_user_id);
    if (ImGui::BeginCombo("##assign_user", member ? member->username.c_str() : "Select user...")) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(state.users.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const UserInfo& u = state.users[static_cast<size_t>(i)];
                // Usernames may be equal as far as this list knows, so the user id separates the
                // entries for ImGui.
                ImGui::PushID(static_cast<int>(u.user_id));
                if (ImGui::Selectable(u.username.c_str(), u.user_id == assign_user_id)) assign_user_id = u.user_id;
                ImGui::PopID();
            }
        }
        ImGui::EndCombo();
    }
    const RoleInfo* role = listed_role(state, assign_role_id);
    if (ImGui::BeginCombo("##assign_role", role ? role->name.c_str() : "Select role...")) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(state.roles.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const RoleInfo& r = state.roles[static_cast<size_t>(i)];
                ImGui::PushID(static_cast<int>(r.role_id));
                if (ImGui::Selectable(r.name.c_str(), r.role_id == assign_role_id)) assign_role_id = r.role_id;
                ImGui::PopID();
            }
        }
        ImGui::EndCombo();
    }
    // Looked up again because the combos above may have changed either id in this very frame. With
    // the earlier pointers the buttons would act on the previous choice.
    member = listed_member(state, assign_user_id);
    role = listed_role(state, assign_role_id);
    ImGui::BeginDisabled(member == nullptr || role == nullptr);
    // Gives or takes the role with the same request, differing only in `assign`. It dereferences
    // both pointers without a test, so callers must check them first, as the two buttons below do.
    auto assign = [&](bool give) {
        AssignRoleRequest request;
        request.user_id = member->user_id;
        request.role_id = role->role_id;
        request.assign = give;
        request.duration_minutes = 0;
        net.send(MessageType::AssignRoleRequest, request);
    };
    if (ImGui::Button("Assign") && member && role) assign(true);
    ImGui::SameLine();
    if (ImGui::Button("Remove") && member && role) assign(false);
    ImGui::EndDisabled();
}

// The edit dialog, asked open every frame while a role is being edited; Save and Cancel are its only
// ways out (and the end of the session, which clears the edit).
void AdminPanel::render_edit_role_dialog(AppState& state, NetworkClient& net) {
    const float s = ui_scale();
    // A non-zero edit_role_id is the request to show the dialog. Opening and beginning happen at
    // the same level of the id stack, which they must for the names to match.
    if (edit_role_id != 0 && !ImGui::IsPopupOpen("Edit Role")) ImGui::OpenPopup("Edit Role");
    keep_window_inside("Edit Role", 0.0f, ImVec2(620.0f * s, 0.0f));
    if (!ImGui::BeginPopupModal("Edit Role", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The edit was cleared from outside, as render_modals does when the session ends. Closing has
    // to happen between begin and end of the popup, and EndPopup is still owed on this early
    // return.
    if (edit_role_id == 0) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    // The fields are the copies made by Edit. Typing changes nothing on the server until Save, so
    // Cancel can simply drop them.
    input_text("Name##edit_role", edit_role_name, sizeof edit_role_name);
    input_text("Color##edit_role", edit_role_color, sizeof edit_role_color);
    ImGui::TextUnformatted("Permissions:");
    permission_checkboxes(edit_role_permissions);
    ImGui::Spacing();

    ImGui::TextUnformatted("Role Icon:");
    const ImTextureID icon = role_icon_texture(state, edit_role_id);
    if (icon) {
        ImGui::SameLine();
        ImGui::Image(icon, ImVec2(20.0f * s, 20.0f * s));
    }
    // Icon changes go out on their own and not with Save, so pressing Cancel afterwards does not
    // take them back.
    if (ImGui::SmallButton("Upload Icon...##role_icon")) {
        const uint32_t role_id = edit_role_id;
        pick_branding_image(state, ROLE_ICON_PICK, "Role icon exceeds 128KB limit", [&](std::vector<uint8_t> bytes) {
            UploadRoleIconRequest request;
            request.role_id = role_id;
            request.image = std::move(bytes);
            net.send(MessageType::UploadRoleIconRequest, request);
        });
    }
    // Removal uses the upload request with an empty image. It is offered only when there is an
    // icon to remove.
    if (icon) {
        ImGui::SameLine();
        if (ImGui::SmallButton("Remove Icon##role_icon_rm"))
            net.send(MessageType::UploadRoleIconRequest, UploadRoleIconRequest{edit_role_id, {}});
    }

    ImGui::Spacing();
    if (ImGui::Button("Save", ImVec2(120.0f * s, 0))) {
        UpdateRoleRequest request;
        request.role_id = edit_role_id;
        request.name = edit_role_name;
        request.permissions = edit_role_permissions;
        request.color = edit_role_color;
        net.send(MessageType::UpdateRoleRequest, request);
        // Has to be cleared together with closing the popup: if the id stayed set, the check at
        // the top would open the dialog again on the next frame. Cancel does the same without
        // sending.
        edit_role_id = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel##edit_role", ImVec2(120.0f * s, 0))) {
        edit_role_id = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The request itself leaves from the confirmation (render_modals).
void AdminPanel::render_ownership_transfer(AppState& state, NetworkClient& /*net*/) {
    if (!section_header("Ownership Transfer", 0, "owner transfer")) return;
    const Theme& theme = state.theme;
    ImGui::TextWrapped("Transfer server ownership to another user. This action is immediate and cannot be undone.");
    ImGui::Spacing();

    // Everyone in the list except the user themselves; the combo and both searches for the chosen
    // user work on this filtered list.
    std::vector<const UserInfo*> candidates;
    for (const UserInfo& u : state.users)
        if (u.user_id != state.own_user_id) candidates.push_back(&u);

    if (candidates.empty()) {
        ImGui::TextDisabled("No other users online to transfer to.");
        return;
    }

    const UserInfo* chosen = nullptr;
    for (const UserInfo* u : candidates)
        if (u->user_id == transfer_user_id) chosen = u;
    // A chosen user who has left the list is forgotten, so they are not silently selected again if
    // they come back.
    if (!chosen) transfer_user_id = 0;

    if (ImGui::BeginCombo("Transfer to", chosen ? chosen->username.c_str() : "Select user...")) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(candidates.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const UserInfo& u = *candidates[static_cast<size_t>(i)];
                // The id is shown with the name so that users with the same name can be told apart
                // before such a step.
                const std::string item = u.username + " (id: " + std::to_string(u.user_id) + ")";
                ImGui::PushID(static_cast<int>(u.user_id));
                if (ImGui::Selectable(item.c_str(), u.user_id == transfer_user_id)) transfer_user_id = u.user_id;
                ImGui::PopID();
            }
        }
        ImGui::EndCombo();
    }
    // Repeats the search because the combo may just have set another id; otherwise the button
    // would open the confirmation for the previous choice.
    for (const UserInfo* u : candidates)
        if (u->user_id == transfer_user_id) chosen = u;

    if (chosen) {
        ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeDangerButtonHovered));
        if (ImGui::Button("Transfer Ownership")) {
            // Stores id and name as copies. The confirmation then asks about, and sends, the same
            // person even if the member list or the combo changes while it is open.
            transfer_confirm_open = true;
            transfer_confirm_user_id = chosen->user_id;
            transfer_confirm_name = chosen->username;
        }
        ImGui::PopStyleColor();
    }
}

// The confirmation names whom it was opened for, whatever the member list holds now.
void AdminPanel::render_transfer_confirmation(NetworkClient& net) {
    const float s = ui_scale();
    if (transfer_confirm_open && !ImGui::IsPopupOpen("Confirm Transfer")) ImGui::OpenPopup("Confirm Transfer");
    keep_window_inside("Confirm Transfer");
    // Passing the flag gives the dialog a close button, which sets the flag to false.
    if (!ImGui::BeginPopupModal("Confirm Transfer", &transfer_confirm_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // False after a click on that close button, or when render_modals cleared the flag. Both take
    // this path, which closes the popup without sending.
    if (!transfer_confirm_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::Text("Are you sure you want to transfer ownership to %s?", transfer_confirm_name.c_str());
    ImGui::TextUnformatted("You will lose owner privileges immediately.");
    ImGui::Spacing();
    if (ImGui::Button("Yes, Transfer", ImVec2(140.0f * s, 0))) {
        net.send(MessageType::TransferOwnershipRequest, TransferOwnershipRequest{{transfer_confirm_user_id}});
        // Clears the choice in the section as well, so the transfer button is gone afterwards.
        // Cancel leaves that choice in place.
        transfer_user_id = 0;
        transfer_confirm_open = false;
        transfer_confirm_user_id = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(140.0f * s, 0))) {
        transfer_confirm_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void AdminPanel::render_modals(AppState& state, NetworkClient& net) {
    // A dialog of a session that ended closes with it; an open modal that is no longer begun would
    // keep every other window from input.
    const bool session = state.connection_state == ConnectionState::LoggedIn ||
                         state.connection_state == ConnectionState::ReconnectWait;
    // Done before the dialogs are drawn, so that they see the cleared state and close in this
    // frame. Waiting to reconnect still counts as a session, so an edit in progress survives that
    // state.
    if (!session) {
        edit_role_id = 0;
        transfer_confirm_open = false;
    }
    // Both are called without a session too, because closing an open popup happens inside them.
    render_edit_role_dialog(state, net);
    render_transfer_confirmation(net);
}

}  // namespace zenth::client
