// The pictures and profile data the test server serves: what it is started with, and what it holds
// while it runs (changed by uploads).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::peer {

// Given at start: image files' bytes.
struct ServerImages {
    std::vector<uint8_t> server_icon;
    std::vector<uint8_t> server_banner;
    std::vector<CustomEmoji> custom_emojis;                     // names as messages use them ("custom:party")
    std::map<std::string, std::vector<uint8_t>> avatars;         // by user name
    UploadRules file_rules{0, {}, 100, 256};                     // upload rules at start
};

// Held while running; guarded by the server's mutex.
struct PeerImageState {
    std::vector<uint8_t> server_icon;
    std::vector<uint8_t> server_banner;
    std::vector<CustomEmoji> custom_emojis;
    std::map<uint32_t, std::vector<uint8_t>> avatars;     // by user id
    std::map<uint32_t, std::string> bios;                 // by user id
    std::map<uint32_t, std::vector<uint8_t>> role_icons;  // by role id
    UploadRules file_rules{0, {}, 100, 256};
};

}  // namespace zenth::peer
