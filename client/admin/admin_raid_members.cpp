// The Raid Protection and New Members sections: the lockdown with its slow mode and new-account
// wait, the join gate, the role given on registration, and the rules editor.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/admin/admin_panel.hpp"
#include "client/admin/raid_members.hpp"
#include "client/admin/server_settings.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

namespace {

// Draws two settings sections straight from AppState and sends each change to the server as a
// request. Every frame the small helpers read the string settings again, so a section shows what
// the state holds and not what was last clicked. The settings must have arrived through
// ensure_server_settings before those helpers are used for drawing. The rules editor alone keeps a
// local buffer, and sync_rules_editor decides when server text may replace it.
constexpr uint64_t ADMINISTRATOR = 0x80000000ull;
constexpr uint64_t MANAGE_SERVER = 0x1000000ull;

// Returns the value of the first setting with this key, or null when there is none. The pointer
// leads into state.server_settings, so use it at once and do not keep it past a change of that
// list.
const std::string* setting_value(const AppState& state, const char* key) {
    for (const ServerSetting& s : state.server_settings)
        if (s.key == key) return &s.value;
    return nullptr;
}

}  // namespace

// A missing setting counts as no lockdown, and so does any text other than exactly "true", which
// is the word the Start button saves.
bool lockdown_on(const AppState& state) {
    const std::string* value = setting_value(state, "lockdown");
    return value && *value == "true";
}

// Returns 0 for "no role": that covers a missing setting, a stored "0" and a negative number,
// which must not reach the unsigned cast. A stored "7" gives 7.
uint32_t auto_role_id(const AppState& state) {
    const std::string* value = setting_value(state, "auto_role_id");
    const int id = value ? parse_setting_int(*value) : 0;
    return id > 0 ? static_cast<uint32_t>(id) : 0;
}

// Ids 0, 1 and 2 are left out, as is any role with the Administrator bit, so a role can pass only
// from id 3 upward.
bool role_offered_on_join(const RoleInfo& role) {
    return role.role_id > 2 && (role.permissions & ADMINISTRATOR) == 0;
}

// The name falls back to "None" both when no role is set and when the set id is not in
// state.roles.
std::string auto_role_preview(const AppState& state) {
    const uint32_t id = auto_role_id(state);
    std::string preview = "None";
    if (id == 0) return preview;
    for (const RoleInfo& role : state.roles)
        if (role.role_id == id) preview = role.name;  // the last such role in list order
    return preview;
}

// `seen` is the server text last put into the box, so `seen != edit` means the user has unsaved
// typing, which is kept. With seen "A" and box "A", a server text "B" is loaded; with box "A2" it
// is not, and the box stays as typed.
void sync_rules_editor(char* edit, size_t size, std::string& seen, const std::string& server_text) {
    if (server_text == seen || seen != edit) return;
    fill_box_buffer(edit, size, server_text);
    seen = server_text;
}

void AdminPanel::render_raid_protection(AppState& state, NetworkClient& net) {
    if (!section_header("Raid Protection", 0, "lockdown raid spam slow mode new accounts registration")) return;
    // Without the settings, lockdown_on would report "off" for a value that has simply not
    // arrived, and the wrong button would be offered.
    if (!ensure_server_settings(state, net)) {
        ImGui::TextDisabled("Loading...");
        return;
    }
    const Theme& theme = state.theme;
    ImGui::TextWrapped(
        "A lockdown stops new registrations, sets a slow mode for everyone, and stops new accounts from posting, "
        "sending DMs or uploading. Moderators are not affected.");
    ImGui::Spacing();
    if (!lockdown_on(state)) {
        ImGui::TextDisabled("No lockdown.");
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeDangerButton));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme.color(ThemeDangerButtonHovered));
        // The click is kept in a variable so that both pushed colours are popped before anything
        // else happens. The pop count must match the two pushes.
        const bool start = ImGui::Button("Start Lockdown");
        ImGui::PopStyleColor(2);
        if (start) save_server_setting(state, net, "lockdown", "true");
    } else {
        ImGui::TextColored(theme.color(ThemeError), "The server is in lockdown.");
        ImGui::SameLine();
        if (ImGui::Button("End Lockdown")) save_server_setting(state, net, "lockdown", "false");
    }
    ImGui::Spacing();
    integer_setting_row(state, net, "lockdown_slowmode_sec", "Slow mode (seconds)",
                        "During a lockdown, members can post one message per this many seconds in each channel. A "
                        "channel with a longer slow mode keeps it.",
                        21600);
    integer_setting_row(state, net, "lockdown_new_member_hours", "New accounts wait (hours)",
                        "During a lockdown, accounts newer than this cannot post. 0 = no wait.", 720);
    show_settings_status(state);
}

