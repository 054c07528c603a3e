// Sections that act on people: User Management (the member table with mutes, notes, kick, disable
// and second-factor reset), Bans and IP Bans.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "client/admin/admin_panel.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

// Draws the member table, the bans and the IP bans, and sends moderation requests for the person
// chosen. The lists come from AppState and are not changed here; a kick, ban or unban shows once
// the state has been updated. The two ban sections fetch their lists when a stale flag is up and
// lower it with the request. People are remembered by user id rather than by row or pointer,
// because the member list may change between frames. A kick passes through a confirmation popup,
// while the other row actions take effect on the click.
constexpr uint64_t MUTE_MASK = 0x80000200ull;         // Administrator or Mute Users
constexpr uint64_t KICK_MASK = 0x88000000ull;         // Administrator or Kick Users
// Bit 31 is common to the three masks and one more bit is particular to each; having either is
// enough. Permissions of 0x200 show just the mute buttons, while 0x80000000 shows all the groups.
// This mask needs more than 32 bits, so the permissions must stay 64-bit wherever they are tested.
constexpr uint64_t USER_STATUS_MASK = 0x1080000000ull;  // Administrator or Manage User Status
const ImVec4 GREY(0.5f, 0.5f, 0.5f, 1.0f);
const ImVec4 PINK(1.0f, 0.5f, 0.5f, 1.0f);
const ImVec4 PURPLE(0.5f, 0.2f, 0.5f, 1.0f);

// Returns null for id 0, which means nobody is chosen, and for a member who is no longer listed.
// The pointer goes into state.users and is good only until that vector changes, so look it up
// again each frame and do not store it.
const UserInfo* listed_user(const AppState& state, uint32_t user_id) {
    if (user_id == 0) return nullptr;
    for (const UserInfo& u : state.users)
        if (u.user_id == user_id) return &u;
    return nullptr;
}

// The callers pass 0 to mute text, 1 to mute voice and 3 to mute the soundboard, all with enabled
// true; unmuting is action 2 with enabled false. The duration is sent as 0 in all these cases.
void moderate(NetworkClient& net, uint32_t user_id, uint8_t action, bool enabled) {
    ModerateUserRequest request;
    request.user_id = user_id;
    request.action = action;
    request.enabled = enabled;
    request.duration_seconds = 0;
    net.send(MessageType::ModerateUserRequest, request);
}

}  // namespace

// A combo over the members, the own user left out, drawn through a clipper (member lists can be
// long). Sets `chosen` to the picked member's id.
static void member_combo(const char* id, const AppState& state, uint32_t& chosen, bool include_self) {
    const UserInfo* current = listed_user(state, chosen);
    // If the own user is barred from the list but is the one chosen, the preview reads as if
    // nothing were chosen.
    if (!include_self && current && current->user_id == state.own_user_id) current = nullptr;
    // A closed combo stops here, so the member list is not gathered on frames where nobody sees
    // it.
    if (!ImGui::BeginCombo(id, current ? current->username.c_str() : "Select user...")) return;
    // The clipper needs rows numbered without gaps, so the own user is filtered out before it
    // starts and not while drawing.
    std::vector<const UserInfo*> items;
    items.reserve(state.users.size());
    for (const UserInfo& u : state.users)
        if (include_self || u.user_id != state.own_user_id) items.push_back(&u);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(items.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const UserInfo& u = *items[static_cast<size_t>(i)];
            // Scoped by user id, so members with equal names can still be picked separately.
            ImGui::PushID(static_cast<int>(u.user_id));
            if (ImGui::Selectable(u.username.c_str(), u.user_id == chosen)) chosen = u.user_id;
            ImGui::PopID();
        }
    }
    ImGui::EndCombo();
}

