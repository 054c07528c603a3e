// The Server Health and Storage sections: the server's vital numbers, polled every five seconds only
// while the section is open, and the disk use of uploaded files with a confirmed delete of the
// largest ones and, for administrators, the per-user limit.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

// Draws two sections of the administration panel afresh each frame from figures held in the
// application state. Drawing never waits for the server: a request goes out through the network
// client, and "Loading..." stands in until the state marks its figures as present. Table texts are
// formatted and measured before the table begins, because the column widths have to be known at
// setup. A file is deleted in two steps, the row's button storing the choice in the panel and a
// popup sending it.
constexpr uint64_t ADMINISTRATOR = 0x80000000ull;
// Compared with a strict "more than": after a request at 10000 ms the next goes out on the first
// frame past 15000 ms.
constexpr int64_t HEALTH_POLL_MS = 5000;

// Needs an open table with at least two columns. The label passes through "%s" so that a percent
// sign in it is not read as a format.
void health_row(const char* label, const std::string& value) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextDisabled("%s", label);
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value.c_str());
}

// The widest of those texts at the current scale.
float widest_text(const std::vector<std::string>& texts) {
    // An empty list yields 0, which leaves the heading as the only text that can widen the column.
    float widest = 0.0f;
    for (const std::string& t : texts) widest = std::max(widest, ImGui::CalcTextSize(t.c_str()).x);
    return widest;
}

// Works in two passes: the first builds labels, sizes and counts in the order of the rows, the
// second draws them by the same index. The vectors must therefore stay the same length as the
// rows, so a row may not be skipped in one pass only.
void usage_table(const char* table_id, const char* first_column, const std::vector<StorageUsageRow>& rows,
                 bool channels) {
    std::vector<UsageRowLabel> labels;
    std::vector<std::string> names, sizes, counts;
    for (const StorageUsageRow& row : rows) {
        labels.push_back(usage_row_label(row, channels));
        // Only the measuring uses this bounded form; the drawing below hands the whole label to
        // bounded_text.
        names.push_back(bounded_display_text(labels.back().text));
        sizes.push_back(format_bytes(row.bytes));
        counts.push_back(std::to_string(row.files));
    }
    const float size_width = fitted_column_width("Size", widest_text(sizes));
    const float files_width = fitted_column_width("Files", widest_text(counts));
    const float width = fitted_table_width({fitted_column_width(first_column, widest_text(names)), size_width, files_width});
    // EndTable may only follow a BeginTable that returned true, hence the return here.
    if (!ImGui::BeginTable(table_id, 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders, ImVec2(width, 0.0f))) return;
    // The stretch column takes what the two fixed ones leave of the table's width.
    ImGui::TableSetupColumn(first_column, ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthFixed, size_width);
    ImGui::TableSetupColumn("Files", ImGuiTableColumnFlags_WidthFixed, files_width);
    ImGui::TableHeadersRow();
    for (size_t i = 0; i < rows.size(); ++i) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        if (labels[i].greyed) bounded_text_disabled(labels[i].text);
        else bounded_text(labels[i].text);
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(sizes[i].c_str());
        ImGui::TableSetColumnIndex(2);
        ImGui::TextUnformatted(counts[i].c_str());
    }
    ImGui::EndTable();
}

}  // namespace

// Caps the free figure at the total before subtracting, since the unsigned difference would
// otherwise wrap to a huge number. The division is done in double because whole numbers would give
// 0 for a partly used disk: 25 free of 100 gives 75/100 = 0.75, and 120 free of 100 gives 0.
float disk_used_fraction(uint64_t disk_free, uint64_t disk_total) {
    if (disk_total == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(disk_total - std::min(disk_free, disk_total)) /
                              static_cast<double>(disk_total));
}

