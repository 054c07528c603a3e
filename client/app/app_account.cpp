// App: per-frame account duties, the post-login set-up with the per-account files, and the list and
// history requests of every frame.
//
// Per-account files live in the data folder (the working directory) under one base name built from
// the logged-in user and the configured server host and port (account_files.hpp). The key files are
// sealed under the key password: the session's login-proof text, else the remembered one.
//
// update_account runs every frame right after the received messages; update_server_data runs after
// the connection state machine and starts with the post-login set-up, once per login. Both run on the
// user-interface thread and send only through NetworkClient::send.
#include <SDL2/SDL.h>

#include <cstdio>
#include <string>

#include "client/app/app.hpp"
#include "client/app/server_data_requests.hpp"
#include "client/security/account_files.hpp"
#include "client/security/key_file.hpp"
#include "client/ui/bounded_text.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

constexpr int64_t TRUST_SAVE_INTERVAL_MS = 10000;
constexpr int RESTORED_DM_MESSAGES = 100;

// The colour a key-file notice is shown in: a file set aside or re-protected is a warning, a key that
// could not be loaded at all is an error.
void key_notice(App& app, const KeyFileResult& result) {
    if (result.message.empty()) return;
    switch (result.outcome) {
        case KeyFileOutcome::Replaced:
        case KeyFileOutcome::Upgraded:
            app.add_toast(result.message, 1.0f, 0.8f, 0.3f);
            break;
        case KeyFileOutcome::WrongPassword:
        case KeyFileOutcome::NoPassword:
        case KeyFileOutcome::Failed:
            app.add_toast(result.message, 1.0f, 0.4f, 0.4f);
            break;
        case KeyFileOutcome::Loaded:
        case KeyFileOutcome::Created:
            app.add_toast(result.message, 0.4f, 0.85f, 1.0f);
            break;
    }
}

std::string account_base(const App& app) {
    return account_file_base(app.state.own_username, app.config.server_host, app.config.server_port);
}

const std::string& key_password(const App& app) {
    return choose_key_password(app.state.session_password, app.config.saved_password);
}

// The key files follow a password change only once the server has confirmed it: the reply's handler
// sets password_changed (a refused change clears the new password instead). Both are cleared here,
// so a later change request cannot be taken for confirmed by a flag left from an earlier change.
void apply_confirmed_password_change(App& app) {
    AppState& s = app.state;
    if (!s.password_changed) return;
    s.password_changed = false;
    if (s.pending_new_password.empty()) return;
    const std::string new_password = std::move(s.pending_new_password);
    s.pending_new_password.clear();

    const KeySaveResult sealed =
        reseal_key_files_after_password_change(account_base(app), s.identity_keys, s.signing_keys, new_password);
    if (!sealed.ok) {
        std::fprintf(stderr, "[App] Key files not re-protected after the password change\n");
        if (!sealed.message.empty()) app.add_toast(sealed.message, 1.0f, 0.4f, 0.4f);
    }
    // The server now knows only the new password: a reconnect must log in with it.
    s.session_password = new_password;
    if (app.config.remember_password) {
        app.config.saved_password = new_password;
        app.config.save();
    }
}

void mirror_settings(App& app) {
    AppState& s = app.state;
    const ClientConfig& c = app.config;
    s.connection_plaintext = app.net && app.net->connected && !app.net->tls_active;
    s.send_typing_indicators = c.send_typing_indicators;
    s.sign_messages = c.sign_messages;
    s.show_signature_badges = c.show_signature_badges;
    s.media_cache.hash_received_files = c.show_signature_badges;
    s.media_autoload_mode = c.image_autoload;
    set_max_image_megapixels(c.max_image_megapixels);
    set_safe_image_formats(c.safe_image_formats);
    s.adv_pin_dm_keys = c.adv_pin_dm_keys;
    s.advanced_security = c.advanced_security;
    s.adv_warn_unsigned = c.advanced_security && c.adv_warn_unsigned;
    s.adv_lookalike_names = c.advanced_security && c.adv_lookalike_names;
    s.adv_login_alerts = c.advanced_security && c.adv_login_alerts;
}

