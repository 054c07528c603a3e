/*
 * Serialises the server theme, probe, role icon and setting messages. Each encode and decode pair
 * lists the same fields in the same order, and that order is the wire layout. The theme and the
 * setting list are built from ServerThemeColor and ServerSetting records, whose own pairs define
 * one element. A payload that ends before the last field fails to decode.
 */
#include "shared/protocol/messages_server.hpp"

#include "shared/protocol/messages_fields.hpp"

namespace zenth {

using namespace field_codec;

void ServerThemeColor::encode(ByteWriter& w) const { put_all(w, key, r, g, b, a); }
// The reader is not called r as elsewhere because r is the red component here; a parameter of that
// name would hide the field.
bool ServerThemeColor::decode(ByteReader& reader) { return get_all(reader, key, r, g, b, a); }

void ServerThemeBroadcast::encode(ByteWriter& w) const { put_all(w, name, colors); }
bool ServerThemeBroadcast::decode(ByteReader& r) { return get_all(r, name, colors); }

void ServerInfoResponse::encode(ByteWriter& w) const {
    put_all(w, server_name, fingerprint, online_count, max_users, extra_byte, description);
}
bool ServerInfoResponse::decode(ByteReader& r) {
    return get_all(r, server_name, fingerprint, online_count, max_users, extra_byte, description);
}

void UploadRoleIconRequest::encode(ByteWriter& w) const { put_all(w, role_id, image); }
bool UploadRoleIconRequest::decode(ByteReader& r) { return get_all(r, role_id, image); }

void ServerSetting::encode(ByteWriter& w) const { put_all(w, key, value, owner_only, read_only); }
bool ServerSetting::decode(ByteReader& r) { return get_all(r, key, value, owner_only, read_only); }

void ServerSettingListResponse::encode(ByteWriter& w) const { put(w, settings); }
bool ServerSettingListResponse::decode(ByteReader& r) { return get(r, settings); }

void SetServerSettingRequest::encode(ByteWriter& w) const { put_all(w, key, value); }
bool SetServerSettingRequest::decode(ByteReader& r) { return get_all(r, key, value); }

void SetServerSettingResponse::encode(ByteWriter& w) const { put_all(w, success, key, value, error); }
// Both value and error are read whatever success says.
bool SetServerSettingResponse::decode(ByteReader& r) { return get_all(r, success, key, value, error); }

}  // namespace zenth
