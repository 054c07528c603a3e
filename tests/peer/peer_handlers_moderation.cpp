// The server's side of server settings and moderation: the settings list with its owner-only and
// read-only flags and checked values; the posting rules with lockdown and acceptance, pushed after
// login and after every change; the report queue with open counts pushed to moderators; moderation
// notes and warnings (a warning also reaches the warned member); stored-file statistics and deletion;
// health figures taken from the running server; and a theme pushed by a test.
// Runs with TestServer::mutex_ held, except the public functions, which take it.
#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

// Gives the numeric type of a message by its bare name. It is used in case labels as well as in
// calls, so the conversion has to stay usable in constant expressions.
#define MSG(name) to_u16(MessageType::name)

uint64_t bit(Permission p) { return permission_bit(p); }
// may() adds this bit to whatever mask it is given, so a user who holds it passes each may() check
// below, whatever permission the request needs.
constexpr uint64_t ADMIN = 0x80000000ull;
// The text bounds here are compared with std::string::size(), so they count bytes, not characters:
// text with multi-byte characters reaches them sooner.
constexpr size_t MAX_SETTING_VALUE = 1024;
constexpr size_t MAX_RULES = 8000;
constexpr size_t MAX_NOTE = 1000;
// Counts the notes of all users together, not those of one user. Once the list holds this many, a
// new note is dropped without a reply.
constexpr size_t MAX_NOTES = 10000;

// Keys whose value must be a whole number of at least 0 (the rest take any text within the bound).
bool whole_number_key(const std::string& key) {
    // A setting is checked as a number only if its key stands here, so a new numeric setting needs
    // an entry as well; without one any short enough text is stored for it.
    static const char* const keys[] = {"max_users", "message_edit_window_sec", "lockdown_slowmode_sec",
                                       "lockdown_new_member_hours", "min_account_age_min", "auto_role_id",
                                       "user_storage_quota_mb", "tcp_port"};
    return std::any_of(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; });
}

