// The user's settings: one member per key of the settings file "vyn_settings.ini", plus a few members
// that live only while the program runs. Touched only on the user-interface thread; no lock.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zenth::client {

// The settings file, relative to the working directory (the data folder when run as an AppImage).
inline constexpr const char* SETTINGS_FILE_NAME = "vyn_settings.ini";

// Audio of one user's watched stream.
struct StreamAudioSetting {
    bool muted = false;
    float volume = 1.0f;  // [0, 1]
};

// A remembered server. host, port, name, fingerprint, last_connected, favorite and favorite_order are
// stored in the settings file; the probe members are filled while the program runs.
struct ServerHistoryEntry {
    std::string host;
    uint16_t port = 7770;
    std::string name;         // the server's display name
    std::string fingerprint;  // pinned server key, 39-character fingerprint text
    int64_t last_connected = 0;  // Unix seconds, 0 = never
    bool favorite = false;
    int favorite_order = 0;  // 0 = unset

    // Run-time only, written by the periodic server probes.
    uint8_t probe_status = 0;  // 0 not probed, 1 online, 2 no answer, 3 probe under way
    uint32_t online_count = 0;
    uint32_t max_users = 0;  // 0 = no limit shown
    std::string probe_description;
    // The key fingerprint the server stated when probed: unauthenticated, shown as information only
    // and never used as the pin (that comes only from an authenticated connection).
    std::string probe_fingerprint;

    // "host:port", the port in decimal.
    std::string address_text() const;
};

class ClientConfig {
public:
    // Defaults only; reads no file and no command line.
    ClientConfig();
    // Defaults, then the settings file over them, then the command line. "--help"/"-h" prints the
    // usage and ends the process with exit code 0.
    ClientConfig(int argc, char** argv);

    // Reads the settings file (settings_path) over the current members. False when it cannot be opened;
    // the members then keep their values.
    bool load();
    // The complete settings file text. Has no side effect: it never touches the keyring. The remembered
    // password appears only as the reference of the keyring item that holds exactly that password.
    std::string to_text() const;
    // Stores a changed remembered password in the keyring (one stable item), then writes to_text to a
    // temporary file in the same folder, flushes it and renames it over the settings file. False when
    // the file could not be written; the old file is then left as it was.
    bool save() const;

    // The server-key fingerprint a connection to host:port must present, "" for no pin. A valid
    // fingerprint remembered for exactly this host and port is the pin and is never replaced by a hint;
    // a valid hint is used only when no valid key is remembered for that server.
    std::string pinned_fingerprint(const std::string& host, uint16_t port, const std::string& hint) const;
    // The valid fingerprint remembered for the first history entry of host:port, or "".
    std::string remembered_fingerprint(const std::string& host, uint16_t port) const;
    // True when hint is a valid fingerprint that differs from the key remembered for host:port; the
    // caller then asks the user before trusting the hint (pinned_fingerprint keeps the remembered key).
    bool fingerprint_conflicts(const std::string& host, uint16_t port, const std::string& hint) const;

