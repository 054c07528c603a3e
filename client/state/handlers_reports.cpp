// Reports and the audit log: the result of the user's own report, the open-report count pushed to
// moderators, the report list (whose texts from encrypted channels are confirmed with the channel
// key where the state holds it) and the audit log pages.
//
// Each handler decodes its structure and returns without any change when that fails.
#include "client/state/handler_support.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

namespace {

// A confirmed text replaces the reporter's copy; it is held to this many bytes, ending on a whole
// character so the page never draws half of one.
constexpr size_t CONFIRMED_REPORT_TEXT_BYTES = 500;

}  // namespace

void AppState::on_report_message_response(ByteReader& r) {
    ReportMessageResponse message;
    if (!decode_message(r, message)) return;
    if (message.success) push_toast("Report sent to the moderators", 0.4f, 1.0f, 0.4f);
    else push_toast(message.error, 1.0f, 0.4f, 0.4f);
}

// Only a rising count makes the page ask again: a falling one means a report was closed, which the
// moderator who closed it already knows about.
void AppState::on_open_report_count_broadcast(ByteReader& r) {
    OpenReportCountBroadcast message;
    if (!decode_message(r, message)) return;
    if (message.open_count > open_report_count) reports_stale = true;
    open_report_count = message.open_count;
}

void AppState::on_report_list_response(ByteReader& r) {
    ReportListResponse message;
    if (!decode_message(r, message)) return;
    reports = std::move(message.reports);
    reports_stale = false;
    open_report_count = message.open_count;
    confirmed_reports.clear();
    for (MessageReport& report : reports) {
        if (!report.encrypted_channel) continue;
        const auto key = channel_keys.find(report.channel_id);
        if (key == channel_keys.end()) continue;
        // The sealed text was bound to its channel and author when it was sent: a box that opens
        // under this channel's key and this author is the message as it was posted.
        const std::vector<uint8_t> plain =
            aead_open(key->second, report.encrypted_text, channel_message_aad(report.channel_id, report.author_id));
        if (plain.empty()) continue;  // no proof: the reporter's copy stays, unconfirmed
        report.text = utf8_prefix(std::string(plain.begin(), plain.end()), CONFIRMED_REPORT_TEXT_BYTES);
        confirmed_reports.insert(report.report_id);
    }
}

// Entries come newest first. A page that starts below the last entry held is the next older page
// ("Load More"); any other page is a fresh start (a refresh or another filter).
void AppState::on_audit_log_response(ByteReader& r) {
    AuditLogResponse message;
    if (!decode_message(r, message)) return;
    if (message.entries.empty()) {
        audit_log.clear();
    } else if (audit_log.empty()) {
        audit_log = std::move(message.entries);
    } else if (message.entries.front().entry_id < audit_log.back().entry_id) {
        audit_log.insert(audit_log.end(), std::make_move_iterator(message.entries.begin()),
                         std::make_move_iterator(message.entries.end()));
    } else {
        audit_log = std::move(message.entries);
    }
    audit_log_stale = false;
    audit_log_loading = false;
}

}  // namespace zenth::client
