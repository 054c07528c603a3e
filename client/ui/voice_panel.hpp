// The voice block at the bottom of the sidebar, shown while the user is in a voice channel: the
// channel and session time, the participants with avatars, speaking rings and badges, the own
// row's microphone, headphones and leave buttons, the push-to-talk or voice-activity line with its
// level meter, screen sharing and live streams, the soundboard popup, and "Settings" and
// "Disconnect". Mute and deafen flip the voice client's flags directly; leaving only sends the
// request and clears the join data: App's voice step ends the session within the frame.
//
// Soundboard plays are played by App's update every frame, not here, so they never wait for this
// panel to be drawn.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;
class ClientConfig;
class NetworkClient;
class Theme;
class VoiceClient;

enum class VoiceIcon { Microphone = 0, MicrophoneMuted = 1, Headphones = 2, HeadphonesDeafened = 3, Leave = 4 };

// The square icon button of the own row; true in the frame it was clicked.
bool draw_voice_icon_button(const char* id, VoiceIcon icon, bool danger, const Theme& theme, const char* tooltip,
                            float size);

// Session time after the channel name: " %ds" under a minute (of the hour), " %dm %ds" under an
// hour, " %dh %dm" from an hour on.
std::string voice_session_time_text(int64_t seconds);
// Milliseconds from `elapsed_ms` into the session until that text changes: at the next whole second,
// from an hour on at the next whole minute (before the start, when a second has passed).
int64_t voice_session_time_change_in(int64_t elapsed_ms);

// The struck-through badges of a row: "M" muted, "H" deafened. The own row takes its flags from the
// voice client, and in push-to-talk and voice-activity modes never shows "M" (mute only gates
// transmission there).
std::string voice_row_badges(bool own, int voice_mode, bool muted, bool deafened);

// Where the noise-gate marker sits on a meter `width` wide: at 3 x threshold of it, at most its end.
float voice_gate_marker_x(float threshold, float width);

// The microphone button's tooltip.
const char* voice_mic_tooltip(bool muted, int voice_mode);

// What the own row's buttons do (flags flipped, requests sent, join data cleared).
void voice_panel_toggle_mute(AppState& state, NetworkClient& net, VoiceClient& voice);
void voice_panel_toggle_deafen(AppState& state, NetworkClient& net, VoiceClient& voice, const ClientConfig& config);
void voice_panel_leave(AppState& state, NetworkClient& net);

// The width the panel's rows need inside the sidebar's padding, at the current font and scale: the
// own row (avatar, the start of the name, badges and its three buttons) and the two buttons of the
// sharing row side by side (the header fits any width). 0 outside a voice channel.
float voice_panel_min_width(const AppState& state);

// The streams listed under "Live Streams:": every stream but the own, by streamer id.
std::vector<uint32_t> voice_panel_streams(const AppState& state);

class VoicePanel {
public:
    // Draws nothing when voice_channel_id is 0.
    void render(AppState& state, NetworkClient& net, VoiceClient& voice, ClientConfig& config, bool* settings_open);

    // Draws the soundboard inside the "SoundboardPopup" popup (the soundboard panel's render).
    std::function<void(AppState&, NetworkClient&)> soundboard_contents;

private:
    void render_participant(AppState& state, NetworkClient& net, VoiceClient& voice, ClientConfig& config,
                            size_t index);
    void render_transmission(AppState& state, VoiceClient& voice, ClientConfig& config);
    void render_sharing_and_streams(AppState& state, NetworkClient& net);
};

}  // namespace zenth::client
