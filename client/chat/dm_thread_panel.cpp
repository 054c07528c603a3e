// Threads of direct conversations on the conversation view's side: the "Create DM Thread" popup of a
// row's "Create Thread" item, the request for the open conversation's thread list, and the side
// panel of the open thread with its sealed sending.
//
// Thread texts are sealed like direct messages: the conversation's key, and the associated data of
// the conversation id and the author's user id, so that the server relays bytes it cannot read and a
// text cannot be moved into another conversation or put under another author. The sender sees its
// text at once as a local copy (message id 0); App's end-to-end step replaces it with the server's
// copy when that comes back.
#include <cstdio>
#include <cstring>

#include "client/app/network_client.hpp"
#include "client/chat/dm_panel.hpp"
#include "client/chat/message_list.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/state/dm_keys.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

bool dm_thread_list_due(const AppState& state, bool has_messages) {
    return has_messages && state.open_dm_id != 0 && state.open_dm_id != state.dm_thread_list_conversation;
}

DmThreadSend send_dm_thread_message(AppState& state, NetworkClient& net, const std::string& text) {
    const uint64_t conversation = state.open_dm_thread_conversation_id;
    if (text.empty() || conversation == 0 || state.open_dm_thread_id == 0) return DmThreadSend::Nothing;
    const std::vector<uint8_t> key = dm_conversation_key(state, conversation);
    if (key.empty()) return DmThreadSend::NoKey;
    const std::vector<uint8_t> plain(text.begin(), text.end());
    std::vector<uint8_t> sealed = aead_seal(key, plain, dm_message_aad(conversation, state.own_user_id));
    if (sealed.empty()) return DmThreadSend::SealFailed;
    SendDmThreadMessageRequest request;
    request.thread_id = state.open_dm_thread_id;
    request.encrypted_text = std::move(sealed);
    request.extra_a = 0;
    net.send(MessageType::SendDmThreadMessageRequest, request);
    DmThreadMessage local;
    local.message_id = 0;
    local.thread_id = state.open_dm_thread_id;
    local.author_id = state.own_user_id;
    local.author_name = state.own_username;
    local.text = text;
    local.timestamp = now_ms();
    state.dm_thread_messages.push_back(std::move(local));
    return DmThreadSend::Sent;
}

void DmPanel::render_create_thread_popup(AppState& state, NetworkClient& net) {
    if (state.dm_thread_parent_message_id == 0) return;
    const char* id = "Create DM Thread";
    ImGui::OpenPopup(id);
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("Thread title:");
    ImGui::SetNextItemWidth(250.0f);
    input_text("##dm_thread_title", state.dm_thread_title_input, sizeof state.dm_thread_title_input);
    const bool empty = state.dm_thread_title_input[0] == '\0';
    ImGui::BeginDisabled(empty);
    const bool create = ImGui::Button("Create", ImVec2(0, 0));
    ImGui::EndDisabled();
    if (create && !empty) {
        CreateDmThreadRequest request;
        request.conversation_id = state.dm_thread_parent_conversation_id;
        request.parent_message_id = state.dm_thread_parent_message_id;
        request.title = std::string(state.dm_thread_title_input,
                                    strnlen(state.dm_thread_title_input, sizeof state.dm_thread_title_input - 1));
        net.send(MessageType::CreateDmThreadRequest, request);
        state.dm_thread_parent_message_id = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) {
        state.dm_thread_parent_message_id = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void DmPanel::request_thread_list(AppState& state, NetworkClient& net) {
    auto list = state.dm_messages.find(state.open_dm_id);
    const bool has_messages = list != state.dm_messages.end() && !list->second.empty();
    if (!dm_thread_list_due(state, has_messages)) return;
    state.dm_thread_list_conversation = state.open_dm_id;
    net.send(MessageType::DmThreadListRequest, DmThreadListRequest{state.open_dm_id});
}

void DmPanel::render_thread_panel(AppState& state, NetworkClient& net) {
    if (state.open_dm_thread_id == 0) return;
    const Theme& theme = state.theme;
    const DmThreadInfo* thread = nullptr;
    for (const DmThreadInfo& t : state.dm_threads)
        if (t.thread_id == state.open_dm_thread_id) {
            thread = &t;
            break;
        }

    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme.color(ThemePlayerBg));
    ImGui::BeginChild("##dm_thread_panel", ImVec2(DM_THREAD_PANEL_WIDTH * ui_scale(), 0), true);
    if (thread != nullptr) {
        bounded_text_coloured(theme.color(ThemeText), "Thread: " + thread->title);
        bounded_text_coloured(theme.color(ThemeTimestampText), "Started by " + bounded_name(thread->creator_name));
    }
    if (ImGui::SmallButton("Close##close_thread")) {
        state.open_dm_thread_id = 0;
        state.dm_thread_messages.clear();
    }
    ImGui::Separator();

    ImGui::BeginChild("##dm_thread_msgs", ImVec2(0, -30.0f), false);
    for (const DmThreadMessage& m : state.dm_thread_messages) {
        const std::string time = format_time_hm(m.timestamp);
        ImGui::TextColored(theme.color(ThemeTimestampText), "[%s]", time.c_str());
        ImGui::SameLine();
        bounded_text_coloured(author_colour(m.author_name), bounded_name(m.author_name) + ":");
        ImGui::SameLine();
        bounded_text_wrapped(m.text);
    }
    if (state.dm_thread_messages.empty())
        ImGui::TextColored(theme.color(ThemeTimestampText), "No messages yet. Start the conversation!");
    ImGui::EndChild();

    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 50.0f);
    bool submit = input_text("##dm_thread_input", thread_input, sizeof thread_input,
                             ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    submit |= ImGui::Button("Send##dm_thread_send", ImVec2(0, 0));
    if (submit && thread_input[0] != '\0') {
        switch (send_dm_thread_message(state, net, std::string(thread_input))) {
        case DmThreadSend::Sent: std::memset(thread_input, 0, sizeof thread_input); break;
        case DmThreadSend::NoKey:
            // As the conversation's composer does: the text stays until the key is there.
            std::fprintf(stderr, "[DM] Failed to derive encryption key\n");
            state.push_toast("Waiting for encryption keys...", 1.0f, 0.8f, 0.2f);
            break;
        case DmThreadSend::SealFailed: std::fprintf(stderr, "[DM] Encryption failed\n"); break;
        case DmThreadSend::Nothing: break;
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

}  // namespace zenth::client
