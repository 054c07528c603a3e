// Sections that watch and control who and what enters the server: Connection Log, Pending
// Approvals and File Transfers (administrators only).
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "client/admin/admin_panel.hpp"
#include "client/admin/admin_tools.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

// Draws three administrator sections: the connection log, the approval queue and the upload rules.
// Each works from lists and flags in AppState: a flag there makes the section send a request, and
// the flag is switched in the same step so that one request goes out rather than one per frame.
// The log and the queue are redrawn from state as it stands, and their Refresh buttons merely set
// the flag again. The upload rules are edited in place in state and reach the server when Apply is
// pressed.
const ImVec4 GREY(0.5f, 0.5f, 0.5f, 1.0f);

// A colour of its own made readable on the window's background and on a table's tinted rows.
ImVec4 readable_in_rows(const ImVec4& colour) {
    const ImVec4 ground = current_window_background();
    // The row tint can be translucent, so the colour behind the text is the tint blended over the
    // window's background.
    const ImVec4 tinted = laid_over(ImGui::GetStyle().Colors[ImGuiCol_TableRowBgAlt], ground);
    ImVec4 out = readable_here(colour);
    // A change that suits one background can spoil the other, so both are tried twice. The plain
    // background comes last and has the final say.
    for (int pass = 0; pass < 2; ++pass) out = readable_on(readable_on(out, tinted), ground);
    return out;
}

}  // namespace

void AdminPanel::render_connection_log(AppState& state, NetworkClient& net) {
    if (!section_header("Connection Log", 0, "connection log login logout ip")) return;
    ImGui::TextDisabled("Entries older than 12 hours are automatically deleted");
    // Tested above the button, so a press of Refresh takes effect on the next frame that draws
    // this section.
    if (state.connection_log_stale) {
        ConnectionLogRequest request;
        request.limit = 200;
        request.before_id = 0;
        net.send(MessageType::ConnectionLogRequest, request);
        state.connection_log_stale = false;
    }
    if (ImGui::Button("Refresh##conn_log")) state.connection_log_stale = true;

    // The columns are as wide as their longest entry at this scale; a list wider than its region is
    // scrolled sideways.
    ImGui::BeginChild("##connection_log_list", ImVec2(0, 300.0f * ui_scale()), true, ImGuiWindowFlags_HorizontalScrollbar);
    const ImVec4 success = state.theme.color(ThemeSuccess);
    // One sample stands for all times, as they share the form of two digits, colon, two digits,
    // colon, two digits.
    float time_width = ImGui::CalcTextSize("00:00:00").x, action_width = 0.0f, name_width = 0.0f, ip_width = 0.0f;
    // Measures the whole list and not just the rows in view, or the columns would change width
    // while scrolling.
    for (const ConnectionLogEntry& e : state.connection_log) {
        action_width = std::max(action_width, ImGui::CalcTextSize(connection_action_style(e.action, success).label.c_str()).x);
        name_width = std::max(name_width, ImGui::CalcTextSize(e.username.c_str()).x);
        ip_width = std::max(ip_width, ImGui::CalcTextSize(e.ip.c_str()).x);
    }
    time_width = fitted_column_width("Time", time_width);
    action_width = fitted_column_width("Action", action_width);
    name_width = fitted_column_width("Username", name_width);
    ip_width = fitted_column_width("IP", ip_width);
    if (state.connection_log.empty()) {
        ImGui::TextDisabled("No connection log entries");
    } else if (ImGui::BeginTable("conn_log_cols", 4, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg,
                                 ImVec2(fitted_table_width({time_width, action_width, name_width, ip_width}), 0.0f))) {
        ImGui::TableSetupColumn("Time", ImGuiTableColumnFlags_WidthFixed, time_width);
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, action_width);
        // Gets what the three fixed columns leave. The table's outer width was worked out with
        // name_width in it, so the longest name has its room.
        ImGui::TableSetupColumn("Username", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("IP", ImGuiTableColumnFlags_WidthFixed, ip_width);
        ImGui::TableHeadersRow();
        // Up to 200 rows of one line each: only the visible ones are drawn.
        ImGuiListClipper clipper;
        // The clipper places rows by one common height, so a cell that wrapped onto a second line
        // would upset the scrolling.
        clipper.Begin(static_cast<int>(state.connection_log.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const ConnectionLogEntry& e = state.connection_log[static_cast<size_t>(i)];
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(connection_log_time(e.timestamp).c_str());
                ImGui::TableNextColumn();
                const ConnectionActionStyle style = connection_action_style(e.action, success);
                if (style.coloured) ImGui::TextColored(readable_in_rows(style.colour), "%s", style.label.c_str());
                else ImGui::TextUnformatted(style.label.c_str());
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(e.username.c_str());
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(e.ip.c_str());
            }
        }
        // Belongs inside the branch: Dear ImGui wants EndTable only after a BeginTable that
        // returned true, whereas EndChild below is due whatever BeginChild returned.
        ImGui::EndTable();
    }
    ImGui::EndChild();
}