// Asks once per session for the key holders of every listed encrypted channel whose key the client
// holds. Channel keys are unwrapped after the channel list has arrived (and after the owner's public
// key, when that has to be asked for first), so a channel is asked for as soon as its key is known,
// not only on the first frame with a channel list.
void send_key_holder_requests(App& app) {
    AppState& s = app.state;
    if (!s.advanced_security || s.connection_state != ConnectionState::LoggedIn || s.channels.empty() || !app.net)
        return;
    if (s.key_holders_requested && s.key_holder_channels_asked.size() >= s.channel_keys.size()) return;
    s.key_holders_requested = true;
    for (const ChannelInfo& c : s.channels) {
        if (!c.is_encrypted || !s.channel_keys.contains(c.id) || s.key_holder_channels_asked.contains(c.id)) continue;
        s.key_holder_channels_asked.insert(c.id);
        app.net->send(MessageType::KeyHolderListRequest, KeyHolderListRequest{c.id});
    }
}

void load_signing_keys(App& app) {
    AppState& s = app.state;
    if (!app.config.sign_messages || app.signing_keys_loaded || s.connection_state != ConnectionState::LoggedIn ||
        s.own_username.empty())
        return;
    app.signing_keys_loaded = true;
    const KeyFileResult result =
        KeyStore::load_or_create(account_base(app) + ".sign", key_password(app), generate_ed25519_key_pair);
    s.signing_keys = result.pair;
    key_notice(app, result);
}

std::string window_title(const std::string& server_name) {
    return server_name.empty() ? std::string("Vyn") : "Vyn - " + one_line(server_name);
}

// Once per login, in this order: settings lists into the state, the server's name and key, the media
// folder, the fingerprint notice, the file names, the identity key and its upload, the account
// requests, the history database, the trust stores, the restored direct messages and those kept sealed.
void post_login_setup(App& app) {
    AppState& s = app.state;
    ClientConfig& config = app.config;
    app.post_login_done = true;
    app.auto_idle_active = false;
    app.presence_before_idle = 0;
    app.thread_list_retry.clear();
    // What the end-to-end and voice steps remember of the last session's failures does not hold in
    // this one (the state's own per-session stores were emptied when the login was accepted).
    app.sender_key_requests_ms.clear();
    app.voice_failed_call_id = 0;
    // The login screen said it under the form; the session's window says it once more.
    if (app.audio_notice_pending) {
        app.audio_notice_pending = false;
        app.add_toast(audio_unavailable_text() + ". Voice, calls and sounds are off.", 1.0f, 0.65f, 0.3f);
    }

    s.muted_channels.clear();
    for (uint64_t id : config.muted_channels) s.muted_channels.insert(static_cast<uint32_t>(id));
    s.mention_only_channels.clear();
    for (uint64_t id : config.mention_only_channels) s.mention_only_channels.insert(static_cast<uint32_t>(id));
    s.muted_dms.clear();
    for (uint64_t id : config.muted_dms) s.muted_dms.insert(id);
    s.recent_emojis.assign(config.recent_emojis.begin(), config.recent_emojis.end());

    const std::string address = config.server_host + ":" + std::to_string(config.server_port);
    if (!s.server_name.empty()) {
        for (ServerHistoryEntry& e : config.server_history) {
            if (e.address_text() == address) {
                e.name = s.server_name;
                break;
            }
        }
        config.save();
    }

    const bool tls = app.net && app.net->tls_active;
    if (tls) {
        std::string fingerprint = app.net->server_fingerprint();
        if (!fingerprint.empty()) s.server_fingerprint = std::move(fingerprint);
    }
    s.server_host = config.server_host;
    s.server_port = config.server_port;
    s.server_keys.load("server_keys.txt");

    if (tls && is_valid_fingerprint(s.server_fingerprint)) {
        s.server_keys.record(config.server_host, config.server_port, s.server_fingerprint, app.wall_now());
        s.server_keys.save();
        s.media_cache.set_server(s.server_fingerprint);
    } else {
        s.media_cache.set_server(address);
    }

    if (!s.expected_fingerprint.empty() && !s.server_fingerprint.empty()) {
        if (!is_valid_fingerprint(s.expected_fingerprint) && is_valid_fingerprint(s.server_fingerprint)) {
            app.add_toast("Old connection file: server key " + s.server_fingerprint + " is now trusted", 1.0f, 0.8f,
                          0.2f);
        } else if (s.expected_fingerprint == s.server_fingerprint) {
            app.add_toast("Server fingerprint verified", 0.4f, 1.0f, 0.4f);
        } else {
            app.add_toast("Fingerprint mismatch! Expected " + s.expected_fingerprint + " but got " +
                              s.server_fingerprint,
                          1.0f, 0.4f, 0.4f);
        }
        s.expected_fingerprint.clear();
    }

    const std::string base = account_base(app);
    const std::string& password = key_password(app);
    migrate_account_files(s.own_username, config.server_host, config.server_port, password);

    const KeyFileResult identity = KeyStore::load_or_create(base, password, generate_x25519_key_pair);
    s.identity_keys = identity.pair;
    key_notice(app, identity);
    if (app.net) {
        NetworkClient& net = *app.net;
        if (!s.identity_keys.public_key.empty())
            net.send(MessageType::PublicKeyUploadRequest, PublicKeyUploadRequest{s.identity_keys.public_key});
        if (config.advanced_security) net.send(MessageType::AccountSecurityRequest);
        net.send(MessageType::FriendListRequest);
        net.send(MessageType::DmListRequest);
        net.send(MessageType::RoleListRequest);
    }
    s.friends_stale = false;
    s.dm_list_stale = false;

    app.dm_history.open(base);
    s.key_book.load(base + "_signing_keys.txt");
    s.dm_key_pins.load(base + "_dm_keys.txt");
    s.channel_members.load(base + "_channel_members.txt");

    restore_own_group_keys(s, app.dm_history);
    size_t restored = 0;
    for (const DmConversation& conversation : app.dm_history.load_conversations()) {
        for (const DmMessage& m : app.dm_history.load_recent_messages(conversation.conversation_id, RESTORED_DM_MESSAGES)) {
            s.append_dm_message(m);
            ++restored;
        }
    }
    if (restored > 0) std::printf("[App] Restored %zu direct messages from the history\n", restored);
    restore_sealed_dm_messages(s, app.dm_history);
    std::printf("[App] Account files of %s opened\n", base.c_str());
}

}  // namespace

