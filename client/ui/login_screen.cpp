/*
 * Draws the login form once per frame and turns what the user does there into a connection and a
 * pending login or registration. The user name and password hash are not sent from here:
 * start_auth leaves them in AppState with the mode, and only the second-factor code goes out
 * directly. An invite, from state.connect_request or the clipboard, first lands in
 * pending_connect, is confirmed in a prompt, and then merely fills the form.
 * AppState::connection_state steers the screen: it decides which section shows and whether a new
 * attempt may start.
 */
#include "client/ui/login_screen.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/app/client_config.hpp"
#include "client/app/connection_info.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "client/voice/audio_device.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

// Shown in the password box in place of a saved password, of which only the hash is kept. render
// compares the box with this text to notice an edit, so both places must use the same constant.
constexpr const char* SAVED_PASSWORD_PLACEHOLDER = "********";
constexpr size_t MAX_REMEMBERED_SERVERS = 20;

const ImVec4 RED(1.0f, 0.4f, 0.4f, 1.0f);
const ImVec4 GREEN(0.4f, 1.0f, 0.4f, 1.0f);
const ImVec4 BLUE(0.5f, 0.8f, 1.0f, 1.0f);
const ImVec4 AMBER(0.9f, 0.8f, 0.3f, 1.0f);
const ImVec4 GREY(0.6f, 0.6f, 0.6f, 1.0f);

// Plain ranges instead of the locale-dependent isalnum: every byte of a non-ASCII UTF-8 character
// falls outside them and is refused.
bool allowed_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// start_auth runs this before filling the fields and cancel runs it to drop them, so a server
// password or flag from an earlier attempt never mixes with the next one.
void clear_pending_auth(AppState& state) {
    state.pending_auth_mode = AuthMode::None;
    state.auth_username.clear();
    state.auth_password.clear();
    state.auth_server_password.clear();
    state.auth_send_password_hash = false;
}

}  // namespace

// Returns the message to show under the field, or "" when there is none. An empty name gives ""
// too, so an untouched form shows no error; username_valid has to refuse that case itself.
// Characters are checked before length, so a 40-character name with a space gets the character
// message.
std::string username_problem(const char* username) {
    const size_t n = std::strlen(username);
    if (n == 0) return "";
    for (size_t i = 0; i < n; ++i) {
        if (!allowed_name_char(username[i])) return "Only letters, numbers, _ and - allowed";
    }
    if (n > 32) return "Username must be 1-32 characters";
    return "";
}

// The length test is what rejects the empty name, because username_problem stays silent about it.
bool username_valid(const char* username) {
    const size_t n = std::strlen(username);
    return n >= 1 && n <= 32 && username_problem(username).empty();
}

// Runs once, from the first render, since initialized stops it from overwriting later typing. Both
// password boxes start empty; a remembered password puts only the placeholder in the box, and
// using_saved_password tells login_password_hash to take the stored hash instead.
void LoginScreen::fill_from_settings(const ClientConfig& config) {
    fill_box_buffer(host, config.server_host);
    port = config.server_port;
    if (!config.username.empty()) fill_box_buffer(username, config.username);
    password[0] = '\0';
    server_password[0] = '\0';
    if (config.remember_password && !config.saved_password.empty()) {
        remember = true;
        using_saved_password = true;
        fill_box_buffer(password, SAVED_PASSWORD_PLACEHOLDER);
    }
    initialized = true;
}

// Moves a request left in AppState into the prompt. Starting from a fresh PendingConnect matters:
// the request fills four fields, and a description or creation time from an earlier pasted invite
// would otherwise show beside the new server.
void LoginScreen::take_connect_request(AppState& state) {
    if (!state.connect_request) return;
    pending_connect = PendingConnect{};
    pending_connect.server_name = state.connect_request->server_name;
    pending_connect.host = state.connect_request->host;
    pending_connect.port = state.connect_request->port;
    pending_connect.fingerprint = state.connect_request->fingerprint;
    show_connect_prompt = true;
    // Consumed here, or the prompt would open again on every frame.
    state.connect_request.reset();
}

void LoginScreen::prefill(const std::string& new_host, uint16_t new_port) {
    fill_box_buffer(host, new_host);
    port = new_port;
}

// While the placeholder stands in the box, its text must not be hashed; the stored value is
// already a hash, as remember_server saves it, and is returned unchanged.
std::string LoginScreen::login_password_hash(const ClientConfig& config) const {
    if (using_saved_password) return config.saved_password;
    return sha256_hex(password);
}

