// What the test server holds for the administration tools: the connection log, the approval queue,
// the audit log, AutoMod rules and webhooks. Plain data under TestServer's one mutex.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::peer {

// A webhook with the secret only the server keeps after creating it.
struct PeerWebhook {
    WebhookInfo info;
    std::string secret;
};

struct PeerToolsState {
    std::vector<ConnectionLogEntry> connection_log;  // oldest first; listed newest first
    uint64_t next_connection_entry = 1;
    std::set<uint32_t> pending;                      // accounts waiting for approval
    std::vector<AuditLogEntry> audit_log;            // oldest first; paged newest first
    uint64_t next_audit_entry = 1;
    std::vector<AutomodRule> automod_rules;
    uint32_t next_rule_id = 1;
    std::vector<PeerWebhook> webhooks;
    uint32_t next_webhook_id = 1;
    uint16_t webhook_port = 0;  // 0: the incoming endpoint is off
    bool webhook_tls = false;
};

}  // namespace zenth::peer
