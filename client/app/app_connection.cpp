// App: the connection state machine, login sending and reconnection.
//
// Three per-frame steps drive the connection from the application's side: send_pending_auth sends
// the login or registration request once the server's salt is known, update_connection watches the
// network client's flags and the login time-out, notices a lost connection and runs the automatic
// reconnection, and schedule_reconnect draws the delay before the next attempt. All of it runs on
// the user-interface thread; times come from the application's steady clock, so a step of the wall
// clock neither rushes nor stalls a time-out or a back-off.
#include <cstdio>
#include <exception>

#include "client/app/app.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

constexpr int64_t LOGIN_TIMEOUT_NS = 30'000'000'000;
constexpr int MAX_RECONNECT_ATTEMPTS = 20;
// A server notice at most this long before the connection ended is taken as the reason it ended
// (a kick's notice is sent right before the server closes the connection).
constexpr int64_t LAST_NOTICE_MS = 5000;

void clear_pending_auth(AppState& s) {
    s.pending_auth_mode = AuthMode::None;
    s.auth_username.clear();
    s.auth_password.clear();
    s.auth_server_password.clear();
    s.auth_send_password_hash = false;
}

bool attempt_state(ConnectionState s) {
    return s == ConnectionState::Connecting || s == ConnectionState::LoggingIn || s == ConnectionState::Registering ||
           s == ConnectionState::AwaitingTotp;
}

// A connection or login attempt failed: during an automatic reconnect this is one more failed
// attempt and the next one is scheduled; otherwise the user is back at the login screen with `reason`.
void end_attempt(App& app, const char* reason) {
    if (app.reconnecting) {
        app.reconnecting = false;
        app.state.connection_state = ConnectionState::ReconnectWait;
        app.schedule_reconnect();
    } else {
        app.state.connection_state = ConnectionState::Disconnected;
        app.state.status_text = reason;
    }
}

}  // namespace

void App::send_pending_auth() {
    if (state.pending_auth_mode == AuthMode::None || !net || !net->connected || state.login_salt.empty()) return;

    // The plain password hash is secret enough to log in with: it goes out only over TLS. A server
    // that asks for it on a plaintext connection gets nothing, and the user sees why.
    if (state.pending_auth_mode == AuthMode::Login && state.auth_send_password_hash && !net->tls_active) {
        std::fprintf(stderr, "[Security] Server asked for the password hash over an unencrypted connection; not sent\n");
        clear_pending_auth(state);
        state.connection_state = ConnectionState::Disconnected;
        state.status_text = "Login refused: the server asked for the password over an unencrypted connection.";
        return;
    }

    const std::string proof = derive_login_proof(state.auth_password, state.login_salt, state.auth_username);
    if (state.pending_auth_mode == AuthMode::Login) {
        LoginRequest request;
        request.username = state.auth_username;
        request.password_proof = proof;
        if (state.auth_send_password_hash) request.password_hash = state.auth_password;
        net->send(MessageType::LoginRequest, request);
    } else {
        RegisterRequest request;
        request.username = state.auth_username;
        request.password_proof = proof;
        request.server_password = state.auth_server_password;
        net->send(MessageType::RegisterRequest, request);
    }
    state.auth_sent_at = steady_now() * 1'000'000;

    state.last_auth_mode = state.pending_auth_mode;
    state.last_auth_username = state.auth_username;
    state.last_auth_password = state.auth_password;
    state.last_auth_server_password = state.auth_server_password;
    state.last_auth_send_password_hash = state.auth_send_password_hash;
    clear_pending_auth(state);
}

