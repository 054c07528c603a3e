// The login and registration form, shown whenever no login is active.
//
// It collects the server address, the user name and the password, starts the connection and
// fills the pending-authentication members of AppState; App sends the login or registration once
// the server's login salt has arrived, and the account handlers move the connection state on. The
// screen itself sends only the second-factor code. It also offers the server password when
// registering needs one, remembers the server (and on request the password) in the settings, and
// turns an invite link into a "Connect to Server?" confirmation that fills the form.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>

namespace zenth::client {

class AppState;
class NetworkClient;
class ClientConfig;

// The user-name rule: 1 to 32 characters, each an ASCII letter, digit, '_' or '-'.
// The red line under the field for a non-empty name ("" when it is fine).
std::string username_problem(const char* username);
bool username_valid(const char* username);

// The login form's width in a work area `work_width` pixels wide: 400 pixels at the interface scale,
// less in a narrower window, where it keeps 8 scaled pixels from each edge.
float login_form_width(float work_width, float scale);
// The gap between the login form and the servers panel, beside it or under it.
constexpr float LOGIN_PANEL_GAP = 12.0f;

class LoginScreen {
public:
    char username[64] = {};
    char password[64] = {};
    char server_password[64] = {};
    char totp_code[8] = {};
    char host[256] = "127.0.0.1";
    int port = 7770;
    // The form has been filled from the settings; App clears it whenever a connection ends for
    // good, so the next login screen starts from the settings again.
    bool initialized = false;
    bool remember = false;
    // The password field holds the placeholder "********" and the remembered hash is used.
    bool using_saved_password = false;
    std::string message;
    bool show_connect_prompt = false;
    struct PendingConnect {
        std::string server_name;
        std::string host;
        uint16_t port = 7770;
        std::string fingerprint;
        std::string description;
        std::string created_at;
    } pending_connect;
    // The age box of the account-creation prompt; never cleared while the screen exists.
    bool age_confirmed = false;

    // Where "Paste Invite" reads text from: Dear ImGui's clipboard in the client; tests replace it.
    std::function<std::string()> clipboard_text;

    // Where the main window places the form: its centre and height in pixels. A height of 0 centres
    // it in the window at its full height (400 x 500, scaled).
    ImVec2 place_centre{0.0f, 0.0f};
    float place_height = 0.0f;

    void render(AppState& state, NetworkClient& net, ClientConfig& config, bool* settings_open);
    void prefill(const std::string& host, uint16_t port);

    // The remembered hash while the placeholder is shown, else the SHA-256 hex of the typed password.
    std::string login_password_hash(const ClientConfig& config) const;
    // Stores the form in the settings and moves this server to the front of the history.
    void remember_server(ClientConfig& config, const std::string& hash);

    // The form's parts that do not draw (render calls them; tests call them directly).
    void fill_from_settings(const ClientConfig& config);
    void take_connect_request(AppState& state);
    // Whether "Login" and "Register" act now.
    bool can_submit(const AppState& state) const;
    // Starts a login (register = false) or a registration. False when the connection could not be
    // started ("Failed to connect to server"); the frame's window then ends at once.
    bool start_auth(AppState& state, NetworkClient& net, ClientConfig& config, bool register_account);
    // "Register": the password-length check, then the age prompt or the registration. Returns
    // false when the frame's window has to end at once.
    bool press_register(AppState& state, NetworkClient& net, ClientConfig& config);
    // Sends the typed code with the challenge of this login and clears the field; nothing when empty.
    void submit_totp(AppState& state, NetworkClient& net);
    // The "Cancel" buttons of a running attempt and of the code prompt.
    void cancel(AppState& state, NetworkClient& net);
    // "Paste Invite": the clipboard as a zenth:// link, offered for confirmation.
    void paste_invite();
    // "Connect" in the prompt: the form takes the offered server and its key to pin.
    void accept_connect(AppState& state);

private:
    bool open_age_gate_ = false;
    void render_age_gate(AppState& state, NetworkClient& net, ClientConfig& config);
    void render_connect_prompt(AppState& state, const ClientConfig& config);
};

}  // namespace zenth::client