    // ---- stored settings, in the order of the file ----
    std::string server_host = "127.0.0.1";
    uint16_t server_port = 7770;
    std::string username;
    std::string input_device;
    std::string output_device;
    int window_width = 1280;
    int window_height = 720;
    float friend_color_r = 0.3f;
    float friend_color_g = 0.85f;
    float friend_color_b = 0.4f;
    int voice_mode = 1;  // 0 toggle, 1 push-to-talk, 2 voice activity
    int ptt_key = 228;   // voice key codes: SDL scancode, or 1000 + mouse button; 0 unbound
    int whisper_key = 230;
    int mute_toggle_key = 0;
    int deafen_toggle_key = 0;
    float noise_gate_threshold = 0.0f;
    bool noise_suppression = false;
    float vad_threshold = 0.5f;
    int voice_bitrate = 64;  // kbit/s
    float transmit_volume = 1.0f;
    float receive_volume = 1.0f;
    bool voice_effects_enabled = false;
    float fx_pitch_semitones = 0.0f;
    float fx_reverb_room = 0.5f;
    float fx_reverb_damping = 0.5f;
    float fx_reverb_wet = 0.0f;
    bool fx_robot_enabled = false;
    float fx_robot_hz = 80.0f;
    bool fx_telephone_enabled = false;
    float fx_distortion_drive = 0.0f;
    int fx_bitcrush_bits = 16;
    int fx_bitcrush_rate_div = 1;
    float media_scale = 0.15f;
    int max_image_megapixels = 50;
    float font_scale = 1.0f;
    std::string custom_font_path;
    float gif_speed = 1.0f;
    bool gif_animate = true;
    float message_group_spacing = 8.0f;
    bool jump_to_first_unread = true;
    bool notification_sounds = true;
    float notification_volume = 0.5f;
    bool flash_taskbar = true;
    bool balloon_notifications = true;
    bool notify_channel_messages = true;
    bool notify_mentions = true;
    bool notify_dms = true;
    bool send_typing_indicators = true;
    bool sign_messages = false;
    int image_autoload = 0;  // 0 always, 1 friends and DMs, 2 never
    bool safe_image_formats = false;
    bool show_signature_badges = false;
    bool advanced_security = false;
    bool adv_pin_dm_keys = true;
    bool adv_warn_unsigned = true;
    bool adv_lookalike_names = true;
    bool adv_login_alerts = true;
    bool confirm_dm_calls = true;
    std::string quick_react_emoji;
    std::set<uint64_t> muted_channels;
    std::set<uint64_t> mention_only_channels;
    std::set<uint64_t> pinned_channels;
    std::set<uint64_t> muted_dms;
    std::vector<std::string> recent_emojis;  // newest first
    bool reduce_motion = false;
    bool seen_welcome_toast = false;
    bool retro_voice_style = false;
    int screensaver_timeout = 0;  // idle minutes, 0 = off
    bool allow_plaintext = false;
    bool minimize_to_tray = true;
    int stream_width = 1280;
    int stream_height = 720;
    int stream_fps = 15;
    int stream_bitrate_kbps = 1500;
    std::string theme_preset = "ostra";
    bool use_server_theme = false;
    float sidebar_width = 240.0f;
    float userlist_width = 180.0f;
    // Shortcut codes: SDL scancode | 0x10000 Ctrl | 0x20000 Shift | 0x40000 Alt.
    int key_quick_switcher = 65550;
    int key_prev_channel = 65618;
    int key_next_channel = 65617;
    int key_prev_unread = 196690;
    int key_next_unread = 196689;
    int key_settings = 65590;
    int key_toggle_sidebar = 65541;
    int key_toggle_userlist = 196620;
    int key_fullscreen = 68;
    int key_search = 196617;
    bool show_sidebar = true;
    bool show_userlist = true;
    bool remember_password = false;
    // Per-user maps, keyed by user name.
    std::map<std::string, float> uservol;
    std::map<std::string, float> usersndvol;
    bool spatial_enabled = false;
    std::map<std::string, std::pair<float, float>> userpos;  // x, y each in [-1, 1]
    std::map<std::string, std::string> nickname;
    std::map<std::string, StreamAudioSetting> stream_audio;
    std::vector<ServerHistoryEntry> server_history;

    // ---- run-time only, never written ----
    std::string media_cache_dir = "media_cache";
    bool auto_connect = false;  // a link or connection file named a server; start-up offers it
    std::string connect_server_name;
    std::string connect_fingerprint;
    // The remembered password (sha256_hex of the password); reaches the file only as a keyring reference.
    std::string saved_password;
    // Where load and save read and write; tests point it elsewhere.
    std::string settings_path = SETTINGS_FILE_NAME;

private:
    // The keyring item that holds the remembered password: its identifier (stable for this record, so a
    // changed password replaces the item instead of adding one) and the secret it is known to hold.
    mutable std::string keyring_id_;
    mutable std::string keyring_secret_;
    // A secret the keyring refused; not offered again on every save.
    mutable std::string keyring_refused_secret_;

    void sync_keyring() const;
};

}  // namespace zenth::client
