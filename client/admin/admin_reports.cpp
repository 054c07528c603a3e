// The Reports section: the moderators' queue of reported messages, how far each text can be
// trusted, and the actions that follow a report.
#include <imgui.h>

#include <cstdio>
#include <string>

#include "client/admin/admin_formats.hpp"
#include "client/admin/admin_panel.hpp"
#include "client/admin/admin_reports.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

namespace {

// Shows the report queue held in AppState and turns clicks into requests; the list itself is not
// changed here. A stale flag drives loading: the controls set it, and the next frame sends one
// list request and clears it. For each open report, report_actions picks the buttons from the kind
// of report and the moderator's permissions, while a closed one gets a single line from
// report_closed_line. One note box serves the whole list and goes out with whichever report is
// closed next.
constexpr uint64_t ADMINISTRATOR = 0x80000000ull;
constexpr uint64_t MUTE_USERS = 0x200ull;
const ImVec4 QUOTE_COLOUR(0.8f, 0.8f, 0.85f, 1.0f);
const ImVec4 UNCONFIRMED_COLOUR(1.0f, 0.75f, 0.3f, 1.0f);

}  // namespace

void send_resolve_report(NetworkClient& net, const ResolveReportRequest& request) {
    net.send(MessageType::ResolveReportRequest, request);
}

// Starts from all buttons off and turns on what applies, so an early return for a closed report
// leaves it with none. Example: an open DM report seen without Administrator or Mute Users gives
// only resolve and dismiss.
ReportActions report_actions(const MessageReport& report, uint64_t own_permissions) {
    ReportActions a;
    if (report.status != ReportStatus::Open) return a;
    // Conversation id 0 marks a message from a channel; any other value is a DM, for which there
    // is no channel message to open or delete.
    const bool channel_report = report.conversation_id == 0;
    a.jump = a.delete_message = channel_report;
    a.timeout = (own_permissions & (ADMINISTRATOR | MUTE_USERS)) != 0;
    a.resolve = a.dismiss = true;
    return a;
}

// Meant for closed reports: an open one would also come out as "Dismissed", so the caller checks
// the status first. The names and note are joined as they are, and the caller draws the line
// through bounded_text_wrapped.
std::string report_closed_line(const MessageReport& report) {
    std::string line = report.status == ReportStatus::Resolved ? "Resolved" : "Dismissed";
    line += " by " + report.resolver_name + ", " + format_date(static_cast<int64_t>(report.resolved_at));
    if (!report.note.empty()) line += ": " + report.note;
    return line;
}

