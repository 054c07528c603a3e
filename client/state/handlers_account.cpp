// Login, registration and the second factor: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. The handlers
// never send: the one automatic resend (the password-hash retry) refills the pending
// authentication fields, which App sends on its next frame.
//
// A reply to a login, registration or code check is acted on only while that request is
// outstanding (the connection state says which one is). A user who cancelled a login is back in
// Disconnected, and a late reply must not log them in behind their back or overwrite what the form
// now shows.
#include <cstdio>

#include "client/state/handler_support.hpp"

namespace zenth::client {

namespace {

// The media cache makes its textures in the state's texture store; a cache without that link has
// nothing to point.
template <class Cache>
void link_media_textures(Cache& cache, TextureStore& textures) {
    if constexpr (requires { cache.set_texture_store(&textures); }) cache.set_texture_store(&textures);
}

// What a successful login (direct or after the second factor) sets up. Everything that belongs to
// the previous session's connection goes, so App's per-frame steps fetch it again; channels, users,
// friends, key stores and administration lists stay until the new session's replies replace them.
template <class Reply>
void start_session(AppState& s, const Reply& reply) {
    s.connection_state = ConnectionState::LoggedIn;
    s.own_user_id = reply.user_id;
    s.session_token = reply.session_token;
    s.own_username = reply.username;
    s.mention_token = "@" + s.own_username;
    s.server_name = reply.server_name;
    s.server_fingerprint = reply.server_fingerprint;
    s.edit_window_seconds = reply.edit_window_seconds;
    s.status_text.clear();
    // A notice of the previous session does not explain how this one ends.
    s.session_end_reason.clear();
    s.last_server_notice.clear();
    s.own_presence = 0;
    s.custom_status.clear();
    s.need_channel_list = true;
    s.history_loaded_channels.clear();
    s.channel_messages.clear();
    s.streams.clear();
    s.auto_rewatch_users.clear();
    s.dm_keys.clear();
    s.dm_thread_list_conversation = 0;
    s.user_keys.clear();
    s.dm_shown.clear();
    s.dm_read_positions.clear();
    s.dm_read_reported.clear();
    s.dm_read_checked.clear();
    s.sealed_dm_messages.clear();
    s.user_settings.clear();
    s.user_settings_loaded = false;
    s.voice_udp_port = 0;
    s.voice_channel_id = 0;
    s.voice_token = {};
    s.voice_participants.clear();
    s.whisper_targets.clear();
    s.whisper_states.clear();
    s.dm_call = DmCallState{};
    s.window_title_dirty = true;
    link_media_textures(s.media_cache, s.textures);
}

}  // namespace

void AppState::on_login_salt_broadcast(ByteReader& r) {
    LoginSaltBroadcast message;
    if (!decode_message(r, message)) return;
    login_salt = message.salt;
}

void AppState::on_login_response(ByteReader& r) {
    LoginResponse message;
    if (!decode_message(r, message)) return;
    if (connection_state != ConnectionState::LoggingIn) return;  // no login outstanding

    if (message.success) {
        start_session(*this, message);
        std::printf("[State] Logged in as %s (id=%u) on '%s'\n", own_username.c_str(), own_user_id,
                    server_name.c_str());
        return;
    }
    // The server wants the plain password hash along with the proof: send the same login once more
    // with it. The retry sets the hash flag, so a second refusal falls through to the error.
    if (message.password_hash_required && !last_auth_send_password_hash && last_auth_mode == AuthMode::Login) {
        pending_auth_mode = AuthMode::Login;
        auth_username = last_auth_username;
        auth_password = last_auth_password;
        auth_server_password = last_auth_server_password;
        auth_send_password_hash = true;
        return;
    }
    connection_state = ConnectionState::Disconnected;
    status_text = message.error;
}

void AppState::on_register_response(ByteReader& r) {
    RegisterResponse message;
    if (!decode_message(r, message)) return;
    if (connection_state != ConnectionState::Registering) return;  // no registration outstanding

    server_password_required = message.server_password_required;
    status_text = message.success ? "Registration successful! Please log in." : message.error;
    connection_state = ConnectionState::Disconnected;
}

void AppState::on_two_factor_required_response(ByteReader& r) {
    TwoFactorRequiredResponse message;
    if (!decode_message(r, message)) return;
    if (connection_state != ConnectionState::LoggingIn) return;  // no login outstanding

    connection_state = ConnectionState::AwaitingTotp;
    totp_challenge = message.challenge;
    status_text.clear();
    std::printf("[State] 2FA required — waiting for TOTP code\n");
}

void AppState::on_two_factor_verify_response(ByteReader& r) {
    TwoFactorVerifyResponse message;
    if (!decode_message(r, message)) return;
    if (connection_state != ConnectionState::AwaitingTotp) return;  // no code check outstanding

    if (message.success) {
        start_session(*this, message);
        std::printf("[State] 2FA verified — logged in as %s\n", own_username.c_str());
        return;
    }
    // The same challenge stays valid: the user may enter another code.
    status_text = message.error;
    std::printf("[State] 2FA failed: %s\n", status_text.c_str());
}

void AppState::on_two_factor_setup_response(ByteReader& r) {
    TwoFactorSetupResponse message;
    if (!decode_message(r, message)) return;
    totp_secret = message.secret;
    totp_uri = message.otpauth_uri;
    totp_setup_pending = true;
    totp_error.clear();
}

void AppState::on_two_factor_enable_response(ByteReader& r) {
    TwoFactorEnableResponse message;
    if (!decode_message(r, message)) return;
    if (!message.success) {
        totp_error = message.error;  // the enrolment stays pending
        return;
    }
    // The secret has done its job; it is not kept on screen.
    totp_secret.clear();
    totp_uri.clear();
    totp_error.clear();
    totp_setup_pending = false;
    totp_enabled = true;
    push_toast("2FA enabled successfully", 0.2f, 0.8f, 0.3f);
}

void AppState::on_two_factor_disable_response(ByteReader& r) {
    TwoFactorDisableResponse message;
    if (!decode_message(r, message)) return;
    if (!message.success) {
        totp_error = message.error;
        return;
    }
    totp_enabled = false;
    push_toast("2FA disabled", 0.8f, 0.6f, 0.2f);
}

void AppState::on_two_factor_reset_response(ByteReader& r) {
    TwoFactorResetResponse message;
    if (!decode_message(r, message)) return;
    if (message.success) {
        push_toast("2FA reset for user", 0.2f, 0.8f, 0.3f);
    } else {
        push_toast(message.error, 1.0f, 0.4f, 0.4f);
    }
}

void AppState::on_change_password_response(ByteReader& r) {
    ChangePasswordResponse message;
    if (!decode_message(r, message)) return;
    password_changed = message.success;
    password_change_error = message.error;
    if (!message.success) {
        pending_new_password.clear();  // nothing is re-protected under a password that did not take
        return;
    }
    push_toast("Password changed successfully", 0.2f, 0.8f, 0.3f);
}

}  // namespace zenth::client
