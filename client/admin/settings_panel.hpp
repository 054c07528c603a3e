// The settings window: a navigation list with search, the selected page (or every matching section
// while searching), and a footer with the invite link, Disconnect and Close.
//
// Pages write ClientConfig members in place in the frame a widget changes; the panel writes the
// settings file itself by autosave, at most once a second and once on closing, and only when the
// settings text differs from what was last written. It never waits for the server: account settings
// go out through NetworkClient::send and come back into AppState.
//
// User-interface thread only. One object lives as long as MainWindow, so the page, search text and
// a pending key capture survive closing the window and reconnecting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/voice/audio_device.hpp"

namespace zenth::client {

class AppState;
class NetworkClient;
class ClientConfig;
struct Theme;

enum SettingsPage : int {
    PageVoiceVideo = 0,
    PageNotifications = 1,
    PageAppearance = 2,
    PageChatMedia = 3,
    PageMyAccount = 4,
    PagePrivacySafety = 5,
    PageKeyboardShortcuts = 6,
    PageSoundboard = 7,
    PageSystem = 8,
    PageAbout = 9,
    SettingsPageCount = 10,
};

extern const char* const SETTINGS_PAGE_NAMES[SettingsPageCount];
extern const int SETTINGS_PAGE_GROUPS[SettingsPageCount];

// Which pages the navigation list offers: My Account only while logged in, Soundboard only while
// logged in with Manage Soundboard (0x2000) or Administrator (0x80000000).
void settings_page_visibility(bool logged_in, uint64_t own_permissions, bool visible[SettingsPageCount]);

// "zenth://host:port[/name][?fp=fingerprint]", as format_connect_url writes it.
std::string invite_link(const std::string& host, uint16_t port, const std::string& server_name,
                        const std::string& fingerprint);

// Display text of a shortcut chord: "Ctrl + ", "Shift + ", "Alt + " (in that order) and the key's
// name; "None" for 0, "?" for a key without a name.
std::string shortcut_text(int chord);
// Display text of a voice key code: "None", a mouse-button name (1001..1005) or the key's name.
std::string voice_key_text(int key);

// One theme file found in the "themes" folder: the name shown in the preset list and the file's
// path as found (for example "themes/ocean.json").
struct ThemeFileEntry {
    std::string name;
    std::string path;
};
// The theme files of `folder`: regular files (links followed) whose extension is exactly ".json",
// named by the "name" value within their first 10 lines (else the file-name stem), sorted by name
// byte-wise. Paths are folder + "/" + file name. Empty when the folder is missing.
std::vector<ThemeFileEntry> scan_theme_folder(const std::string& folder);
// Index of `theme_preset` in the preset list "Dark", "Light", "Ostra", the files, "Custom": "light"
// 1, "ostra" 2, "custom" the last, "file:" + a listed path 3 + its position, anything else 0.
int theme_preset_index(const std::string& theme_preset, const std::vector<ThemeFileEntry>& files);
// Default export file name of a theme: its name ("MyTheme" when empty) with '/', ':' and '\' made
// '_', then ".json".
std::string theme_export_file_name(const std::string& theme_name);

// The password proof the settings window sends instead of a password: the login proof of the
// password's SHA-256 text with this session's salt and user name.
std::string settings_password_proof(const std::string& password, const std::string& login_salt,
                                    const std::string& username);
// Zeroes a buffer in a way the compiler may not drop as a dead store.
void wipe_buffer(char* buffer, size_t size);

// Outcome of the avatar checks: accepted (the bytes to send), or the status text of a refusal.
struct AvatarCheck {
    bool ok = false;
    std::vector<uint8_t> bytes;
    std::string status;  // refusal text; empty when ok or when the file could not be opened
};
// Reads and checks an avatar file against the server's limit in KB: 1 byte to limit x 1024 bytes,
// and a picture the client can decode.
AvatarCheck check_avatar_file(const std::string& path, uint32_t max_avatar_size_kb);

// The About page's title game: three clicks within 600 ms count one success and clear the history.
struct AboutClickGame {
    int counter = 0;
    uint32_t bounce_start = 0;     // SDL ticks; 0 = none
    uint32_t clicks[3] = {0, 0, 0};  // oldest first; 0 = none
    // A click at `now` (SDL ticks); true when it completed three quick clicks.
    bool click(uint32_t now);
    // The remark shown beside the title; "" before the first success.
    const char* remark() const;
};

// Meter helpers of the microphone test. The bar colour for a smoothed level (RGB 0..255), and where
// the noise-gate line falls as a fraction of the meter width.
struct MeterColour {
    int r, g, b;
};
MeterColour meter_bar_colour(float smoothed);
float meter_gate_fraction(float threshold);
// "Level: %.1f dB" value: 20 log10(level), or -60 when the level is not above 0.0001.
float meter_level_db(float smoothed);

// Keyboard and mouse state read by the key binders. SDL_PushEvent does not update SDL's keyboard
// state, so tests replace these with their own.
struct BinderInput {
    std::function<bool(int scancode)> key_down;  // by SDL scancode
    std::function<int()> modifiers;  // held modifiers as chord bits: 0x10000 Ctrl, 0x20000 Shift, 0x40000 Alt
    std::function<uint32_t()> mouse_buttons;  // SDL_BUTTON(n) mask
    static BinderInput sdl();
};

class SettingsPanel {
public:
    SettingsPanel();
    ~SettingsPanel();
    SettingsPanel(const SettingsPanel&) = delete;
    SettingsPanel& operator=(const SettingsPanel&) = delete;

