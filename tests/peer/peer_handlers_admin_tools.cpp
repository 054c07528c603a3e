// The server's side of the administration tools: the connection log fed by real logins, logouts and
// failed logins; the approval queue of accounts registered while "require_approval" is on; the
// audit log, paged by entry id and filtered by action, with entries for what the tools change;
// custom emoji uploads and deletions followed by the list push; AutoMod rules; webhooks with their
// secrets, outgoing addresses, endpoint and delivery status. Each request checks the sender's
// rights. Runs with TestServer::mutex_ held, except the public functions, which take it.
#include <openssl/rand.h>

#include <algorithm>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

// At this size each new entry pushes out the oldest one.
constexpr size_t MAX_CONNECTION_LOG = 1000;
constexpr size_t MAX_RULES = 100;
constexpr size_t MAX_WEBHOOKS = 100;
// That is 256 * 1024 bytes; an image of exactly this size is still accepted.
constexpr size_t MAX_EMOJI_BYTES = 262144;

// Makes 18 characters, one per byte. The alphabet has 26 + 26 + 10 + 2 = 64 characters, so masking
// with 63 always gives a valid index and favours none: byte 200 becomes 200 & 63 = 8, the letter
// I. A change to the alphabet's length would break this.
std::string random_secret() {
    uint8_t bytes[18];
    if (RAND_bytes(bytes, sizeof bytes) != 1) std::fill(std::begin(bytes), std::end(bytes), 0x5a);
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (uint8_t b : bytes) out += alphabet[b & 63];
    return out;
}

}  // namespace

#define MSG(name) to_u16(MessageType::name)

// Appends one entry with a fresh id. Ids keep rising even after old entries are dropped, which is
// what lets a client page through the log by before_id.
void TestServer::note_connection(const PeerUser& u, const Session& s, const char* action) {
    ConnectionLogEntry e;
    e.entry_id = tools_.next_connection_entry++;
    e.user_id = u.id;
    e.username = u.name;
    e.ip = s.connection->peer_address();
    if (const size_t colon = e.ip.rfind(':'); colon != std::string::npos) e.ip.resize(colon);
    e.timestamp = wall_ms();
    e.action = action;
    tools_.connection_log.push_back(std::move(e));
    if (tools_.connection_log.size() > MAX_CONNECTION_LOG) tools_.connection_log.erase(tools_.connection_log.begin());
}

// The actor's name and the target's name are stored as text, so an entry stays readable after the
// user is renamed or the target deleted.
void TestServer::note_audit(const PeerUser& actor, const std::string& action, uint64_t target_id,
                            const std::string& target_name, const std::string& details) {
    AuditLogEntry e;
    e.entry_id = tools_.next_audit_entry++;
    e.created_at = wall_ms();
    e.actor_id = actor.id;
    e.actor_name = actor.name;
    e.action = action;
    e.target_id = target_id;
    e.target_name = target_name;
    e.details = details;
    tools_.audit_log.push_back(std::move(e));
}

// The first setting with this key decides. Values other than 1 and true count as off, and so does
// a missing setting.
bool TestServer::approval_required() const {
    for (const ServerSetting& setting : moderation_.settings)
        if (setting.key == "require_approval") return setting.value == "1" || setting.value == "true";
    return false;
}