// Records the form as the new defaults and moves the server to the front of the history.
// start_auth calls it once a connection is open, before the server has answered the login, so a
// refused login is remembered as well.
void LoginScreen::remember_server(ClientConfig& config, const std::string& hash) {
    const uint16_t port16 = static_cast<uint16_t>(port & 0xFFFF);
    config.server_host = host;
    config.server_port = port16;
    config.username = username;
    if (remember) {
        config.remember_password = true;
        config.saved_password = hash;
    } else {
        config.remember_password = false;
        config.saved_password.clear();
    }

    ServerHistoryEntry entry;
    entry.host = host;
    entry.port = port16;
    entry.last_connected = static_cast<int64_t>(std::time(nullptr));
    const std::string key = entry.address_text();
    auto& history = config.server_history;
    // Carries over what the user or an earlier connection attached to this address. It has to
    // happen before the erase below, which removes the old entry.
    for (const ServerHistoryEntry& old : history) {
        if (old.address_text() != key) continue;
        entry.name = old.name;
        entry.fingerprint = old.fingerprint;
        entry.favorite = old.favorite;  // the favourite order starts again at 0
        break;
    }
    // Erasing before inserting keeps one entry per address, newest first. With 20 servers stored,
    // reconnecting to one leaves 20, while a new address makes 21 and the resize drops the last,
    // which is the one used longest ago.
    std::erase_if(history, [&](const ServerHistoryEntry& e) { return e.address_text() == key; });
    history.insert(history.begin(), entry);
    if (history.size() > MAX_REMEMBERED_SERVERS) history.resize(MAX_REMEMBERED_SERVERS);
}

// Requiring Disconnected blocks a second attempt while one is running or waiting for a
// second-factor code.
bool LoginScreen::can_submit(const AppState& state) const {
    return username_valid(username) && (password[0] != '\0' || using_saved_password) &&
           state.connection_state == ConnectionState::Disconnected;
}

// Opens or reuses the connection and leaves the credentials in AppState. Returns false only when
// connecting fails; the state is then Disconnected again, so the user can retry, and neither the
// settings nor the history have changed.
bool LoginScreen::start_auth(AppState& state, NetworkClient& net, ClientConfig& config, bool register_account) {
    state.connection_state = ConnectionState::Connecting;
    state.status_text.clear();
    // A login hides the server password field; a registration keeps it, so that its content can
    // still be corrected.
    if (!register_account) state.server_password_required = false;
    message.clear();

    // Keeps the low 16 bits, so 70000 becomes 4464. remember_server converts the same way, which
    // makes the recorded port the one connected to.
    const uint16_t port16 = static_cast<uint16_t>(port & 0xFFFF);
    if (net.connected && (net.host() != host || net.port() != port16)) {
        // The form names another server than the open connection: this login (user name and
        // password proof) must go to the server the user chose, never to the one still connected.
        net.disconnect();
    }
    if (!net.connected) {
        // A fresh connection brings its own salt; the login waits for it.
        state.login_salt.clear();
        // The expected fingerprint is the one accept_connect took from an invite; config settles
        // which pin applies to this host and port.
        const std::string pin = config.pinned_fingerprint(host, port16, state.expected_fingerprint);
        if (!net.connect(host, port16, pin)) {
            state.status_text = "Failed to connect to server";
            state.connection_state = ConnectionState::Disconnected;
            return false;
        }
    }
    state.connection_state = register_account ? ConnectionState::Registering : ConnectionState::LoggingIn;
    state.auth_sent_at = steady_now_ns();

    // Must come before remember_server: with "Remember me" off, that call empties
    // config.saved_password, from which this hash may come.
    const std::string hash = login_password_hash(config);
    remember_server(config, hash);
    state.session_password = hash;

    clear_pending_auth(state);
    state.pending_auth_mode = register_account ? AuthMode::Register : AuthMode::Login;
    state.auth_username = username;
    state.auth_password = hash;
    if (register_account) state.auth_server_password = server_password;

    // The typed password is needed no more once hashed. It stays in the box when remembered, and
    // the placeholder stays because the next comparison in render relies on it.
    if (!using_saved_password && !remember) password[0] = '\0';
    return true;
}

// Returning false makes render end the frame early. Opening the age prompt therefore returns true
// although nothing was started: render must go on to reach the code that opens the popup.
bool LoginScreen::press_register(AppState& state, NetworkClient& net, ClientConfig& config) {
    // The length can only be judged for a typed password; for a saved one just the hash is known.
    // Seven characters are refused, eight pass.
    if (!using_saved_password && std::strlen(password) < 8) {
        state.status_text = "Password must be at least 8 characters";
        return false;
    }
    if (!age_confirmed) {
        open_age_gate_ = true;
        return true;
    }
    return start_auth(state, net, config, true);
}

