// App: the pictures of the state (avatars, link-preview images, custom emoji, server icon and
// banner, role icons) turned into textures, and the server's theme.
//
// The handlers only queue encoded bytes. This step hands them to App's own decoder thread and, on
// later frames, makes textures of at most IMAGE_RESULTS_PER_FRAME results, replacing (and deleting)
// the older texture of the same picture. Runs on the user-interface thread with the GL context
// current, once per frame right after the post-login set-up.
#include <cstdio>
#include <unordered_set>

#include "client/app/app.hpp"
#include "client/state/clock.hpp"
#include "client/ui/imgui_compat.hpp"

namespace zenth::client {

namespace {

// Deletes an icon's textures: every frame of an animated one, else its single texture.
template <class Icon>
void release_icon(TextureStore& textures, Icon& icon) {
    if (icon.animated) textures.destroy_animated(icon.animation);
    else textures.destroy(icon.texture);
    icon.texture = nullptr;
    icon.animation = AnimatedTexture{};
    icon.animated = false;
}

template <class Icon>
void store_icon(Icon& icon, ImTextureID texture, AnimatedTexture&& animation, bool animated) {
    icon.texture = texture;
    icon.animation = std::move(animation);
    icon.animated = animated;
}

}  // namespace

void App::submit_image_decode(ImageRequestInfo info, std::vector<uint8_t> bytes, int max_side) {
    if (!image_decoder) image_decoder = std::make_unique<AsyncImageDecoder>();
    // Link previews and custom emoji show their first frame only; the other kinds animate GIFs.
    const bool animate = bytes.size() >= 4 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F' &&
                         info.kind != ImageKind::LinkPreview && info.kind != ImageKind::CustomEmoji;
    const uint64_t id = ++next_image_request_id;
    image_requests[id] = std::move(info);
    ImageDecodeRequest request;
    request.id = id;
    request.bytes = std::move(bytes);
    request.animate = animate;
    request.decode = true;
    request.max_side = max_side;
    image_decoder->push(std::move(request));
}

void App::drop_avatar(uint32_t user_id) {
    auto avatar = state.avatars.find(user_id);
    if (avatar == state.avatars.end()) return;
    const ImTextureID texture = imgui_compat::texture_id(avatar->second);
    if (auto info = state.avatar_images.find(user_id); info != state.avatar_images.end()) {
        // An animated avatar's texture is its first frame: deleting the frames deletes it too.
        if (info->second.animation.frame_count > 1) state.textures.destroy_animated(info->second.animation);
        else state.textures.destroy(texture);
        state.avatar_images.erase(info);
    } else {
        state.textures.destroy(texture);
    }
    state.avatars.erase(avatar);
}

void App::update_state_images() {
    const int64_t now = now_ms();

    // 1. Avatars: empty bytes mean the avatar was removed.
    for (AvatarData& avatar : state.pending_avatars) {
        if (avatar.image.empty()) {
            drop_avatar(avatar.user_id);
        } else {
            ImageRequestInfo info;
            info.kind = ImageKind::Avatar;
            info.user_id = avatar.user_id;
            submit_image_decode(std::move(info), std::move(avatar.image), AVATAR_MAX_SIDE);
        }
    }
    state.pending_avatars.clear();

    // 2. Link-preview images queued by the message view.
    for (LinkPreviewDecodeJob& job : state.link_preview_decode_queue) {
        if (job.image.empty()) continue;
        ImageRequestInfo info;
        info.kind = ImageKind::LinkPreview;
        info.name = job.url;
        submit_image_decode(std::move(info), std::move(job.image), LINK_PREVIEW_MAX_SIDE);
    }
    state.link_preview_decode_queue.clear();

    // 3. Custom emoji, when the server's list changed: names no longer listed leave the atlas, every
    // listed one is decoded again (its texture replaces the old one when it arrives).
    if (state.custom_emojis_changed) {
        state.custom_emojis_changed = false;
        std::unordered_set<std::string> listed;
        for (const CustomEmoji& e : state.custom_emojis) listed.insert(e.name);
        for (const std::string& name : state.emoji_atlas.custom_names()) {
            if (!listed.count(name)) state.emoji_atlas.remove_custom(name, state.textures);
        }
        for (CustomEmoji& e : state.custom_emojis) {
            ImageRequestInfo info;
            info.kind = ImageKind::CustomEmoji;
            info.name = e.name;
            submit_image_decode(std::move(info), std::move(e.image), CUSTOM_EMOJI_MAX_SIDE);
        }
        state.custom_emojis.clear();
    }

    // 4. Server icon and banner: each new image starts a new generation, so an older image still
    // being decoded can never replace a newer one.
    if (!state.server_icon.image.empty()) {
        ImageRequestInfo info;
        info.kind = ImageKind::ServerIcon;
        info.generation = ++server_icon_generation;
        submit_image_decode(std::move(info), std::move(state.server_icon.image), SERVER_ICON_MAX_SIDE);
        state.server_icon.image.clear();
    }
    if (!state.server_banner.image.empty()) {
        ImageRequestInfo info;
        info.kind = ImageKind::ServerBanner;
        info.generation = ++server_banner_generation;
        submit_image_decode(std::move(info), std::move(state.server_banner.image), SERVER_BANNER_MAX_SIDE);
        state.server_banner.image.clear();
    }

    // 5. Role icons, when the role list changed; roles without an icon lose theirs.
    if (state.role_icons_dirty) {
        state.role_icons_dirty = false;
        ++role_icons_generation;
        std::unordered_set<uint32_t> with_icon;
        for (const RoleInfo& role : state.roles) {
            if (role.icon.empty()) continue;
            with_icon.insert(role.role_id);
            ImageRequestInfo info;
            info.kind = ImageKind::RoleIcon;
            info.role_id = role.role_id;
            info.generation = role_icons_generation;
            submit_image_decode(std::move(info), role.icon, ROLE_ICON_MAX_SIDE);
        }
        for (auto it = state.role_icons.begin(); it != state.role_icons.end();) {
            if (with_icon.count(it->first)) {
                ++it;
                continue;
            }
            release_icon(state.textures, it->second);
            it = state.role_icons.erase(it);
        }
    }

    // 6. Results, oldest first.
    if (image_decoder) {
        for (ImageDecodeResult& result : image_decoder->take_results(IMAGE_RESULTS_PER_FRAME)) {
            auto request = image_requests.find(result.id);
            if (request == image_requests.end()) continue;
            const ImageRequestInfo info = std::move(request->second);
            image_requests.erase(request);
            if (info.kind == ImageKind::LinkPreview) state.link_preview_queued.erase(info.name);

            const bool stale = (info.kind == ImageKind::ServerIcon && info.generation != server_icon_generation) ||
                               (info.kind == ImageKind::ServerBanner && info.generation != server_banner_generation) ||
                               (info.kind == ImageKind::RoleIcon && info.generation != role_icons_generation);
            if (stale) continue;

            ImTextureID texture = nullptr;
            AnimatedTexture animation;
            const bool animated = result.ok && result.frame_count > 1;
            if (result.ok && result.pixels) {
                if (animated) {
                    animation = state.textures.create_animated(result.pixels.get(), result.width, result.height,
                                                               result.delays_ms.data(), result.frame_count);
                    texture = animation.frames.empty() ? nullptr : animation.frames.front();
                } else {
                    texture = state.textures.create(result.pixels.get(), result.width, result.height);
                }
            }
            result.pixels.reset();  // the texture holds them now

            if (!texture) {
                if (!result.ok) {
                    if (info.kind == ImageKind::CustomEmoji) {
                        std::fprintf(stderr, "[EmojiAtlas] Failed to decode custom emoji: %s\n", info.name.c_str());
                    } else if (info.kind == ImageKind::Avatar && info.user_id == state.own_user_id) {
                        state.avatar_status_text = "Failed to decode avatar image";
                    }
                }
                // The view stops asking for a picture that cannot be shown (an entry without a texture).
                if (info.kind == ImageKind::LinkPreview) state.link_preview_textures.try_emplace(info.name);
                state.textures.destroy_animated(animation);  // frames made before a failed one
                continue;
            }

            switch (info.kind) {
            case ImageKind::Avatar:
                drop_avatar(info.user_id);
                state.avatars[info.user_id] = imgui_compat::gl_name(texture);
                state.avatar_images[info.user_id] = AvatarImage{result.width, result.height, std::move(animation)};
                break;
            case ImageKind::LinkPreview: {
                LinkPreviewTexture& entry = state.link_preview_textures[info.name];
                state.textures.destroy(entry.texture);
                entry = LinkPreviewTexture{texture, result.width, result.height};
                state.link_preview_last_drawn[info.name] = now;
                break;
            }
            case ImageKind::CustomEmoji:
                state.emoji_atlas.set_custom(info.name, texture, state.textures);
                break;
            case ImageKind::ServerIcon:
                release_icon(state.textures, state.server_icon);
                store_icon(state.server_icon, texture, std::move(animation), animated);
                break;
            case ImageKind::ServerBanner:
                release_icon(state.textures, state.server_banner);
                store_icon(state.server_banner, texture, std::move(animation), animated);
                state.server_banner.width = result.width;
                state.server_banner.height = result.height;
                break;
            case ImageKind::RoleIcon: {
                RoleIconTextures& icon = state.role_icons[info.role_id];
                release_icon(state.textures, icon);
                store_icon(icon, texture, std::move(animation), animated);
                break;
            }
            }
        }
    }

    // 7. Link-preview textures not drawn for a while go; a later draw queues the picture again.
    // Textures of addresses without a preview record stay.
    if (now - last_preview_sweep_ms >= PREVIEW_SWEEP_INTERVAL_MS) {
        last_preview_sweep_ms = now;
        for (auto it = state.link_preview_textures.begin(); it != state.link_preview_textures.end();) {
            auto drawn = state.link_preview_last_drawn.find(it->first);
            const int64_t idle = now - (drawn == state.link_preview_last_drawn.end() ? now : drawn->second);
            if (idle >= PREVIEW_IDLE_MS && state.link_previews.count(it->first)) {
                state.textures.destroy(it->second.texture);
                state.link_preview_last_drawn.erase(it->first);
                state.link_preview_queued.erase(it->first);
                it = state.link_preview_textures.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void App::update_images() {
    update_state_images();
    if (state.server_theme_pending) {
        // A theme that arrives while the setting is off is discarded, not applied later.
        if (config.use_server_theme) {
            theme = state.server_theme;
            if (ImGui::GetCurrentContext()) theme.apply();
        }
        state.server_theme_pending = false;
    }
}

}  // namespace zenth::client