// Returns true when the request belongs to this group, even if it was malformed or refused, and
// false for other types. Rights are computed once at the start. Some refusals carry an error and
// others are silent, depending on the request.
bool TestServer::handle_admin_tools(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    const uint64_t rights = permissions_of(me);
    const auto allowed = [&](Permission p) { return has_permission(rights, p); };
    // The rules as they now are (after a list request, a change or a deletion).
    const auto send_rules = [&] {
        // Sent as the answer to a list request and also after a save or deletion, so the client
        // replaces its whole list each time.
        AutomodRuleListResponse res;
        res.success = true;
        res.rules = tools_.automod_rules;
        send_to(s, MSG(AutomodRuleListResponse), encoded(res));
    };
    // The webhooks without their secrets, and the incoming endpoint.
    const auto send_webhooks = [&] {
        WebhookListResponse res;
        // Only info is copied. The secret lives beside it in PeerWebhook and leaves the server
        // solely in the reply to the creation.
        for (const PeerWebhook& w : tools_.webhooks) res.webhooks.push_back(w.info);
        // Port 0 stands for no incoming endpoint, which is also how set_webhook_endpoint turns it
        // off.
        res.endpoint_enabled = tools_.webhook_port != 0;
        res.endpoint_port = tools_.webhook_port;
        res.endpoint_tls = tools_.webhook_tls;
        send_to(s, MSG(WebhookListResponse), encoded(res));
    };
    switch (type) {
    // ---- connection log and approvals ----
    case MSG(ConnectionLogRequest): {
        ConnectionLogRequest req;
        if (!req.decode(r) || !allowed(Permission::Administrator)) return true;
        ConnectionLogResponse res;
        // Walks from the newest entry back and stops once the page is full. With ids 1 to 5 and
        // limit 2, before_id 0 gives 5 and 4, and before_id 4 then gives 3 and 2.
        for (auto it = tools_.connection_log.rbegin(); it != tools_.connection_log.rend() && res.entries.size() < req.limit; ++it)
            if (req.before_id == 0 || it->entry_id < req.before_id) res.entries.push_back(*it);
        send_to(s, MSG(ConnectionLogResponse), encoded(res));
        return true;
    }
    case MSG(PendingApprovalsRequest): {
        if (!allowed(Permission::Administrator)) return true;
        PendingApprovalsResponse res;
        res.approval_enabled = approval_required();
        // An id whose account no longer exists is left out of the list, though it stays in the
        // queue.
        for (uint32_t id : tools_.pending)
            if (const PeerUser* u = world_.find_user(id)) res.pending.push_back(PendingUser{id, u->name, 0});
        send_to(s, MSG(PendingApprovalsResponse), encoded(res));
        return true;
    }
    case MSG(ApproveUserRequest): {
        ApproveUserRequest req;
        if (!req.decode(r)) return true;
        ApproveUserResponse res;
        // The erase is both the test and the action: it returns 0 when the id was not waiting. It
        // comes after the rights check, so a refused sender changes nothing.
        if (!allowed(Permission::Administrator)) res.error = "Permission denied";
        else if (!tools_.pending.erase(req.user_id)) res.error = "User is not pending";
        else res.success = true;
        send_to(s, MSG(ApproveUserResponse), encoded(res));
        return true;
    }
    case MSG(DenyUserRequest): {
        DenyUserRequest req;
        if (!req.decode(r)) return true;
        DenyUserResponse res;
        if (!allowed(Permission::Administrator)) {
            res.error = "Permission denied";
        } else if (!tools_.pending.erase(req.user_id)) {
            res.error = "User is not pending";
        } else {
            // Denying removes the account itself, unlike approving, which only takes it off the
            // queue. This is reached only for an id that was pending, so an approved account
            // cannot be deleted this way.
            world_.users.erase(req.user_id);
            res.success = true;
        }
        send_to(s, MSG(DenyUserResponse), encoded(res));
        return true;
    }

    // ---- audit log ----
    case MSG(AuditLogRequest): {
        AuditLogRequest req;
        if (!req.decode(r) || !allowed(Permission::Administrator)) return true;
        AuditLogResponse res;
        // A client may ask for less than 100 entries but gets no more than that in one page.
        const size_t limit = std::min<size_t>(req.limit, 100);
        for (auto it = tools_.audit_log.rbegin(); it != tools_.audit_log.rend() && res.entries.size() < limit; ++it) {
            // Skipped entries do not count towards the limit, so a filtered page is filled with
            // matches as far back as the log goes. The bound excludes before_id itself, so the
            // last id of one page can be sent to fetch the next without a repeat.
            if (req.before_id != 0 && it->entry_id >= req.before_id) continue;
            if (!req.action.empty() && it->action != req.action) continue;
            res.entries.push_back(*it);
        }
        send_to(s, MSG(AuditLogResponse), encoded(res));
        return true;
    }

    // ---- custom emoji ----
    case MSG(UploadCustomEmojiRequest): {
        UploadCustomEmojiRequest req;
        if (!req.decode(r)) return true;
        UploadCustomEmojiResponse res;
        // Both spellings lead to the same stored name: party becomes custom:party, and
        // custom:party stays as it is. The check for a taken name needs this form, or the same
        // emoji could be added under each spelling.
        const std::string name = req.name.rfind("custom:", 0) == 0 ? req.name : "custom:" + req.name;
        const bool taken = std::any_of(images_.custom_emojis.begin(), images_.custom_emojis.end(),
                                       [&](const CustomEmoji& e) { return e.name == name; });
        // In this response text1 carries the error; it stays empty on success.
        if (!allowed(Permission::ManageEmojis)) res.text1 = "Permission denied";
        else if (req.name.empty() || req.name.size() > 32) res.text1 = "Invalid emoji name";
        else if (req.image.empty() || req.image.size() > MAX_EMOJI_BYTES) res.text1 = "Image too large";
        else if (taken) res.text1 = "Emoji name taken";
        else res.success = true;
        send_to(s, MSG(UploadCustomEmojiResponse), encoded(res));
        // The uploader has his answer by now. A refused upload adds no audit entry and causes no
        // broadcast.
        if (!res.success) return true;
        images_.custom_emojis.push_back(CustomEmoji{name, "", 0, req.image});
        note_audit(me, "emoji_upload", 0, name, "");
        broadcast(MSG(CustomEmojiListBroadcast), encoded(CustomEmojiListBroadcast{images_.custom_emojis}));
        return true;
    }
    case MSG(DeleteCustomEmojiRequest): {
        DeleteCustomEmojiRequest req;
        if (!req.decode(r) || !allowed(Permission::ManageEmojis)) return true;
        const size_t before = images_.custom_emojis.size();
        // Compares with the stored name, so the request has to include the custom: prefix.
        std::erase_if(images_.custom_emojis, [&](const CustomEmoji& e) { return e.name == req.name; });
        // An unchanged size means nothing matched, so there is neither an audit entry nor a
        // broadcast.
        if (images_.custom_emojis.size() == before) return true;
        note_audit(me, "emoji_delete", 0, req.name, "");
        broadcast(MSG(CustomEmojiListBroadcast), encoded(CustomEmojiListBroadcast{images_.custom_emojis}));
        return true;
    }

    // ---- AutoMod ----
    case MSG(AutomodRuleListRequest): {
        if (allowed(Permission::ManageServer)) {
            send_rules();
            return true;
        }
        // A refused list request gets an error, while saving or deleting without the right is
        // dropped silently.
        AutomodRuleListResponse refused;
        refused.error = "Permission denied";
        send_to(s, MSG(AutomodRuleListResponse), encoded(refused));
        return true;
    }
    case MSG(SaveAutomodRuleRequest): {
        SaveAutomodRuleRequest req;
        if (!req.decode(r) || !allowed(Permission::ManageServer) || req.rule.name.empty()) return true;
        // Id 0 asks for a new rule, which gets the next id from the server. Another id replaces
        // the whole rule that has it, and is ignored if no such rule exists. The limit concerns
        // new rules only, so a full list can still be edited.
        if (req.rule.rule_id == 0) {
            if (tools_.automod_rules.size() >= MAX_RULES) return true;
            req.rule.rule_id = tools_.next_rule_id++;
            tools_.automod_rules.push_back(req.rule);
        } else {
            auto it = std::find_if(tools_.automod_rules.begin(), tools_.automod_rules.end(),
                                   [&](const AutomodRule& rule) { return rule.rule_id == req.rule.rule_id; });
            if (it == tools_.automod_rules.end()) return true;
            *it = req.rule;
        }
        send_rules();  // to the one who changed them
        return true;
    }
    case MSG(DeleteAutomodRuleRequest): {
        DeleteAutomodRuleRequest req;
        if (!req.decode(r) || !allowed(Permission::ManageServer)) return true;
        std::erase_if(tools_.automod_rules, [&](const AutomodRule& rule) { return rule.rule_id == req.rule_id; });
        send_rules();
        return true;
    }

    // ---- webhooks ----
    case MSG(WebhookListRequest): {
        if (allowed(Permission::ManageWebhooks)) send_webhooks();
        return true;
    }
    case MSG(CreateWebhookRequest): {
        CreateWebhookRequest req;
        if (!req.decode(r)) return true;
        CreateWebhookResponse res;
        const PeerChannel* channel = world_.find_channel(req.channel_id);
        // An empty address is valid and means the webhook sends nothing out; otherwise it must
        // begin with one of the two schemes in lower case.
        const bool http = req.outgoing_url.empty() || req.outgoing_url.rfind("http://", 0) == 0 ||
                          req.outgoing_url.rfind("https://", 0) == 0;
        if (!allowed(Permission::ManageWebhooks)) res.error = "Permission denied";
        else if (!channel || channel->info.kind == 1 || channel->info.is_encrypted) res.error = "Unknown or unsuitable channel";
        else if (req.name.empty() || req.name.size() > 32) res.error = "Invalid webhook name";
        else if (!http || req.outgoing_url.size() > 500) res.error = "Invalid outgoing URL";
        else if (tools_.webhooks.size() >= MAX_WEBHOOKS) res.error = "Too many webhooks";
        // The id is taken from the counter only after all checks have passed, so a refused request
        // uses none up.
        if (res.error.empty()) {
            PeerWebhook w;
            w.info.webhook_id = tools_.next_webhook_id++;
            w.info.channel_id = req.channel_id;
            w.info.name = req.name;
            w.info.creator_id = me.id;
            w.info.creator_name = me.name;
            w.info.created_at = static_cast<uint64_t>(wall_ms());
            w.info.outgoing_url = req.outgoing_url;
            w.secret = random_secret();
            res.success = true;
            res.webhook = w.info;
            // This reply is the one time the client is given the secret, since the list leaves it
            // out.
            res.secret = w.secret;
            tools_.webhooks.push_back(w);
            note_audit(me, "webhook_create", w.info.webhook_id, w.info.name, "");
        }
        send_to(s, MSG(CreateWebhookResponse), encoded(res));
        return true;
    }
    case MSG(DeleteWebhookRequest): {
        DeleteWebhookRequest req;
        if (!req.decode(r) || !allowed(Permission::ManageWebhooks)) return true;
        auto it = std::find_if(tools_.webhooks.begin(), tools_.webhooks.end(),
                               [&](const PeerWebhook& w) { return w.info.webhook_id == req.webhook_id; });
        if (it == tools_.webhooks.end()) return true;
        // The audit entry has to be written before the erase, because it reads the id and name
        // through the iterator that the erase invalidates.
        note_audit(me, "webhook_delete", it->info.webhook_id, it->info.name, "");
        tools_.webhooks.erase(it);
        send_webhooks();
        return true;
    }
    default:
        return false;
    }
}

