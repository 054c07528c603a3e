// Starting uploads of local files to the open channel or conversation.
//
// Minimal form: uploads cannot be prepared yet; both starters answer with an error text that the
// caller shows, and start nothing.
#pragma once

#include <string>

namespace zenth::client {

class AppState;
class NetworkClient;

// Starts an upload of the file to the current channel: "" when started, else the error text.
std::string upload_file_to_channel(const std::string& path, AppState& state, NetworkClient& net, bool spoiler);
// The same for the open direct-message conversation.
std::string upload_file_to_dm(const std::string& path, AppState& state, NetworkClient& net, bool spoiler);

}  // namespace zenth::client