// The code travels as a number, so "012345" is sent as 12345 and parsing stops at the first
// non-digit. Emptying the box afterwards keeps a second Enter from sending the same code again.
void LoginScreen::submit_totp(AppState& state, NetworkClient& net) {
    if (totp_code[0] == '\0') return;
    TwoFactorVerifyRequest request;
    request.challenge = state.totp_challenge;
    request.code = static_cast<uint32_t>(std::strtol(totp_code, nullptr, 10));
    net.send(MessageType::TwoFactorVerifyRequest, request);
    totp_code[0] = '\0';
}

void LoginScreen::cancel(AppState& state, NetworkClient& net) {
    state.connection_state = ConnectionState::Disconnected;
    state.status_text.clear();
    // A login that has not gone out yet must not go out on a later connection.
    clear_pending_auth(state);
    net.disconnect();
    totp_code[0] = '\0';
}

// Each failure returns before pending_connect is touched, so a bad clipboard changes only the
// notice. On success all six fields are overwritten, which is why no reset is needed here.
void LoginScreen::paste_invite() {
    const std::string text = clipboard_text ? clipboard_text() : std::string();
    if (text.empty()) {
        message = "Clipboard is empty";
        return;
    }
    const auto info = parse_connect_url(text);
    if (!info) {
        message = "Clipboard doesn't contain a valid invite";
        return;
    }
    pending_connect.server_name = info->server_name;
    pending_connect.host = info->host;
    pending_connect.port = info->port;
    pending_connect.fingerprint = info->fingerprint;
    pending_connect.description = info->description;
    pending_connect.created_at = info->created_at;
    show_connect_prompt = true;
}

// Only fills the form; the user still has to press Login or Register. The fingerprint waits in
// AppState until start_auth asks for the pin.
void LoginScreen::accept_connect(AppState& state) {
    fill_box_buffer(host, pending_connect.host);
    port = pending_connect.port;
    state.expected_fingerprint = pending_connect.fingerprint;
    message = "Loaded: " + pending_connect.host + ":" + std::to_string(pending_connect.port);
}

// Aims for 400 scaled pixels but keeps a margin of 8 on both sides. At scale 1 a work width of
// 1000 gives 400 and one of 300 gives 284; at scale 2 a width of 600 gives 568. The floor of 1
// keeps the size positive in a tiny window.
float login_form_width(float work_width, float scale) {
    return std::max(1.0f, std::min(400.0f * scale, work_width - 2.0f * 8.0f * scale));
}

