// The "Security" window: this device's signing key, other users' signing keys with their trust
// marks and history, direct-message key pins with safety numbers, the server's key history, the
// account's logins and who holds each encrypted channel's key; and the safety-number dialog.
//
// Drawn from AppState on the user-interface thread once per logged-in frame; requests go out through
// NetworkClient::send and the answers show in a later frame. Other panels open the window through
// AppState (open_security_window_at_user, or security_window_open with security_window_tab) and the
// dialog by setting safety_number_user_id and safety_number_open.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zenth::client {

class AppState;
class NetworkClient;
struct KeyBookUser;
struct KeyEvent;

// Colours of the window's texts, also used by the look-alike tag.
inline const ImVec4 SECURITY_WARNING{1.0f, 0.6f, 0.2f, 1.0f};   // problems, untrusted keys, "new"
inline const ImVec4 SECURITY_DANGER{0.95f, 0.35f, 0.3f, 1.0f};  // a verified pin's key changed; no TLS
inline const ImVec4 SECURITY_VERIFIED{0.45f, 0.65f, 1.0f, 1.0f};
inline const ImVec4 SECURITY_GOOD{0.3f, 0.85f, 0.4f, 1.0f};

// Tabs by the index security_window_tab names.
enum SecurityTab : int { TabSigningKeys = 0, TabDmKeys = 1, TabServer = 2, TabAccount = 3, TabEncryptedChannels = 4 };

// The automatic AccountSecurityRequest of the "Account" tab repeats after this long without an answer (ms).
inline constexpr int64_t ACCOUNT_SECURITY_RETRY_MS = 5000;
// How many key events the signing-key history names in its heading (the book keeps as many).
inline constexpr size_t SHOWN_KEY_EVENTS = 100;

// Opens the window on the first tab's list of that user's signing keys (the tab in front is kept; the
// keys show once the first tab is in front). The message and user context menus call this.
void open_security_window_at_user(AppState& state, uint32_t user_id);

// The safety-number dialog, then the window while security_window_open is set. Called every frame
// while logged in (or waiting to reconnect), open or not.
void render_security_window(AppState& state, NetworkClient& net);

// Parts of the window, called only from render_security_window.
void render_safety_number_dialog(AppState& state);
void render_user_signing_keys(AppState& state, uint32_t user_id);
void render_dm_key_pins_tab(AppState& state);
void render_encrypted_channels_tab(AppState& state, NetworkClient& net);

// When the "Account" tab last sent its automatic request (now_ms; 0 at program start). One value
// for the whole process, kept across sessions, so a reconnect does not ask again at once.
int64_t& account_security_auto_request_at();

// ---- Decisions of the window, as data ----

// Bad signatures, file mismatches and far-off signing times plus the number of untrusted keys.
uint32_t signing_key_problems(const KeyBookUser& entry);
// The users of the key book in the order of the list: by key_book_user_name, byte order.
std::vector<uint32_t> key_book_user_order(const AppState& state);
// One line of a user's key history, and whether it is drawn in the warning colour.
struct KeyEventLine {
    std::string text;
    bool warning = false;
};
KeyEventLine key_event_line(AppState& state, const KeyEvent& event);
// A safety number's three lines of four groups each (characters 0-22, 24-46, 48-70); empty for a
// number that is not 71 characters long.
std::vector<std::string> safety_number_lines(const std::string& number);
// The key the safety number of `user_id` is made with: the pinned key, else the friend list's
// 32-byte key, else empty.
std::vector<uint8_t> safety_number_peer_key(AppState& state, uint32_t user_id);
// The header label of an encrypted channel: "#name", followed by "  (N new)" when N > 0.
std::string encrypted_channel_label(const std::string& name, size_t new_members);

}  // namespace zenth::client