void AdminPanel::render_reports(AppState& state, NetworkClient& net) {
    // The visible count changes; the part after "###" keeps the header's identity.
    const std::string title = reports_title(state.open_report_count);
    if (!section_header(title.c_str(), 0, "report reports moderation queue flag")) return;

    // The flag is cleared as soon as the request leaves, not when the answer comes; otherwise a
    // request would go out on every frame in between.
    if (state.reports_stale) {
        net.send(MessageType::ReportListRequest, ReportListRequest{reports_show_closed});
        state.reports_stale = false;
    }
    if (ImGui::Button("Refresh##reports")) state.reports_stale = true;
    ImGui::SameLine();
    // The choice is part of the request and the list is not filtered locally, so a change needs a
    // new fetch. It leaves on the next frame, as the stale check has already run.
    if (ImGui::Checkbox("Show closed##reports", &reports_show_closed)) state.reports_stale = true;

    if (state.reports.empty()) {
        ImGui::TextDisabled(reports_show_closed ? "No reports." : "No open reports.");
        return;
    }
    ImGui::SetNextItemWidth(300.0f * ui_scale());
    // Drawn once above the list, outside any report's id scope, because all reports share this
    // buffer.
    input_text_with_hint("##report_note", "Note for resolve/dismiss (optional)", report_note, sizeof report_note);

    for (const MessageReport& report : state.reports) {
        // Every report draws buttons with the same labels, so its id keeps them apart. Each way
        // out of the loop body must pop it, including the `continue` for closed reports.
        ImGui::PushID(static_cast<int>(static_cast<uint32_t>(report.report_id)));
        ImGui::Separator();
        const bool dm = report.conversation_id != 0;
        const std::string where = dm ? "a DM" : channel_label(state, report.channel_id);
        bounded_text_wrapped(bounded_name(report.reporter_name) + " reported " + bounded_name(report.author_name) +
                             " in " + bounded_name(where));
        ImGui::TextDisabled("%s", format_date(static_cast<int64_t>(report.created_at)).c_str());
        if (!report.reason.empty()) bounded_text_wrapped("Reason: " + report.reason);
        if (dm) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
            ImGui::TextWrapped(
                "DM: the text stays end-to-end encrypted and is not shared. The sender is confirmed by the server.");
            ImGui::PopStyleColor();
        } else {
            ImGui::PushStyleColor(ImGuiCol_Text, QUOTE_COLOUR);
            bounded_text_wrapped("\"" + report.text + "\"");
            ImGui::PopStyleColor();
        }
        if (report.encrypted_channel) {
            // Confirmation is kept apart from the report, as a set of report ids. An id not in it
            // gets the warning colour, so unconfirmed is the default.
            if (state.confirmed_reports.count(report.report_id)) {
                ImGui::TextDisabled("Encrypted channel: text confirmed with the channel key.");
            } else {
                ImGui::PushStyleColor(ImGuiCol_Text, UNCONFIRMED_COLOUR);
                ImGui::TextWrapped("Encrypted channel: text as given by the reporter. Only a channel member can confirm it.");
                ImGui::PopStyleColor();
            }
        }
        if (report.status != ReportStatus::Open) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
            bounded_text_wrapped(report_closed_line(report));
            ImGui::PopStyleColor();
            ImGui::PopID();
            continue;
        }
        const ReportActions actions = report_actions(report, state.own_permissions);
        bool first = true;
        // Puts each button after the first on the same line. Which one comes first depends on the
        // permitted actions, so the flag is set by drawing and not by position: for a DM without
        // the timeout right, "Resolve" starts the row. Callers test the action before calling, so
        // a button that is not permitted is not drawn at all.
        auto button = [&](const char* label) {
            if (!first) ImGui::SameLine();
            first = false;
            return ImGui::SmallButton(label);
        };
        if (actions.jump && button("Jump to message")) {
            // Through the main window's jump, which also loads the channel's history when it is
            // not the one on screen; the Channels tab comes to the front and the panel is left.
            state.open_dm_id = 0;
            state.show_friends = false;
            state.select_channels_tab = true;
            state.show_admin = false;
            state.jump_request_channel_id = report.channel_id;
            state.jump_request_message_id = report.message_id;
        }
        // Deleting the message or timing out its author sends no resolve request, so closing the
        // report remains a separate click.
        if (actions.delete_message && button("Delete message"))
            net.send(MessageType::DeleteMessageRequest, DeleteMessageRequest{{report.channel_id, report.message_id}});
        if (actions.timeout && button("Timeout 1h")) {
            ModerateUserRequest request;
            request.user_id = report.author_id;
            request.action = static_cast<uint8_t>(ModerationAction::Timeout);
            request.enabled = true;
            // 3600 seconds make the one hour named on the button. The reason links the timeout to
            // its source, for example "Report #12".
            request.duration_seconds = 3600;
            request.reason = "Report #" + std::to_string(report.report_id);
            net.send(MessageType::ModerateUserRequest, request);
        }
        // Not tested against `actions`, because this point is reached only for open reports, where
        // resolve and dismiss are both on.
        if (button("Resolve")) {
            send_resolve_report(net, ResolveReportRequest{report.report_id, ReportStatus::Resolved, report_note});
            // Emptied after the send so that the note is not attached to the next report as well.
            report_note[0] = 0;
        }
        if (button("Dismiss")) {
            send_resolve_report(net, ResolveReportRequest{report.report_id, ReportStatus::Dismissed, report_note});
            report_note[0] = 0;
        }
        ImGui::PopID();
    }
}

}  // namespace zenth::client
