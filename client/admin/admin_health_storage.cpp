// The Server Health and Storage sections: the server's vital numbers, polled every five seconds only
// while the section is open, and the disk use of uploaded files with a confirmed delete of the
// largest ones and, for administrators, the per-user limit.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "client/admin/admin_formats.hpp"
#include "client/admin/admin_panel.hpp"
#include "client/admin/server_settings.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

namespace {

constexpr uint64_t ADMINISTRATOR = 0x80000000ull;
constexpr int64_t HEALTH_POLL_MS = 5000;

void health_row(const char* label, const std::string& value) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextDisabled("%s", label);
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value.c_str());
}

void usage_table(const char* table_id, const char* first_column, const std::vector<StorageUsageRow>& rows,
                 bool channels) {
    const float s = ui_scale();
    if (!ImGui::BeginTable(table_id, 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders)) return;
    ImGui::TableSetupColumn(first_column, ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthFixed, 90.0f * s);
    ImGui::TableSetupColumn("Files", ImGuiTableColumnFlags_WidthFixed, 50.0f * s);
    ImGui::TableHeadersRow();
    for (const StorageUsageRow& row : rows) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        const UsageRowLabel label = usage_row_label(row, channels);
        if (label.greyed) bounded_text_disabled(label.text);
        else bounded_text(label.text);
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(format_bytes(row.bytes).c_str());
        ImGui::TableSetColumnIndex(2);
        ImGui::Text("%u", row.files);
    }
    ImGui::EndTable();
}

}  // namespace

float disk_used_fraction(uint64_t disk_free, uint64_t disk_total) {
    if (disk_total == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(disk_total - std::min(disk_free, disk_total)) /
                              static_cast<double>(disk_total));
}