    void render(bool* open, ClientConfig& config, AppState& state, NetworkClient& net, Theme& theme);
    void render_page(int page, ClientConfig& config, AppState& state, NetworkClient& net, Theme& theme,
                     bool logged_in);
    void render_footer(bool* open, ClientConfig& config, AppState& state, bool logged_in);
    void autosave(ClientConfig& config, const Theme& theme);
    bool section_header(const char* title, const char* keywords);
    bool matches_search(const char* text) const;

    // Pages.
    void render_voice_video(ClientConfig& config, AppState& state, NetworkClient& net, bool logged_in);
    void render_notifications(ClientConfig& config, AppState& state);
    void render_chat_media(ClientConfig& config);
    void render_system(ClientConfig& config);
    void render_keyboard_shortcuts(ClientConfig& config);
    void render_appearance(ClientConfig& config, AppState& state, Theme& theme);
    void render_my_account(AppState& state, NetworkClient& net);
    void render_privacy_safety(ClientConfig& config, AppState& state, NetworkClient& net, bool logged_in);
    void render_soundboard(AppState& state, NetworkClient& net);
    void render_about_page();
    void scan_theme_files();

    // Binders.
    void shortcut_bind_button(const char* label, int* chord);
    void key_bind_button(const char* label, int* key);

    // Microphone test.
    void refresh_audio_devices();
    void start_mic_test(const std::string& device);
    void stop_mic_test();
    void update_mic_level();

    int current_page = PageVoiceVideo;
    int search_page = 0;
    bool section_shown = false;
    bool page_title_matches = false;
    bool page_matches[SettingsPageCount] = {};
    std::string last_saved_text;
    bool theme_edited = false;
    bool was_open = false;
    float sized_for_scale = 0.0f;  // the interface scale the window last took its size for (0: never)
    int64_t last_autosave_ms = 0;
    std::vector<std::string> input_devices;
    std::vector<std::string> output_devices;
    bool capturing_voice_key = false;
    bool capturing_shortcut = false;
    int* capture_target = nullptr;
    char search_text[128] = {};

    bool mic_test_running = false;
    AudioDevice mic_test_device;
    std::string mic_test_error;  // why the last start failed; empty after a start that worked
    float mic_level = 0;
    float mic_level_smoothed = 0;
    float mic_peak = 0;
    int mic_peak_hold = 0;

    // My Account. The edits are filled from the server's values once per login (`account_login`
    // names the login they were filled for), so typing is never overwritten within a session and
    // another account never sees the previous one's texts.
    char bio_edit[257] = {};
    bool bio_loaded = false;
    char status_edit[129] = {};
    bool status_loaded = false;
    int status_clear_choice = 0;
    std::string account_login;
    // Password and code fields, wiped after each send.
    char disable_password[64] = {};
    char disable_code[8] = {};
    char confirm_code[8] = {};
    char current_password[64] = {};
    char new_password[64] = {};
    char confirm_password[64] = {};
    char password_code[8] = {};
    // A change was sent in this login. The application takes the server's confirmation (and clears
    // its flag) when it re-protects the key files, so the page remembers that it asked.
    bool password_change_sent = false;

    // Soundboard upload form.
    char sound_name[64] = {};
    char sound_emoji[64] = {};
    bool sound_uploading = false;
    uint64_t sound_upload_id = 0;

    // Appearance.
    std::vector<ThemeFileEntry> theme_files;
    bool theme_files_loaded = false;
    AboutClickGame about_game;

    // Seams: the settings-file and theme-file writers, the binders' input, the device list and the
    // capture read of the microphone test. Defaults are the real ones.
    std::function<bool(const ClientConfig&)> save_config;
    std::function<bool(const Theme&, const std::string&)> save_theme;
    BinderInput input;
    std::function<std::vector<std::string>(bool playback)> list_devices;
    std::function<int(int16_t* out, int max_samples)> read_capture;
    // File choosers (argument vectors run without a shell; "" when cancelled) and the clock of the
    // About page's game (SDL ticks).
    std::function<std::string(const std::vector<std::string>& argv)> run_chooser;
    std::function<std::string(const char* filter, const char* patterns)> open_dialog;
    std::function<std::string(const char* filter, const char* patterns, const char* default_name)> save_dialog;
    std::function<uint32_t()> ticks;
    // Where the Appearance page looks for theme files and writes "vyn_theme.json" (the data folder).
    std::string themes_folder = "themes";

private:
    void closing_steps(ClientConfig& config, const Theme& theme);
    void fill_account_edits(AppState& state);
};

}  // namespace zenth::client
