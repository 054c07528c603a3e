// Reports and the audit log: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_audit_log_response(ByteReader& r) {
    AuditLogResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_report_message_response(ByteReader& r) {
    ReportMessageResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_report_list_response(ByteReader& r) {
    ReportListResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_open_report_count_broadcast(ByteReader& r) {
    OpenReportCountBroadcast message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
