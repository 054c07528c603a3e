#include "client/chat/message_submission.hpp"

#include <algorithm>
#include <cstring>

#include "client/app/network_client.hpp"
#include "client/chat/chat_effects_render.hpp"
#include "client/chat/composer.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/message_signature.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

namespace {

bool is_trailing_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string trim_trailing_whitespace(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && is_trailing_space(text[end - 1])) --end;
    return text.substr(0, end);
}

bool channel_is_encrypted(const AppState& state, uint32_t channel_id) {
    for (const ChannelInfo& c : state.channels)
        if (c.id == channel_id) return c.is_encrypted;
    return false;
}

std::vector<uint8_t> seal_channel_text(const AppState& state, uint32_t channel_id, const std::string& text) {
    auto key = state.channel_keys.find(channel_id);
    if (key == state.channel_keys.end() || key->second.size() != 32) return {};
    return aead_seal(key->second, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                     channel_message_aad(channel_id, state.own_user_id));
}

ServerCommandCall match_server_command(const AppState& state, uint32_t channel_id, const std::string& text) {
    ServerCommandCall call;
    if (text.empty() || text[0] != '/' || channel_is_encrypted(state, channel_id)) return call;
    const size_t space = text.find(' ');
    const std::string name = text.substr(1, space == std::string::npos ? std::string::npos : space - 1);
    for (const SlashCommandInfo& cmd : state.slash_commands) {
        if (cmd.name != name) continue;
        call.found = true;
        call.name = name;
        call.args = space == std::string::npos ? std::string() : text.substr(space + 1);
        return call;
    }
    return call;
}

// ---- MessageInput: sending and edit mode ----

void MessageInput::reset_after_send(AppState& state) {
    state.replying_to_id = 0;
    state.replying_to_author.clear();
    state.replying_to_text.clear();
    state.drafts.set_channel_draft(state.current_channel_id, "");
    last_stored_draft.clear();
    clear_box();
}

void MessageInput::send(AppState& state, NetworkClient& net) {
    // 1. Trailing white space goes, in the buffer too; leading white space stays.
    const std::string text = trim_trailing_whitespace(buffer);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    // 2. Nothing to send.
    if (text.empty()) return;
    const uint32_t channel_id = state.current_channel_id;

    // 3. The saved edit of an own message (edits are offered only outside encrypted channels).
    if (state.editing_message_id != 0 && state.editing_channel_id == channel_id) {
        EditMessageRequest edit;
        edit.channel_id = state.editing_channel_id;
        edit.message_id = state.editing_message_id;
        edit.text = text;
        state.sign_edited_message(edit);
        net.send(MessageType::EditMessageRequest, edit);
        cancel_edit(state);
        return;
    }

    // 4. A local effect command runs here and is never sent.
    if (apply_slash_effect(text, state)) {
        buffer[0] = '\0';
        replace_text.clear();
        replace_pending = true;
        focus_request = true;
        return;
    }

    // 5. A server slash command.
    const ServerCommandCall call = match_server_command(state, channel_id, text);
    if (call.found) {
        RunSlashCommandRequest run;
        run.channel_id = channel_id;
        run.name = call.name;
        run.args = call.args;
        net.send(MessageType::RunSlashCommandRequest, run);
        buffer[0] = '\0';
        replace_text.clear();
        replace_pending = true;
        focus_request = true;
        return;
    }

    // 6. A message: sealed for an encrypted channel, plain otherwise.
    SendMessageRequest request;
    request.channel_id = channel_id;
    request.reply_to_id = state.replying_to_id;
    const bool encrypted = channel_is_encrypted(state, channel_id);
    if (encrypted) {
        request.encrypted_text = seal_channel_text(state, channel_id, text);
        // Without the key (or when sealing fails) the text stays so it can be sent once the key is in,
        // and the user is told why Enter did nothing.
        if (request.encrypted_text.empty()) {
            std::fprintf(stderr, "[Composer] No key for encrypted channel %u; message kept\n", channel_id);
            state.push_toast(NO_CHANNEL_KEY_SEND_TEXT, 1.0f, 0.4f, 0.4f);
            return;
        }
    } else {
        request.text = text;
    }
    // 7. The signature covers the plain text, also in an encrypted channel.
    state.sign_outgoing_message(request, text, {});

    // 8. The first message of an empty channel is celebrated.
    if (!encrypted && state.history_loaded_channels.count(channel_id) != 0) {
        auto list = state.channel_messages.find(channel_id);
        if (list == state.channel_messages.end() || list->second.empty()) spawn_confetti(state);
    }

    // 9. Off it goes; the message appears when the server's broadcast comes back.
    net.send(MessageType::SendMessageRequest, request);

    // 10. Reply, draft and composer start over.
    reset_after_send(state);
}

void MessageInput::send_gif(AppState& state, NetworkClient& net, uint64_t media_id) {
    SendMessageRequest request;
    request.channel_id = state.current_channel_id;
    request.attachment_ids.push_back(media_id);
    net.send(MessageType::SendMessageRequest, request);
}

void MessageInput::begin_edit(AppState& state, uint64_t message_id, const std::string& text) {
    saved_text = buffer;
    state.editing_message_id = message_id;
    state.editing_channel_id = state.current_channel_id;
    set_text(text);
    focus_request = true;
    last_text_length = std::strlen(buffer);
    state.replying_to_id = 0;
    state.replying_to_author.clear();
    state.replying_to_text.clear();
}

void MessageInput::cancel_edit(AppState& state) {
    state.editing_message_id = 0;
    state.editing_channel_id = 0;
    // saved_text was the buffer when the edit began.
    fill_box_buffer(buffer, saved_text);
    replace_text = buffer;
    saved_text.clear();
    replace_pending = true;
    focus_request = true;
    last_typing_sent_ms = 0;
    last_text_length = replace_text.size();
}

}  // namespace zenth::client
