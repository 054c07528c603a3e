/*
 * Turns the role, permission, moderation and channel-edit messages into bytes and back. Each
 * encode writes its fields in one fixed order, and the matching decode reads them in that same
 * order, so a change to one side has to be made on the other. Records such as RoleInfo and
 * PermissionOverride supply the element layout for the lists that hold them. Some decodes accept a
 * payload that ends early and leave the missing fields as they were, so decode into a fresh object
 * if the defaults matter. A false return may leave earlier fields already filled in.
 */
#include "shared/protocol/messages_moderation.hpp"

#include "shared/protocol/messages_fields.hpp"

namespace zenth {

using namespace field_codec;

void RoleInfo::encode(ByteWriter& w) const { put_all(w, role_id, name, permissions, color, position, icon); }
bool RoleInfo::decode(ByteReader& r) {
    if (!get_all(r, role_id, name, permissions, color, position)) return false;
    // The test asks only whether bytes are left, not where this role ends. Inside a
    // RoleListResponse more data follows, so encode has to write the icon even when it is empty.
    return !more(r) || get(r, icon);
}

void UserRoles::encode(ByteWriter& w) const { put_all(w, user_id, role_ids); }
bool UserRoles::decode(ByteReader& r) { return get_all(r, user_id, role_ids); }

void RoleListResponse::encode(ByteWriter& w) const { put_all(w, roles, user_roles); }
bool RoleListResponse::decode(ByteReader& r) { return get_all(r, roles, user_roles); }

void AssignRoleRequest::encode(ByteWriter& w) const { put_all(w, user_id, role_id, assign, duration_minutes); }
bool AssignRoleRequest::decode(ByteReader& r) {
    if (!get_all(r, user_id, role_id, assign)) return false;
    // A u32 needs 4 bytes. With 3 or fewer left the duration is not read and the call still
    // succeeds, so a fresh object keeps 0.
    if (r.remaining() > 3) return get(r, duration_minutes);
    return true;
}

void ChannelMessageRef::encode(ByteWriter& w) const { put_all(w, channel_id, message_id); }
bool ChannelMessageRef::decode(ByteReader& r) { return get_all(r, channel_id, message_id); }

void MoveUserRequest::encode(ByteWriter& w) const { put_all(w, user_id, channel_id); }
bool MoveUserRequest::decode(ByteReader& r) { return get_all(r, user_id, channel_id); }

void ModerateUserRequest::encode(ByteWriter& w) const {
    put_all(w, user_id, action, enabled, duration_seconds, reason);
}
bool ModerateUserRequest::decode(ByteReader& r) {
    return get_all(r, user_id, action, enabled, duration_seconds, reason);
}

void ModerationBroadcast::encode(ByteWriter& w) const {
    // Differs from ModerateUserRequest by expires_at, which sits between the duration and the
    // reason, so neither layout can be read as the other.
    put_all(w, user_id, action, enabled, duration_seconds, expires_at, reason);
}
bool ModerationBroadcast::decode(ByteReader& r) {
    return get_all(r, user_id, action, enabled, duration_seconds, expires_at, reason);
}

void ChannelUpdateRequest::encode(ByteWriter& w) const {
    put_all(w, channel_id, name, is_private, entry_sound_id, topic, slowmode_seconds);
}
bool ChannelUpdateRequest::decode(ByteReader& r) {
    if (!get_all(r, channel_id, name, is_private)) return false;
    if (!more(r)) return true;
    // With 4 bytes left they become the sound id and decoding ends there, leaving topic and slow
    // mode untouched. With 1 to 3 left there is no room for a u32, so they are read as the topic
    // instead.
    if (r.remaining() > 3) {
        if (!get(r, entry_sound_id)) return false;
        if (!more(r)) return true;
    }
    if (!get(r, topic)) return false;
    // One to three leftover bytes are ignored here and the message still counts as decoded.
    if (r.remaining() > 3) return get(r, slowmode_seconds);
    return true;
}

void PermissionsBroadcast::encode(ByteWriter& w) const {
    put_all(w, permissions, role_ids, is_owner, text_muted, extra_flag, muted_until);
}
bool PermissionsBroadcast::decode(ByteReader& r) {
    return get_all(r, permissions, role_ids, is_owner, text_muted, extra_flag, muted_until);
}

void EditMessageRequest::encode(ByteWriter& w) const { put_all(w, channel_id, message_id, text, signature); }
bool EditMessageRequest::decode(ByteReader& r) {
    if (!get_all(r, channel_id, message_id, text)) return false;
    return !more(r) || get(r, signature);
}

void MessageEditedBroadcast::encode(ByteWriter& w) const {
    put_all(w, channel_id, message_id, text, edited_at, signature);
}
bool MessageEditedBroadcast::decode(ByteReader& r) {
    if (!get_all(r, channel_id, message_id, text)) return false;
    if (!more(r)) return true;
    // The time takes 8 bytes. Exactly 8 left gives a time and no signature, while 1 to 7 left skip
    // the time and are read as the signature.
    if (r.remaining() > 7) {
        if (!get(r, edited_at)) return false;
        if (!more(r)) return true;
    }
    return get(r, signature);
}

void CreateRoleRequest::encode(ByteWriter& w) const { put_all(w, name, permissions, color, position); }
bool CreateRoleRequest::decode(ByteReader& r) { return get_all(r, name, permissions, color, position); }

void CreateRoleResponse::encode(ByteWriter& w) const { put_all(w, success, role_id, error); }
// The layout does not branch on success: role_id and error are both read either way, so a refusal
// still has to carry a role_id.
bool CreateRoleResponse::decode(ByteReader& r) { return get_all(r, success, role_id, error); }

// Unlike CreateRoleRequest this carries no position, and name, permissions and color are all sent
// even if just one of them changed.
void UpdateRoleRequest::encode(ByteWriter& w) const { put_all(w, role_id, name, permissions, color); }
bool UpdateRoleRequest::decode(ByteReader& r) { return get_all(r, role_id, name, permissions, color); }

void DeleteRoleRequest::encode(ByteWriter& w) const { put(w, role_id); }
bool DeleteRoleRequest::decode(ByteReader& r) { return get(r, role_id); }

void KickUserRequest::encode(ByteWriter& w) const { put_all(w, user_id, reason); }
bool KickUserRequest::decode(ByteReader& r) { return get_all(r, user_id, reason); }

void ServerBroadcastRequest::encode(ByteWriter& w) const { put_all(w, text, scheduled_at); }
bool ServerBroadcastRequest::decode(ByteReader& r) { return get_all(r, text, scheduled_at); }

void PermissionOverride::encode(ByteWriter& w) const { put_all(w, channel_id, role_id, allow, deny); }
bool PermissionOverride::decode(ByteReader& r) { return get_all(r, channel_id, role_id, allow, deny); }

void ChannelOverridesRequest::encode(ByteWriter& w) const { put(w, channel_id); }
bool ChannelOverridesRequest::decode(ByteReader& r) { return get(r, channel_id); }

// Every override repeats its own channel_id, and decode does not compare it with the outer one.
void ChannelOverridesResponse::encode(ByteWriter& w) const { put_all(w, channel_id, overrides); }
bool ChannelOverridesResponse::decode(ByteReader& r) { return get_all(r, channel_id, overrides); }

}  // namespace zenth
