// Emoji names to textures: the 32 built-in emoji cut from one sprite sheet and the server's custom
// emoji. The textures belong to the state's TextureStore, which every call that makes or destroys one
// is handed.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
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

// What the atlas needs of a texture store: make a texture of RGBA pixels (null on failure) and
// destroy one. The TextureStore overloads below use the store; tests hand in their own.
struct EmojiTextureOps {
    std::function<ImTextureID(const uint8_t* rgba, int width, int height)> create;
    std::function<void(ImTextureID)> destroy;
};

// Copies the cell (column, row) of an 8 x 4 sheet of width x height RGBA pixels into `cell`, line by
// line, and returns the cell's size: width / 8 by height / 4 (integer division, so the right and
// bottom remainders of a sheet whose size is not a multiple belong to no cell). A sheet narrower than
// 8 or lower than 4 pixels gives an empty cell (0 by 0, `cell` emptied).
struct EmojiCellSize {
    int width = 0;
    int height = 0;
};
EmojiCellSize cut_emoji_cell(const uint8_t* sheet, int width, int height, int column, int row,
                             std::vector<uint8_t>& cell);

class EmojiAtlas {
public:
    bool loaded = false;
    std::unordered_map<std::string, ImTextureID> builtin;
    std::unordered_map<std::string, ImTextureID> custom;

    // Cuts the sheet (8 columns by 4 rows) into one texture per built-in emoji; false when the image
    // cannot be loaded.
    bool load_builtin(const std::string& sheet_path, TextureStore& textures);
    // The cutting step of load_builtin on pixels already decoded: one texture per built-in emoji whose
    // cell is not empty and whose texture could be made (rows without one are skipped; an existing
    // entry of a code is overwritten without destroying its texture). Sets `loaded`.
    void load_builtin_pixels(const uint8_t* rgba, int width, int height, const EmojiTextureOps& ops);
    // The built-in texture of that code, else the custom one of that name, else null.
    ImTextureID find(const std::string& name) const;
    std::vector<std::string> custom_names() const;
    // The entry of that name holds `texture` afterwards; another, non-null texture it held is
    // destroyed first (the same texture set twice is kept).
    void set_custom(const std::string& name, ImTextureID texture, TextureStore& store);
    void set_custom(const std::string& name, ImTextureID texture, const EmojiTextureOps& ops);
    // Destroys the entry's texture (when not null) and drops the entry; nothing for an unknown name.
    void remove_custom(const std::string& name, TextureStore& store);
    void remove_custom(const std::string& name, const EmojiTextureOps& ops);
    // Destroys every custom texture and empties the custom map.
    void clear_custom(TextureStore& store);
    void clear_custom(const EmojiTextureOps& ops);
    // Decodes encoded image bytes (PNG, JPEG, GIF's first frame...) into a texture of the image's size
    // and stores it under the name. Images from the server are outside input: bytes that do not
    // decode, or an image larger than MAX_CUSTOM_SIDE pixels a side, are refused with one
    // "[EmojiAtlas]" line on stderr and leave the entry as it was. True when the entry was set.
    bool add_custom_image(const std::string& name, const uint8_t* data, int size, TextureStore& store);
    bool add_custom_image(const std::string& name, const uint8_t* data, int size, const EmojiTextureOps& ops);
    static constexpr int MAX_CUSTOM_SIDE = 2048;
};

}  // namespace zenth::client
