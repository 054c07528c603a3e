// Administration tools: automatic moderation rules, message reports, webhooks and slash commands.
//
// Unlike the older categories, these decoders range-check their enumeration bytes: a rule kind or a
// report status above its largest value sets the reader's error and fails the whole message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/messages_common.hpp"
#include "shared/protocol/records.hpp"

namespace zenth {

// ---- automatic moderation ----

enum class AutomodRuleKind : uint8_t { Keywords = 0, MentionLimit = 1, Links = 2 };

struct AutomodRule {
    uint32_t rule_id = 0;  // 0 in a request for a new rule
    std::string name;
    AutomodRuleKind kind = AutomodRuleKind::Keywords;  // above Links fails the decode
    // Keywords: comma- or newline-separated words, with prefix*, *suffix and *anywhere* forms.
    // Links: the allowed domains (empty flags every link). Ignored for a mention limit.
    std::string pattern;
    uint32_t max_mentions = 0;  // mention limit: most mentions allowed in one message
    bool enabled = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const AutomodRule&) const = default;
};

struct AutomodRuleListRequest {
    void encode(ByteWriter&) const {}
    bool decode(ByteReader&) { return true; }
    bool operator==(const AutomodRuleListRequest&) const = default;
};

struct AutomodRuleListResponse {
    std::vector<AutomodRule> rules;
    bool success = false;
    std::string error;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const AutomodRuleListResponse&) const = default;
};

// Exactly one rule on the wire; rule_id 0 creates, any other id replaces that rule.
struct SaveAutomodRuleRequest {
    AutomodRule rule;

    void encode(ByteWriter& w) const { rule.encode(w); }
    bool decode(ByteReader& r) { return rule.decode(r); }
    bool operator==(const SaveAutomodRuleRequest&) const = default;
};

struct DeleteAutomodRuleRequest {
    uint32_t rule_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const DeleteAutomodRuleRequest&) const = default;
};

// ---- message reports ----

enum class ReportStatus : uint8_t { Open = 0, Resolved = 1, Dismissed = 2 };

struct MessageReport {
    uint64_t report_id = 0;
    uint32_t reporter_id = 0;
    std::string reporter_name;
    uint32_t channel_id = 0;  // 0 for a direct message
    uint64_t message_id = 0;
    uint32_t author_id = 0;
    std::string author_name;
    std::string text;  // as the reporter gave it
    std::string reason;
    uint64_t created_at = 0;  // ms
    ReportStatus status = ReportStatus::Open;  // above Dismissed fails the decode
    uint32_t resolver_id = 0;
    std::string resolver_name;
    uint64_t resolved_at = 0;  // ms
    std::string note;
    // From an end-to-end encrypted channel: a moderator holding that channel's key can open
    // encrypted_text and compare it with text.
    bool encrypted_channel = false;
    std::vector<uint8_t> encrypted_text;
    uint64_t conversation_id = 0;  // not 0: a direct message of this conversation

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MessageReport&) const = default;
};

struct ReportMessageRequest {
    uint32_t channel_id = 0;  // 0 for a direct message
    uint64_t message_id = 0;
    std::string reason;
    std::vector<uint8_t> encrypted_text;  // channel message in an encrypted channel; else empty
    std::string text;                     // channel message as read; empty for a direct message
    uint64_t conversation_id = 0;         // direct message only

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ReportMessageRequest&) const = default;
};

struct ReportMessageResponse : OperationResult {};

struct ReportListRequest {
    bool include_closed = false;  // also list resolved and dismissed reports

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ReportListRequest&) const = default;
};

struct ReportListResponse {
    std::vector<MessageReport> reports;
    uint32_t open_count = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ReportListResponse&) const = default;
};

struct ResolveReportRequest {
    uint64_t report_id = 0;
    ReportStatus status = ReportStatus::Open;  // Resolved or Dismissed; above Dismissed fails
    std::string note;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ResolveReportRequest&) const = default;
};

struct OpenReportCountBroadcast {
    uint32_t open_count = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const OpenReportCountBroadcast&) const = default;
};

// ---- webhooks ----

