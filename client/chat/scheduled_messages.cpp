/*
 * Turns the composer's text into a request for a later post and shows the pending ones. A click on
 * a preset goes through schedule_text to build_schedule_request, and the composer is emptied only
 * once a request was built and sent. The list is read from AppState and not changed here: Cancel
 * and Refresh just send requests. Times are in milliseconds, delays in minutes.
 */
#include "client/chat/scheduled_messages.hpp"

#include <imgui.h>

#include <cstring>

#include "client/app/network_client.hpp"
#include "client/chat/composer.hpp"
#include "client/chat/message_submission.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/state/server_numbers.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

// The number of entries must match SCHEDULE_PRESET_COUNT. One too many does not compile; one too
// few leaves an entry with a null label and 0 minutes, which the picker would still draw.
const SchedulePreset SCHEDULE_PRESETS[SCHEDULE_PRESET_COUNT] = {
    {"In 5 minutes", 5},   {"In 15 minutes", 15}, {"In 30 minutes", 30}, {"In 1 hour", 60},
    {"In 2 hours", 120},   {"In 4 hours", 240},   {"In 8 hours", 480},   {"In 12 hours", 720},
    {"In 24 hours", 1440}, {"In 3 days", 4320},   {"In 7 days", 10080},
};

std::optional<ScheduleMessageRequest> build_schedule_request(const AppState& state, const std::string& text,
                                                             uint32_t minutes, int64_t now) {
    if (text.empty()) return std::nullopt;
    ScheduleMessageRequest request;
    request.channel_id = state.current_channel_id;
    // Minutes are widened before multiplying, since a 32-bit product would wrap above 71582
    // minutes. Seven days is 10080 * 60000 = 604800000 ms.
    request.send_at = static_cast<uint64_t>(now + static_cast<int64_t>(minutes) * 60000);
    if (channel_is_encrypted(state, state.current_channel_id)) {
        request.encrypted_text = seal_channel_text(state, state.current_channel_id, text);
        // An empty result counts as a failure. Nothing is returned then, and the text is not put
        // in the plain field instead.
        if (request.encrypted_text.empty()) return std::nullopt;
    } else {
        request.text = text;
    }
    return request;
}

// Units are cut, not rounded: 59999 ms is "In 59s" and 25 hours is "In 1d". An entry already due
// has a negative distance and falls in the first case.
std::string scheduled_time_to_go(uint64_t send_at, int64_t now) {
    const int64_t d = ms_until(send_at, now);  // any u64 from the server: saturates
    if (d < 1000) return "Sending now...";
    if (d < 60000) return "In " + std::to_string(d / 1000) + "s";
    if (d < 3600000) return "In " + std::to_string(d / 60000) + "m";
    // The remainder is taken before the division: 5430000 ms leaves 1830000 after the full hour,
    // which gives "In 1h 30m".
    if (d < 86400000) return "In " + std::to_string(d / 3600000) + "h " + std::to_string(d % 3600000 / 60000) + "m";
    return "In " + std::to_string(d / 86400000) + "d";
}

std::string scheduled_preview(const ScheduledMessage& entry) {
    if (entry.text.empty() && !entry.encrypted_text.empty()) return "[Encrypted message]";
    // 80 bytes stay whole; 81 become 77 plus the three dots, so the result is never longer than 80
    // bytes.
    if (entry.text.size() > 80) return entry.text.substr(0, 77) + "...";
    return entry.text;
}

bool MessageInput::schedule_text(AppState& state, NetworkClient& net, uint32_t minutes) {
    // The text goes as the user wrote it: not trimmed, not checked for commands, not signed.
    const std::optional<ScheduleMessageRequest> request = build_schedule_request(state, text(), minutes, now_ms());
    // On failure the text stays in the composer, and the false result tells the picker to stay
    // open.
    if (!request) return false;
    net.send(MessageType::ScheduleMessageRequest, *request);
    // The reply target and the channel's draft stay as they are.
    set_text("");
    focus_request = true;
    return true;
}

void MessageInput::render_schedule_picker(AppState& state, NetworkClient& net) {
    if (!ImGui::BeginPopup("##schedule_picker")) return;
    ImGui::TextUnformatted("Schedule Message");
    ImGui::Separator();
    // Only an empty buffer is refused; one holding just spaces still gets the presets, in line
    // with build_schedule_request.
    if (buffer[0] == '\0') {
        ImGui::TextColored(readable_here(ImVec4(0.8f, 0.4f, 0.4f, 1.0f)), "Type a message first");
    } else {
        for (const SchedulePreset& preset : SCHEDULE_PRESETS) {
            // Without the channel key nothing is sent and the popup stays open.
            if (ImGui::Selectable(preset.label, false, ImGuiSelectableFlags_DontClosePopups) &&
                schedule_text(state, net, preset.minutes))
                ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

void MessageInput::render_scheduled_list(AppState& state, NetworkClient& net) {
    const float scale = ui_scale();
    ImGui::SetNextWindowSize(ImVec2(400.0f * scale, 300.0f * scale), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Scheduled Messages", &state.scheduled_window_open)) {
        if (state.scheduled_messages.empty()) {
            ImGui::TextColored(readable_here(ImVec4(0.5f, 0.5f, 0.5f, 1.0f)), "No scheduled messages");
        } else {
            // Read once, so that the rows of one frame count down from the same moment.
            const int64_t now = now_ms();
            uint64_t cancel_id = 0;
            bool cancel = false;
            for (size_t i = 0; i < state.scheduled_messages.size(); ++i) {
                const ScheduledMessage& entry = state.scheduled_messages[i];
                // The rows' buttons share the label "Cancel"; the index gives each its own ImGui
                // id.
                ImGui::PushID(static_cast<int>(i));
                bounded_text_coloured(ImVec4(0.5f, 0.7f, 1.0f, 1.0f), "#" + bounded_name(entry.channel_name));
                ImGui::SameLine();
                ImGui::TextColored(readable_here(ImVec4(0.6f, 0.6f, 0.6f, 1.0f)), "(%s)", scheduled_time_to_go(entry.send_at, now).c_str());
                bounded_text_wrapped(scheduled_preview(entry));
                // The offset counts from the window's left edge, so the button keeps to the right
                // when the window is resized.
                ImGui::SameLine(ImGui::GetWindowWidth() - 65.0f);
                if (ImGui::SmallButton("Cancel")) {
                    // The click is only noted here and sent after the loop. The separate flag
                    // means that no id, not even 0, has to stand for "none".
                    cancel = true;
                    cancel_id = entry.scheduled_id;
                }
                ImGui::Separator();
                ImGui::PopID();
            }
            // The entry stays listed until the server's answer changes the list.
            if (cancel) {
                CancelScheduledMessageRequest request;
                request.scheduled_id = cancel_id;
                net.send(MessageType::CancelScheduledMessageRequest, request);
            }
        }
        // Outside the branch above, so an empty list can be refreshed too.
        if (ImGui::Button("Refresh"))
            net.send(MessageType::ScheduledMessageListRequest, ScheduledMessageListRequest{});
    }
    ImGui::End();
}

}  // namespace zenth::client