void AdminPanel::render_pending_approvals(AppState& state, NetworkClient& net) {
    if (!section_header("Pending Approvals", 0, "approval approve deny pending require")) return;
    // Comes before the test for a disabled queue, so the list is asked for even while
    // approval_enabled is false.
    if (state.pending_members_stale) {
        net.send(MessageType::PendingApprovalsRequest, PendingApprovalsRequest{});
        state.pending_members_stale = false;
    }
    if (!state.approval_enabled) {
        ImGui::TextDisabled("Approval queue is disabled.");
        ImGui::TextDisabled("Enable 'require_approval' in Server Settings above.");
        return;
    }
    if (state.pending_members.empty()) {
        ImGui::TextDisabled("No pending users.");
        if (ImGui::Button("Refresh##pending")) state.pending_members_stale = true;
        return;
    }
    ImGui::Text("%zu user(s) pending approval:", state.pending_members.size());
    ImGui::Separator();
    const ImVec4 deny = state.theme.color(ThemeDangerButtonHovered);
    for (const PendingUser& p : state.pending_members) {
        // The buttons have the same labels in each row. Using the user's id rather than the row
        // number keeps a press tied to that user if the list shifts between mouse down and
        // release.
        ImGui::PushID(static_cast<int>(p.user_id));
        ImGui::TextUnformatted(p.username.c_str());
        ImGui::SameLine();
        ImGui::TextDisabled("(id: %u)", p.user_id);
        // The buttons at the right end, or right after the text when it reaches there: at a fixed
        // distance from the end they ran over a long name, and past the end at large scales.
        const ImGuiStyle& style = ImGui::GetStyle();
        // Two labels, the padding on both sides of two buttons, and the gap between them. With
        // labels of 50 and 30, padding 4 and spacing 8 that is 50 + 30 + 16 + 8 = 104.
        const float buttons = ImGui::CalcTextSize("Approve").x + ImGui::CalcTextSize("Deny").x + 4.0f * style.FramePadding.x +
                              style.ItemSpacing.x;
        ImGui::SameLine();
        const float right = ImGui::GetWindowContentRegionMax().x - buttons;
        // The cursor is only ever moved to the right. In a region ending at 400 with buttons 104
        // wide, text ending at 150 puts them at 296, while text ending at 320 leaves them at 320.
        if (ImGui::GetCursorPosX() < right) ImGui::SetCursorPosX(right);
        ImGui::PushStyleColor(ImGuiCol_Button, fill_under_text(ImVec4(0.2f, 0.7f, 0.3f, 1.0f)));
        // The row is not removed here: the loop is still walking pending_members, and the user
        // stays listed until that list is changed elsewhere.
        if (ImGui::Button("Approve")) {
            ApproveUserRequest request;
            request.user_id = p.user_id;
            net.send(MessageType::ApproveUserRequest, request);
        }
        // Popped outside the if, because the colour was pushed whether or not the button was
        // pressed.
        ImGui::PopStyleColor();
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, deny);
        if (ImGui::Button("Deny")) {
            DenyUserRequest request;
            request.user_id = p.user_id;
            net.send(MessageType::DenyUserRequest, request);
        }
        ImGui::PopStyleColor();
        ImGui::PopID();
    }
    ImGui::Spacing();
    if (ImGui::Button("Refresh##pending")) state.pending_members_stale = true;
}

