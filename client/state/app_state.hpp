// The client's model of the session and the server, read and written on the user-interface thread
// only (no locks).
//
// Present form: the members the application core's start-up, main loop, update and input handling
// use, with their defaults. No message has a handler yet: handle_message ignores every type, as it
// does for a type without a handler.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/app/pending_upload.hpp"
#include "client/chat/chat_effects.hpp"
#include "client/chat/draft_store.hpp"
#include "client/media/media_cache.hpp"
#include "client/media/texture_store.hpp"
#include "client/security/trust_stores.hpp"
#include "client/ui/emoji_atlas.hpp"
#include "client/ui/theme.hpp"
#include "shared/protocol/records.hpp"

namespace zenth::client {

enum class ConnectionState : int {
    Disconnected = 0,
    Connecting = 1,
    LoggingIn = 2,
    Registering = 3,
    AwaitingTotp = 4,
    LoggedIn = 5,
    ReconnectWait = 6,
};

// A short notice in the window; shown 6 s when green < 0.7 (errors, warnings), else 3 s.
struct Toast {
    std::string text;
    int64_t created_ms = 0;  // now_ms
    float r = 1, g = 1, b = 1;
};

// A server offered on the login screen (from a link or a dropped connection file).
struct ConnectRequest {
    std::string host;
    uint16_t port = 0;
    std::string server_name;
    std::string fingerprint;
};

// Another server chosen in the interface; carried out by the next frame's update.
struct ServerSwitchRequest {
    std::string host;
    uint16_t port = 0;
};

// The direct-message call.
struct DmCall {
    uint32_t call_id = 0;
    uint64_t conversation_id = 0;
    uint8_t state = 0;  // 0 none, 1 ringing, 2 connected
    bool outgoing = false;
    std::array<uint8_t, 16> voice_token{};
    uint16_t udp_port = 0;
};

class AppState {
public:
    AppState() = default;
    AppState(AppState&&) = default;
    AppState& operator=(AppState&&) = default;

    // Routes one received message to its handler; types without a handler are ignored.
    void handle_message(uint16_t type, const uint8_t* data, size_t size);
    // Drops typing entries older than 5000 ms.
    void expire_typing() {}
    int unread_notification_count() const { return unread_notifications; }

    // Session.
    ConnectionState connection_state = ConnectionState::Disconnected;
    std::string own_username;
    uint32_t own_user_id = 0;
    uint8_t own_presence = 0;  // 0 Online, 1 Idle, 2 Do Not Disturb, 3 Invisible, 4 Lurking
    std::string custom_status;
    int64_t custom_status_expires_at = 0;
    std::string server_name;
    std::string server_fingerprint;
    std::string identity_change_expected;
    std::string identity_change_received;
    std::optional<ConnectRequest> connect_request;
    std::vector<UserInfo> users;
    int unread_notifications = 0;

    // Drawing and fonts.
    bool redraw_requested = false;
    bool font_rebuild_requested = false;
    ImFont* custom_font = nullptr;
    ImFont* mono_font = nullptr;
    ImFont* bold_font = nullptr;
    ImFont* italic_font = nullptr;
    Theme theme;

    // Owned services. The texture store is declared before the users of its textures.
    TextureStore textures;
    EmojiAtlas emoji_atlas;
    MediaCache media_cache;
    DraftStore drafts;
    KeyBook key_book;
    DmKeyPinStore dm_key_pins;
    ChannelMemberStore channel_members;
    ServerKeyStore server_keys;
    std::deque<std::string> recent_emojis;

    // Windows and navigation.
    std::string motd_text;
    bool motd_received = false;
    bool motd_shown = false;
    bool shortcuts_window_open = false;
    bool quick_switcher_open = false;
    bool open_settings_requested = false;
    bool dm_mode = false;
    uint64_t open_dm_id = 0;
    uint32_t current_channel_id = 0;
    bool drop_in_progress = false;
    std::vector<Toast> toasts;
    std::vector<Particle> particles;
    int64_t dvd_effect_started_at = 0;
    int64_t matrix_effect_started_at = 0;
    int64_t snow_effect_started_at = 0;
    int64_t disco_effect_started_at = 0;

    // Uploads.
    std::unordered_map<uint64_t, PendingUpload> pending_uploads;
    uint64_t next_upload_key = 0xFFFFFFFFFFFF0000ull;
    int uploads_preparing = 0;

    // Voice, calls and streams.
    std::set<uint32_t> whisper_targets;
    DmCall dm_call;
    bool own_stream_active = false;

    // Server browser and notices.
    bool server_probe_requested = false;
    int64_t notifications_snoozed_until = 0;
    bool notify_new_message = false;
    bool notify_mention = false;
    std::string notify_author;
    std::string notify_text;
    std::string notify_channel_name;
    bool disconnect_request = false;
    std::optional<ServerSwitchRequest> server_switch_request;
    bool window_title_dirty = false;
};

}  // namespace zenth::client