// Sections are drawn from top to bottom, and their order matters: a status text set by a button
// further down is seen on the next frame. Every early return must call ImGui::End first to match
// Begin.
void LoginScreen::render(AppState& state, NetworkClient& net, ClientConfig& config, bool* settings_open) {
    // Set only when nobody supplied a reader, so a caller can install its own before the first
    // frame.
    if (!clipboard_text) {
        clipboard_text = [] {
            const char* text = ImGui::GetClipboardText();
            return std::string(text ? text : "");
        };
    }
    if (!initialized) fill_from_settings(config);
    take_connect_request(state);

    const float s = ui_scale();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const bool placed = place_height > 0.0f;
    const float form_width = login_form_width(vp->WorkSize.x, s);
    ImGui::SetNextWindowPos(placed ? place_centre : vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(form_width, placed ? place_height : 500.0f * s), ImGuiCond_Always);
    ImGui::Begin("Login", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse);
    const ImGuiStyle& style = ImGui::GetStyle();

    // 1. Server: the host field gives way in a narrow form (a large scale in a small window), so
    // that the port stays inside it.
    ImGui::TextUnformatted("Server");
    const float port_width = 80.0f * s;
    // At scale 1 with 200 pixels available and a spacing of 8, the host gets 200 - 80 - 8 = 112;
    // in a wide form it stops at 280, and it never falls below the port's width.
    ImGui::SetNextItemWidth(
        std::max(port_width, std::min(280.0f * s, ImGui::GetContentRegionAvail().x - port_width - style.ItemSpacing.x)));
    input_text("##host", host, sizeof host);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(port_width);
    ImGui::InputInt("##port", &port, 0, 0);

    // 2. User name.
    ImGui::Spacing();
    ImGui::TextUnformatted("Username");
    ImGui::SetNextItemWidth(-1);
    if (input_text("##username", username, sizeof username)) state.status_text.clear();
    const std::string name_problem = username_problem(username);
    if (!name_problem.empty()) ImGui::TextColored(readable_here(RED), "%s", name_problem.c_str());

    // 3. Password.
    ImGui::TextUnformatted("Password");
    ImGui::SetNextItemWidth(-1);
    const bool password_enter = input_text("##password", password, sizeof password,
                                           ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
    // With EnterReturnsTrue the box reports Enter rather than edits, so a change of the text has
    // to be asked for separately.
    if (ImGui::IsItemEdited()) state.status_text.clear();
    // Any edit of the placeholder turns the content into a typed password, which is hashed from
    // then on.
    if (using_saved_password && std::strcmp(password, SAVED_PASSWORD_PLACEHOLDER) != 0) using_saved_password = false;

    // 4. Remember me.
    ImGui::Checkbox("Remember me", &remember);
    ImGui::Spacing();

    // 5. Server password, when registering needs one.
    if (state.server_password_required) {
        ImGui::TextUnformatted("Server Password");
        ImGui::SetNextItemWidth(-1);
        input_text("##server_password", server_password, sizeof server_password, ImGuiInputTextFlags_Password);
        ImGui::Spacing();
    }

    // 6. Status line (server texts included, so drawn in their safe form).
    if (!state.status_text.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, contains(state.status_text, "successful") ? GREEN : RED);
        bounded_text_wrapped(state.status_text);
        ImGui::PopStyleColor();
    }

    // 7. A running attempt.
    const ConnectionState cs = state.connection_state;
    if (cs == ConnectionState::Connecting || cs == ConnectionState::LoggingIn || cs == ConnectionState::Registering) {
        ImGui::TextUnformatted(cs == ConnectionState::Connecting  ? "Connecting..."
                               : cs == ConnectionState::LoggingIn ? "Logging in..."
                                                                  : "Registering...");
        ImGui::SameLine();
        if (ImGui::SmallButton("Cancel")) cancel(state, net);
    }

    // 8. Second factor.
    if (state.connection_state == ConnectionState::AwaitingTotp) {
        ImGui::TextUnformatted("Enter 2FA code from your authenticator app:");
        ImGui::SetNextItemWidth(200.0f);
        const bool enter = input_text("##totp_code", totp_code, sizeof totp_code,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        const bool verify = ImGui::Button("Verify", ImVec2(80.0f * s, 0));
        if (enter || verify) submit_totp(state, net);
        ImGui::SameLine();
        if (ImGui::SmallButton("Cancel##2fa")) cancel(state, net);
    }

    // 9. Login and Register.
    ImGui::Spacing();
    // Login and Register share the line, narrower when the form is.
    const ImVec2 big(std::min(185.0f * s, 0.5f * (ImGui::GetContentRegionAvail().x - style.ItemSpacing.x)), 35.0f * s);
    // Enter in the password box counts as pressing Login. If both buttons were to fire, Login wins
    // through the else-if below.
    const bool login_pressed = ImGui::Button("Login", big) || password_enter;
    ImGui::SameLine();
    const bool register_pressed = ImGui::Button("Register", big);
    if (login_pressed && can_submit(state)) {
        if (!start_auth(state, net, config, false)) {
            ImGui::End();
            return;
        }
    } else if (register_pressed && can_submit(state)) {
        if (!press_register(state, net, config)) {
            ImGui::End();
            return;
        }
    }

    // 10. Account-creation prompt.
    bool window_ended_early = false;
    // OpenPopup is called here, at the same level of the ID stack as BeginPopupModal, because
    // ImGui derives the popup's identity from that stack. Clearing the flag makes it open once.
    if (open_age_gate_) {
        ImGui::OpenPopup("Create Account##age_gate");
        open_age_gate_ = false;
    }
    if (ImGui::BeginPopupModal("Create Account##age_gate", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("Before your account is created:");
        ImGui::Spacing();
        // Once ticked, press_register skips this prompt and starts the registration directly.
        ImGui::Checkbox("I am 13 or older##age_confirm", &age_confirmed);
        ImGui::Spacing();
        ImGui::BeginDisabled(!age_confirmed);
        const bool create = ImGui::Button("Create Account##age_ok", ImVec2(140.0f * s, 0));
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel##age_cancel", ImVec2(80.0f * s, 0))) ImGui::CloseCurrentPopup();
        if (create && age_confirmed) {
            ImGui::CloseCurrentPopup();
            // The prompt stays open over many frames, in which the connection state may have
            // changed, so the conditions are tested again. A failure is only noted here, since
            // EndPopup must run before the window is ended.
            if (can_submit(state) && !start_auth(state, net, config, true)) window_ended_early = true;
        }
        ImGui::EndPopup();
    }
    if (window_ended_early) {
        ImGui::End();
        return;
    }

    // 11. Settings.
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    const float settings_width = 120.0f * s;
    ImGui::SetCursorPosX(std::max(0.0f, (form_width - settings_width) / 2.0f));
    // settings_open may be null; the button then does nothing.
    if (ImGui::Button("Settings", ImVec2(settings_width, 0)) && settings_open) *settings_open = !*settings_open;

    // The program started without sound: said here, where every run begins, below the form's
    // buttons so that nothing of the form moves.
    if (!audio_available()) {
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Text, readable_here(AMBER));
        ImGui::TextWrapped("%s. Voice, calls and sounds are off.", audio_unavailable_text().c_str());
        ImGui::PopStyleColor();
    }

    // 12. Connection files and invites, right-aligned on the last line (the notice line below them
    // still fits inside the window).
    const float import_w = ImGui::CalcTextSize("Import .vyn").x + style.FramePadding.x * 2.0f;
    const float paste_w = ImGui::CalcTextSize("Paste Invite").x + style.FramePadding.x * 2.0f;
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Reserves one text line for the buttons and a second when a notice follows. With a height of
    // 500, padding 8 and lines of 17, the row starts at 475, or at 458 with a notice. The max
    // below keeps it from sliding up over the form when the content is taller.
    const float bottom = ImGui::GetWindowHeight() - style.WindowPadding.y - line * (message.empty() ? 1.0f : 2.0f);
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), bottom));
    ImGui::SetCursorPosX(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - import_w - paste_w - style.ItemSpacing.x));
    if (ImGui::SmallButton("Import .vyn")) message = "File dialog not available on this platform";
    ImGui::SameLine();
    if (ImGui::SmallButton("Paste Invite")) paste_invite();

    // 13. The screen's own notice.
    if (!message.empty()) {
        // The colour is chosen from the wording: a new failure text must contain one of these
        // phrases, or it is drawn in green like "Loaded: ...".
        const bool bad = contains(message, "Failed") || contains(message, "empty") || contains(message, "not available") ||
                         contains(message, "doesn't");
        bounded_text_coloured(bad ? RED : GREEN, message);
    }

    // 14. The invite confirmation.
    render_connect_prompt(state, config);
    ImGui::End();
}