// Sends the poll, then draws whatever figures the state already holds, so a request made in this
// frame does not hold up the table. Closing the section returns before the poll and leaves the
// time of the last request as it was.
void AdminPanel::render_server_health(AppState& state, NetworkClient& net) {
    if (!section_header("Server Health", 0, "health uptime memory traffic bandwidth messages connections database"))
        return;
    // One reading of the clock serves the poll test, the request's time and the age shown at the
    // bottom.
    const int64_t now = now_ms();
    // A closed section asks nothing; an open one every five seconds, starting at once.
    if (now - health_requested_at > HEALTH_POLL_MS) {
        net.send(MessageType::ServerHealthRequest, ServerHealthRequest{});
        // Set on sending, not on an answer, so a slow server is not asked again on each frame.
        health_requested_at = now;
    }
    if (state.server_health_at == 0) {
        ImGui::TextDisabled("Loading...");
        return;
    }
    const ServerHealth& h = state.server_health;
    // The values are built once as strings because they are walked twice, first to measure and
    // then to draw.
    const std::pair<const char*, std::string> rows[] = {
        {"Uptime", format_uptime(h.uptime_seconds)},
        {"Memory", h.memory_bytes == 0 ? std::string("unknown") : format_bytes(h.memory_bytes)},
        {"Online", std::to_string(h.users_online) + " users, " + std::to_string(h.connections) + " connections"},
        {"In voice", std::to_string(h.voice_users) + " users in " + std::to_string(h.voice_channels) + " channels"},
        {"Messages", std::to_string(h.messages_last_minute) + " last minute, " + std::to_string(h.messages_last_hour) +
                         " last hour"},
        {"Traffic (TCP)", format_bytes(h.bytes_in) + " in, " + format_bytes(h.bytes_out) + " out since start"},
        {"Database", format_bytes(h.database_bytes)},
        {"Media files", format_bytes(h.media_bytes)},
    };
    // Both columns as wide as their longest text, the table wider than a narrow view (which then
    // scrolls sideways) rather than the values cut at its edge.
    float label_width = 0.0f, value_width = 0.0f;
    for (const auto& [label, value] : rows) {
        label_width = std::max(label_width, ImGui::CalcTextSize(label).x);
        value_width = std::max(value_width, ImGui::CalcTextSize(value.c_str()).x);
    }
    if (ImGui::BeginTable("##health", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit,
                          ImVec2(fitted_table_width({label_width, value_width}), 0.0f))) {
        ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed, label_width);
        ImGui::TableSetupColumn("##value", ImGuiTableColumnFlags_WidthStretch);
        for (const auto& [label, value] : rows) health_row(label, value);
        ImGui::EndTable();
    }
    // The age of the figures shown, not of the last request, cut to whole seconds: 4999 ms reads
    // as 4.
    ImGui::TextDisabled("Updated %llds ago", static_cast<long long>((now - state.server_health_at) / 1000));
}

