// The "Report message" modal for a channel message or a direct message. The message menus fill the
// report target in AppState and set report_dialog_open; the dialog opens on the next frame and the
// flag stays set while it is shown.
#include <imgui.h>

#include "client/app/network_client.hpp"
#include "client/chat/message_actions.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

// Runs once per frame. The typed reason and the block choice live in report_dialog_state(),
// outside this function, so they last from frame to frame while the popup is open.
void render_report_dialog(AppState& state, NetworkClient& net) {
    const char* id = "Report message";
    ReportDialogState& dialog = report_dialog_state();
    // The flag stays set while the dialog is shown, so the IsPopupOpen test is what limits this to
    // the opening frame. Without it the draft would be reset in each frame and typed text would
    // vanish.
    if (state.report_dialog_open && !ImGui::IsPopupOpen(id)) {
        ImGui::OpenPopup(id);
        dialog = ReportDialogState{};
    }
    // False means the popup is not showing, for example after it was dismissed. Clearing the flag
    // keeps the block above from opening it again, and EndPopup must not be called on this path.
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        state.report_dialog_open = false;
        return;
    }
    const bool dm = state.report_conversation_id != 0;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
    if (dm) {
        ImGui::TextUnformatted(
            "Moderators see who sent this message and your reason. The message stays end-to-end encrypted: its text "
            "is not sent.");
    } else {
        ImGui::TextUnformatted("Moderators will see this message and your reason.");
    }
    ImGui::PopTextWrapPos();
    bool encrypted = false;
    // A channel id that is not in the list leaves this false, and then no warning is drawn.
    for (const ChannelInfo& c : state.channels)
        if (c.id == state.report_channel_id) encrypted = c.is_encrypted;  // the last entry counts
    if (!dm && encrypted)
        ImGui::TextColored(readable_here(ImVec4(1.0f, 0.75f, 0.3f, 1.0f)),
                           "This channel is encrypted. Reporting sends this one message to the moderators in readable form.");
    auto reason_field = [&] {
        ImGui::SetNextItemWidth(420.0f);
        input_text_with_hint("##report_reason", "What's wrong with it? (optional)", dialog.reason,
                             sizeof dialog.reason);
    };
    if (!dm) {
        const std::string preview = display_safe_utf8(state.report_text);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
        ImGui::TextDisabled("%s", preview.c_str());
        ImGui::PopTextWrapPos();
        reason_field();
    } else {
        reason_field();
        ImGui::Checkbox("Also block this user", &dialog.block_user);
    }
    if (ImGui::Button("Send report")) {
        const ReportSend send = build_report(state, dialog.reason, dialog.block_user);
        // The block is a separate request, sent ahead of the report and only when build_report
        // returned a user id.
        if (send.block_user_id) {
            BlockUserRequest block;
            block.user_id = *send.block_user_id;
            net.send(MessageType::BlockUserRequest, block);
        }
        net.send(MessageType::ReportMessageRequest, send.request);
        state.report_dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Cancelling sends nothing. The draft keeps its text until the next opening resets it.
    if (ImGui::Button("Cancel")) {
        state.report_dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace zenth::client
