// The server's side of pictures, profiles and upload rules: the server icon, banner, custom emoji
// and avatars pushed after login, avatar requests, the own avatar and bio, the three icon uploads
// (answered and pushed to everyone) and the stored upload rules. Every function here runs with
// TestServer::mutex_ held.

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

// The bio limit counts bytes, not characters: 95 two-byte characters already fill it.
constexpr size_t MAX_BIO_BYTES = 190;
// 8 MiB, or 8388608 bytes, for the server icon, the banner and role icons; an image of exactly
// this size still passes. Avatars are held to the stored upload rules instead.
constexpr size_t MAX_ICON_BYTES = 8u << 20;

// R can't be deduced from the argument, so each call names the response type; it must have success
// and error fields.
template <class R>
R refused(const std::string& error) {
    R r;
    r.success = false;
    r.error = error;
    return r;
}

template <class R>
R accepted() {
    R r;
    r.success = true;
    return r;
}

}  // namespace

#define MSG(name) to_u16(MessageType::name)

// Images that aren't set are left out, so a client hears nothing about a missing icon or banner.
void TestServer::push_images(Session& s) {
    if (!images_.server_icon.empty()) {
        ServerIconBroadcast icon;
        icon.image = images_.server_icon;
        send_to(s, MSG(ServerIconBroadcast), encoded(icon));
    }
    if (!images_.server_banner.empty()) {
        ServerBannerBroadcast banner;
        banner.image = images_.server_banner;
        send_to(s, MSG(ServerBannerBroadcast), encoded(banner));
    }
    if (!images_.custom_emojis.empty())
        send_to(s, MSG(CustomEmojiListBroadcast), encoded(CustomEmojiListBroadcast{images_.custom_emojis}));
    // One message per user with an avatar. Removing an avatar erases its entry, so no empty image
    // is sent here.
    for (const auto& [user_id, image] : images_.avatars)
        send_to(s, MSG(UserAvatarBroadcast), encoded(UserAvatarBroadcast{user_id, image}));
}

// Returns true once the type belongs to this handler, even when the request is refused or can't be
// decoded; the latter gets no reply. False means that the type isn't handled here.
bool TestServer::handle_images(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    switch (type) {
    case MSG(UserAvatarRequest): {
        UserAvatarRequest req;
        if (!req.decode(r)) return true;
        UserAvatarResponse res;
        res.user_id = req.user_id;
        // A user without an avatar still gets a reply, with has_avatar and the image left at their
        // defaults.
        if (auto it = images_.avatars.find(req.user_id); it != images_.avatars.end()) {
            res.has_avatar = true;
            res.image = it->second;
        }
        send_to(s, MSG(UserAvatarResponse), encoded(res));
        return true;
    }
    case MSG(UploadAvatarRequest): {
        UploadAvatarRequest req;
        if (!req.decode(r)) return true;
        // The limit is read from the stored rules on each upload, so an UpdateFileSettingsRequest
        // takes effect with the next avatar. A limit of 512 allows 524288 bytes; a limit of 0
        // leaves only the empty image, which means removal.
        if (req.image.size() > static_cast<size_t>(images_.file_rules.max_avatar_size_kb) * 1024) {
            send_to(s, MSG(UploadAvatarResponse), encoded(refused<UploadAvatarResponse>("Avatar too large")));
            return true;
        }
        // An empty image removes the avatar; everyone is told either way.
        if (req.image.empty()) images_.avatars.erase(me.id);
        else images_.avatars[me.id] = req.image;
        send_to(s, MSG(UploadAvatarResponse), encoded(accepted<UploadAvatarResponse>()));
        broadcast(MSG(UserAvatarBroadcast), encoded(UserAvatarBroadcast{me.id, req.image}));
        return true;
    }
    case MSG(SetBioRequest): {
        SetBioRequest req;
        if (!req.decode(r)) return true;
        if (req.bio.size() > MAX_BIO_BYTES) {
            send_to(s, MSG(SetBioResponse), encoded(refused<SetBioResponse>("Bio too long")));
            return true;
        }
        // An empty bio is stored as an empty string; unlike an avatar, its entry isn't erased.
        images_.bios[me.id] = req.bio;
        send_to(s, MSG(SetBioResponse), encoded(accepted<SetBioResponse>()));
        push_user_list();
        return true;
    }
    case MSG(FileSettingsRequest): {
        FileSettingsResponse res;
        // Assigning through the base part copies just the rules into the response. Reading them
        // needs no admin right, while changing them below does.
        static_cast<UploadRules&>(res) = images_.file_rules;
        send_to(s, MSG(FileSettingsResponse), encoded(res));
        return true;
    }
    case MSG(UpdateFileSettingsRequest): {
        UpdateFileSettingsRequest req;
        if (!req.decode(r)) return true;
        if (!me.admin) {
            send_to(s, MSG(UpdateFileSettingsResponse), encoded(refused<UpdateFileSettingsResponse>("Permission denied")));
            return true;
        }
        // The rules are replaced as a whole, not merged. upload_refusal and the avatar check read
        // them at their next request; files and avatars already stored aren't checked again.
        images_.file_rules = req;
        send_to(s, MSG(UpdateFileSettingsResponse), encoded(accepted<UpdateFileSettingsResponse>()));
        return true;
    }
    case MSG(UploadServerIconRequest):
    case MSG(UploadServerBannerRequest): {
        // Both requests share one layout; this flag picks the reply type, the stored image and the
        // broadcast type, which must stay matched.
        const bool icon = type == MSG(UploadServerIconRequest);
        ImageMessage req;
        if (!req.decode(r)) return true;
        const uint16_t reply = icon ? MSG(UploadServerIconResponse) : MSG(UploadServerBannerResponse);
        if (!me.admin || req.image.size() > MAX_ICON_BYTES) {
            send_to(s, reply, encoded(refused<OperationResult>(me.admin ? "Image too large" : "Permission denied")));
            return true;
        }
        (icon ? images_.server_icon : images_.server_banner) = req.image;
        send_to(s, reply, encoded(accepted<OperationResult>()));
        // The request is encoded again as the broadcast, so both rely on the same layout. An empty
        // image is stored and broadcast too, and push_images then skips it at later logins.
        broadcast(icon ? MSG(ServerIconBroadcast) : MSG(ServerBannerBroadcast), encoded(req));
        return true;
    }
    case MSG(UploadRoleIconRequest): {
        UploadRoleIconRequest req;
        if (!req.decode(r)) return true;
        const RoleListResponse roles = role_list();
        bool known = false;
        for (const RoleInfo& role : roles.roles) known = known || role.role_id == req.role_id;
        if (!me.admin || !known || req.image.size() > MAX_ICON_BYTES) {
            // The reason follows a fixed order: a user who isn't an admin reads "Permission
            // denied" even if the role is unknown or the image too large.
            const char* why = !me.admin ? "Permission denied" : !known ? "Unknown role" : "Image too large";
            send_to(s, MSG(UploadRoleIconResponse), encoded(refused<UploadRoleIconResponse>(why)));
            return true;
        }
        if (req.image.empty()) images_.role_icons.erase(req.role_id);
        else images_.role_icons[req.role_id] = req.image;
        send_to(s, MSG(UploadRoleIconResponse), encoded(accepted<UploadRoleIconResponse>()));
        // The list is built anew here, because the copy used for the role check was taken before
        // the change.
        broadcast(MSG(RoleListResponse), encoded(role_list()));
        return true;
    }
    default:
        return false;
    }
}

}  // namespace zenth::peer
