// Sections of the administration panel whose tools are not part of this build yet. Each keeps its
// place, gate, header and search words, and says plainly that there is nothing to do here yet; a
// section's own file replaces its function here when its tools are built.
#include "client/admin/admin_panel.hpp"

#include "client/state/app_state.hpp"

namespace zenth::client {

void AdminPanel::render_custom_emojis(AppState&, NetworkClient&) {
    section_not_built("Custom Emojis", "emoji upload delete custom");
}

void AdminPanel::render_soundboard_management(AppState&, NetworkClient&) {
    section_not_built("Soundboard Management", "soundboard sound upload play delete");
}

void AdminPanel::render_automod(AppState&, NetworkClient&) {
    section_not_built("AutoMod", "automod filter keyword spam mention link rule");
}

void AdminPanel::render_webhooks(AppState&, NetworkClient&, ClientConfig&) {
    section_not_built("Webhooks", "webhook webhooks integration ci http");
}

void AdminPanel::render_pending_approvals(AppState&, NetworkClient&) {
    section_not_built("Pending Approvals", "approval approve deny pending require");
}

void AdminPanel::render_connection_log(AppState&, NetworkClient&) {
    section_not_built("Connection Log", "connection log login logout ip");
}

void AdminPanel::render_file_transfers(AppState&, NetworkClient&) {
    section_not_built("File Transfers", "file whitelist extension upload size allowed");
}

void AdminPanel::render_audit_log(AppState&, NetworkClient&) {
    section_not_built("Audit Log", "audit log action history");
}

}  // namespace zenth::client
