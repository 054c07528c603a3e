// Sections that act on channels: Channel Permissions (slow mode and one role's overrides in one
// channel) and Channel Management (the channel table with rename, privacy, entry sound, purge and
// delete).
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

constexpr uint32_t MAX_SLOWMODE_SECONDS = 21600;
constexpr uint64_t MANAGE_CHANNELS_MASK = 0x80000100ull;  // Administrator or Manage Channels
constexpr uint64_t PURGE_MASK = 0x880000000ull;           // Administrator or Purge History
constexpr uint64_t DELETE_MASK = 0x80000020ull;           // Administrator or Delete Channel
const ImVec4 PURGE_ORANGE(0.6f, 0.4f, 0.1f, 1.0f);

struct OfferedOverride {
    const char* label;
    uint64_t bit;
};
constexpr OfferedOverride OFFERED_OVERRIDES[] = {
    {"Send Text", 0x1}, {"Send Media", 0x2}, {"Voice Connect", 0x4}, {"Voice Speak", 0x8}, {"Send Files", 0x1000},
};

// A ChannelUpdateRequest that changes nothing: every field at its keep value.
ChannelUpdateRequest unchanged_channel(uint32_t channel_id) {
    ChannelUpdateRequest request;
    request.channel_id = channel_id;
    request.name.clear();
    request.is_private = ChannelUpdateRequest::PRIVACY_UNCHANGED;
    request.entry_sound_id = ChannelUpdateRequest::VALUE_UNCHANGED;
    request.topic.clear();
    request.slowmode_seconds = ChannelUpdateRequest::VALUE_UNCHANGED;
    return request;
}

const std::vector<PermissionOverride>* overrides_of(const AppState& state, uint32_t channel_id) {
    auto it = state.channel_overrides.find(channel_id);
    return it == state.channel_overrides.end() ? nullptr : &it->second;
}

std::string override_role_name(const AppState& state, uint32_t role_id) {
    if (role_id == 0) return "@everyone";
    for (const RoleInfo& role : state.roles)
        if (role.role_id == role_id) return role.name;
    return "Role #" + std::to_string(role_id);
}

bool role_listed(const AppState& state, uint32_t role_id) {
    return std::any_of(state.roles.begin(), state.roles.end(), [&](const RoleInfo& r) { return r.role_id == role_id; });
}

void small_coloured_button_style(const ImVec4& colour) { ImGui::PushStyleColor(ImGuiCol_Button, fill_under_text(colour)); }

}  // namespace

