#include "client/chat/dm_input.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "client/app/network_client.hpp"
#include "client/chat/chat_effects_render.hpp"
#include "client/chat/dm_history.hpp"
#include "client/media/uploads.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/state/dm_keys.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/widgets.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

namespace {

const ComposerLabels DM_COMPOSER_LABELS{
    .box = "##dm_input",
    .attach_button = "+##dm_attach",
    .attach_tooltip = "Attach file",
    .rules_button = "Read the Rules##dm",
    .reply_bar = "##dm_reply_bar",
    .cancel_reply = "x##cancel_dm_reply",
    .resize_handle = "##dm_input_resize",
    .spoiler_toggle = "S##dm_spoiler_upload",
    .emoji_button = ":)##dm_emoji",
    .emoji_image_button = "##dm_emoji_btn",
    .emoji_popup = "DmEmojiPicker",
    .emoji_filter = "##dm_emoji_filter",
    .recent_emoji_scope = "dr_",
    .recent_emoji_button = "##dm_recent_emoji",
};

}  // namespace

std::vector<const PendingUpload*> ready_dm_uploads(const AppState& state, uint64_t conversation_id) {
    std::vector<const PendingUpload*> out;
    if (conversation_id == 0) return out;
    for (const auto& [key, u] : state.pending_uploads)
        if (u.channel_id == 0 && u.conversation_id == conversation_id && u.complete && u.media_id != 0)
            out.push_back(&u);
    // pending_uploads is unordered: the order of the uploads is the order of their local keys.
    std::sort(out.begin(), out.end(), [&](const PendingUpload* a, const PendingUpload* b) {
        return a->upload_id < b->upload_id;
    });
    return out;
}

DmInput::DmInput() : ComposerCore(buffer, BUFFER_SIZE, DM_COMPOSER_LABELS) {
    upload_file = [](const std::string& path, AppState& state, NetworkClient& net, bool spoiler) {
        return upload_file_to_dm(path, state, net, spoiler);
    };
}

void DmInput::sync_conversation(AppState& state) {
    const bool scope_changed = state.drafts.scope() != draft_scope;
    if (state.open_dm_id == draft_conversation_id && !scope_changed) return;
    // The text of the conversation left behind was filed as it was typed (store_draft); after a
    // session change it belongs to the old scope, where it already is.
    if (!scope_changed && draft_conversation_id != 0) state.drafts.set_dm_draft(draft_conversation_id, text());
    draft_conversation_id = state.open_dm_id;
    draft_scope = state.drafts.scope();
    load_draft(state.drafts.dm_draft(draft_conversation_id));
}

void DmInput::store_draft(AppState& state) {
    if (draft_conversation_id == 0 || draft_scope != state.drafts.scope()) return;
    const std::string current = text();
    if (current == last_stored_draft) return;
    state.drafts.set_dm_draft(draft_conversation_id, current);
    last_stored_draft = current;
}

void DmInput::typing_step(AppState& state, NetworkClient& net) {
    send_typing_notice(state, net, 0, state.open_dm_id);
}

int DmInput::input_callback(ImGuiInputTextCallbackData* data) {
    return static_cast<DmInput*>(data->UserData)->apply_box_requests(data);
}

void DmInput::send(AppState& state, NetworkClient& net, DmHistory& history) {
    // 1. Trailing white space goes.
    size_t length = std::strlen(buffer);
    while (length > 0 && std::isspace(static_cast<unsigned char>(buffer[length - 1]))) buffer[--length] = '\0';
    std::string message_text = text();
    // 2. A local effect command takes the text.
    if (!message_text.empty() && apply_slash_effect(message_text, state)) {
        clear_box();
        last_stored_draft.clear();
        if (draft_conversation_id != 0) state.drafts.set_dm_draft(draft_conversation_id, "");
        return;
    }
    // 3. Something to send.
    const uint64_t conversation = state.open_dm_id;
    const std::vector<const PendingUpload*> ready = ready_dm_uploads(state, conversation);
    if (conversation == 0 || (message_text.empty() && ready.empty())) return;
    // 4. A message of files alone names them.
    if (message_text.empty()) {
        for (size_t i = 0; i < ready.size(); ++i) {
            if (i > 0) message_text += ", ";
            message_text += ready[i]->file_name;
        }
    }
    // 5. The conversation key.
    const std::vector<uint8_t> key = dm_conversation_key(state, conversation);
    if (key.empty()) {
        std::fprintf(stderr, "[DM] Failed to derive encryption key\n");
        state.push_toast("Waiting for encryption keys...", 1.0f, 0.8f, 0.2f);
        return;
    }
    // 6. Sealing.
    const std::vector<uint8_t> plain(message_text.begin(), message_text.end());
    std::vector<uint8_t> sealed = aead_seal(key, plain, dm_message_aad(conversation, state.own_user_id));
    if (sealed.empty()) {
        std::fprintf(stderr, "[DM] Encryption failed\n");
        return;
    }
    // 7. The attachments leave the upload list.
    SendDmRequest request;
    request.conversation_id = conversation;
    request.ciphertext = std::move(sealed);
    request.sent_at = now_ms();
    request.reply_to_id = state.dm_replying_to_id;
    for (const PendingUpload* u : ready) request.attachment_ids.push_back(u->media_id);
    std::erase_if(state.pending_uploads, [&](const auto& entry) {
        return std::find(ready.begin(), ready.end(), &entry.second) != ready.end();
    });
    // 8. The request.
    net.send(MessageType::SendDmRequest, request);
    // 9. The local copy carries the request's time: the server's copy (sent_at) replaces it by it.
    DmMessage local;
    local.message_id = 0;
    local.conversation_id = conversation;
    local.sender_id = state.own_user_id;
    local.sender_username = state.own_username;
    local.content = message_text;
    local.timestamp = request.sent_at;
    local.reply_to_id = state.dm_replying_to_id;
    local.reply_sender = state.dm_replying_to_author;
    local.reply_text = state.dm_replying_to_text;
    state.append_dm_message(local);
    history.store_message(local);
    // 10. Reply and draft.
    state.dm_replying_to_id = 0;
    state.dm_replying_to_author.clear();
    state.dm_replying_to_text.clear();
    state.drafts.set_dm_draft(conversation, "");
    last_stored_draft.clear();
    // 11. The box starts over.
    clear_box();
}

