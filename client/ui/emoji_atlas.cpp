#include "client/ui/emoji_atlas.hpp"

#include <stb_image.h>

#include <cstdio>
#include <cstring>

#include "client/media/texture_store.hpp"

namespace zenth::client {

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

bool EmojiAtlas::load_builtin(const std::string& sheet_path, TextureStore& textures) {
    int w = 0, h = 0, channels = 0;
    uint8_t* sheet = stbi_load(sheet_path.c_str(), &w, &h, &channels, 4);
    if (!sheet) {
        std::fprintf(stderr, "[EmojiAtlas] Failed to load sprite sheet: %s\n", sheet_path.c_str());
        return false;
    }
    const int cw = w / 8, ch = h / 4;
    std::vector<uint8_t> cell(static_cast<size_t>(cw) * ch * 4);
    for (const BuiltinEmoji& e : BUILTIN_EMOJIS) {
        for (int y = 0; y < ch; ++y) {
            const size_t src = (static_cast<size_t>(e.row * ch + y) * w + static_cast<size_t>(e.column) * cw) * 4;
            std::memcpy(&cell[static_cast<size_t>(y) * cw * 4], sheet + src, static_cast<size_t>(cw) * 4);
        }
        ImTextureID tex = textures.create(cell.data(), cw, ch);
        if (tex) builtin[e.code] = tex;
    }
    stbi_image_free(sheet);
    loaded = true;
    std::printf("[EmojiAtlas] Loaded %zu builtin emojis from %s\n", builtin.size(), sheet_path.c_str());
    return true;
}

ImTextureID EmojiAtlas::find(const std::string& name) const {
    if (auto it = builtin.find(name); it != builtin.end()) return it->second;
    if (auto it = custom.find(name); it != custom.end()) return it->second;
    return nullptr;
}

std::vector<std::string> EmojiAtlas::custom_names() const {
    std::vector<std::string> names;
    names.reserve(custom.size());
    for (const auto& entry : custom) names.push_back(entry.first);
    return names;
}

void EmojiAtlas::set_custom(const std::string& name, ImTextureID texture, TextureStore& store) {
    auto it = custom.find(name);
    if (it != custom.end() && it->second && it->second != texture) store.destroy(it->second);
    custom[name] = texture;
}

void EmojiAtlas::remove_custom(const std::string& name, TextureStore& store) {
    auto it = custom.find(name);
    if (it == custom.end()) return;
    if (it->second) store.destroy(it->second);
    custom.erase(it);
}

}  // namespace zenth::client
