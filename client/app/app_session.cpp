// App: carrying out a disconnect or server switch and resetting the session state.
#include "client/app/app.hpp"
#include "shared/util/subprocess.hpp"

namespace zenth::client {

namespace {

// The end of a login: everything of the old session stops before the state is replaced.
void teardown(App& app) {
    app.config.username = app.state.own_username;
    app.stop_all_streams();
    app.log_voice_session();
    app.voice.stop();
    app.ptt_held = false;
    if (app.net) app.net->disconnect();
    app.dm_history.close();
    app.reset_session();
}

}  // namespace

bool App::check_session_requests() {
    if (state.disconnect_requested) {
        state.disconnect_requested = false;
        teardown(*this);
        return false;
    }
    if (state.server_switch_request) {
        const ServerSwitchRequest target = *state.server_switch_request;
        state.server_switch_request.reset();
        teardown(*this);
        config.server_host = target.host;
        config.server_port = target.port;
        config.save();
        return false;
    }
    return true;
}

void App::reset_session() {
    state.key_book.save();
    state.dm_key_pins.save();
    state.channel_members.save();
    {
        AppState fresh;
        state = std::move(fresh);
    }
    state.media_cache.set_cache_root(config.media_cache_dir);
    if (window) state.emoji_atlas.load_builtin(get_executable_dir() + "/assets/emoji_reactions.png", state.textures);
    state.window_title_dirty = true;
    post_login_done = false;
    signing_keys_loaded = false;
    last_ping_ms = 0;
    last_input_ms = 0;
    auto_idle_active = false;
    presence_before_idle = 0;
    reconnecting = false;
}

}  // namespace zenth::client
