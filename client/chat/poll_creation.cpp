// The composer's "Create Poll" window: a question, two to ten answers, voting rules and a time
// limit, sent to the current channel as one CreatePollRequest.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "client/app/network_client.hpp"
#include "client/chat/composer.hpp"
#include "client/chat/message_actions.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

// Starts every poll from a blank form: closing the window or sending leaves the old values in
// these fields, and render_poll_window edits them in place.
void MessageInput::open_poll_window() {
    poll_open = true;
    poll_question[0] = '\0';
    // Clears every answer buffer, not just the two shown, so a box added later does not bring back
    // old text.
    std::memset(poll_options, 0, sizeof poll_options);
    poll_option_count = 2;
    poll_anonymous = false;
    poll_multiple = false;
    poll_duration_index = 0;
}

void MessageInput::render_poll_window(AppState& state, NetworkClient& net) {
    ImGui::SetNextWindowSize(ImVec2(350.0f * ui_scale(), 0.0f));
    // The title bar's close button clears poll_open through this pointer. ImGui needs End() even
    // when Begin() returns false.
    if (!ImGui::Begin("Create Poll", &poll_open, ImGuiWindowFlags_NoCollapse)) {
        ImGui::End();
        return;
    }
    ImGui::TextUnformatted("Question:");
    ImGui::SetNextItemWidth(-1.0f);
    input_text("##poll_q", poll_question, sizeof poll_question);
    ImGui::Spacing();
    ImGui::TextUnformatted("Options:");
    for (int i = 0; i < poll_option_count && i < POLL_MAX_OPTIONS; ++i) {
        char id[24];
        // The index gives each box its own ImGui ID; with a shared one the boxes would clash over
        // focus and editing.
        std::snprintf(id, sizeof id, "##poll_opt_%d", i);
        ImGui::SetNextItemWidth(-1.0f);
        input_text(id, poll_options[i], sizeof poll_options[i]);
    }
    // At a count of 9 a click makes 10; from then on the button is no longer drawn.
    if (poll_option_count <= 9 && ImGui::SmallButton("+ Add Option")) ++poll_option_count;
    ImGui::Spacing();
    ImGui::Checkbox("Anonymous voting", &poll_anonymous);
    ImGui::Checkbox("Allow multiple selections", &poll_multiple);
    ImGui::Spacing();
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::Combo("##poll_dur", &poll_duration_index, POLL_DURATION_ITEMS.data(),
                 static_cast<int>(POLL_DURATION_ITEMS.size()));
    ImGui::Spacing();
    // Checked after the inputs, so it reflects this frame's edits.
    const bool enabled = poll_create_enabled(poll_question, poll_options, poll_option_count);
    ImGui::BeginDisabled(!enabled);
    const bool create = ImGui::Button("Create Poll", ImVec2(-1.0f, 0.0f));
    ImGui::EndDisabled();
    if (create && enabled) {
        // The poll goes to the channel current at the click, not at opening.
        net.send(MessageType::CreatePollRequest,
                 build_poll_request(state.current_channel_id, poll_question, poll_options, poll_option_count,
                                    poll_anonymous, poll_multiple, poll_duration_index));
        poll_open = false;
    }
    ImGui::End();
}

}  // namespace zenth::client