void AdminPanel::render_server_health(AppState& state, NetworkClient& net) {
    if (!section_header("Server Health", 0, "health uptime memory traffic bandwidth messages connections database"))
        return;
    const int64_t now = now_ms();
    // A closed section asks nothing; an open one every five seconds, starting at once.
    if (now - health_requested_at > HEALTH_POLL_MS) {
        net.send(MessageType::ServerHealthRequest, ServerHealthRequest{});
        health_requested_at = now;
    }
    if (state.server_health_at == 0) {
        ImGui::TextDisabled("Loading...");
        return;
    }
    const ServerHealth& h = state.server_health;
    if (ImGui::BeginTable("##health", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        health_row("Uptime", format_uptime(h.uptime_seconds));
        health_row("Memory", h.memory_bytes == 0 ? std::string("unknown") : format_bytes(h.memory_bytes));
        health_row("Online", std::to_string(h.users_online) + " users, " + std::to_string(h.connections) + " connections");
        health_row("In voice",
                   std::to_string(h.voice_users) + " users in " + std::to_string(h.voice_channels) + " channels");
        health_row("Messages", std::to_string(h.messages_last_minute) + " last minute, " +
                                   std::to_string(h.messages_last_hour) + " last hour");
        health_row("Traffic (TCP)",
                   format_bytes(h.bytes_in) + " in, " + format_bytes(h.bytes_out) + " out since start");
        health_row("Database", format_bytes(h.database_bytes));
        health_row("Media files", format_bytes(h.media_bytes));
        ImGui::EndTable();
    }
    ImGui::TextDisabled("Updated %llds ago", static_cast<long long>((now - state.server_health_at) / 1000));
}

void AdminPanel::render_storage(AppState& state, NetworkClient& net) {
    if (!section_header("Storage", 0, "storage disk space files quota largest uploads media")) return;
    const float s = ui_scale();
    const Theme& theme = state.theme;
    if (!storage_requested) {
        net.send(MessageType::StorageStatsRequest, StorageStatsRequest{});
        storage_requested = true;
    }
    if (ImGui::Button("Refresh##storage")) net.send(MessageType::StorageStatsRequest, StorageStatsRequest{});
    if (!state.storage_stats_loaded) {
        ImGui::TextDisabled("Loading...");
        return;
    }
    const StorageStats& st = state.storage_stats;
    if (!st.notice.empty()) bounded_text_coloured(theme.color(ThemeError), st.notice);
    ImGui::Text("Files: %u, %s", st.file_count, format_bytes(st.total_bytes).c_str());
    if (st.disk_total != 0) {
        const float used = disk_used_fraction(st.disk_free, st.disk_total);
        char overlay[96];
        std::snprintf(overlay, sizeof overlay, "%s free of %s", format_bytes(st.disk_free).c_str(),
                      format_bytes(st.disk_total).c_str());
        const bool nearly_full = used > 0.9f;
        if (nearly_full) ImGui::PushStyleColor(ImGuiCol_PlotHistogram, theme.color(ThemeError));
        ImGui::ProgressBar(used, ImVec2(320.0f * s, 0.0f), overlay);
        if (nearly_full) ImGui::PopStyleColor();
        ImGui::SameLine();
        ImGui::TextDisabled("Disk");
    }
    if ((state.own_permissions & ADMINISTRATOR) && ensure_server_settings(state, net)) {
        integer_setting_row(state, net, "user_storage_quota_mb", "Limit per user (MB)",
                            "How much a member can store in channels. Administrators have no limit. Encrypted files "
                            "are not counted: the server deletes them once delivered. 0 = no limit.",
                            10000000);
        show_settings_status(state);
    }
    imgui_compat::separator_text("By user");
    usage_table("##storage_users", "User", st.by_user, false);
    imgui_compat::separator_text("By channel");
    usage_table("##storage_channels", "Channel", st.by_channel, true);
    imgui_compat::separator_text("Largest files");
    if (!ImGui::BeginTable("##storage_files", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders)) return;
    ImGui::TableSetupColumn("File", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthFixed, 80.0f * s);
    ImGui::TableSetupColumn("By", ImGuiTableColumnFlags_WidthFixed, 90.0f * s);
    ImGui::TableSetupColumn("Date", ImGuiTableColumnFlags_WidthFixed, 80.0f * s);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 60.0f * s);
    ImGui::TableHeadersRow();
    for (const StoredFileInfo& file : st.largest_files) {
        ImGui::PushID(static_cast<int>(static_cast<uint32_t>(file.media_id)));
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        if (file.encrypted) {
            ImGui::TextUnformatted("(encrypted)");
        } else {
            bounded_text(bounded_name(file.file_name));
            if (ImGui::IsItemHovered() && !file.hover_text.empty()) bounded_tooltip(file.hover_text);
        }
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(format_bytes(file.size).c_str());
        ImGui::TableSetColumnIndex(2);
        bounded_text(bounded_name(file.uploader_name));
        ImGui::TableSetColumnIndex(3);
        ImGui::TextUnformatted(format_date(file.uploaded_at).substr(0, 10).c_str());
        ImGui::TableSetColumnIndex(4);
        if (ImGui::SmallButton("Delete")) {
            storage_delete_id = file.media_id;
            storage_delete_name = file.encrypted ? std::string("this encrypted file") : file.file_name;
            ImGui::OpenPopup("##confirm_media_delete");
        }
        keep_popup_inside(ImGui::GetID("##confirm_media_delete"));
        if (ImGui::BeginPopup("##confirm_media_delete")) {
            bounded_text("Delete " + bounded_name(storage_delete_name) + " from the server?");
            ImGui::TextDisabled("Messages keep their text; the file shows as removed.");
            ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeDangerButton));
            const bool confirmed = ImGui::Button("Delete File");
            ImGui::PopStyleColor();
            if (confirmed) {
                net.send(MessageType::DeleteStoredFileRequest, DeleteStoredFileRequest{storage_delete_id});
                storage_delete_id = 0;
                ImGui::CloseCurrentPopup();
            }
            ImGui::SameLine();
            if (ImGui::Button("Cancel")) {
                storage_delete_id = 0;
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace zenth::client