// Must run inside the Login window, before its End, so that opening and drawing the popup share
// one ID. The flag lets the request be raised anywhere; if render returns early, it stays set and
// the prompt opens on a later frame.
void LoginScreen::render_connect_prompt(AppState& state, const ClientConfig& config) {
    if (show_connect_prompt) {
        ImGui::OpenPopup("Connect to Server?");
        show_connect_prompt = false;
    }
    if (!ImGui::BeginPopupModal("Connect to Server?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const float s = ui_scale();
    const PendingConnect& p = pending_connect;
    ImGui::Spacing();
    // Everything here came from a link or a file someone else wrote.
    if (!p.server_name.empty()) {
        ImGui::TextUnformatted("Server:");
        ImGui::SameLine();
        bounded_text_coloured(BLUE, p.server_name);
    }
    ImGui::TextUnformatted("Address:");
    ImGui::SameLine();
    bounded_text(p.host + ":" + std::to_string(p.port));
    if (!p.fingerprint.empty()) {
        ImGui::TextUnformatted("Fingerprint:");
        ImGui::SameLine();
        bounded_text_coloured(AMBER, p.fingerprint);
        // A link cannot replace a key the user already trusts for this server: the trusted key stays
        // pinned, and a server presenting the other key gets the key-changed warning.
        if (config.fingerprint_conflicts(p.host, p.port, p.fingerprint)) {
            ImGui::TextColored(readable_here(RED), "%s", "This differs from the fingerprint you trusted for this server.");
        }
    }
    if (!p.description.empty()) {
        ImGui::TextUnformatted("Description:");
        bounded_text_wrapped(p.description);
    }
    if (!p.created_at.empty()) {
        ImGui::TextUnformatted("Created:");
        ImGui::SameLine();
        bounded_text_coloured(GREY, p.created_at);
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    if (ImGui::Button("Connect", ImVec2(120.0f * s, 0))) {
        accept_connect(state);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(120.0f * s, 0))) {
        // Removes an older notice; the form and the expected fingerprint stay as they were,
        // because only accept_connect changes them.
        message.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace zenth::client
