// The user-interface root: draws every panel once per frame from the state.
//
// Present form: one window covering the viewport with the product name, the server the login screen
// would offer and the connection state, plus the toasts and confetti that any part of the client can
// raise (drawn and expired here). The login screen and the panels replace the body.
#pragma once

namespace zenth::client {

class AppState;
class NetworkClient;
class VoiceClient;
class ClientConfig;
class SoundboardPlayer;
struct Theme;
class DmHistory;

// Process-wide interface scale factor (1.0 at start); panels multiply their pixel sizes by it.
void set_ui_scale(float scale);
float ui_scale();

class MainWindow {
public:
    void render(AppState& state, NetworkClient* net, VoiceClient& voice, ClientConfig& config,
                SoundboardPlayer& soundboard, Theme& theme, DmHistory& dm_history);

    // Channel navigation (wrapping); nothing while no channel list is shown.
    void prev_channel(AppState& state, NetworkClient* net, ClientConfig& config);
    void next_channel(AppState& state, NetworkClient* net, ClientConfig& config);
    void prev_unread_channel(AppState& state, NetworkClient* net, ClientConfig& config);
    void next_unread_channel(AppState& state, NetworkClient* net, ClientConfig& config);

private:
    void draw_toasts(AppState& state);
    void draw_particles(AppState& state);
};

}  // namespace zenth::client