void App::update_account() {
    // 1. Key files after a confirmed password change.
    apply_confirmed_password_change(*this);

    // 2-3. Connection kind and the settings the state mirrors.
    mirror_settings(*this);

    // 4. Trust stores with unsaved changes, at most every 10 s.
    const int64_t wall = wall_now();
    if ((state.key_book.dirty || state.dm_key_pins.dirty || state.channel_members.dirty) &&
        wall - last_trust_save_ms > TRUST_SAVE_INTERVAL_MS) {
        state.key_book.save();
        state.dm_key_pins.save();
        state.channel_members.save();
        last_trust_save_ms = wall;
    }

    // 5-6. Key holders of the encrypted channels and the signing keys, once per login and state.
    send_key_holder_requests(*this);
    load_signing_keys(*this);

    // 7. An expired custom status.
    if (state.custom_status_expires_at != 0 && steady_now() * 1'000'000 >= state.custom_status_expires_at &&
        !state.custom_status.empty()) {
        state.custom_status.clear();
        state.custom_status_expires_at = 0;
        if (net) net->send(MessageType::SetStatusRequest, SetStatusRequest{state.own_presence, ""});
    }

    // 8. Window title.
    if (state.window_title_dirty) {
        state.window_title_dirty = false;
        if (window) SDL_SetWindowTitle(window, window_title(state.server_name).c_str());
    }

    // 9. Receipts of the encrypted media opened since the last frame.
    for (uint64_t id : state.media_cache.take_decrypted_ids())
        if (net) net->send(MessageType::MediaReceiptRequest, MediaReceiptRequest{id});
}

void App::update_server_data() {
    const bool logged_in = state.connection_state == ConnectionState::LoggedIn;
    if (logged_in && !post_login_done) post_login_setup(*this);
    if (logged_in && net) send_list_and_history_requests(state, *net, thread_list_retry, steady_now());
    load_older_dm_messages(state, dm_history);
}

}  // namespace zenth::client