// Filters the members, measures the columns, draws the table and last of all the kick
// confirmation. The own user is not listed, so nobody can act on himself here.
void AdminPanel::render_user_management(AppState& state, NetworkClient& net) {
    if (!section_header("User Management", 0, "user kick mute move deafen")) return;
    const Theme& theme = state.theme;
    const uint64_t perms = state.own_permissions;
    // Decides how the panel's search text treats the rows: if the title matches it, all the other
    // members are listed; if not, only those whose name matches.
    const bool title_matches = section_filter_matches("User Management");

    std::vector<const UserInfo*> rows;
    rows.reserve(state.users.size());
    for (const UserInfo& u : state.users) {
        if (u.user_id == state.own_user_id) continue;
        if (filter[0] != 0 && !title_matches && !section_filter_matches(u.username.c_str())) continue;
        rows.push_back(&u);
    }

    // The columns grow with the scale: the actions wrap inside theirs, which is at least as wide as
    // its widest button; the table runs past a narrow view (which then scrolls sideways) rather than
    // squeezing them.
    float name_width = 0.0f, id_width = 0.0f;
    // Widths come from all the filtered rows, not just those in view, so the columns hold still
    // while scrolling.
    for (const UserInfo* u : rows) {
        name_width = std::max(name_width, ImGui::CalcTextSize(u->username.c_str()).x);
        id_width = std::max(id_width, ImGui::CalcTextSize(std::to_string(u->user_id).c_str()).x);
    }
    id_width = fitted_column_width("ID", id_width);
    float widest_action = 0.0f;
    // These labels must match the buttons drawn below: a longer one missing here could be wider
    // than its column and be clipped.
    for (const char* label : {"Mute Text", "Mute Voice", "Mute SB", "Unmute", "Notes", "Kick", "Disable", "Reset 2FA"})
        widest_action = std::max(widest_action, small_button_width(label));
    // The column is at least 250 scaled pixels wide, or wider if the widest button needs it, which
    // leaves room for several buttons on a line.
    const float actions_width = fitted_column_width("Actions", std::max(250.0f * ui_scale(), widest_action));
    const float table_width = fitted_table_width({name_width, id_width, actions_width});
    if (ImGui::BeginTable("##users_table", 3, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg, ImVec2(table_width, 0.0f))) {
        ImGui::TableSetupColumn("Username", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("ID", ImGuiTableColumnFlags_WidthFixed, id_width);
        ImGui::TableSetupColumn("Actions", ImGuiTableColumnFlags_WidthFixed, actions_width);
        ImGui::TableHeadersRow();
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const UserInfo& u = *rows[static_cast<size_t>(i)];
                ImGui::PushID(static_cast<int>(u.user_id));
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                ImGui::TextUnformatted(u.username.c_str());
                ImGui::TableSetColumnIndex(1);
                ImGui::Text("%u", u.user_id);
                ImGui::TableSetColumnIndex(2);
                // Which button comes first depends on the permissions, so this is tracked at run
                // time; the first one must not ask to join the line before it.
                bool first = true;
                // An administrator's whole row of actions is wider than the column, and the table
                // clips what crosses its edge: a button that would cross it starts the next line.
                auto next = [&](const char* label) {
                    if (!first) same_line_if_fits(small_button_width(label));
                    first = false;
                };
                if (perms & MUTE_MASK) {
                    next("Mute Text");
                    if (ImGui::SmallButton("Mute Text")) moderate(net, u.user_id, 0, true);
                    next("Mute Voice");
                    if (ImGui::SmallButton("Mute Voice")) moderate(net, u.user_id, 1, true);
                    next("Mute SB");
                    if (ImGui::SmallButton("Mute SB")) moderate(net, u.user_id, 3, true);
                    next("Unmute");
                    if (ImGui::SmallButton("Unmute")) moderate(net, u.user_id, 2, false);
                }
                if (perms & KICK_MASK) {
                    next("Notes");
                    // Sends nothing: it only records whose notes are wanted, for other code to act
                    // on.
                    if (ImGui::SmallButton("Notes")) state.moderation_notes_user_id = u.user_id;
                    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Moderator notes and warnings");
                    next("Kick");
                    ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeDangerButton));
                    if (ImGui::SmallButton("Kick")) {
                        // The id and the name are copied, because the popup outlives this row and
                        // the member may leave the list before the answer is given.
                        kick_user_id = u.user_id;
                        kick_user_name = u.username;
                        // GetID is taken inside the row's scope, so the id differs from member to
                        // member. The popup is opened and later begun by this stored number, which
                        // works outside the row, where the same label would hash to another id.
                        kick_popup_id = ImGui::GetID("Confirm Kick");
                        ImGui::OpenPopupEx(kick_popup_id);
                    }
                    ImGui::PopStyleColor();
                }
                if (perms & USER_STATUS_MASK) {
                    next("Disable");
                    ImGui::PushStyleColor(ImGuiCol_Button, fill_under_text(PURPLE));
                    // Like Reset 2FA below, this goes out on the first click, with no
                    // confirmation. The value true asks for the account to be disabled.
                    if (ImGui::SmallButton("Disable"))
                        net.send(MessageType::SetAccountDisabledRequest, SetAccountDisabledRequest{u.user_id, true});
                    ImGui::PopStyleColor();
                    next("Reset 2FA");
                    if (ImGui::SmallButton("Reset 2FA"))
                        net.send(MessageType::TwoFactorResetRequest, TwoFactorResetRequest{u.user_id});
                }
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }

    // The confirmation belongs to the row it was opened from, but is begun here so that it stays
    // when that row scrolls out of the clipped table. It names the member it was opened for.
    if (kick_popup_id != 0) keep_popup_inside(kick_popup_id);
    // The id stays set after the popup closes; BeginPopupEx then returns false and nothing is
    // drawn. The zero test covers the time before a first Kick click.
    if (kick_popup_id != 0 &&
        ImGui::BeginPopupEx(kick_popup_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                               ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::Text("Kick %s?", kick_user_name.c_str());
        if (ImGui::Button("Yes, Kick")) {
            // Uses the id saved when the popup was opened, so the member named in the question is
            // the one who is kicked, wherever the table has scrolled since.
            net.send(MessageType::KickUserRequest, KickUserRequest{kick_user_id, "Kicked by admin"});
            kick_user_id = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel##kick")) {
            kick_user_id = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

// Fetches the list if it is stale, then draws the ban form and the active bans under it. The form
// keeps the chosen id, the reason and the duration index between frames.
void AdminPanel::render_bans(AppState& state, NetworkClient& net) {
    if (!section_header("Bans", 0, "ban unban reason duration")) return;
    if (state.bans_stale) {
        net.send(MessageType::BanListRequest);
        state.bans_stale = false;
    }
    // Sends directly and leaves the stale flag alone, so a click always means one request.
    if (ImGui::Button("Refresh Ban List")) net.send(MessageType::BanListRequest);
    ImGui::Spacing();

    ImGui::TextUnformatted("Ban a user:");
    ImGui::SameLine();
    member_combo("##ban_user", state, ban_user_id, false);
    input_text("Reason##ban", ban_reason, sizeof ban_reason);
    // The index goes straight into the preset table, so it is brought into 0 to 4 before the first
    // use. A sixth preset would need this bound and the loop below changed together.
    ban_duration_index = std::clamp(ban_duration_index, 0, 4);
    if (ImGui::BeginCombo("Duration##ban", ban_duration_presets[ban_duration_index].label)) {
        for (int i = 0; i < 5; ++i)
            if (ImGui::Selectable(ban_duration_presets[i].label, i == ban_duration_index)) ban_duration_index = i;
        ImGui::EndCombo();
    }
    ImGui::Checkbox("Also ban IP", &ban_also_ip);

    // The member chosen by id: if he left the list the button is disabled, and nobody else can take
    // his place in the meantime.
    const UserInfo* target = listed_user(state, ban_user_id);
    // The combo does not offer the own user, and this also stops a ban if his id is in the field
    // by some other way.
    if (target && target->user_id == state.own_user_id) target = nullptr;
    // EndDisabled has to be reached for each BeginDisabled, so do not return between the two.
    ImGui::BeginDisabled(target == nullptr);
    if (ImGui::Button("Ban User") && target) {
        BanUserRequest request;
        request.user_id = target->user_id;
        request.reason = ban_reason;
        request.duration_seconds = ban_duration_presets[ban_duration_index].seconds;
        request.also_ban_ip = ban_also_ip;
        net.send(MessageType::BanUserRequest, request);
        // Clearing the choice disables the button again, so a second click cannot send the same
        // ban twice.
        ban_user_id = 0;
        ban_reason[0] = 0;
        ban_duration_index = 0;
    }
    ImGui::EndDisabled();

    ImGui::Spacing();
    ImGui::Separator();
    if (state.bans.empty()) {
        ImGui::TextColored(readable_here(GREY), "No active bans");
        return;
    }
    for (const BanEntry& ban : state.bans) {
        ImGui::PushID(static_cast<int>(ban.user_id));
        ImGui::TextColored(readable_here(PINK), "%s", ban.username.c_str());
        ImGui::SameLine();
        // An empty reason is spelled out, so the line does not end in a bare dash.
        ImGui::TextColored(readable_here(GREY), "- %s", ban.reason.empty() ? "No reason" : ban.reason.c_str());
        ImGui::SameLine();
        ImGui::TextColored(readable_here(GREY), "(by %s)", ban.banned_by.c_str());
        ImGui::SameLine();
        if (ImGui::SmallButton("Unban")) net.send(MessageType::UnbanUserRequest, UnbanUserRequest{ban.user_id});
        ImGui::PopID();
    }
}

// Works like the bans section but by address: there is no member to look up, so the typed text
// itself is what gets banned.
void AdminPanel::render_ip_bans(AppState& state, NetworkClient& net) {
    if (!section_header("IP Bans", 0, "ip ban unban address")) return;
    if (state.ip_bans_stale) {
        net.send(MessageType::IpBanListRequest);
        state.ip_bans_stale = false;
    }
    input_text("IP Address", ip_address, sizeof ip_address);
    input_text("Reason##ip", ip_reason, sizeof ip_reason);
    // Same preset table as for user bans, so the same limit of 0 to 4 applies before it is
    // indexed.
    ip_duration_index = std::clamp(ip_duration_index, 0, 4);
    if (ImGui::BeginCombo("Duration##ip", ban_duration_presets[ip_duration_index].label)) {
        for (int i = 0; i < 5; ++i)
            if (ImGui::Selectable(ban_duration_presets[i].label, i == ip_duration_index)) ip_duration_index = i;
        ImGui::EndCombo();
    }
    // The address goes to the server as typed: the server judges it.
    if (ImGui::Button("Ban IP") && ip_address[0] != 0) {
        IpBanRequest request;
        request.ip = ip_address;
        request.reason = ip_reason;
        request.duration_seconds = ban_duration_presets[ip_duration_index].seconds;
        net.send(MessageType::IpBanRequest, request);
        ip_address[0] = 0;
        ip_reason[0] = 0;
    }
    ImGui::Separator();
    // Raises the flag and sends nothing yet; the check at the top of this method makes the request
    // on the next frame that draws the section.
    if (ImGui::Button("Refresh##ip_bans")) state.ip_bans_stale = true;

    // A line longer than the list is reached by scrolling it sideways.
    ImGui::BeginChild("##ip_ban_list", ImVec2(0, 200.0f * ui_scale()), true, ImGuiWindowFlags_HorizontalScrollbar);
    if (state.ip_bans.empty()) {
        ImGui::TextDisabled("No IP bans");
    } else {
        for (size_t i = 0; i < state.ip_bans.size(); ++i) {
            const IpBanEntry& ban = state.ip_bans[i];
            // The ban is identified by a string, so the row index serves as the widget scope.
            ImGui::PushID(static_cast<int>(i));
            ImGui::TextUnformatted(ban.ip.c_str());
            if (!ban.reason.empty()) {
                // Past the address, however wide it is at this scale (at a fixed place a long
                // address ran under the reason).
                ImGui::SameLine();
                // Lines the reasons up at 200 scaled pixels unless the address is longer. At scale
                // 1, a cursor at 120 moves to 200, while one at 260 stays where it is.
                if (ImGui::GetCursorPosX() < 200.0f * ui_scale()) ImGui::SetCursorPosX(200.0f * ui_scale());
                ImGui::TextDisabled("(%s)", ban.reason.c_str());
            }
            ImGui::SameLine();
            ImGui::TextDisabled("by %s", ban.banned_by.c_str());
            // An expiry of 0 gets no mark; for a positive one only the fact is shown, not the
            // time.
            if (ban.expires_at > 0) {
                ImGui::SameLine();
                ImGui::TextDisabled("[expires]");
            }
            ImGui::SameLine();
            // The address goes back exactly as listed, since it is the key by which the ban is
            // lifted.
            if (ImGui::SmallButton("Unban")) net.send(MessageType::IpUnbanRequest, IpUnbanRequest{ban.ip});
            ImGui::PopID();
        }
    }
    // Called for the empty list too, because BeginChild needs its EndChild on every path.
    ImGui::EndChild();
}

}  // namespace zenth::client