bool App::update_connection() {
    // Read whether an attempt is still at work before its outcome flags: the connection thread
    // publishes its final flags before it clears the attempt flag, so once the attempt is seen as
    // over, connected and connect_failed are final too.
    const bool attempt_running = net && net->attempt_in_progress();
    const bool is_connected = net && net->connected;

    // 1. An attempt or a login under way whose connection is gone.
    if (attempt_state(state.connection_state) && !is_connected) {
        const bool failed = net && net->connect_failed;
        const bool mismatch = net && net->server_key_mismatch;
        if (failed && reconnecting && !mismatch) {
            reconnecting = false;
            state.connection_state = ConnectionState::ReconnectWait;
            schedule_reconnect();
        } else if (failed) {
            state.connection_state = ConnectionState::Disconnected;
            if (mismatch) {
                state.status_text = "Server identity changed. Connection refused for your safety.";
                state.fingerprint_previous =
                    config.pinned_fingerprint(config.server_host, config.server_port, state.expected_fingerprint);
                state.fingerprint_seen = net->server_fingerprint();
                state.reconnect_attempts = 0;
            } else if (net->tls_failed) {
                state.status_text = "TLS handshake failed. Server may not support TLS.";
            } else {
                state.status_text = "Server unreachable. Check the host and port.";
            }
        } else if (!attempt_running) {
            // The connection came up and ended again before the login finished (also while the
            // second factor is awaited, which has no time-out). During an automatic reconnect this
            // is one more failed attempt, not the end of reconnecting.
            end_attempt(*this, "Connection lost. Please try again.");
        }
    }

    // A reconnect whose login stops at the code prompt: the form says why the session ended (the
    // server's kick notice, or the lost connection) while it has nothing else to say; a wrong
    // code's text takes its place. The reason goes with the next successful login.
    if (reconnecting && state.connection_state == ConnectionState::AwaitingTotp && state.status_text.empty())
        state.status_text = state.session_end_reason;

    // 2. Login time-out; the second factor waits for the user and has none.
    if (state.connection_state == ConnectionState::LoggingIn || state.connection_state == ConnectionState::Registering) {
        if (steady_now() * 1'000'000 - state.auth_sent_at > LOGIN_TIMEOUT_NS) {
            if (net) net->disconnect();
            end_attempt(*this, "Login timed out. Server may be unreachable.");
        }
    }

    // 3. Settled states; a logged-in session whose connection is gone.
    if (state.connection_state == ConnectionState::Disconnected || state.connection_state == ConnectionState::LoggedIn) {
        reconnecting = false;
    }
    if (state.connection_state == ConnectionState::LoggedIn && !(net && net->connected)) {
        // What arrived before the end still counts (among it, the notice that this login was
        // replaced elsewhere).
        if (net) {
            while (auto message = net->poll()) {
                try {
                    state.handle_message(message->type, message->payload.data(), message->payload.size());
                } catch (const std::exception&) {
                }
            }
        }
        if (state.connection_state == ConnectionState::LoggedIn) {
            if (state.session_replaced) {
                std::string text = "You were logged out because your account logged in from another place";
                if (state.adv_login_alerts && !state.session_replaced_address.empty())
                    text += " (" + state.session_replaced_address + ")";
                text += ". If this was not you, change your password.";
                // No voice-session line on this path: the open record goes with the state that
                // reset_session replaces.
                stop_all_streams();
                voice.stop();
                ptt_held = false;
                dm_history.close();
                if (net) net->disconnect();
                reset_session();
                state.status_text = text;
                refill_login_form();
                std::printf("[App] Session replaced by a new login; not reconnecting\n");
                return false;
            }
            state.reconnect_retry_now = false;
            state.connection_state = ConnectionState::ReconnectWait;
            state.reconnect_attempts = 0;
            state.reconnect_status_text = "Connection to server lost";
            const bool told =
                !state.last_server_notice.empty() && now_ms() - state.last_server_notice_ms <= LAST_NOTICE_MS;
            state.session_end_reason = told ? state.last_server_notice : state.reconnect_status_text;
            post_login_done = false;
            reconnect_last_attempt_ms = 0;
            reconnect_delay_ms = 0;
            stop_all_streams();
            log_voice_session();
            voice.stop();
            ptt_held = false;
            dm_history.close();
            std::printf("[App] Server connection lost, entering reconnect mode\n");
        }
    }

    // 4. Waiting for the next reconnect attempt.
    if (state.connection_state == ConnectionState::ReconnectWait) {
        const int64_t now = steady_now();
        const int64_t elapsed = now - reconnect_last_attempt_ms;
        const int64_t left = reconnect_delay_ms - elapsed;
        state.reconnect_countdown_ms = left > 0 ? static_cast<int>(left) : 0;
        if (reconnect_delay_ms > elapsed && !state.reconnect_retry_now) return false;

        reconnect_last_attempt_ms = now;
        state.reconnect_attempts += 1;
        state.reconnect_retry_now = false;
        if (state.reconnect_attempts > MAX_RECONNECT_ATTEMPTS) {
            if (net) net->disconnect();
            reset_session();
            state.status_text = "Server unreachable after multiple attempts";
            refill_login_form();
            std::printf("[App] Reconnect failed after %d attempts\n", MAX_RECONNECT_ATTEMPTS);
            return false;
        }
        std::printf("[App] Reconnect attempt %d/%d...\n", state.reconnect_attempts, MAX_RECONNECT_ATTEMPTS);

        const std::string pin = config.pinned_fingerprint(config.server_host, config.server_port, "");
        if (!net || !net->connect(config.server_host, config.server_port, pin)) {
            schedule_reconnect();
            return false;
        }
        // A fresh connection brings a fresh salt; the login goes out once it has arrived.
        state.login_salt.clear();
        clear_pending_auth(state);
        state.pending_auth_mode = AuthMode::Login;
        state.auth_username = config.username;
        state.auth_password = state.session_password.empty() ? config.saved_password : state.session_password;
        state.connection_state = ConnectionState::LoggingIn;
        state.auth_sent_at = steady_now() * 1'000'000;
        reconnecting = true;
        std::printf("[App] Reconnecting, re-authenticating...\n");
        return false;
    }
    return true;
}

void App::schedule_reconnect() {
    int k = state.reconnect_attempts - 1;
    if (k < 0) k = 0;
    if (k > 4) k = 4;
    const int64_t base = int64_t{1000} << k;
    // Jitter from the system's random source: clients that lost the same server at the same moment
    // spread their attempts instead of returning in lockstep.
    const uint64_t r = random_id128().first;
    const int64_t delay = base - base / 4 + static_cast<int64_t>(r % static_cast<uint64_t>(base / 2 + 1));
    reconnect_delay_ms = delay;
    reconnect_last_attempt_ms = steady_now();
    state.reconnect_countdown_ms = static_cast<int>(delay);
    std::printf("[App] Next retry in %lldms\n", static_cast<long long>(delay));
}

}  // namespace zenth::client
