// What happens to the composer's text when the user presses Enter: trimming, the saved edit of an
// own message, a local effect command, a server slash command, or a new channel message, sealed
// for an encrypted channel and signed when signing is on. MessageInput::send, begin_edit and
// cancel_edit (composer.hpp) are built from these pieces; each is a plain function so it can be
// checked on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;
class NetworkClient;

// The text without trailing space, tab, line feed, vertical tab, form feed and carriage return;
// leading white space stays.
std::string trim_trailing_whitespace(const std::string& text);

// Whether the channel is encrypted (a channel not in the list counts as not encrypted).
bool channel_is_encrypted(const AppState& state, uint32_t channel_id);

// The text sealed with the channel's key for the own user (channel message associated data);
// empty when the client holds no key for the channel or sealing fails.
std::vector<uint8_t> seal_channel_text(const AppState& state, uint32_t channel_id, const std::string& text);

// A server slash command typed as "/name args": found only when the text begins with "/", the
// channel is not encrypted and a command of exactly that name (case-sensitive) is known.
struct ServerCommandCall {
    bool found = false;
    std::string name;
    std::string args;
};
ServerCommandCall match_server_command(const AppState& state, uint32_t channel_id, const std::string& text);

// Fills the request's signature block when message signing is on and the own 32-byte signing key
// is there: Ed25519 over the message signature payload (channel, own id, reply-to id, edited id 0,
// now, the plain text, the attachment digests). Otherwise leaves the block empty.
void sign_outgoing_message(const AppState& state, SendMessageRequest& request, const std::string& plain_text,
                           const std::vector<uint8_t>& file_hashes);
// Re-signs an edit of an own message that was signed with the current signing key (keeping the
// message's reply-to id and attachment digests); leaves the block empty otherwise.
void sign_edited_message(const AppState& state, EditMessageRequest& request);
}  // namespace zenth::client
