// The user-interface root: draws every panel once per frame from the state.
//
// Each frame it serves the one-shot requests that panels left in AppState, draws the settings window,
// the server-key warning and the voice invitations, and then either the login screen (any connection
// state but LoggedIn and ReconnectWait) or the three-column layout of a session (sidebar with the voice
// panel, centre, member list) with its dialogs, overlays, toasts and screen effects on top.
//
// Panels that are not built yet keep their place in the layout as empty, bordered regions, so the
// columns, splitters and sizes are already what the finished window has.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>

#include "client/admin/admin_panel.hpp"
#include "client/admin/moderation_popups.hpp"
#include "client/admin/settings_panel.hpp"
#include "client/chat/attachment_media_cache.hpp"
#include "client/chat/composer.hpp"
#include "client/chat/dm_input.hpp"
#include "client/chat/dm_panel.hpp"
#include "client/chat/message_list.hpp"
#include "client/chat/thread_view.hpp"
#include "client/ui/friends_panel.hpp"
#include "client/ui/login_screen.hpp"
#include "client/ui/member_list.hpp"
#include "client/ui/quick_switcher.hpp"
#include "client/ui/screen_source_dialog.hpp"
#include "client/ui/sidebar.hpp"
#include "client/ui/server_browser.hpp"
#include "client/ui/soundboard_panel.hpp"
#include "client/ui/spatial_audio_panel.hpp"
#include "client/voice/voice_effects_tuner.hpp"
#include "client/ui/voice_panel.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

class AppState;
class NetworkClient;
class VoiceClient;
class ClientConfig;
class SoundboardPlayer;
struct Theme;
class DmHistory;

// Widths of the three columns for an available width W, as the layout computes them.
struct ColumnWidths {
    float sidebar = 0;
    float userlist = 0;
    float centre = 0;
};
// The widths drawn for the stored (chosen) ones: sidebar at least 120 and at most 0.4 W, user list
// at least 100 and at most 0.35 W (minimums scaled, the maximum winning when the two cross); the
// centre gets what remains after the shown columns and their splitters. It keeps 200 pixels (scaled) while
// the shown side columns can give them up, in proportion to their widths, and the sum never exceeds
// W. `sidebar_min` raises the sidebar's minimum (the width its rows need at the scale). The stored
// widths are not changed: a window that grows again draws them as chosen.
ColumnWidths layout_columns(float available_width, float scale, bool show_sidebar, bool show_userlist,
                            float sidebar_width, float userlist_width, float sidebar_min = 0.0f);
// The login screen's group: the logo column (176 x scale to the form's left), the form (400 x 500,
// scaled) and the servers panel (12 + 300 pixels to its right, when shown), centred in the window.
// A window too small for the group keeps it inside: the form's height is limited to the window's (its
// content scrolls), the logo is left out when the three do not fit side by side, and the group moves
// sideways as far as it must. In a window that holds the whole group nothing moves.
struct LoginLayout {
    ImVec2 form_centre;
    float form_height = 0;
    bool show_logo = true;
};
LoginLayout layout_login(ImVec2 work_pos, ImVec2 work_size, float scale, bool show_panel);
// Height of the message area above a composer whose measured height was `composer_height` (0 before
// its first frame): the composer takes at most 60 % of the height.
float message_area_height(float available_height, float composer_height, float scale, float window_padding_y,
                          float item_spacing_y);

// The modal "Error" with one message and "OK".
class ErrorPopup {
public:
    bool open_requested = false;
    std::string message;

    void show(const std::string& text);
    void render(AppState& state, NetworkClient& net);
};

class MainWindow {
public:
    MainWindow();
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void render(AppState& state, NetworkClient* net, VoiceClient& voice, ClientConfig& config,
                SoundboardPlayer& soundboard, Theme& theme, DmHistory& dm_history);

    // Channel navigation (wrapping); nothing while no channel list is shown.
    void prev_channel(AppState& state, NetworkClient* net, ClientConfig& config);
    void next_channel(AppState& state, NetworkClient* net, ClientConfig& config);
    void prev_unread_channel(AppState& state, NetworkClient* net, ClientConfig& config);
    void next_unread_channel(AppState& state, NetworkClient* net, ClientConfig& config);

    // ---- members in declaration order ----
    LoginScreen login_screen;
    Sidebar sidebar;
    MemberList member_list;
    MessagePanel message_panel;
    MessageInput message_input;
    DmPanel dm_panel;
    ThreadView thread_view;
    FriendsPanel friends_panel;
    QuickSwitcher quick_switcher;
    DmInput dm_input;
    // The media cache as the channel and direct-message rows read it.
    MediaCacheAttachments dm_media;
    ServerBrowser server_browser;
    ErrorPopup error_popup;
    bool settings_open = false;
    SettingsPanel settings_panel;
    AdminPanel admin_panel;
    ModerationNotesWindow moderation_window;
    VoicePanel voice_panel;
    SpatialAudioPanel spatial_panel;
    ScreenSourceDialog screen_source_dialog;
    // Drawn inside the voice panel's soundboard popup.
    SoundboardPanel soundboard_panel;
    // The "Voice Effects" window's preview; stopped when the window closes or the main window goes.
    VoiceEffectsTuner effects_tuner;
    // The user closed the connection banner; cleared whenever the login screen is shown.
    bool banner_dismissed = false;
    unsigned int logo_texture = 0;
    int logo_width = 0;
    int logo_height = 0;
    float voice_panel_height = 0;
    uint32_t splash_started_at = 0;  // SDL tick of the first logged-in frame, 0 before
    bool splash_done = false;
    bool layout_save_pending = false;
    uint32_t layout_changed_at = 0;
    // Create-thread dialog: the title (at most 100 bytes) and the "Temporary" box. They survive
    // closing the dialog by other means than its buttons.
    char thread_title[101] = {};
    bool thread_temporary = false;
    // Tick of the first reconnect overlay; never reset, so the quips go on where they were.
    uint32_t reconnect_quip_base = 0;

    // The history database of the frame being drawn (set by render; the saved-notes page uses it).
    DmHistory* dm_history = nullptr;
    // The voice client of the frame being drawn (the call bar reads and toggles its flags).
    VoiceClient* voice_client = nullptr;

    // The SDL tick source (milliseconds); tests set it.
    std::function<uint32_t()> ticks;
    // Loads the logo image into a texture; false when it is missing. Tests replace it.
    std::function<bool(MainWindow&)> load_logo;
    // Whether a hardware H.264 encoder opens (chooses the codec of a share request); tests replace it.
    std::function<bool()> probe_hardware_h264;

private:
    void render_fingerprint_modal(AppState& state, ClientConfig& config);
    void render_voice_invites(AppState& state, NetworkClient& net);
    void render_logged_in(AppState& state, NetworkClient& net, VoiceClient& voice, ClientConfig& config,
                          SoundboardPlayer& soundboard, Theme& theme, DmHistory& dm_history);
    void render_layout(AppState& state, NetworkClient& net, ClientConfig& config, VoiceClient& voice);
    void render_screen_share(AppState& state, NetworkClient& net, ClientConfig& config);
    void render_centre(AppState& state, NetworkClient& net, ClientConfig& config, float height);
    void render_create_thread_dialog(AppState& state, NetworkClient& net);
    void render_login_branch(AppState& state, NetworkClient& net, ClientConfig& config);
    void render_connection_banner(AppState& state);
};

}  // namespace zenth::client