// ---- public, taking the mutex ----

void TestServer::add_audit_entries(const std::string& actor, size_t count, const std::vector<std::string>& actions) {
    std::lock_guard lock(mutex_);
    const PeerUser* u = world_.find_user(actor);
    PeerUser someone;
    someone.name = actor;
    const PeerUser& who = u ? *u : someone;
    for (size_t i = 0; i < count; ++i) {
        // The actions are used in turn: with two actions and count 3 the entries get the first,
        // the second and the first again. Testing for an empty list first avoids a modulo by zero.
        const std::string& action = actions.empty() ? std::string("channel_update") : actions[i % actions.size()];
        note_audit(who, action, i + 1, "target " + std::to_string(i + 1), "entry " + std::to_string(i + 1));
    }
}

void TestServer::set_webhook_endpoint(uint16_t port, bool tls) {
    std::lock_guard lock(mutex_);
    tools_.webhook_port = port;
    tools_.webhook_tls = tls;
}

// Sets the delivery fields that the next webhook list will show, without any delivery taking
// place. Returns false if no webhook has this id.
bool TestServer::set_webhook_delivery(uint32_t webhook_id, int32_t last_status, uint32_t failures, uint64_t last_used_at) {
    std::lock_guard lock(mutex_);
    for (PeerWebhook& w : tools_.webhooks) {
        if (w.info.webhook_id != webhook_id) continue;
        w.info.last_status = last_status;
        w.info.failures = failures;
        w.info.last_used_at = last_used_at;
        return true;
    }
    return false;
}

// Returns a copy taken under the lock, webhook secrets included, so a test can compare them with
// what the client received.
PeerToolsState TestServer::tools_state() const {
    std::lock_guard lock(mutex_);
    return tools_;
}

}  // namespace zenth::peer
