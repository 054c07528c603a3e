// OpenGL textures made from RGBA pixels, owned by one store and released with it. Textures are
// created and destroyed on the user-interface thread with the GL context current.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <unordered_map>

namespace zenth::client {

class TextureStore {
public:
    TextureStore() = default;
    ~TextureStore() { clear(); }
    TextureStore(const TextureStore&) = delete;
    TextureStore& operator=(const TextureStore&) = delete;
    TextureStore(TextureStore&& other) noexcept : textures_(std::move(other.textures_)) { other.textures_.clear(); }
    // Deletes every texture of this store first, then takes over the other's.
    TextureStore& operator=(TextureStore&& other) noexcept;

    // A texture of width x height RGBA pixels with linear filtering; null when the size is not
    // positive, the pixels are null or GL refuses.
    ImTextureID create(const uint8_t* rgba, int width, int height);
    // Deletes a texture of this store; unknown ids are ignored.
    void destroy(ImTextureID id);
    // Deletes every texture.
    void clear();

    struct Size {
        int width = 0;
        int height = 0;
    };
    size_t size() const { return textures_.size(); }
    bool contains(ImTextureID id) const;

private:
    std::unordered_map<unsigned int, Size> textures_;  // by GL texture name
};

}  // namespace zenth::client
