/*
 * Cuts a sprite sheet into textures, decodes custom images and keeps both in maps from name to
 * texture. Built-in emoji go from file to pixels to one cell at a time, and custom ones from
 * encoded bytes through a size check to a single texture. Overloads that take a TextureStore wrap
 * it in EmojiTextureOps and forward, so the logic exists once. Custom entries own their texture in
 * the sense that replacing, removing or clearing them destroys it, so a texture handed to
 * set_custom must not be destroyed elsewhere while it is stored.
 */
#include "client/ui/emoji_atlas.hpp"

#include <stb_image.h>

#include <cstdio>
#include <cstring>

#include "client/media/texture_store.hpp"

namespace zenth::client {

// The cells run row by row: entry i sits at column i % 8 and row i / 8, so "rocket", at index 27,
// is at column 3, row 3. The first string is the key used by EmojiAtlas::find; changing it makes
// lookups by the old code fail.
const BuiltinEmoji BUILTIN_EMOJIS[BUILTIN_EMOJI_COUNT] = {
    {"thumbs_up", "Thumbs Up", 0, 0},  {"thumbs_down", "Thumbs Down", 1, 0}, {"heart", "Heart", 2, 0},
    {"laugh", "Laughing", 3, 0},       {"joy", "Tears of Joy", 4, 0},        {"smile", "Smile", 5, 0},
    {"wink", "Wink", 6, 0},            {"thinking", "Thinking", 7, 0},       {"sad", "Sad", 0, 1},
    {"cry", "Crying", 1, 1},           {"angry", "Angry", 2, 1},             {"scream", "Scream", 3, 1},
    {"surprised", "Surprised", 4, 1},  {"eyes", "Eyes", 5, 1},               {"fire", "Fire", 6, 1},
    {"hundred", "100", 7, 1},          {"clap", "Clap", 0, 2},               {"pray", "Pray", 1, 2},
    {"wave", "Wave", 2, 2},            {"ok_hand", "OK Hand", 3, 2},         {"muscle", "Muscle", 4, 2},
    {"star", "Star", 5, 2},            {"sparkles", "Sparkles", 6, 2},       {"party", "Party Popper", 7, 2},
    {"check", "Check Mark", 0, 3},     {"x_mark", "Cross Mark", 1, 3},       {"skull", "Skull", 2, 3},
    {"rocket", "Rocket", 3, 3},        {"brain", "Brain", 4, 3},             {"crown", "Crown", 5, 3},
    {"poop", "Poop", 6, 3},            {"sunglasses", "Sunglasses", 7, 3},
};

namespace {

// The callbacks hold the store by reference, so the result must not outlive it. The callers here
// use it only within one call.
EmojiTextureOps store_ops(TextureStore& store) {
    return EmojiTextureOps{
        [&store](const uint8_t* rgba, int w, int h) { return store.create(rgba, w, h); },
        [&store](ImTextureID id) { store.destroy(id); },
    };
}

}  // namespace

EmojiCellSize cut_emoji_cell(const uint8_t* sheet, int width, int height, int column, int row,
                             std::vector<uint8_t>& cell) {
    EmojiCellSize size;
    // Bad input also empties `cell`, so pixels of an earlier cell in the reused buffer cannot be
    // taken for this one.
    if (!sheet || width <= 0 || height <= 0 || column < 0 || column >= 8 || row < 0 || row >= 4) {
        cell.clear();
        return size;
    }
    size.width = width / 8;
    size.height = height / 4;
    if (size.width == 0 || size.height == 0) {
        cell.clear();
        return EmojiCellSize{};
    }
    const size_t line_bytes = static_cast<size_t>(size.width) * 4;
    cell.resize(line_bytes * static_cast<size_t>(size.height));
    for (int y = 0; y < size.height; ++y) {
        const size_t src_y = static_cast<size_t>(row) * static_cast<size_t>(size.height) + static_cast<size_t>(y);
        const size_t src = (src_y * static_cast<size_t>(width) + static_cast<size_t>(column) * size.width) * 4;
        std::memcpy(&cell[static_cast<size_t>(y) * line_bytes], sheet + src, line_bytes);
    }
    return size;
}

bool EmojiAtlas::load_builtin(const std::string& sheet_path, TextureStore& textures) {
    int w = 0, h = 0, channels = 0;
    // The last argument asks for four channels whatever the file holds, which the cutting code
    // relies on; `channels` receives the file's own number and is not used.
    uint8_t* sheet = stbi_load(sheet_path.c_str(), &w, &h, &channels, 4);
    if (!sheet) {
        std::fprintf(stderr, "[EmojiAtlas] Failed to load sprite sheet: %s\n", sheet_path.c_str());
        return false;
    }
    load_builtin_pixels(sheet, w, h, store_ops(textures));
    // The sheet is freed as soon as the cells are cut, so a create callback must be done with its
    // pixels when it returns.
    stbi_image_free(sheet);
    std::printf("[EmojiAtlas] Loaded %zu builtin emojis from %s\n", builtin.size(), sheet_path.c_str());
    return true;
}

void EmojiAtlas::load_builtin_pixels(const uint8_t* rgba, int width, int height, const EmojiTextureOps& ops) {
    std::vector<uint8_t> cell;  // one buffer reused for every cell
    for (const BuiltinEmoji& e : BUILTIN_EMOJIS) {
        const EmojiCellSize size = cut_emoji_cell(rgba, width, height, e.column, e.row, cell);
        if (size.width == 0) continue;
        ImTextureID tex = ops.create(cell.data(), size.width, size.height);
        if (tex) builtin[e.code] = tex;
    }
    loaded = true;
}

// Built-in codes come first, so a custom emoji named "heart" is not found while the built-in one
// is loaded.
ImTextureID EmojiAtlas::find(const std::string& name) const {
    if (auto it = builtin.find(name); it != builtin.end()) return it->second;
    if (auto it = custom.find(name); it != custom.end()) return it->second;
    return nullptr;
}

// The order is that of an unordered map: unspecified, and it may change when entries are added.
std::vector<std::string> EmojiAtlas::custom_names() const {
    std::vector<std::string> names;
    names.reserve(custom.size());
    for (const auto& entry : custom) names.push_back(entry.first);
    return names;
}

void EmojiAtlas::set_custom(const std::string& name, ImTextureID texture, TextureStore& store) {
    set_custom(name, texture, store_ops(store));
}

void EmojiAtlas::set_custom(const std::string& name, ImTextureID texture, const EmojiTextureOps& ops) {
    auto it = custom.find(name);
    // Without the comparison, setting the same texture again would destroy the one about to be
    // stored.
    if (it != custom.end() && it->second && it->second != texture) ops.destroy(it->second);
    custom[name] = texture;
}

void EmojiAtlas::remove_custom(const std::string& name, TextureStore& store) { remove_custom(name, store_ops(store)); }

void EmojiAtlas::remove_custom(const std::string& name, const EmojiTextureOps& ops) {
    auto it = custom.find(name);
    if (it == custom.end()) return;
    if (it->second) ops.destroy(it->second);
    custom.erase(it);
}

void EmojiAtlas::clear_custom(TextureStore& store) { clear_custom(store_ops(store)); }

void EmojiAtlas::clear_custom(const EmojiTextureOps& ops) {
    for (const auto& entry : custom) {
        if (entry.second) ops.destroy(entry.second);
    }
    // Emptied only after the loop, since the map holds the ids needed to destroy the textures.
    custom.clear();
}

bool EmojiAtlas::add_custom_image(const std::string& name, const uint8_t* data, int size, TextureStore& store) {
    return add_custom_image(name, data, size, store_ops(store));
}

bool EmojiAtlas::add_custom_image(const std::string& name, const uint8_t* data, int size,
                                  const EmojiTextureOps& ops) {
    int w = 0, h = 0, channels = 0;
    // Look at the header first: a small file can announce an image far too large to decode.
    const bool sane = data && size > 0 && stbi_info_from_memory(data, size, &w, &h, &channels) && w > 0 &&
                      h > 0 && w <= MAX_CUSTOM_SIDE && h <= MAX_CUSTOM_SIDE;
    // The limit applies to each side: 4096 by 16 is refused although it has few pixels. A refused
    // image leaves `pixels` null and shares the failure path of one that does not decode.
    uint8_t* pixels = sane ? stbi_load_from_memory(data, size, &w, &h, &channels, 4) : nullptr;
    if (!pixels) {
        std::fprintf(stderr, "[EmojiAtlas] Failed to decode custom emoji: %s\n", name.c_str());
        return false;
    }
    ImTextureID tex = ops.create(pixels, w, h);
    // Freed before the texture is tested, so success and failure both release the pixels.
    stbi_image_free(pixels);
    if (!tex) {
        std::fprintf(stderr, "[EmojiAtlas] Could not make a texture for custom emoji: %s\n", name.c_str());
        return false;
    }
    // Reached only with a finished texture, so a failed replacement keeps the old emoji;
    // set_custom destroys the old texture now.
    set_custom(name, tex, ops);
    return true;
}

}  // namespace zenth::client
