// The "Message of the Day" modal that the application frame shows once per received message of the
// day. Drawn after the main window; its text goes through the bounded text path.
#pragma once

namespace zenth::client {

class AppState;

void render_motd_popup(AppState& state);

}  // namespace zenth::client