// The editors write straight into state.file_whitelist, so changes not yet applied outlast the
// frame and even a closed section. Nothing is sent until Apply.
void AdminPanel::render_file_transfers(AppState& state, NetworkClient& net) {
    if (!section_header("File Transfers", 0, "file whitelist extension upload size allowed")) return;
    FileWhitelist& rules = state.file_whitelist;
    if (!rules.loaded) {
        net.send(MessageType::FileSettingsRequest, FileSettingsRequest{});
        // Set when the request goes out, not when the answer comes, so from the next frame the
        // editors show whatever the rules hold by then.
        rules.loaded = true;
        ImGui::TextUnformatted("Loading...");
        return;
    }

    ImGui::TextUnformatted("Whitelist Mode:");
    // RadioButton works on an int, so it gets a copy, and the chosen number is written back by
    // hand.
    int mode = rules.mode;
    if (ImGui::RadioButton("Allow All", &mode, 0)) rules.mode = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton("Safe Mode", &mode, 1)) rules.mode = 1;
    ImGui::SameLine();
    if (ImGui::RadioButton("Custom", &mode, 2)) rules.mode = 2;

    if (rules.mode == 1) ImGui::TextColored(readable_here(GREY), "Allows: images, videos, documents, archives, text files");
    // In the other modes the list is hidden but not emptied; switching back shows it again.
    if (rules.mode == 2) {
        ImGui::TextUnformatted("Allowed Extensions:");
        ImGui::Indent();
        int remove = -1;
        for (size_t i = 0; i < rules.extensions.size(); ++i) {
            // Numbered by place because the same extension can be in the list twice: adding does
            // not look for duplicates.
            ImGui::PushID(static_cast<int>(i));
            ImGui::TextUnformatted(rules.extensions[i].c_str());
            ImGui::SameLine();
            if (ImGui::SmallButton("X")) remove = static_cast<int>(i);
            ImGui::PopID();
        }
        // Erased after the list, so the rows drawn this frame stay those of one list.
        if (remove >= 0) rules.extensions.erase(rules.extensions.begin() + remove);
        ImGui::SetNextItemWidth(100.0f);
        input_text("##new_ext", new_extension, sizeof new_extension);
        ImGui::SameLine();
        if (ImGui::Button("Add Extension")) {
            // "png" is stored as ".png". An empty box adds nothing, and the box is emptied after
            // either press.
            const std::string ext = normalized_extension(new_extension);
            if (!ext.empty()) rules.extensions.push_back(ext);
            new_extension[0] = 0;
        }
        ImGui::Unindent();
    }

    // The stored size is unsigned. One above the largest int would turn negative in the cast, so
    // it is capped first.
    int size_mb = static_cast<int>(std::min<uint32_t>(rules.max_file_size_mb, 0x7fffffff));
    ImGui::SetNextItemWidth(150.0f);
    // The limits apply on an edit only: a stored 20000 is shown and sent as it is until someone
    // changes it, and then becomes at most 10240.
    if (ImGui::InputInt("Max File Size (MB)", &size_mb, 1, 10))
        rules.max_file_size_mb = static_cast<uint32_t>(clamp_max_file_size_mb(size_mb));
    int avatar_kb = static_cast<int>(std::min<uint32_t>(rules.max_avatar_size_kb, 0x7fffffff));
    ImGui::SetNextItemWidth(150.0f);
    // A step past the limit stops at it: 2040 plus 16 gives 2048.
    if (ImGui::InputInt("Max Avatar Size (KB)", &avatar_kb, 16, 64))
        rules.max_avatar_size_kb = static_cast<uint32_t>(clamp_max_avatar_size_kb(avatar_kb));

    ImGui::Spacing();
    // Sends all four values, changed or not, including the extension list when the mode is not
    // Custom.
    if (ImGui::Button("Apply File Settings")) {
        UpdateFileSettingsRequest request;
        request.mode = rules.mode;
        request.extensions = rules.extensions;
        request.max_file_size_mb = rules.max_file_size_mb;
        request.max_avatar_size_kb = rules.max_avatar_size_kb;
        net.send(MessageType::UpdateFileSettingsRequest, request);
    }
}

}  // namespace zenth::client
