/*
 * Turns the ban, upload-rule, log, message-of-the-day, channel and account messages into bytes and
 * back. An encode method puts the fields in a fixed order and the matching decode gets them in
 * that same order, since no field names or tags are written here. A decode chains its reads with
 * && and stops at the first that fails, so a false result can leave the object partly overwritten
 * and it should be discarded. The list responses hand their records to write_list and read_list,
 * which makes a record's layout part of the response's layout too.
 */
#include "shared/protocol/messages_bans_logs.hpp"

#include "shared/protocol/messages_fields.hpp"

namespace zenth {

using field_codec::get;
using field_codec::put;

// ---- user bans ----

void BanUserRequest::encode(ByteWriter& w) const {
    put(w, user_id);
    put(w, reason);
    put(w, duration_seconds);
    put(w, also_ban_ip);
}

// The first three fields are required. The flag may be absent, which is recognised only by the
// reader being empty, so this message has to be the last thing in its buffer: with other data
// behind it, the next byte would be taken for the flag.
bool BanUserRequest::decode(ByteReader& r) {
    if (!(get(r, user_id) && get(r, reason) && get(r, duration_seconds))) return false;
    // also_ban_ip is not assigned on this path. It stays false in a fresh object, but a reused one
    // keeps the value of its previous decode.
    if (r.remaining() == 0) return true;  // sent without the address-ban flag
    return get(r, also_ban_ip);
}

void UnbanUserRequest::encode(ByteWriter& w) const { put(w, user_id); }
bool UnbanUserRequest::decode(ByteReader& r) { return get(r, user_id); }

void BanEntry::encode(ByteWriter& w) const {
    put(w, user_id);
    put(w, username);
    put(w, reason);
    put(w, banned_at);
    put(w, expires_at);
    put(w, banned_by);
}

// Every field is required here. An end-of-data test like the one in BanUserRequest would not work
// for a record in a list, because the next record follows it.
bool BanEntry::decode(ByteReader& r) {
    return get(r, user_id) && get(r, username) && get(r, reason) && get(r, banned_at) && get(r, expires_at) &&
           get(r, banned_by);
}

void BanListResponse::encode(ByteWriter& w) const { write_list(w, bans); }
bool BanListResponse::decode(ByteReader& r) { return read_list(r, bans); }

// ---- upload rules ----

void UploadRules::encode(ByteWriter& w) const {
    // FileSettingsResponse and UpdateFileSettingsRequest inherit this layout, so a change here
    // alters both messages.
    put(w, mode);
    // The u32 count is named explicitly and has to match the one in decode. No limit is applied on
    // this side: a list of 1025 extensions is written, and the receiver then rejects it.
    write_list<uint32_t>(w, extensions, [](ByteWriter& bw, const std::string& s) { bw.write_string(s); });
    put(w, max_file_size_mb);
    put(w, max_avatar_size_kb);
}

bool UploadRules::decode(ByteReader& r) {
    // The byte is stored unchecked, so a mode of 7 decodes successfully although FileUploadMode
    // ends at 2. Code that uses it needs a branch for unknown values.
    if (!get(r, mode)) return false;
    bool listed = read_list<uint32_t>(
        r, extensions, [](ByteReader& br, std::string& s) { return get(br, s); },
        ListCap{kMaxExtensions, /*sets_error=*/true});
    // The two size limits lie behind the list, so they can be found only once the whole list has
    // been read.
    return listed && get(r, max_file_size_mb) && get(r, max_avatar_size_kb);
}

// ---- audit log ----

void AuditLogRequest::encode(ByteWriter& w) const {
    put(w, limit);
    put(w, before_id);
    put(w, action);
}

// An empty action is still sent as a string; it cannot be left out as the flag of BanUserRequest
// can.
bool AuditLogRequest::decode(ByteReader& r) { return get(r, limit) && get(r, before_id) && get(r, action); }

void AuditLogEntry::encode(ByteWriter& w) const {
    put(w, entry_id);
    put(w, created_at);
    put(w, actor_id);
    put(w, actor_name);
    put(w, action);
    put(w, extra_text);
    put(w, target_id);
    put(w, target_name);
    put(w, details);
}

// Neighbouring strings such as action and extra_text, or target_name and details, have the same
// type. Swapping two of them in only one of the methods would still decode without error and
// merely exchange their contents.
bool AuditLogEntry::decode(ByteReader& r) {
    return get(r, entry_id) && get(r, created_at) && get(r, actor_id) && get(r, actor_name) && get(r, action) &&
           get(r, extra_text) && get(r, target_id) && get(r, target_name) && get(r, details);
}

void AuditLogResponse::encode(ByteWriter& w) const { write_list(w, entries); }
bool AuditLogResponse::decode(ByteReader& r) { return read_list(r, entries); }

// ---- address bans ----

void IpBanRequest::encode(ByteWriter& w) const {
    put(w, ip);
    put(w, reason);
    put(w, duration_seconds);
}

// The address is carried as plain text and its form is not checked here, so a successful decode
// does not mean that ip holds a valid address.
bool IpBanRequest::decode(ByteReader& r) { return get(r, ip) && get(r, reason) && get(r, duration_seconds); }

void IpUnbanRequest::encode(ByteWriter& w) const { put(w, ip); }
bool IpUnbanRequest::decode(ByteReader& r) { return get(r, ip); }

void IpBanEntry::encode(ByteWriter& w) const {
    put(w, ip);
    put(w, reason);
    put(w, banned_at);
    put(w, expires_at);
    put(w, banned_by);
}

// Times are signed and taken as they come. An expires_at of 0 or -1 both make expiring() return
// false.
bool IpBanEntry::decode(ByteReader& r) {
    return get(r, ip) && get(r, reason) && get(r, banned_at) && get(r, expires_at) && get(r, banned_by);
}

void IpBanListResponse::encode(ByteWriter& w) const { write_list(w, bans); }
bool IpBanListResponse::decode(ByteReader& r) { return read_list(r, bans); }

// ---- message of the day ----

void MotdBroadcast::encode(ByteWriter& w) const { put(w, text); }
bool MotdBroadcast::decode(ByteReader& r) { return get(r, text); }

void SetMotdRequest::encode(ByteWriter& w) const { put(w, text); }
bool SetMotdRequest::decode(ByteReader& r) { return get(r, text); }

// ---- connection log ----

void ConnectionLogRequest::encode(ByteWriter& w) const {
    put(w, limit);
    put(w, before_id);
}

// Unlike an audit log request, this one has no action filter, so the two layouts are not
// interchangeable.
bool ConnectionLogRequest::decode(ByteReader& r) { return get(r, limit) && get(r, before_id); }

void ConnectionLogEntry::encode(ByteWriter& w) const {
    put(w, entry_id);
    put(w, user_id);
    put(w, username);
    put(w, ip);
    put(w, timestamp);
    put(w, action);
}

bool ConnectionLogEntry::decode(ByteReader& r) {
    return get(r, entry_id) && get(r, user_id) && get(r, username) && get(r, ip) && get(r, timestamp) &&
           get(r, action);
}

void ConnectionLogResponse::encode(ByteWriter& w) const { write_list(w, entries); }
bool ConnectionLogResponse::decode(ByteReader& r) { return read_list(r, entries); }

// ---- channel removal and purge, accounts ----

void RemoveFromChannelRequest::encode(ByteWriter& w) const {
    put(w, channel_id);
    put(w, user_id);
}

bool RemoveFromChannelRequest::decode(ByteReader& r) { return get(r, channel_id) && get(r, user_id); }

void PurgeChannelRequest::encode(ByteWriter& w) const { put(w, channel_id); }
bool PurgeChannelRequest::decode(ByteReader& r) { return get(r, channel_id); }

void PurgeChannelResponse::encode(ByteWriter& w) const {
    put(w, success);
    // The count sits between success and error, and decode depends on that position.
    put(w, purged_count);
    put(w, error);
}

bool PurgeChannelResponse::decode(ByteReader& r) { return get(r, success) && get(r, purged_count) && get(r, error); }

void SetAccountDisabledRequest::encode(ByteWriter& w) const {
    put(w, user_id);
    put(w, disabled);
}

bool SetAccountDisabledRequest::decode(ByteReader& r) { return get(r, user_id) && get(r, disabled); }

void ApproveUserRequest::encode(ByteWriter& w) const { put(w, user_id); }
bool ApproveUserRequest::decode(ByteReader& r) { return get(r, user_id); }

void DenyUserRequest::encode(ByteWriter& w) const {
    put(w, user_id);
    put(w, reason);
}

bool DenyUserRequest::decode(ByteReader& r) { return get(r, user_id) && get(r, reason); }

void PendingUser::encode(ByteWriter& w) const {
    put(w, user_id);
    put(w, username);
    put(w, extra_value);
}

bool PendingUser::decode(ByteReader& r) { return get(r, user_id) && get(r, username) && get(r, extra_value); }

void PendingApprovalsResponse::encode(ByteWriter& w) const {
    write_list(w, pending);
    put(w, approval_enabled);
}

// The flag follows the last record, so it is read only if the list succeeded. An empty list still
// carries it, which lets a receiver tell an empty queue from a server without one.
bool PendingApprovalsResponse::decode(ByteReader& r) { return read_list(r, pending) && get(r, approval_enabled); }

}  // namespace zenth
