#include "client/media/texture_store.hpp"

#include <GL/gl.h>

#include "client/app/imgui_compat.hpp"

namespace zenth::client {

TextureStore& TextureStore::operator=(TextureStore&& other) noexcept {
    if (this != &other) {
        clear();
        textures_ = std::move(other.textures_);
        other.textures_.clear();
    }
    return *this;
}

ImTextureID TextureStore::create(const uint8_t* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0) return nullptr;
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return nullptr;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return nullptr;
    }
    textures_[name] = Size{width, height};
    return imgui_compat::texture_id(name);
}

void TextureStore::destroy(ImTextureID id) {
    const unsigned int name = imgui_compat::gl_name(id);
    auto it = textures_.find(name);
    if (it == textures_.end()) return;
    GLuint gl = name;
    glDeleteTextures(1, &gl);
    textures_.erase(it);
}

void TextureStore::clear() {
    for (const auto& entry : textures_) {
        GLuint gl = entry.first;
        glDeleteTextures(1, &gl);
    }
    textures_.clear();
}

bool TextureStore::contains(ImTextureID id) const { return textures_.count(imgui_compat::gl_name(id)) != 0; }

}  // namespace zenth::client