void DmInput::render(AppState& state, NetworkClient& net, DmHistory& history) {
    const float scale = ui_scale();
    const Theme& theme = state.theme;
    // 1. No conversation.
    if (state.open_dm_id == 0) {
        last_height = 0;
        return;
    }
    // 2. Conversation switch.
    sync_conversation(state);
    // 3. Posting gate.
    if (render_posting_gate(state)) return;
    // 4. Reply bar.
    if (state.dm_replying_to_id != 0 &&
        render_reply_bar(state, state.dm_replying_to_author, state.dm_replying_to_text)) {
        state.dm_replying_to_id = 0;
        state.dm_replying_to_author.clear();
        state.dm_replying_to_text.clear();
    }
    // 5. Key line.
    auto key = state.dm_keys.find(state.open_dm_id);
    if (key != state.dm_keys.end() && !key->second.empty()) {
        ImGui::TextColored(theme.color(ThemeEncrypted), "[E2E Encrypted]");
    } else {
        ImGui::TextColored(theme.color(ThemeWarning), "[Establishing encryption...]");
    }
    // 6. Attachment status: only the open conversation's uploads count.
    if (!status_text.empty()) {
        bool any = false;
        bool finished = false;
        for (const auto& [k, u] : state.pending_uploads) {
            if (u.channel_id != 0 || u.conversation_id != state.open_dm_id) continue;
            any = true;
            finished |= u.complete;
        }
        ImGui::SameLine();
        if (finished) {
            status_text = "Attachment ready";
            bounded_text_coloured(ImVec4(0.4f, 0.9f, 0.4f, 1.0f), status_text);
        } else {
            bounded_text_coloured(ImVec4(0.5f, 0.7f, 1.0f, 1.0f), status_text);
        }
        if (!any && now_ms() - status_time_ms > 3000) status_text.clear();
    }

    // 7.-9. Resize handle, the box's height, and the row: "+", the box, the emoji button.
    const Row row = begin_row(state, net);
    const float box_width = ImGui::GetContentRegionAvail().x - 26.0f * scale - ImGui::GetStyle().ItemSpacing.x;
    const ImGuiInputTextFlags flags =
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CtrlEnterForNewLine | ImGuiInputTextFlags_CallbackAlways;
    const bool enter = render_box(row, box_width, flags, &DmInput::input_callback, this);
    const bool box_hovered = ImGui::IsItemHovered();

    // 10. Enter: a line break with Shift, else sending (step 15).
    const bool send_now = enter && enter_sends();
    // 11. Formatting keys.
    handle_formatting_keys();
    // 12. Tools menu.
    if (box_hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup("##dm_input_tools");
    if (ImGui::BeginPopup("##dm_input_tools")) {
        render_formatting_items();
        ImGui::EndPopup();
    }
    // 13. Typing notice.
    typing_step(state, net);
    // 14. Emoji button.
    next_in_row(row);
    render_emoji_button(state);
    // 15. Sending.
    if (send_now) send(state, net, history);
    carry_out_requests();
    // The text on screen is the draft at every moment, so a shutdown or a session reset keeps it.
    store_draft(state);
    // 16.
    last_height = ImGui::GetCursorPosY();
}

}  // namespace zenth::client
