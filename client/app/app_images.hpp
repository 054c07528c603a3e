// What App's image step remembers about each picture it handed to its decoder.
#pragma once

#include <cstdint>
#include <string>

namespace zenth::client {

// The kinds of pictures of the state, with the largest side each is decoded at.
enum class ImageKind : uint8_t {
    Avatar = 0,        // 256, animated
    LinkPreview = 1,   // 360, first frame only
    CustomEmoji = 2,   // 128, first frame only
    ServerIcon = 3,    // 512, animated
    ServerBanner = 4,  // 4096, animated
    RoleIcon = 5,      // 128, animated
};

inline constexpr int AVATAR_MAX_SIDE = 256;
inline constexpr int LINK_PREVIEW_MAX_SIDE = 360;
inline constexpr int CUSTOM_EMOJI_MAX_SIDE = 128;
inline constexpr int SERVER_ICON_MAX_SIDE = 512;
inline constexpr int SERVER_BANNER_MAX_SIDE = 4096;
inline constexpr int ROLE_ICON_MAX_SIDE = 128;
// Decoded pictures turned into textures per frame, so that a burst of images does not stall one.
inline constexpr size_t IMAGE_RESULTS_PER_FRAME = 16;
// Link-preview textures are swept at most this often, and go when not drawn for the idle time.
inline constexpr int64_t PREVIEW_SWEEP_INTERVAL_MS = 60000;
inline constexpr int64_t PREVIEW_IDLE_MS = 600000;

struct ImageRequestInfo {
    ImageKind kind = ImageKind::Avatar;
    uint32_t user_id = 0;     // avatars
    std::string name;         // link preview URL or custom emoji name
    uint32_t role_id = 0;     // role icons
    uint64_t generation = 0;  // icon, banner and role icons: results of an older pass are dropped
};

}  // namespace zenth::client
