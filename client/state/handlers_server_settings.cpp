// Server theme and server settings: the theme the server pushes (built complete from the Dark
// preset), the settings list, and the result of one setting change.
//
// Each handler decodes its structure and returns without any change when that fails.
#include <cstdio>

#include "client/state/handler_support.hpp"

namespace zenth::client {

// Colours the server does not name keep the Dark values, whatever theme the user had before, so the
// server's theme looks the same on every client. Unknown keys are skipped silently but counted.
void AppState::on_server_theme_broadcast(ByteReader& r) {
    ServerThemeBroadcast message;
    if (!decode_message(r, message)) return;
    server_theme_name = message.name;
    server_theme = Theme::dark();
    server_theme.name = message.name;
    for (const ServerThemeColor& c : message.colors) server_theme.set_color(c.key, ImVec4(c.r, c.g, c.b, c.a));
    server_theme_pending = true;
    std::printf("[State] Server theme: %s (%zu colors)\n", message.name.c_str(), message.colors.size());
}

void AppState::on_server_setting_list_response(ByteReader& r) {
    ServerSettingListResponse message;
    if (!decode_message(r, message)) return;
    server_settings = std::move(message.settings);
    server_settings_loaded = true;
    std::printf("[State] Received %zu server settings\n", server_settings.size());
}

// Only the first setting of that exact key takes the value in force; a key not listed changes only
// the status line.
void AppState::on_set_server_setting_response(ByteReader& r) {
    SetServerSettingResponse message;
    if (!decode_message(r, message)) return;
    if (!message.success) {
        server_settings_status = "Failed: " + message.error;
        return;
    }
    server_settings_status = "Setting '" + message.key + "' updated";
    for (ServerSetting& setting : server_settings) {
        if (setting.key != message.key) continue;
        setting.value = message.value;
        break;
    }
}

}  // namespace zenth::client
