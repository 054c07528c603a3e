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

// The toast of a message that stays in the composer because the client holds no key for the
// encrypted channel (yet).
inline constexpr const char* NO_CHANNEL_KEY_SEND_TEXT = "Not sent: no key for this encrypted channel yet";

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

}  // namespace zenth::client