// Accepts plain decimal digits that fit 64 bits. "007" passes; an empty text, "-1", "+5" and " 5"
// fail, because from_chars takes no sign for unsigned values and skips no spaces.
bool whole_number(const std::string& text) {
    uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // All three tests are needed: "12x" parses without an error but stops at the x, so only the
    // end pointer shows it up, and 18446744073709551616 has digits only but reports out of range.
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

// The second field of statm is the resident size in pages, so it is multiplied by the page size:
// 2560 pages of 4096 bytes give 10485760. The first field is read only to get past it.
uint64_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0, resident = 0;
    // An unreadable file gives 0, so a health reply is still sent, with no memory figure in it.
    if (!(statm >> pages >> resident)) return 0;
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

// ---- pushes ----

void TestServer::push_posting_rules(Session& s) {
    const PeerUser* u = world_.find_user(s.user_id);
    if (!u) return;
    PostingRulesBroadcast rules;
    // The settings are the one source of the lockdown state; a key that is missing from the list
    // leaves its field at the default of the broadcast type.
    for (const ServerSetting& setting : moderation_.settings) {
        // Only the exact text "true" switches the lockdown on. The key is not among the checked
        // numeric ones, so "1" or "True" can be stored, and both read as off.
        if (setting.key == "lockdown") rules.lockdown = setting.value == "true";
        // The check is repeated although requests are checked on arrival, because
        // set_server_setting stores any text. Without it stoul would throw on an empty value or on
        // "abc".
        if (setting.key == "lockdown_slowmode_sec" && whole_number(setting.value))
            rules.lockdown_slowmode_seconds = static_cast<uint32_t>(std::stoul(setting.value));
    }
    rules.rules_text = moderation_.rules_text;
    rules.rules_version = moderation_.rules_version;
    auto accepted = moderation_.rules_accepted.find(u->id);
    // With no rules there is nothing to accept. Otherwise the stored version must equal the
    // present one: a user who accepted version 3 counts as not having accepted once the rules
    // stand at 4.
    rules.rules_accepted = moderation_.rules_text.empty() ||
                           (accepted != moderation_.rules_accepted.end() && accepted->second == moderation_.rules_version);
    send_to(s, MSG(PostingRulesBroadcast), encoded(rules));
}

// The message is built anew for each session because it carries that user's own acceptance, so one
// encoded copy cannot serve them all. Sessions with user id 0 have no login and are passed over.
void TestServer::push_posting_rules_to_all() {
    for (auto& [id, s] : sessions_)
        if (s.user_id != 0) push_posting_rules(s);
}

void TestServer::push_open_report_count() {
    OpenReportCountBroadcast count;
    // The comparison adds 1 or 0, so three reports of which two are open give 2. The count is made
    // from the list each time and no running total has to be kept in step.
    for (const PeerReport& r : world_.reports) count.open_count += r.status == ReportStatus::Open;
    // Holding either of the two bits is enough, which matches the check that ReportListRequest
    // makes: whoever may read the queue is told its size.
    const uint64_t readers = bit(Permission::ManageMessages) | ADMIN;
    for (auto& [id, s] : sessions_) {
        const PeerUser* u = world_.find_user(s.user_id);
        if (u && (permissions_of(*u) & readers)) send_to(s, MSG(OpenReportCountBroadcast), encoded(count));
    }
}

// ---- requests ----

bool TestServer::handle_moderation(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    const uint64_t mine = permissions_of(me);
    // One bit of the mask is enough to pass. may(0) leaves only the administrator bit to test, so
    // it serves as the check for requests that no lesser permission opens.
    auto may = [&](uint64_t mask) { return (mine & (mask | ADMIN)) != 0; };
    // An id without a user gives an empty name instead of an error, so a report or file row can
    // still be sent when its user is not found.
    auto user_name = [&](uint32_t id) {
        const PeerUser* u = world_.find_user(id);
        return u ? u->name : std::string();
    };
    // Builds the complete list of one user's notes. Adding and deleting answer with it as well, so
    // the client can replace what it shows instead of working out the change.
    auto notes_reply = [&](uint32_t user_id) {
        ModerationNotesResponse res;
        res.user_id = user_id;
        const PeerUser* u = world_.find_user(user_id);
        if (!u) {
            res.error = "Unknown user";
            return res;
        }
        res.success = true;
        res.username = u->name;
        for (const PeerModerationNote& n : moderation_.notes)
            if (n.user_id == user_id) res.notes.push_back(n.note);
        for (uint32_t role : role_ids_of(*u)) res.roles.push_back({role, 0});
        return res;
    };
    switch (type) {
    // ---- settings ----
    case MSG(ServerSettingListRequest): {
        ServerSettingListResponse res;
        if (may(0)) res.settings = moderation_.settings;  // others are told of none
        send_to(s, MSG(ServerSettingListResponse), encoded(res));
        return true;
    }
    case MSG(SetServerSettingRequest): {
        SetServerSettingRequest req;
        // A request that does not decode is dropped without a reply. It still returns true,
        // because its type belongs to this function and no other handler should try the bytes
        // already read.
        if (!req.decode(r)) return true;
        SetServerSettingResponse res;
        res.key = req.key;
        auto setting = std::find_if(moderation_.settings.begin(), moderation_.settings.end(),
                                    [&](const ServerSetting& x) { return x.key == req.key; });
        // The first failing check gives the error, and the order matters: the comparison with
        // end() has to come before the branches that read through the iterator. An administrator
        // who sends "abc" for a writable numeric setting passes all but the last check and gets
        // "Not a whole number".
        if (!may(0)) res.error = "Permission denied";
        else if (setting == moderation_.settings.end()) res.error = "Unknown setting";
        else if (setting->read_only) res.error = "Setting is read-only";
        else if (setting->owner_only && !owns_server(me)) res.error = "Only the owner can change this setting";
        else if (req.value.size() > MAX_SETTING_VALUE) res.error = "Value too long";
        else if (whole_number_key(req.key) && !whole_number(req.value)) res.error = "Not a whole number";
        if (!res.error.empty()) {
            if (setting != moderation_.settings.end()) res.value = setting->value;
            send_to(s, MSG(SetServerSettingResponse), encoded(res));
            return true;
        }
        setting->value = req.value;
        res.success = true;
        res.value = setting->value;
        send_to(s, MSG(SetServerSettingResponse), encoded(res));
        // Only these two keys feed PostingRulesBroadcast, so a change to another setting is not
        // pushed. The requester's own answer is sent before the push that also goes to him.
        if (req.key == "lockdown" || req.key == "lockdown_slowmode_sec") push_posting_rules_to_all();
        return true;
    }

    // ---- posting rules ----
    case MSG(SetRulesRequest): {
        SetRulesRequest req;
        if (!req.decode(r)) return true;
        // This request has no reply of its own: a refused or too long text is dropped, and a
        // stored one is seen through the pushed rules.
        if (!may(bit(Permission::ManageServer)) || req.rules_text.size() > MAX_RULES) return true;
        // Unchanged text keeps its version number, so nobody's acceptance lapses and nothing is
        // pushed.
        if (req.rules_text == moderation_.rules_text) return true;
        // Has to be read before the increment, since the loop below looks for it. When version 3
        // becomes 4 without a new acceptance being asked for, entries at 3 move to 4, while an
        // entry left at 2 stays there and that user must still accept.
        const uint32_t old_version = moderation_.rules_version;
        moderation_.rules_text = req.rules_text;
        ++moderation_.rules_version;
        // Unless everyone must accept again, whoever accepted the old rules has accepted these.
        for (auto& [user, version] : moderation_.rules_accepted)
            if (!req.require_reaccept && version == old_version) version = moderation_.rules_version;
        push_posting_rules_to_all();
        return true;
    }
    case MSG(AcceptRulesRequest): {
        AcceptRulesRequest req;
        if (!req.decode(r)) return true;
        // An acceptance counts only for the version in force. If the rules moved to 4 while the
        // user was reading 3, nothing is stored, and the push below shows him the present text.
        if (req.rules_version == moderation_.rules_version) moderation_.rules_accepted[me.id] = req.rules_version;
        // Acceptance is kept by user, not by session, so the user's other sessions are told as
        // well.
        for (auto& [id, session] : sessions_)
            if (session.user_id == me.id) push_posting_rules(session);
        return true;
    }

    // ---- reports ----
    case MSG(ReportListRequest): {
        ReportListRequest req;
        if (!req.decode(r)) return true;
        if (!may(bit(Permission::ManageMessages))) return true;
        ReportListResponse res;
        for (const PeerReport& p : world_.reports) {
            // Counted ahead of the filter, though open reports pass it anyway, so the number is
            // the same with and without closed reports in the list.
            if (p.status == ReportStatus::Open) ++res.open_count;
            if (p.status != ReportStatus::Open && !req.include_closed) continue;
            MessageReport m;
            m.report_id = p.id;
            m.reporter_id = p.reporter_id;
            m.reporter_name = user_name(p.reporter_id);
            m.channel_id = p.request.channel_id;
            m.message_id = p.request.message_id;
            m.conversation_id = p.request.conversation_id;
            // The author is looked up in the stored message. If the message is no longer found,
            // author_id keeps its default, and the name is looked up with that.
            if (const TextMessageBroadcast* msg = world_.find_message(p.request.channel_id, p.request.message_id))
                m.author_id = msg->author_id;
            m.author_name = user_name(m.author_id);
            // Taken from the report and not from the message, so it still shows what was reported
            // after the message has been edited or deleted.
            m.text = p.request.text;
            m.reason = p.request.reason;
            m.created_at = static_cast<uint64_t>(p.created_at);
            m.status = p.status;
            m.resolver_id = p.resolver_id;
            m.resolver_name = user_name(p.resolver_id);
            m.resolved_at = static_cast<uint64_t>(p.resolved_at);
            m.note = p.note;
            const PeerChannel* c = world_.find_channel(p.request.channel_id);
            // A channel that is not found counts as not encrypted; the null test has to come
            // first.
            m.encrypted_channel = c && c->info.is_encrypted;
            m.encrypted_text = p.request.encrypted_text;
            res.reports.push_back(std::move(m));
        }
        // Newest first, as a queue is read.
        std::reverse(res.reports.begin(), res.reports.end());
        send_to(s, MSG(ReportListResponse), encoded(res));
        return true;
    }
    case MSG(ResolveReportRequest): {
        ResolveReportRequest req;
        if (!req.decode(r)) return true;
        // Open is refused as a new status, so this request can close a report but not reopen one.
        if (!may(bit(Permission::ManageMessages)) || req.status == ReportStatus::Open) return true;
        auto report = std::find_if(world_.reports.begin(), world_.reports.end(),
                                   [&](const PeerReport& p) { return p.id == req.report_id; });
        // The first decision stands. If two moderators resolve the same report, the second request
        // is dropped, and the resolver, time and note of the first are kept.
        if (report == world_.reports.end() || report->status != ReportStatus::Open) return true;
        report->status = req.status;
        report->resolver_id = me.id;
        report->resolved_at = wall_ms();
        // A longer note is cut to 1000 bytes, unlike a moderation note, which is refused when it
        // is too long.
        report->note = req.note.substr(0, 1000);
        // Has to follow the status change, because the count is taken from the list. It is also
        // the only sign of success the resolver gets.
        push_open_report_count();
        return true;
    }

    // ---- moderation notes and warnings ----
    case MSG(ModerationNotesRequest): {
        ModerationNotesRequest req;
        if (!req.decode(r)) return true;
        ModerationNotesResponse res;
        if (!may(bit(Permission::KickUsers))) {
            // The refusal names the user asked about, so the client can match it to its request;
            // notes_reply does the same for an unknown user.
            res.user_id = req.user_id;
            res.error = "Permission denied";
        } else {
            res = notes_reply(req.user_id);
        }
        send_to(s, MSG(ModerationNotesResponse), encoded(res));
        return true;
    }
    case MSG(AddModerationNoteRequest): {
        AddModerationNoteRequest req;
        if (!req.decode(r)) return true;
        // A failed check drops the request without an answer. The text may have 1 to 1000 bytes,
        // and the user must exist, since notes_reply below would otherwise report an error.
        if (!may(bit(Permission::KickUsers)) || !world_.find_user(req.user_id) || req.text.empty() ||
            req.text.size() > MAX_NOTE || moderation_.notes.size() >= MAX_NOTES)
            return true;
        PeerModerationNote note;
        note.user_id = req.user_id;
        // Ids come from a counter and not from the size of the list, so erasing a note cannot make
        // a later one repeat its id.
        note.note = ModerationNote{moderation_.next_note_id++, req.kind, me.id, me.name, req.text, wall_ms()};
        moderation_.notes.push_back(note);
        if (req.kind == ModerationNoteKind::Warning) {
            // Carries the text and the time of the note but not the moderator's name. Both records
            // share one created_at, so they can be matched.
            const UserWarningBroadcast warning{req.text, note.note.created_at};
            // Kept so that a test can read the warnings through moderation_state(), apart from
            // what reaches the member's connection.
            moderation_.warnings_sent.push_back(warning);
            send_to_user(req.user_id, MSG(UserWarningBroadcast), encoded(warning));
        }
        send_to(s, MSG(ModerationNotesResponse), encoded(notes_reply(req.user_id)));
        return true;
    }
    case MSG(DeleteModerationNoteRequest): {
        DeleteModerationNoteRequest req;
        if (!req.decode(r)) return true;
        if (!may(bit(Permission::KickUsers))) return true;
        // Both ids must match, so a note id sent with the wrong user finds nothing.
        auto note = std::find_if(moderation_.notes.begin(), moderation_.notes.end(), [&](const PeerModerationNote& n) {
            return n.user_id == req.user_id && n.note.note_id == req.note_id;
        });
        // Only its author or an administrator removes a note.
        if (note != moderation_.notes.end() && (note->note.author_id == me.id || (mine & ADMIN)))
            moderation_.notes.erase(note);
        // The list is sent whether or not something was erased: after a refused deletion the note
        // is still in it, and that is how the client learns of the refusal.
        send_to(s, MSG(ModerationNotesResponse), encoded(notes_reply(req.user_id)));
        return true;
    }

    // ---- storage and health ----
    case MSG(StorageStatsRequest): {
        if (!may(bit(Permission::ManageServer))) return true;
        StorageStatsResponse res;
        // Rows are gathered by id in one pass over the files. Files without a known message all
        // fall under id 0, so the sums of the rows still add up to the total.
        std::map<uint64_t, StorageUsageRow> users, channels;
        for (const auto& [id, file] : media_.files) {
            // Who uploaded a file and where: the first message that carries it; none for files of
            // direct messages and the soundboard.
            uint32_t uploader = 0, channel = 0;
            int64_t at = 0;
            // The loops run through all messages for each file and do not stop at a match; the
            // test for uploader 0 keeps the first one. If two messages carry a file, channel order
            // and then message order decide whose it is.
            for (const PeerChannel& c : world_.channels)
                for (const TextMessageBroadcast& m : c.messages)
                    for (const MessageAttachment& a : m.attachments)
                        if (a.media_id == id && uploader == 0) uploader = m.author_id, channel = c.info.id, at = m.timestamp;
            const uint64_t size = file.bytes.size();
            res.total_bytes += size;
            ++res.file_count;
            // The first use of an id creates an empty row. Files of 500 and 300 bytes by one user
            // end as one row with 800 bytes and 2 files.
            StorageUsageRow& u = users[uploader];
            u.id = uploader;
            u.name = user_name(uploader);
            u.bytes += size;
            ++u.files;
            StorageUsageRow& c = channels[channel];
            c.id = channel;
            if (const PeerChannel* pc = world_.find_channel(channel)) c.name = pc->info.name;
            c.bytes += size;
            ++c.files;
            StoredFileInfo info;
            info.media_id = id;
            // For an encrypted file the name and the type are left empty and the flag below says
            // why; size, uploader and channel are still given. The type travels in hover_text.
            info.file_name = file.encrypted ? std::string() : file.file_name;
            info.hover_text = file.encrypted ? std::string() : file.mime_type;
            info.size = size;
            info.uploader_id = uploader;
            info.uploader_name = user_name(uploader);
            info.channel_id = channel;
            info.uploaded_at = at;
            info.encrypted = file.encrypted;
            res.largest_files.push_back(std::move(info));
        }
        // Shared by the user and channel rows, hence the generic parameters. The maps hand out
        // rows by rising id and the sort is stable, so rows of equal size stay in id order.
        auto by_size = [](const auto& a, const auto& b) { return a.bytes > b.bytes; };
        for (auto& [id, row] : users) res.by_user.push_back(row);
        for (auto& [id, row] : channels) res.by_channel.push_back(row);
        std::stable_sort(res.by_user.begin(), res.by_user.end(), by_size);
        std::stable_sort(res.by_channel.begin(), res.by_channel.end(), by_size);
        std::stable_sort(res.largest_files.begin(), res.largest_files.end(),
                         [](const StoredFileInfo& a, const StoredFileInfo& b) { return a.size > b.size; });
        // The cut comes after sorting, so the largest files stay, and after the totals, so they
        // cover every file: with 25 files the list has 20 entries and file_count is 25.
        if (res.largest_files.size() > 20) res.largest_files.resize(20);
        struct statvfs fs {};
        // Sizes are block counts times f_frsize: 1000 blocks of 4096 bytes are 4096000. f_bavail
        // counts the blocks open to ordinary users. If the call fails, both fields keep their
        // defaults.
        if (statvfs("/", &fs) == 0) {
            res.disk_free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
            res.disk_total = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
        }
        send_to(s, MSG(StorageStatsResponse), encoded(res));
        return true;
    }
    case MSG(DeleteStoredFileRequest): {
        DeleteStoredFileRequest req;
        if (!req.decode(r)) return true;
        if (!may(bit(Permission::ManageServer))) return true;
        // erase returns the number removed, so an id that names no file is not recorded as
        // deleted. Messages that carry the file keep their attachment entry.
        if (media_.files.erase(req.media_id)) moderation_.deleted_media.push_back(req.media_id);
        return true;
    }
    case MSG(ServerHealthRequest): {
        if (!may(0)) return true;
        ServerHealthResponse res;
        const int64_t now = wall_ms();
        // The wall clock can be set back, so a negative difference is raised to 0 before the cast
        // to unsigned, which would otherwise make it huge. 61500 ms give 61 seconds.
        res.uptime_seconds = static_cast<uint64_t>(std::max<int64_t>(0, now - moderation_.started_at) / 1000);
        res.memory_bytes = resident_bytes();
        // A set, because one user may have several sessions: two sessions of one user and one
        // without a login give 3 connections and 1 user online.
        std::set<uint32_t> online;
        for (const auto& [id, session] : sessions_) {
            ++res.connections;
            if (session.user_id != 0) online.insert(session.user_id);
        }
        res.users_online = static_cast<uint32_t>(online.size());
        for (const auto& [id, channel] : voice_.channels) {
            // An entry may exist with nobody in it; such a channel must not count as in use.
            if (channel.members.empty()) continue;
            ++res.voice_channels;
            res.voice_users += static_cast<uint32_t>(channel.members.size());
        }
        for (const PeerChannel& c : world_.channels)
            for (const TextMessageBroadcast& m : c.messages) {
                // Counted from the messages still stored, so a deleted one drops out. A message 30
                // seconds old counts in both figures.
                if (now - m.timestamp <= 60000) ++res.messages_last_minute;
                if (now - m.timestamp <= 3600000) ++res.messages_last_hour;
            }
        res.bytes_in = moderation_.bytes_in;
        res.bytes_out = moderation_.bytes_out;
        for (const auto& [id, file] : media_.files) res.media_bytes += file.bytes.size();
        send_to(s, MSG(ServerHealthResponse), encoded(res));
        return true;
    }
    // False lets handle_other offer the message to the next handler. The cases above return true
    // even when they drop a request, since the type was theirs.
    default: return false;
    }
}

// ---- set-up and inspection ----

PeerModerationState TestServer::moderation_state() const {
    // Returns a copy made under the lock, so a test can look through it while the server goes on
    // working.
    std::lock_guard lock(mutex_);
    return moderation_;
}

// Lets a test set a value without the checks a request goes through: read-only and owner-only
// flags, length and number format are not looked at. The result is false when no setting has the
// key.
bool TestServer::set_server_setting(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    for (ServerSetting& setting : moderation_.settings) {
        if (setting.key != key) continue;
        setting.value = value;
        if (key == "lockdown" || key == "lockdown_slowmode_sec") push_posting_rules_to_all();
        return true;
    }
    return false;
}

// Sends the theme to the sessions of this moment and stores nothing here, so a later login does
// not receive it from this call.
void TestServer::push_server_theme(const ServerThemeBroadcast& theme) {
    std::lock_guard lock(mutex_);
    broadcast(MSG(ServerThemeBroadcast), encoded(theme));
}

}  // namespace zenth::peer