void AdminPanel::render_new_members(AppState& state, NetworkClient& net) {
    if (!section_header("New Members", 0, "join gate account age rules welcome auto role on join")) return;
    const float s = ui_scale();
    const Theme& theme = state.theme;
    // Join gate and role are for administrators only, while the rules below also open to Manage
    // Server. That is why waiting for the settings does not return here: the rules editor does not
    // depend on them.
    if (state.own_permissions & ADMINISTRATOR) {
        if (!ensure_server_settings(state, net)) {
            ImGui::TextDisabled("Loading...");
        } else {
            imgui_compat::separator_text("Join gate");
            integer_setting_row(state, net, "min_account_age_min", "Minimum account age (minutes)",
                                "Accounts newer than this cannot post, send DMs, send friend requests or upload. "
                                "Moderators are not affected. 0 = off.",
                                43200);
            imgui_compat::separator_text("Role on join");
            const uint32_t current = auto_role_id(state);
            const std::string preview = auto_role_preview(state);
            ImGui::SetNextItemWidth(200.0f * s);
            if (ImGui::BeginCombo("Give new accounts", bounded_display_text(bounded_name(preview)).c_str())) {
                // "0" is stored rather than an empty text; auto_role_id reads it back as no role.
                if (ImGui::Selectable("None", current == 0)) save_server_setting(state, net, "auto_role_id", "0");
                for (const RoleInfo& role : state.roles) {
                    if (!role_offered_on_join(role)) continue;
                    // Role names can repeat, and ImGui tells items apart by label, so the role id
                    // is pushed to keep equal names separate.
                    ImGui::PushID(static_cast<int>(role.role_id));
                    const std::string label = bounded_display_text(bounded_name(role.name));
                    if (ImGui::Selectable(label.c_str(), role.role_id == current))
                        save_server_setting(state, net, "auto_role_id", std::to_string(role.role_id));
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            help_marker("Each new account gets this role when it registers. Roles with the Administrator permission "
                        "cannot be given automatically.");
            show_settings_status(state);
        }
    }
    // Either bit is enough, since the mask joins both.
    if (!(state.own_permissions & (ADMINISTRATOR | MANAGE_SERVER))) return;

    imgui_compat::separator_text("Server rules");
    // Must run before the box is drawn and before `unchanged` is worked out, so both see the newly
    // loaded text.
    sync_rules_editor(rules_edit, sizeof rules_edit, rules_seen, state.rules_text);
    ImGui::TextWrapped(
        "When the server has rules, members must accept them before they can post. Leave this empty for no rules "
        "screen.");
    input_text_multiline("##rules_edit", rules_edit, sizeof rules_edit, ImVec2(-1.0f, 160.0f * s));
    // One byte of the buffer is kept for the terminating zero, hence the minus one.
    ImGui::TextDisabled("%zu / %zu characters", std::strlen(rules_edit), sizeof rules_edit - 1);
    // Compared after the input box, so a key typed in this frame already enables the button.
    const bool unchanged = state.rules_text == rules_edit;
    const bool has_rules = !state.rules_text.empty();
    if (has_rules) ImGui::Checkbox("Everyone must accept the changed rules", &rules_require_reaccept);
    ImGui::BeginDisabled(unchanged);
    // An empty box means removal, so the label follows the content. With no rules on the server
    // and an empty box nothing differs, and "Remove Rules" shows disabled.
    if (ImGui::Button(rules_edit[0] != 0 ? "Save Rules" : "Remove Rules") && !unchanged) {
        net.send(MessageType::SetRulesRequest, SetRulesRequest{rules_edit, rules_require_reaccept});
        // Counting the sent text as seen marks the box as free of unsaved typing, so later syncs
        // follow state.rules_text again.
        rules_seen = rules_edit;
    }
    ImGui::EndDisabled();
    if (has_rules) {
        ImGui::SameLine();
        if (ImGui::Button("Show as Members See It")) state.rules_window_open = true;
        ImGui::SameLine();
        ImGui::TextDisabled("Version %u", state.rules_version);
        if (!unchanged) ImGui::TextColored(theme.color(ThemeWarning), "Not saved.");
    }
}

}  // namespace zenth::client
