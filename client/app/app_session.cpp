// App: carrying out a disconnect or server switch and resetting the session state.
//
// Every end of a login (the user's disconnect, a switch to another server, a login replaced
// elsewhere, reconnecting given up) ends in reset_session: the trust stores of the ending login are
// saved and the whole AppState is replaced by a freshly constructed one, so nothing of the old
// session can leak into the next.
#include "client/app/app.hpp"
#include "shared/util/subprocess.hpp"

namespace zenth::client {

namespace {

// The end of a login: everything of the old session stops before the state is replaced. The
// connection thread is joined before the state goes, and stopping voice and the streams ends the
// threads that could still deliver packets of the old login.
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

void App::refill_login_form() {
    // The login screen fills its form from the settings on its next frame while this is false.
    if (main_window) main_window->login_screen.initialized = false;
}

bool App::check_session_requests() {
    if (state.disconnect_requested) {
        state.disconnect_requested = false;
        teardown(*this);
        refill_login_form();
        return false;
    }
    if (state.server_switch_request) {
        const auto target = *state.server_switch_request;
        state.server_switch_request.reset();
        teardown(*this);
        // The new server becomes the login form's default and the next start's. No connection is
        // started: the user logs in from the login screen.
        config.server_host = target.host;
        config.server_port = target.port;
        config.save();
        refill_login_form();
        return false;
    }
    return true;
}

void App::reset_session() {
    // Results are not looked at: each store reports its own failure, and the reset goes on.
    state.key_book.save();
    state.dm_key_pins.save();
    state.channel_members.save();
    {
        // Unsent drafts belong to the user, not to the session: they are kept per server and
        // account inside the store, so they outlive a server switch and are saved at shutdown.
        DraftStore drafts = std::move(state.drafts);
        AppState fresh;
        state = std::move(fresh);
        state.drafts = std::move(drafts);
    }
    state.media_cache.set_cache_root(config.media_cache_dir);
    // The emoji sheet becomes textures, which need the window's GL context.
    if (window) state.emoji_atlas.load_builtin(get_executable_dir() + "/assets/emoji_reactions.png", state.textures);
    state.window_title_dirty = true;
    // Panel edits that mirror the old server's settings must not be shown, or saved, on the next one.
    if (main_window) main_window->admin_panel.reset_server_view();
    // Pictures of the old session still being decoded must not land in the new one (an avatar of
    // user 5 on the old server is not user 5's on the new): their results are no longer known.
    image_requests.clear();
    post_login_done = false;
    signing_keys_loaded = false;
    last_ping_ms = 0;
    last_input_ms = 0;
    auto_idle_active = false;
    presence_before_idle = 0;
    reconnecting = false;
}

}  // namespace zenth::client
