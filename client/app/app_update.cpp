// App: the per-frame update and its periodic duties.
#include <cstdio>
#include <exception>

#include "client/app/app.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

constexpr int64_t IDLE_PRESENCE_MS = 300000;
constexpr int64_t PING_INTERVAL_MS = 15000;

}  // namespace

void apply_probe_results(std::vector<ServerHistoryEntry>& history, const std::vector<ServerProbeResult>& results) {
    for (const ServerProbeResult& r : results) {
        const std::string key = r.host + ":" + std::to_string(r.port);
        for (ServerHistoryEntry& e : history) {
            if (e.host + ":" + std::to_string(e.port) != key) continue;
            if (r.responded) {
                e.probe_status = 1;
                e.online_count = r.online_count;
                e.max_users = r.max_users;
                e.probe_description = r.description;
                if (!r.server_name.empty()) e.name = r.server_name;
                // What a probe hears is unauthenticated: shown as information, never the remembered key
                // that the next connection pins (that comes only from a logged-in connection).
                e.probe_fingerprint = r.fingerprint;
            } else {
                e.probe_status = 2;
            }
            break;
        }
    }
}

void App::update() {
    auto trace = [this](const char* step) {
        if (on_update_step) on_update_step(step);
    };

    // A voice message being recorded is drained here, before any step that may end the update
    // early, and whether or not the window draws: the composer that shows it draws nothing while
    // the window is unfocused, and the capture queue would grow all that time.
    if (main_window) main_window->message_input.update_recording();

    // Server messages and session changes of this turn, for the frame decision of render().
    turn_messages = 1;
    trace("check_session_requests");
    if (!check_session_requests()) return;
    turn_messages = 0;

    trace("message_pump");
    state.window_in_view = focused && !hidden;
    state.begin_frame();
    if (net) {
        while (auto message = net->poll()) {
            ++turn_messages;
            try {
                state.handle_message(message->type, message->payload.data(), message->payload.size());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "[App] Dropped message 0x%04X: %s\n", static_cast<unsigned>(message->type),
                             e.what());
            }
        }
    }

    trace("send_pending_auth");
    send_pending_auth();
    trace("update_account");
    update_account();
    trace("update_images");
    update_images();
    trace("expire_typing");
    {
        // A typing notice that runs out changes the picture as a message would.
        auto entries = [](const auto& map) {
            size_t n = 0;
            for (const auto& entry : map) n += entry.second.size();
            return n;
        };
        auto typing = [&] { return entries(state.channel_typing) + entries(state.dm_typing) + entries(state.thread_typing); };
        const size_t before = typing();
        state.expire_typing();
        if (typing() != before) ++turn_messages;
    }
    trace("update_connection");
    if (!update_connection()) {
        ++turn_messages;
        return;
    }
    trace("update_server_data");
    update_server_data();
    trace("update_voice");
    update_voice();
    trace("update_media_and_uploads");
    update_media_and_uploads();
    trace("update_e2e_sessions");
    update_e2e_sessions();
    trace("update_streams");
    update_streams();
    trace("update_periodic");
    update_periodic();
}

