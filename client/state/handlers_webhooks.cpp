// Webhooks, slash commands and ephemeral replies: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_create_webhook_response(ByteReader& r) {
    CreateWebhookResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_webhook_list_response(ByteReader& r) {
    WebhookListResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_slash_command_list_broadcast(ByteReader& r) {
    SlashCommandListBroadcast message;
    if (!decode_message(r, message)) return;
    // The server's complete command set: the composer completes and runs these.
    slash_commands = std::move(message.commands);
}

void AppState::on_ephemeral_message_broadcast(ByteReader& r) {
    EphemeralMessageBroadcast message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
