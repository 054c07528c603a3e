/*
 * Converts the messages for automatic moderation, message reports, webhooks and slash commands to
 * bytes and back. Fields are written one by one and read back in the same order by a chain of &&
 * that stops at the first failure, so a false result can leave an object partly filled. Rules,
 * reports, webhooks and commands are described once as entry types and then reused inside lists
 * or, for a new webhook, directly inside the response. Enumerations are read with an upper bound,
 * which must grow with the enumeration.
 */
#include "shared/protocol/messages_admin_tools.hpp"

#include "shared/protocol/messages_fields.hpp"

namespace zenth {

using field_codec::get;
using field_codec::get_enum;
using field_codec::put;
using field_codec::put_enum;

// ---- automatic moderation ----

void AutomodRule::encode(ByteWriter& w) const {
    put(w, rule_id);
    put(w, name);
    // The kind does not change the layout: pattern and max_mentions are both sent for every rule,
    // including one whose kind has no use for them.
    put_enum(w, kind);
    put(w, pattern);
    put(w, max_mentions);
    put(w, enabled);
}

bool AutomodRule::decode(ByteReader& r) {
    // Links is the highest kind that decodes. A kind placed after it would be refused here until
    // this bound is raised.
    return get(r, rule_id) && get(r, name) && get_enum(r, kind, AutomodRuleKind::Links) && get(r, pattern) &&
           get(r, max_mentions) && get(r, enabled);
}

// The list goes before the outcome, the reverse of RegisterSlashCommandsResponse, so a failed
// request still needs a list, possibly empty, in front of success and error.
void AutomodRuleListResponse::encode(ByteWriter& w) const {
    write_list(w, rules);
    put(w, success);
    put(w, error);
}

bool AutomodRuleListResponse::decode(ByteReader& r) {
    return read_list(r, rules) && get(r, success) && get(r, error);
}

void DeleteAutomodRuleRequest::encode(ByteWriter& w) const { put(w, rule_id); }
bool DeleteAutomodRuleRequest::decode(ByteReader& r) { return get(r, rule_id); }

// ---- message reports ----

void MessageReport::encode(ByteWriter& w) const {
    put(w, report_id);
    put(w, reporter_id);
    put(w, reporter_name);
    put(w, channel_id);
    put(w, message_id);
    put(w, author_id);
    put(w, author_name);
    put(w, text);
    put(w, reason);
    put(w, created_at);
    // The resolver fields, resolved_at and the note follow for every status, so a report nobody
    // has resolved has the same layout as a closed one.
    put_enum(w, status);
    put(w, resolver_id);
    put(w, resolver_name);
    put(w, resolved_at);
    put(w, note);
    put(w, encrypted_channel);
    put(w, encrypted_text);
    put(w, conversation_id);
}

bool MessageReport::decode(ByteReader& r) {
    // The status sits in the middle of the chain. A value above Dismissed ends the read there,
    // leaving the resolver fields, the note and the conversation unread, and a single such report
    // also makes its entry in a report list fail.
    return get(r, report_id) && get(r, reporter_id) && get(r, reporter_name) && get(r, channel_id) &&
           get(r, message_id) && get(r, author_id) && get(r, author_name) && get(r, text) && get(r, reason) &&
           get(r, created_at) && get_enum(r, status, ReportStatus::Dismissed) && get(r, resolver_id) &&
           get(r, resolver_name) && get(r, resolved_at) && get(r, note) && get(r, encrypted_channel) &&
           get(r, encrypted_text) && get(r, conversation_id);
}

void ReportMessageRequest::encode(ByteWriter& w) const {
    put(w, channel_id);
    put(w, message_id);
    put(w, reason);
    // Here encrypted_text goes before text, while MessageReport sends text much earlier and
    // encrypted_text near its end. The two layouts are independent, so the order of one cannot be
    // copied to the other.
    put(w, encrypted_text);
    put(w, text);
    put(w, conversation_id);
}

bool ReportMessageRequest::decode(ByteReader& r) {
    return get(r, channel_id) && get(r, message_id) && get(r, reason) && get(r, encrypted_text) && get(r, text) &&
           get(r, conversation_id);
}

void ReportListRequest::encode(ByteWriter& w) const { put(w, include_closed); }
bool ReportListRequest::decode(ByteReader& r) { return get(r, include_closed); }

void ReportListResponse::encode(ByteWriter& w) const {
    write_list(w, reports);
    // The open count is a field of its own and not derived from the list, so the two may differ,
    // for example when closed reports are included.
    put(w, open_count);
}

bool ReportListResponse::decode(ByteReader& r) { return read_list(r, reports) && get(r, open_count); }

void ResolveReportRequest::encode(ByteWriter& w) const {
    put(w, report_id);
    put_enum(w, status);
    put(w, note);
}

bool ResolveReportRequest::decode(ByteReader& r) {
    // The bound only rejects values above Dismissed. Whether a lower status makes sense as the
    // resolution of a report is left to the code that handles the request.
    return get(r, report_id) && get_enum(r, status, ReportStatus::Dismissed) && get(r, note);
}

void OpenReportCountBroadcast::encode(ByteWriter& w) const { put(w, open_count); }
bool OpenReportCountBroadcast::decode(ByteReader& r) { return get(r, open_count); }

// ---- webhooks ----

void WebhookInfo::encode(ByteWriter& w) const {
    put(w, webhook_id);
    put(w, channel_id);
    put(w, name);
    put(w, creator_id);
    put(w, creator_name);
    put(w, created_at);
    put(w, last_used_at);
    put(w, outgoing_url);
    put(w, last_status);
    put(w, failures);
}

bool WebhookInfo::decode(ByteReader& r) {
    return get(r, webhook_id) && get(r, channel_id) && get(r, name) && get(r, creator_id) && get(r, creator_name) &&
           get(r, created_at) && get(r, last_used_at) && get(r, outgoing_url) && get(r, last_status) &&
           get(r, failures);
}

void CreateWebhookRequest::encode(ByteWriter& w) const {
    put(w, channel_id);
    put(w, name);
    put(w, outgoing_url);
}

bool CreateWebhookRequest::decode(ByteReader& r) {
    return get(r, channel_id) && get(r, name) && get(r, outgoing_url);
}

void CreateWebhookResponse::encode(ByteWriter& w) const {
    put(w, success);
    put(w, error);
    // The webhook is embedded without a count and is written even when success is false, because
    // decode reads it without looking at success. A failed creation thus sends whatever the member
    // holds, and the secret still comes right after it.
    webhook.encode(w);
    // The secret is a field of this response and not of WebhookInfo, so WebhookListResponse has no
    // field for it.
    put(w, secret);
}

bool CreateWebhookResponse::decode(ByteReader& r) {
    return get(r, success) && get(r, error) && webhook.decode(r) && get(r, secret);
}

void WebhookListResponse::encode(ByteWriter& w) const {
    write_list(w, webhooks);
    // The endpoint settings come once after the list, since they apply to the message as a whole
    // and not to a single webhook.
    put(w, endpoint_enabled);
    put(w, endpoint_port);
    put(w, endpoint_tls);
}

bool WebhookListResponse::decode(ByteReader& r) {
    return read_list(r, webhooks) && get(r, endpoint_enabled) && get(r, endpoint_port) && get(r, endpoint_tls);
}

void DeleteWebhookRequest::encode(ByteWriter& w) const { put(w, webhook_id); }
bool DeleteWebhookRequest::decode(ByteReader& r) { return get(r, webhook_id); }

// ---- slash commands ----

void SlashCommandInfo::encode(ByteWriter& w) const {
    put(w, name);
    put(w, description);
    put(w, usage);
    put(w, extra_value);
    put(w, provider);
}

bool SlashCommandInfo::decode(ByteReader& r) {
    return get(r, name) && get(r, description) && get(r, usage) && get(r, extra_value) && get(r, provider);
}

// Lets other messages send a list of commands in this format without repeating how an entry is
// laid out.
void SlashCommandInfo::encode_list(ByteWriter& w, const std::vector<SlashCommandInfo>& list) { write_list(w, list); }

bool SlashCommandInfo::decode_list(ByteReader& r, std::vector<SlashCommandInfo>& list) { return read_list(r, list); }

void RegisterSlashCommandsResponse::encode(ByteWriter& w) const {
    put(w, success);
    put(w, error);
    // The entries are bare strings with no encode of their own, hence the string variant of the
    // list helper; decode has to use its counterpart.
    write_string_list(w, names);
}

bool RegisterSlashCommandsResponse::decode(ByteReader& r) {
    return get(r, success) && get(r, error) && read_string_list(r, names);
}

void RunSlashCommandRequest::encode(ByteWriter& w) const {
    put(w, channel_id);
    put(w, name);
    put(w, args);
}

bool RunSlashCommandRequest::decode(ByteReader& r) { return get(r, channel_id) && get(r, name) && get(r, args); }

// The numbered names say nothing about content, so sender and receiver must agree on what each
// position holds; the order is the id, two values, then three texts.
void SlashCommandInvocationBroadcast::encode(ByteWriter& w) const {
    put(w, id);
    put(w, value1);
    put(w, value2);
    put(w, text1);
    put(w, text2);
    put(w, text3);
}

bool SlashCommandInvocationBroadcast::decode(ByteReader& r) {
    return get(r, id) && get(r, value1) && get(r, value2) && get(r, text1) && get(r, text2) && get(r, text3);
}

void SlashCommandReplyRequest::encode(ByteWriter& w) const {
    put(w, id);
    put(w, text1);
    put(w, flag);
}

bool SlashCommandReplyRequest::decode(ByteReader& r) { return get(r, id) && get(r, text1) && get(r, flag); }

void EphemeralMessageBroadcast::encode(ByteWriter& w) const {
    put(w, channel_id);
    put(w, author_name);
    put(w, text);
    // The id goes last here, whereas the invocation and the reply above start with theirs.
    put(w, id);
}

bool EphemeralMessageBroadcast::decode(ByteReader& r) {
    return get(r, channel_id) && get(r, author_name) && get(r, text) && get(r, id);
}

}  // namespace zenth