// Asks for the statistics once, then draws the disk bar, the limit, both usage tables and the
// largest files from the state. Nothing is polled here; after the first request only the Refresh
// button asks again.
void AdminPanel::render_storage(AppState& state, NetworkClient& net) {
    if (!section_header("Storage", 0, "storage disk space files quota largest uploads media")) return;
    const float s = ui_scale();
    const Theme& theme = state.theme;
    if (!storage_requested) {
        net.send(MessageType::StorageStatsRequest, StorageStatsRequest{});
        storage_requested = true;
    }
    // Drawn before the loading test, so the statistics can be asked for again while none have
    // arrived.
    if (ImGui::Button("Refresh##storage")) net.send(MessageType::StorageStatsRequest, StorageStatsRequest{});
    if (!state.storage_stats_loaded) {
        ImGui::TextDisabled("Loading...");
        return;
    }
    const StorageStats& st = state.storage_stats;
    if (!st.notice.empty()) bounded_text_coloured(theme.color(ThemeError), st.notice);
    ImGui::Text("Files: %u, %s", st.file_count, format_bytes(st.total_bytes).c_str());
    // A total of 0 means there is no disk figure to show, so the bar is left out.
    if (st.disk_total != 0) {
        const float used = disk_used_fraction(st.disk_free, st.disk_total);
        char overlay[96];
        std::snprintf(overlay, sizeof overlay, "%s free of %s", format_bytes(st.disk_free).c_str(),
                      format_bytes(st.disk_total).c_str());
        // Kept in a variable so that the push and the pop of the colour depend on the same answer.
        // With 5 free of 100 the share is 0.95 and the bar takes the error colour.
        const bool nearly_full = used > 0.9f;
        if (nearly_full) ImGui::PushStyleColor(ImGuiCol_PlotHistogram, theme.color(ThemeError));
        progress_bar_with_text(used, ImVec2(320.0f * s, 0.0f), overlay);
        if (nearly_full) ImGui::PopStyleColor();
        ImGui::SameLine();
        ImGui::TextDisabled("Disk");
    }
    // The order matters: ensure_server_settings is reached only when the administrator bit is set,
    // so other users' panels do not call it from here.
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
    std::vector<std::string> file_names, sizes, uploaders, dates;
    for (const StoredFileInfo& file : st.largest_files) {
        // An encrypted file gets a fixed text in place of its name, here for measuring and again
        // below for drawing; the two must agree or the column width is off.
        file_names.push_back(file.encrypted ? std::string("(encrypted)") : bounded_display_text(bounded_name(file.file_name)));
        sizes.push_back(format_bytes(file.size));
        uploaders.push_back(bounded_display_text(bounded_name(file.uploader_name)));
        // Keeps the day and drops the time: "2031-04-05 06:07" becomes "2031-04-05". The shorter
        // "never" and the empty text pass through unchanged.
        dates.push_back(format_date(file.uploaded_at).substr(0, 10));
    }
    const float size_width = fitted_column_width("Size", widest_text(sizes));
    const float by_width = fitted_column_width("By", widest_text(uploaders));
    const float date_width = fitted_column_width("Date", widest_text(dates));
    const float delete_width = small_button_width("Delete");
    const float width = fitted_table_width(
        {fitted_column_width("File", widest_text(file_names)), size_width, by_width, date_width, delete_width});
    if (!ImGui::BeginTable("##storage_files", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders, ImVec2(width, 0.0f)))
        return;
    ImGui::TableSetupColumn("File", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthFixed, size_width);
    ImGui::TableSetupColumn("By", ImGuiTableColumnFlags_WidthFixed, by_width);
    ImGui::TableSetupColumn("Date", ImGuiTableColumnFlags_WidthFixed, date_width);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, delete_width);
    ImGui::TableHeadersRow();
    for (const StoredFileInfo& file : st.largest_files) {
        // Gives each row its own id scope, since the buttons and the popup carry the same names in
        // every row.
        ImGui::PushID(static_cast<int>(static_cast<uint32_t>(file.media_id)));
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        if (file.encrypted) {
            ImGui::TextUnformatted("(encrypted)");
        } else {
            bounded_text(bounded_name(file.file_name));
            // The hover test refers to the item drawn last, so it has to follow the file name
            // directly.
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
            // The id and name are copied into the panel because the popup stays open over later
            // frames, while the list it was opened from may be replaced.
            storage_delete_id = file.media_id;
            storage_delete_name = file.encrypted ? std::string("this encrypted file") : file.file_name;
            ImGui::OpenPopup("##confirm_media_delete");
        }
        // The id is computed in the row's scope, the same one in which OpenPopup and BeginPopup
        // run; moving one of them outside the scope would make the names refer to different
        // popups.
        keep_popup_inside(ImGui::GetID("##confirm_media_delete"));
        if (ImGui::BeginPopup("##confirm_media_delete")) {
            bounded_text("Delete " + bounded_name(storage_delete_name) + " from the server?");
            ImGui::TextDisabled("Messages keep their text; the file shows as removed.");
            ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeDangerButton));
            // The click is stored first so that the button colour is popped on both paths.
            const bool confirmed = ImGui::Button("Delete File");
            ImGui::PopStyleColor();
            if (confirmed) {
                // Sends the stored id rather than the row's. The list is not changed here, so the
                // row stays until the state holds new statistics.
                net.send(MessageType::DeleteStoredFileRequest, DeleteStoredFileRequest{storage_delete_id});
                storage_delete_id = 0;
                ImGui::CloseCurrentPopup();
            }
            ImGui::SameLine();
            if (ImGui::Button("Cancel")) {
                // Resets the stored id to 0 without sending anything; the next Delete click
                // overwrites both the id and the name.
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