void App::update_periodic() {
    const int64_t now = steady_now();
    const int64_t wall = wall_now();
    const bool logged_in = state.connection_state == ConnectionState::LoggedIn;

    // 1. Automatic idle presence and the screensaver.
    if (logged_in && last_input_ms != 0) {
        const int64_t idle = now - last_input_ms;
        if (auto_idle_active) {
            if (idle <= IDLE_PRESENCE_MS) {
                auto_idle_active = false;
                state.own_presence = presence_before_idle;
                if (net)
                    net->send(MessageType::SetStatusRequest, SetStatusRequest{state.own_presence, state.custom_status});
            }
        } else {
            if (presence_before_idle != state.own_presence) presence_before_idle = state.own_presence;
            if (idle > IDLE_PRESENCE_MS && presence_before_idle == 0) {
                auto_idle_active = true;
                state.own_presence = 1;
                if (net) net->send(MessageType::SetStatusRequest, SetStatusRequest{1, state.custom_status});
            }
        }
        if (config.screensaver_timeout > 0 && !screensaver_active && focused &&
            idle > static_cast<int64_t>(config.screensaver_timeout) * 60000) {
            screensaver_active = true;
            logo_last_tick = SDL_WasInit(SDL_INIT_TIMER) ? SDL_GetTicks() : 0;
        }
    }

    // 2. Call and voice sounds; the trackers stand still while sounds are off. While a snooze lies
    // ahead they move on silently, so its end does not replay what happened during it (a ring that
    // already plays is still stopped when the call is answered or ends).
    const bool snoozed = state.notifications_snoozed_until > wall;
    if (config.notification_sounds) {
        auto tone = [&](int kind) {
            if (!snoozed) notification_sounds.play(kind, config.notification_volume);
        };
        const int phase = state.dm_call.state;
        if (phase != last_call_phase) {
            if (phase == 1 && !state.dm_call.outgoing) {
                tone(2);
            } else if (last_call_phase == 1 && phase == 2) {
                notification_sounds.stop_all();
                tone(5);
            } else if (last_call_phase > 0 && phase == 0) {
                notification_sounds.stop_all();
                tone(6);
            }
            last_call_phase = phase;
        }
        const bool voice_running = voice.running;
        if (voice_running && !voice_was_running) tone(5);
        if (!voice_running && voice_was_running) tone(6);
        voice_was_running = voice_running;
    }
    notification_sounds.update();

    // 3. Keep-alive.
    if (logged_in && (last_ping_ms == 0 || now - last_ping_ms > PING_INTERVAL_MS)) {
        if (net) net->send(MessageType::PingRequest, PingRequest{wall});
        last_ping_ms = now;
    }

    // 4. Server probes.
    if (!config.server_history.empty()) {
        const int64_t interval = logged_in ? 60000 : 30000;
        auto is_current = [&](const ServerHistoryEntry& e) {
            return e.host == config.server_host && e.port == config.server_port;
        };
        if (logged_in) {
            for (ServerHistoryEntry& e : config.server_history) {
                if (is_current(e)) {
                    e.probe_status = 1;
                    e.online_count = static_cast<uint32_t>(state.users.size());
                    break;
                }
            }
        }
        if (state.probe_refresh_requested || last_probe_ms == 0 || now - last_probe_ms >= interval) {
            state.probe_refresh_requested = false;
            last_probe_ms = now;
            std::vector<std::pair<std::string, uint16_t>> targets;
            for (ServerHistoryEntry& e : config.server_history) {
                if (logged_in && is_current(e)) {
                    e.probe_status = 1;
                    e.online_count = static_cast<uint32_t>(state.users.size());
                    continue;
                }
                e.probe_status = 3;
                targets.emplace_back(e.host, e.port);
            }
            if (!targets.empty()) prober.probe(targets);
        }
        apply_probe_results(config.server_history, prober.take_results());
    }

    // 5. Welcome notice and the server identity check.
    if (logged_in) {
        if (!config.seen_welcome_toast) {
            config.seen_welcome_toast = true;
            config.save();
            add_toast("Welcome to Vyn! Press Ctrl+K to quick-switch channels.", 0.4f, 0.85f, 1.0f);
        }
        if (!state.server_name.empty()) {
            for (ServerHistoryEntry& e : config.server_history) {
                if (e.host != config.server_host || e.port != config.server_port) continue;
                const std::string& stored = e.fingerprint;
                const std::string& current = state.server_fingerprint;
                if (!stored.empty() && !current.empty() && stored != current &&
                    (is_valid_fingerprint(stored) || !is_valid_fingerprint(current)) &&
                    state.fingerprint_previous.empty()) {
                    state.fingerprint_previous = stored;
                    state.fingerprint_seen = current;
                    std::fprintf(stderr, "[Security] Server fingerprint changed for %s:%u (was %s, now %s)\n",
                                 e.host.c_str(), static_cast<unsigned>(e.port), stored.c_str(), current.c_str());
                } else if (state.fingerprint_previous.empty() && (e.name != state.server_name || e.fingerprint != current)) {
                    // While the key-changed dialog is open the stored key stays: only "Trust new
                    // fingerprint" replaces a remembered key.
                    e.name = state.server_name;
                    e.fingerprint = current;
                    e.probe_status = 1;
                }
                break;
            }
        }
    }

    // 6. Tray badge.
    if (tray.active) tray.set_unread_count(state.unread_notification_count());

    // 7. New-message notice.
    const bool muted = snoozed || state.own_presence == 2;
    if (muted && state.notify_mention) {
        state.notify_mention = false;
        state.notify_pending = false;
    } else if (state.notify_mention) {
        state.notify_mention = false;
        if (config.notify_mentions) {
            if (config.notification_sounds) notification_sounds.play(0, config.notification_volume);
            if (!focused && config.balloon_notifications && tray.active) {
                tray.notify("@" + state.notify_author + " in #" + state.notify_channel_name, state.notify_text);
            }
        }
        state.notify_pending = false;
    } else if (state.notify_pending) {
        state.notify_pending = false;
        if (config.notify_channel_messages && !muted && config.notification_sounds) {
            notification_sounds.play(0, config.notification_volume);
        }
    }
}

}  // namespace zenth::client
