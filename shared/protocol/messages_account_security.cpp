/*
 * Converts the account-security, key-holder, posting-rule, moderation, storage and server-health
 * messages to bytes and back. An encode writes its fields one after another, and the matching
 * decode reads them in the same order through calls joined by &&, so the first failure ends the
 * read and becomes the result. Fields read before a failure keep their new values and later ones
 * their old, so an object is usable only after decode returned true. Repeated parts go through
 * write_list and read_list, with a nested type describing one entry.
 */
#include "shared/protocol/messages_account_security.hpp"

#include "shared/protocol/messages_fields.hpp"

namespace zenth {

using field_codec::get;
using field_codec::get_enum;
using field_codec::put;
using field_codec::put_enum;

// ---- account security ----

void AccountSecurityResponse::Login::encode(ByteWriter& w) const {
    put(w, time);
    put(w, address);
    put(w, success);
}

// The time comes first, then the address, as in SessionReplacedBroadcast; the success flag is what
// this entry adds.
bool AccountSecurityResponse::Login::decode(ByteReader& r) {
    return get(r, time) && get(r, address) && get(r, success);
}

void AccountSecurityResponse::encode(ByteWriter& w) const {
    put(w, last_login_at);
    put(w, last_login_address);
    put(w, failed_logins);
    put(w, last_failed_at);
    put(w, keep_login_history);
    // The history goes out whatever keep_login_history says; this code does not empty the list
    // when the flag is false, so that is up to whoever fills the message.
    write_list(w, logins);
}

bool AccountSecurityResponse::decode(ByteReader& r) {
    return get(r, last_login_at) && get(r, last_login_address) && get(r, failed_logins) && get(r, last_failed_at) &&
           get(r, keep_login_history) && read_list(r, logins);
}

void SetLoginHistoryRequest::encode(ByteWriter& w) const { put(w, keep_login_history); }
bool SetLoginHistoryRequest::decode(ByteReader& r) { return get(r, keep_login_history); }

void SessionReplacedBroadcast::encode(ByteWriter& w) const {
    put(w, login_at);
    put(w, address);
}

bool SessionReplacedBroadcast::decode(ByteReader& r) { return get(r, login_at) && get(r, address); }

// ---- key holders ----

void KeyHolderListRequest::encode(ByteWriter& w) const { put(w, channel_id); }
bool KeyHolderListRequest::decode(ByteReader& r) { return get(r, channel_id); }

// Two pairs of id and name with the same types follow each other, the holder first and the giver
// second. Exchanging the pairs on one side would still decode, but would show the giver as the
// holder.
void KeyHolderListResponse::Holder::encode(ByteWriter& w) const {
    put(w, user_id);
    put(w, username);
    put(w, given_by_id);
    put(w, given_by_name);
    put(w, given_at);
}

bool KeyHolderListResponse::Holder::decode(ByteReader& r) {
    return get(r, user_id) && get(r, username) && get(r, given_by_id) && get(r, given_by_name) && get(r, given_at);
}

void KeyHolderListResponse::encode(ByteWriter& w) const {
    // The channel goes ahead of the list, so the receiver can tell which channel the holders
    // belong to even when the list is empty.
    put(w, channel_id);
    write_list(w, holders);
}

bool KeyHolderListResponse::decode(ByteReader& r) { return get(r, channel_id) && read_list(r, holders); }

// ---- posting rules ----

void PostingRulesBroadcast::encode(ByteWriter& w) const {
    put(w, lockdown);
    put(w, lockdown_slowmode_seconds);
    put(w, can_post_at);
    put(w, rules_text);
    put(w, rules_version);
    put(w, rules_accepted);
}

bool PostingRulesBroadcast::decode(ByteReader& r) {
    return get(r, lockdown) && get(r, lockdown_slowmode_seconds) && get(r, can_post_at) && get(r, rules_text) &&
           get(r, rules_version) && get(r, rules_accepted);
}

// Only the version travels, not the text, so an acceptance refers to one particular rules_version
// from PostingRulesBroadcast.
void AcceptRulesRequest::encode(ByteWriter& w) const { put(w, rules_version); }
bool AcceptRulesRequest::decode(ByteReader& r) { return get(r, rules_version); }

// Carries no version number: the sender supplies the text and the re-accept wish, and the version
// has to be assigned by the receiver.
void SetRulesRequest::encode(ByteWriter& w) const {
    put(w, rules_text);
    put(w, require_reaccept);
}

bool SetRulesRequest::decode(ByteReader& r) { return get(r, rules_text) && get(r, require_reaccept); }

// ---- moderation notes ----

void ModerationNote::encode(ByteWriter& w) const {
    put(w, note_id);
    put_enum(w, kind);
    put(w, author_id);
    put(w, author_name);
    put(w, text);
    put(w, created_at);
}

bool ModerationNote::decode(ByteReader& r) {
    // Warning is the highest kind accepted: byte 1 decodes as Warning, while byte 2 fails and
    // leaves author_id and everything after it unread. A kind added above Warning needs this bound
    // raised, and the one in AddModerationNoteRequest::decode too.
    return get(r, note_id) && get_enum(r, kind, ModerationNoteKind::Warning) && get(r, author_id) &&
           get(r, author_name) && get(r, text) && get(r, created_at);
}

void ModerationNotesRequest::encode(ByteWriter& w) const { put(w, user_id); }
bool ModerationNotesRequest::decode(ByteReader& r) { return get(r, user_id); }

void ModerationNotesResponse::Role::encode(ByteWriter& w) const {
    put(w, role_id);
    put(w, until);
}

bool ModerationNotesResponse::Role::decode(ByteReader& r) { return get(r, role_id) && get(r, until); }

// The user fields and both lists are written even when success is false, so decode needs no branch
// on the outcome.
void ModerationNotesResponse::encode(ByteWriter& w) const {
    put(w, success);
    put(w, error);
    put(w, user_id);
    put(w, username);
    put(w, account_created_at);
    // Notes come before roles. Each list brings its own count, which is how the reader finds where
    // the notes end and the roles begin.
    write_list(w, notes);
    write_list(w, roles);
}

bool ModerationNotesResponse::decode(ByteReader& r) {
    return get(r, success) && get(r, error) && get(r, user_id) && get(r, username) && get(r, account_created_at) &&
           read_list(r, notes) && read_list(r, roles);
}

void AddModerationNoteRequest::encode(ByteWriter& w) const {
    put(w, user_id);
    put_enum(w, kind);
    put(w, text);
}

bool AddModerationNoteRequest::decode(ByteReader& r) {
    // Uses the same upper bound as ModerationNote::decode, so a kind that can be requested can
    // also be read back in a note.
    return get(r, user_id) && get_enum(r, kind, ModerationNoteKind::Warning) && get(r, text);
}

void DeleteModerationNoteRequest::encode(ByteWriter& w) const {
    put(w, user_id);
    put(w, note_id);
}

bool DeleteModerationNoteRequest::decode(ByteReader& r) { return get(r, user_id) && get(r, note_id); }

void UserWarningBroadcast::encode(ByteWriter& w) const {
    put(w, text);
    put(w, sent_at);
}

bool UserWarningBroadcast::decode(ByteReader& r) { return get(r, text) && get(r, sent_at); }

// ---- storage ----

void StorageUsageRow::encode(ByteWriter& w) const {
    put(w, id);
    put(w, name);
    put(w, bytes);
    put(w, files);
}

bool StorageUsageRow::decode(ByteReader& r) { return get(r, id) && get(r, name) && get(r, bytes) && get(r, files); }

// Gives the row list one named format, which StorageStatsResponse uses twice.
void StorageUsageRow::encode_list(ByteWriter& w, const std::vector<StorageUsageRow>& list) { write_list(w, list); }

bool StorageUsageRow::decode_list(ByteReader& r, std::vector<StorageUsageRow>& list) { return read_list(r, list); }

void StoredFileInfo::encode(ByteWriter& w) const {
    put(w, media_id);
    put(w, file_name);
    put(w, hover_text);
    put(w, size);
    put(w, uploader_id);
    put(w, uploader_name);
    put(w, channel_id);
    put(w, uploaded_at);
    // The encrypted flag comes last although it decides whether file_name is shown, so the name
    // should not be used before the whole entry has been decoded.
    put(w, encrypted);
}

bool StoredFileInfo::decode(ByteReader& r) {
    return get(r, media_id) && get(r, file_name) && get(r, hover_text) && get(r, size) && get(r, uploader_id) &&
           get(r, uploader_name) && get(r, channel_id) && get(r, uploaded_at) && get(r, encrypted);
}

void StorageStatsResponse::encode(ByteWriter& w) const {
    put(w, notice);
    put(w, total_bytes);
    put(w, file_count);
    put(w, disk_free);
    put(w, disk_total);
    put(w, extra_value);
    // The two row lists have the same type, so nothing but their order separates users from
    // channels. Swapping them on one side would decode without an error and label channel totals
    // as user totals.
    StorageUsageRow::encode_list(w, by_user);
    StorageUsageRow::encode_list(w, by_channel);
    write_list(w, largest_files);
}

bool StorageStatsResponse::decode(ByteReader& r) {
    // The single values come first and the lists last. If by_channel fails, by_user is already
    // filled and largest_files is untouched, so a false result means the whole object has to be
    // discarded.
    return get(r, notice) && get(r, total_bytes) && get(r, file_count) && get(r, disk_free) && get(r, disk_total) &&
           get(r, extra_value) && StorageUsageRow::decode_list(r, by_user) &&
           StorageUsageRow::decode_list(r, by_channel) && read_list(r, largest_files);
}

void DeleteStoredFileRequest::encode(ByteWriter& w) const { put(w, media_id); }
bool DeleteStoredFileRequest::decode(ByteReader& r) { return get(r, media_id); }

// ---- server health ----

void ServerHealthResponse::encode(ByteWriter& w) const {
    put(w, uptime_seconds);
    put(w, memory_bytes);
    put(w, users_online);
    put(w, connections);
    put(w, voice_users);
    put(w, voice_channels);
    put(w, messages_last_minute);
    put(w, messages_last_hour);
    put(w, bytes_in);
    put(w, bytes_out);
    put(w, database_bytes);
    put(w, media_bytes);
}

bool ServerHealthResponse::decode(ByteReader& r) {
    return get(r, uptime_seconds) && get(r, memory_bytes) && get(r, users_online) && get(r, connections) &&
           get(r, voice_users) && get(r, voice_channels) && get(r, messages_last_minute) &&
           get(r, messages_last_hour) && get(r, bytes_in) && get(r, bytes_out) && get(r, database_bytes) &&
           get(r, media_bytes);
}

}  // namespace zenth