void AdminPanel::render_channel_permissions(AppState& state, NetworkClient& net) {
    if (!section_header("Channel Permissions", 0, "channel permission override allow deny")) return;
    if (state.channels.empty()) {
        ImGui::TextDisabled("No channels");
        return;
    }

    // While nothing is chosen the first channel is.
    const uint32_t chosen_id = perm_channel_id != 0 ? perm_channel_id : state.channels.front().id;
    const ChannelInfo* chosen = nullptr;
    for (const ChannelInfo& c : state.channels)
        if (c.id == chosen_id) chosen = &c;

    if (ImGui::BeginCombo("Channel##perm", chosen ? chosen->name.c_str() : "")) {
        for (const ChannelInfo& c : state.channels) {
            ImGui::PushID(static_cast<int>(c.id));
            if (ImGui::Selectable(c.name.c_str(), c.id == chosen_id)) {
                perm_channel_id = c.id;
                net.send(MessageType::ChannelOverridesRequest, ChannelOverridesRequest{c.id});
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    const uint32_t channel_id = perm_channel_id != 0 ? perm_channel_id : chosen_id;
    if (state.channel_overrides_stale) {
        net.send(MessageType::ChannelOverridesRequest, ChannelOverridesRequest{channel_id});
        state.channel_overrides_stale = false;
    }

    if (chosen) {
        // The value shown follows the channel's own whenever that changes (another channel chosen,
        // or the server reporting a new value); edits stay in between.
        if (slow_edit_channel_id != chosen->id || slow_edit_seen != chosen->slowmode_seconds) {
            slow_edit_channel_id = chosen->id;
            slow_edit_seen = chosen->slowmode_seconds;
            slow_edit = static_cast<int>(std::min<uint32_t>(chosen->slowmode_seconds, MAX_SLOWMODE_SECONDS));
        }
        ImGui::TextUnformatted("Slow Mode:");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(120.0f);
        if (ImGui::InputInt("sec##slow", &slow_edit, 1, 100))
            slow_edit = std::clamp(slow_edit, 0, static_cast<int>(MAX_SLOWMODE_SECONDS));
        ImGui::SameLine();
        if (ImGui::Button("Set##slow")) {
            ChannelUpdateRequest request = unchanged_channel(chosen->id);
            request.slowmode_seconds = static_cast<uint32_t>(std::clamp(slow_edit, 0, static_cast<int>(MAX_SLOWMODE_SECONDS)));
            net.send(MessageType::ChannelUpdateRequest, request);
        }
        if (slow_edit == 0) {
            ImGui::SameLine();
            ImGui::TextDisabled("(disabled)");
        }
    }

    ImGui::Separator();
    ImGui::TextUnformatted("Permission Overrides:");
    if (state.roles.empty()) {
        ImGui::TextDisabled("No roles loaded");
        return;
    }

    // A role that is no longer listed counts as "@everyone", as the combo then shows.
    const uint32_t role_id = role_listed(state, perm_role_id) ? perm_role_id : 0;
    const std::string role_preview = override_role_name(state, role_id);
    if (ImGui::BeginCombo("Role##perm_role", role_preview.c_str())) {
        if (ImGui::Selectable("@everyone", role_id == 0)) perm_role_id = 0;
        for (const RoleInfo& role : state.roles) {
            ImGui::PushID(static_cast<int>(role.role_id));
            if (ImGui::Selectable(role.name.c_str(), role.role_id == role_id)) perm_role_id = role.role_id;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    const uint32_t role_now = role_listed(state, perm_role_id) ? perm_role_id : 0;

    // Take the stored override over when the choice changed or the channel's list changed.
    const std::vector<PermissionOverride>* list = overrides_of(state, channel_id);
    const std::vector<PermissionOverride> list_now = list ? *list : std::vector<PermissionOverride>{};
    if (!perm_seen_valid || perm_seen_channel_id != channel_id || perm_seen_role_id != role_now ||
        perm_seen_overrides != list_now) {
        for (const PermissionOverride& o : list_now) {
            if (o.role_id != role_now) continue;
            perm_allow = o.allow;
            perm_deny = o.deny;
            break;
        }
        perm_seen_valid = true;
        perm_seen_channel_id = channel_id;
        perm_seen_role_id = role_now;
        perm_seen_overrides = list_now;
    }

    ImGui::TextUnformatted("Allow / Deny:");
    for (const OfferedOverride& offered : OFFERED_OVERRIDES) {
        ImGui::PushID(offered.label);
        bool allow = (perm_allow & offered.bit) != 0;
        bool deny = (perm_deny & offered.bit) != 0;
        // A bit is allowed or denied, never both.
        if (ImGui::Checkbox("Allow", &allow)) {
            if (allow) {
                perm_allow |= offered.bit;
                perm_deny &= ~offered.bit;
            } else {
                perm_allow &= ~offered.bit;
            }
        }
        ImGui::SameLine();
        if (ImGui::Checkbox("Deny", &deny)) {
            if (deny) {
                perm_deny |= offered.bit;
                perm_allow &= ~offered.bit;
            } else {
                perm_deny &= ~offered.bit;
            }
        }
        ImGui::SameLine();
        ImGui::TextUnformatted(offered.label);
        ImGui::PopID();
    }

    auto send_override = [&](uint64_t allow, uint64_t deny) {
        SetChannelOverrideRequest request;
        request.channel_id = channel_id;
        request.role_id = role_now;
        request.allow = allow;
        request.deny = deny;
        net.send(MessageType::SetChannelOverrideRequest, request);
    };
    if (ImGui::Button("Save Overrides")) send_override(perm_allow, perm_deny);
    ImGui::SameLine();
    if (ImGui::Button("Clear Override")) {
        send_override(0, 0);
        perm_allow = 0;
        perm_deny = 0;
    }

    if (!list_now.empty()) {
        ImGui::Separator();
        ImGui::TextUnformatted("Active overrides for this channel:");
        for (const PermissionOverride& o : list_now) {
            const std::string name = override_role_name(state, o.role_id);
            ImGui::BulletText("%s: allow=0x%llX deny=0x%llX", name.c_str(), static_cast<unsigned long long>(o.allow),
                              static_cast<unsigned long long>(o.deny));
        }
    }
}

void AdminPanel::render_channel_management(AppState& state, NetworkClient& net) {
    if (!section_header("Channel Management", 0, "channel rename delete private encrypted type entry sound slowmode"))
        return;
    const Theme& theme = state.theme;
    const uint64_t perms = state.own_permissions;
    const bool title_matches = section_filter_matches("Channel Management");

    // The rows shown: every channel, or those whose name matches the search.
    std::vector<const ChannelInfo*> rows;
    rows.reserve(state.channels.size());
    for (const ChannelInfo& c : state.channels)
        if (filter[0] == 0 || title_matches || section_filter_matches(c.name.c_str())) rows.push_back(&c);

    // A row's actions stand on one line, so every row has the height the clipper below assumes
    // (rows that wrapped were taller and ran out of the table). The column is therefore as
    // wide as the longest line of actions: at 200 pixels an administrator's "Delete" crossed the
    // table's right edge, where it was cut off and no pointer could reach it.
    const float actions_width =
        std::max(200.0f, small_button_width("Rename") +
                             std::max(small_button_width("Private"), small_button_width("Public")) +
                             small_button_width("Purge") + small_button_width("Delete") +
                             3.0f * ImGui::GetStyle().ItemSpacing.x);
    // The fixed columns grow with the scale. When they do not fit the section's width the table
    // scrolls sideways (inside a region as tall as its rows), so the actions stay within reach
    // instead of being squeezed to a sliver.
    const float s = ui_scale();
    const float row_height = ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().CellPadding.y;
    const float fixed = (60.0f + 60.0f + 70.0f + 130.0f) * s + actions_width + 120.0f * s;
    const bool scroll_x = fixed > ImGui::GetContentRegionAvail().x;
    const ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg |
                                  (scroll_x ? ImGuiTableFlags_ScrollX : ImGuiTableFlags_None);
    const float table_height = scroll_x ? (static_cast<float>(rows.size()) + 1.0f) * row_height +
                                              ImGui::GetStyle().ScrollbarSize + 2.0f * row_height
                                        : 0.0f;
    if (!ImGui::BeginTable("##channels_table", 6, flags, ImVec2(0, table_height), scroll_x ? fixed : 0.0f)) return;
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch, 120.0f * s);
    ImGui::TableSetupColumn("Type", ImGuiTableColumnFlags_WidthFixed, 60.0f * s);
    ImGui::TableSetupColumn("Private", ImGuiTableColumnFlags_WidthFixed, 60.0f * s);
    ImGui::TableSetupColumn("Encrypted", ImGuiTableColumnFlags_WidthFixed, 70.0f * s);
    ImGui::TableSetupColumn("Entry Sound", ImGuiTableColumnFlags_WidthFixed, 130.0f * s);
    ImGui::TableSetupColumn("Actions", ImGuiTableColumnFlags_WidthFixed, actions_width);
    ImGui::TableHeadersRow();

    // Actions below may change the channel list itself (never within this frame: requests only go
    // out), so the row pointers stay valid for the whole table.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const ChannelInfo& c = *rows[static_cast<size_t>(i)];
            ImGui::PushID(static_cast<int>(c.id));
            // Every row as tall as a voice channel's entry-sound combo with the cell's padding: the
            // clipper spaces the rows by the first one's height, and a taller row ran out of the
            // table at its bottom.
            ImGui::TableNextRow(ImGuiTableRowFlags_None,
                                ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().CellPadding.y);

            ImGui::TableSetColumnIndex(0);
            if (rename_channel_id == c.id) {
                ImGui::SetNextItemWidth(-1);
                if (input_text("##rename", rename_buffer, sizeof rename_buffer, ImGuiInputTextFlags_EnterReturnsTrue)) {
                    ChannelUpdateRequest request = unchanged_channel(c.id);
                    request.name = rename_buffer;  // empty keeps the name
                    net.send(MessageType::ChannelUpdateRequest, request);
                    rename_channel_id = 0;
                }
            } else {
                ImGui::TextUnformatted(c.name.c_str());
            }

            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(c.kind == 1 ? "Voice" : c.kind == 2 ? "Hybrid" : "Text");
            ImGui::TableSetColumnIndex(2);
            ImGui::TextUnformatted(c.is_private ? "Yes" : "No");
            ImGui::TableSetColumnIndex(3);
            ImGui::TextUnformatted(c.is_encrypted ? "Yes" : "No");

            ImGui::TableSetColumnIndex(4);
            if ((c.kind == 1 || c.kind == 2) && (perms & MANAGE_CHANNELS_MASK)) {
                auto chosen = entry_sounds.find(c.id);
                const uint32_t sound_id = chosen == entry_sounds.end() ? 0 : chosen->second;
                const char* preview = "None";
                for (const SoundInfo& sound : state.sounds)
                    if (sound_id != 0 && sound.sound_id == sound_id) preview = sound.name.c_str();
                ImGui::SetNextItemWidth(-1);
                if (ImGui::BeginCombo("##entry_snd", preview)) {
                    auto choose = [&](uint32_t id) {
                        entry_sounds[c.id] = id;
                        ChannelUpdateRequest request = unchanged_channel(c.id);
                        request.name = c.name;
                        request.entry_sound_id = id;
                        net.send(MessageType::ChannelUpdateRequest, request);
                    };
                    if (ImGui::Selectable("None", std::strcmp(preview, "None") == 0)) choose(0);
                    for (const SoundInfo& sound : state.sounds) {
                        ImGui::PushID(static_cast<int>(sound.sound_id));
                        if (ImGui::Selectable(sound.name.c_str(), sound_id != 0 && sound.sound_id == sound_id))
                            choose(sound.sound_id);
                        ImGui::PopID();
                    }
                    ImGui::EndCombo();
                }
            } else {
                ImGui::TextDisabled("--");
            }

            ImGui::TableSetColumnIndex(5);
            bool first_action = true;
            auto next_action = [&] {
                if (!first_action) ImGui::SameLine();
                first_action = false;
            };
            if ((perms & MANAGE_CHANNELS_MASK) && !c.is_encrypted) {
                next_action();
                if (ImGui::SmallButton("Rename")) {
                    rename_channel_id = c.id;
                    fill_box_buffer(rename_buffer, c.name);
                }
                next_action();
                if (ImGui::SmallButton(c.is_private ? "Public" : "Private")) {
                    ChannelUpdateRequest request = unchanged_channel(c.id);
                    request.name = c.name;
                    request.is_private = c.is_private ? 0 : 1;
                    net.send(MessageType::ChannelUpdateRequest, request);
                }
            }
            if ((perms & PURGE_MASK) && c.kind != 1) {
                next_action();
                small_coloured_button_style(PURGE_ORANGE);
                if (ImGui::SmallButton("Purge")) net.send(MessageType::PurgeChannelRequest, PurgeChannelRequest{c.id});
                ImGui::PopStyleColor();
            }
            // The first two channels are the server's own and are never offered for deletion.
            if ((perms & DELETE_MASK) && c.id > 2) {
                next_action();
                small_coloured_button_style(theme.color(ThemeDangerButton));
                if (ImGui::SmallButton("Delete")) {
                    net.send(MessageType::DeleteChannelRequest, DeleteChannelRequest{c.id});
                    state.need_channel_list = true;
                }
                ImGui::PopStyleColor();
            }
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

}  // namespace zenth::client