struct WebhookInfo {
    uint32_t webhook_id = 0;
    uint32_t channel_id = 0;
    std::string name;
    uint32_t creator_id = 0;
    std::string creator_name;
    uint64_t created_at = 0;    // ms
    uint64_t last_used_at = 0;  // ms; 0 = never
    std::string outgoing_url;   // empty for an incoming webhook
    // HTTP status of the last outgoing delivery, sent as a u32 bit pattern: 0 = not used yet,
    // negative = no response.
    int32_t last_status = 0;
    uint32_t failures = 0;  // above 49 the server has paused the webhook

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const WebhookInfo&) const = default;
};

struct CreateWebhookRequest {
    uint32_t channel_id = 0;
    std::string name;
    std::string outgoing_url;  // empty: incoming webhook

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const CreateWebhookRequest&) const = default;
};

struct CreateWebhookResponse {
    bool success = false;
    std::string error;
    WebhookInfo webhook;
    // Shown once: the signing key of an outgoing webhook, or the last path part of an incoming
    // webhook's URL.
    std::string secret;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const CreateWebhookResponse&) const = default;
};

struct WebhookListRequest {
    void encode(ByteWriter&) const {}
    bool decode(ByteReader&) { return true; }
    bool operator==(const WebhookListRequest&) const = default;
};

struct WebhookListResponse {
    std::vector<WebhookInfo> webhooks;
    bool endpoint_enabled = false;
    uint16_t endpoint_port = 0;
    bool endpoint_tls = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const WebhookListResponse&) const = default;
};

struct DeleteWebhookRequest {
    uint32_t webhook_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const DeleteWebhookRequest&) const = default;
};

// ---- slash commands ----

struct SlashCommandInfo {
    std::string name;  // typed after "/"
    std::string description;
    std::string usage;
    uint32_t extra_value = 0;
    std::string provider;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const SlashCommandInfo&) const = default;

    // A u16 count followed by the records.
    static void encode_list(ByteWriter& w, const std::vector<SlashCommandInfo>& list);
    static bool decode_list(ByteReader& r, std::vector<SlashCommandInfo>& list);
};

struct RegisterSlashCommandsRequest {
    std::vector<SlashCommandInfo> commands;

    void encode(ByteWriter& w) const { SlashCommandInfo::encode_list(w, commands); }
    bool decode(ByteReader& r) { return SlashCommandInfo::decode_list(r, commands); }
    bool operator==(const RegisterSlashCommandsRequest&) const = default;
};

struct RegisterSlashCommandsResponse {
    bool success = false;
    std::string error;
    std::vector<std::string> names;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const RegisterSlashCommandsResponse&) const = default;
};

// The complete command set of the server; replaces the receiver's.
struct SlashCommandListBroadcast {
    std::vector<SlashCommandInfo> commands;

    void encode(ByteWriter& w) const { SlashCommandInfo::encode_list(w, commands); }
    bool decode(ByteReader& r) { return SlashCommandInfo::decode_list(r, commands); }
    bool operator==(const SlashCommandListBroadcast&) const = default;
};

struct RunSlashCommandRequest {
    uint32_t channel_id = 0;
    std::string name;  // without the "/"
    std::string args;  // the text after the first space behind the name; may be empty

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const RunSlashCommandRequest&) const = default;
};

// Travels between the server and command providers; this client only carries the layout.
struct SlashCommandInvocationBroadcast {
    uint64_t id = 0;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    std::string text1;
    std::string text2;
    std::string text3;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const SlashCommandInvocationBroadcast&) const = default;
};

// Travels between a command provider and the server; this client only carries the layout.
struct SlashCommandReplyRequest {
    uint64_t id = 0;
    std::string text1;
    bool flag = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const SlashCommandReplyRequest&) const = default;
};

// A message only the receiving user sees, in one channel.
struct EphemeralMessageBroadcast {
    uint32_t channel_id = 0;
    std::string author_name;
    std::string text;
    uint64_t id = 0;  // set by the server, not used by the client

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const EphemeralMessageBroadcast&) const = default;
};

}  // namespace zenth
