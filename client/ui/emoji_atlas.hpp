// Emoji names to textures: the 32 built-in emoji cut from one sprite sheet and the server's custom
// emoji. The textures belong to the state's TextureStore, which every call that makes or destroys one
// is handed.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zenth::client {

class TextureStore;

// One built-in emoji and its cell in the 8 x 4 sheet.
struct BuiltinEmoji {
    const char* code;
    const char* label;
    uint8_t column;
    uint8_t row;
};
inline constexpr int BUILTIN_EMOJI_COUNT = 32;
extern const BuiltinEmoji BUILTIN_EMOJIS[BUILTIN_EMOJI_COUNT];

class EmojiAtlas {
public:
    bool loaded = false;
    std::unordered_map<std::string, ImTextureID> builtin;
    std::unordered_map<std::string, ImTextureID> custom;

    // Cuts the sheet (8 columns by 4 rows) into one texture per built-in emoji; false when the image
    // cannot be loaded.
    bool load_builtin(const std::string& sheet_path, TextureStore& textures);
    // The built-in texture of that code, else the custom one of that name, else null.
    ImTextureID find(const std::string& name) const;
    std::vector<std::string> custom_names() const;
    void set_custom(const std::string& name, ImTextureID texture, TextureStore& store);
    void remove_custom(const std::string& name, TextureStore& store);
};

}  // namespace zenth::client
