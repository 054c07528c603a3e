// Webhooks, slash commands and ephemeral replies: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. None of them
// sends: the Webhooks section asks for its list itself, and a creation result is appended to the
// list it already has.
#include "client/state/handler_support.hpp"

namespace zenth::client {

// A success carries the new webhook and its one-time secret; the secret stays in the state only
// until the Webhooks section has shown it and the administrator clicked "Done". It is never logged.
// A refusal leaves the credentials of an earlier creation on screen.
void AppState::on_create_webhook_response(ByteReader& r) {
    CreateWebhookResponse message;
    if (!decode_message(r, message)) return;
    if (!message.success) {
        webhook_error = message.error;
        return;
    }
    created_webhook_id = message.webhook.webhook_id;
    created_webhook_secret = std::move(message.secret);
    created_webhook_url = message.webhook.outgoing_url;
    webhook_error.clear();
    webhooks.push_back(std::move(message.webhook));
}

void AppState::on_webhook_list_response(ByteReader& r) {
    WebhookListResponse message;
    if (!decode_message(r, message)) return;
    webhooks = std::move(message.webhooks);
    webhooks_loaded = true;
    webhook_endpoint_enabled = message.endpoint_enabled;
    webhook_endpoint_port = message.endpoint_port;
    webhook_endpoint_tls = message.endpoint_tls;
}

void AppState::on_slash_command_list_broadcast(ByteReader& r) {
    SlashCommandListBroadcast message;
    if (!decode_message(r, message)) return;
    // The server's complete command set: the composer completes and runs these.
    slash_commands = std::move(message.commands);
}

// Replies only this user sees; the newest MAX_EPHEMERAL_REPLIES are kept in arrival order.
void AppState::on_ephemeral_message_broadcast(ByteReader& r) {
    EphemeralMessageBroadcast message;
    if (!decode_message(r, message)) return;
    EphemeralReply reply;
    reply.channel_id = message.channel_id;
    reply.author_name = std::move(message.author_name);
    reply.text = std::move(message.text);
    reply.extra = message.id;
    add_ephemeral_reply(reply);
}

}  // namespace zenth::client
