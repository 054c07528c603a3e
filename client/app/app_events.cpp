// App: input and window events, voice keys, shortcuts, the key-sequence surprise and dropped files.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "client/app/app.hpp"
#include "client/app/connection_info.hpp"
#include "client/media/uploads.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/text_box.hpp"
#include "shared/protocol/messages.hpp"
#include "shared/util/logger.hpp"

namespace zenth::client {

const std::array<uint32_t, 8> CONFETTI_COLORS = {0xFF503CFF, 0xFFFFC83C, 0xFF28DCFF, 0xFF78FF50,
                                                 0xFFFF50DC, 0xFF288CFF, 0xFFDCDC28, 0xFFC864FF};

namespace {

constexpr int SCANCODE_ESCAPE = 41;
constexpr int SCANCODE_F1 = 58;
constexpr int SCANCODE_SLASH = 56;

bool is_mouse_ptt(int key) { return key >= 1001 && key <= 1005; }

void log_info(const char* tag, const char* fmt, const char* arg) {
    log_message(static_cast<int>(LogLevel::Info), tag, fmt, arg);
}

// Whisper mode starts (unmuted, targets sent to the server) when targets are set; without any the
// user is told how to set one. True when it started.
bool start_whisper(App& app) {
    if (app.state.whisper_targets.empty()) {
        app.add_toast("No whisper targets — right-click a user in voice to set one", 1.0f, 0.8f, 0.3f);
        return false;
    }
    app.whisper_active = true;
    app.voice.muted.exchange(false);
    app.send_whisper_targets(false);
    return true;
}

// Whether the event is the user's key, text or click in the window `id`. Key and text events of a
// window SDL holds unfocused carry no window (0).
bool user_input_in_window(const SDL_Event& event, Uint32 id) {
    switch (event.type) {
    case SDL_KEYDOWN: return event.key.windowID == id || event.key.windowID == 0;
    case SDL_TEXTINPUT: return event.text.windowID == id || event.text.windowID == 0;
    case SDL_MOUSEBUTTONDOWN: return event.button.windowID == id;
    default: return false;
    }
}

}  // namespace

// ---- pure helpers ----

bool chord_matches_mods(int scancode, int binding, SDL_Keymod mods) {
    if (binding == 0 || (binding & 0xFFFF) != scancode) return false;
    const bool ctrl = (mods & KMOD_CTRL) != 0;
    const bool shift = (mods & KMOD_SHIFT) != 0;
    const bool alt = (mods & KMOD_ALT) != 0;
    return ((binding & 0x10000) != 0) == ctrl && ((binding & 0x20000) != 0) == shift &&
           ((binding & 0x40000) != 0) == alt;
}

bool chord_matches(const SDL_KeyboardEvent& event, int binding) {
    if (binding == 0 || (binding & 0xFFFF) != static_cast<int>(event.keysym.scancode)) return false;
    return chord_matches_mods(event.keysym.scancode, binding, SDL_GetModState());
}

unsigned long scancode_to_keysym(int sc) {
    if (sc >= 4 && sc <= 29) return static_cast<unsigned long>(sc + 93);   // a..z
    if (sc >= 30 && sc <= 38) return static_cast<unsigned long>(sc + 19);  // 1..9
    if (sc >= 58 && sc <= 69) return static_cast<unsigned long>(sc + 65412);  // F1..F12
    switch (sc) {
    case 39: return 48;  // 0
    case 41: return XK_Escape;
    case 43: return XK_Tab;
    case 44: return XK_space;
    case 53: return XK_grave;
    case 57: return XK_Caps_Lock;
    case 224: return XK_Control_L;
    case 225: return XK_Shift_L;
    case 226: return XK_Alt_L;
    case 228: return XK_Control_R;
    case 229: return XK_Shift_R;
    case 230: return XK_Alt_R;
    default: return 0;
    }
}

bool x11_key_down(int scancode) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool down = false;
    const unsigned long keysym = scancode_to_keysym(scancode);
    if (keysym != 0) {
        const KeyCode code = XKeysymToKeycode(display, static_cast<KeySym>(keysym));
        if (code != 0) {
            char keys[32] = {};
            XQueryKeymap(display, keys);
            down = (keys[code / 8] >> (code % 8)) & 1;
        }
    }
    XCloseDisplay(display);
    return down;
}

int next_key_sequence_progress(int progress, int scancode, bool& fired) {
    fired = false;
    if (progress >= 0 && progress < static_cast<int>(KEY_SEQUENCE.size()) && scancode == KEY_SEQUENCE[progress]) {
        ++progress;
        if (progress == static_cast<int>(KEY_SEQUENCE.size())) {
            fired = true;
            return 0;
        }
        return progress;
    }
    return scancode == KEY_SEQUENCE[0] ? 1 : 0;
}

bool is_connection_file_path(const std::string& path) {
    if (path.size() <= 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".vyn";
}

std::string path_file_name(const std::string& path) {
    const size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// ---- events ----

namespace {

bool is_modifier(SDL_Scancode scancode) { return scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI; }

// Whether a key press changes a text box otherwise than by typing, or is a shortcut: Enter, the
// keypad's Enter, Backspace, Delete, Tab, Escape, the arrows, Home, End, Page Up/Down, Insert, and
// any key but a modifier pressed with Ctrl or the system key.
bool is_editing_key(const SDL_Keysym& key) {
    if (is_modifier(key.scancode)) return false;
    switch (key.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_BACKSPACE:
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_TAB:
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_INSERT: return true;
    default: return (key.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
    }
}

}  // namespace

size_t events_this_frame(const std::vector<SDL_Event>& batch) {
    std::vector<SDL_Scancode> pressed;
    bool after_editing_key = false;
    for (size_t i = 0; i < batch.size(); ++i) {
        const SDL_Event& e = batch[i];
        // Dear ImGui applies a frame's typed text before its keys, and one editing key per frame to
        // a box: what follows an editing key waits for the frame after it, and so does the release
        // of a modifier, which belongs to the key's chord (Shift+Enter) for its frame.
        if (after_editing_key && (e.type == SDL_KEYDOWN || e.type == SDL_TEXTINPUT ||
                                  (e.type == SDL_KEYUP && is_modifier(e.key.keysym.scancode))))
            return i;
        if (e.type == SDL_KEYDOWN) {
            pressed.push_back(e.key.keysym.scancode);
            after_editing_key = is_editing_key(e.key.keysym);
        } else if (e.type == SDL_KEYUP &&
                   std::find(pressed.begin(), pressed.end(), e.key.keysym.scancode) != pressed.end()) {
            return i;
        }
    }
    return batch.size();
}

void App::process_events() {
    // Dear ImGui 1.86 reads keys as up/down state once per frame: a key pressed and released within
    // one batch of events (a slow frame, a fast typist, a synthetic key stroke) would never be seen
    // down, so Enter or Backspace would be lost. The batch is cut before such a release, which is
    // handled first on the next frame; every press is therefore down for at least one frame. It is
    // also cut after the press of an editing key: a frame's typed text reaches a box before its
    // keys, so "Enter, then typing" in one frame would put the typing into the text Enter sends.
    std::vector<SDL_Event> batch;
    batch.swap(carried_events);
    SDL_Event event;
    while (SDL_PollEvent(&event)) batch.push_back(event);
    const size_t n = events_this_frame(batch);
    for (size_t i = 0; i < n; ++i) handle_event(batch[i]);
    carried_events.assign(batch.begin() + static_cast<std::ptrdiff_t>(n), batch.end());
    // The network wake event only ends a wait; what it announces is counted by the update.
    turn_events = carried_events.size();
    for (size_t i = 0; i < n; ++i) turn_events += batch[i].type != wake_event_type;
    handle_tray();
    poll_voice_keys();
}

void App::handle_event(const SDL_Event& event) {
    if (imgui_ready) {
        // Typed text reaches the boxes through their seam, which keeps what a 16-bit box would lose.
        if (event.type == SDL_TEXTINPUT) {
            give_typed_text(ImGui::GetIO(), event.text.text);
        } else {
            ImGui_ImplSDL2_ProcessEvent(&event);
            // The back end reads the modifiers from SDL's state when the event is handled, which for
            // a quick chord (Shift+Enter, Ctrl+V) polled in one batch is already the state after its
            // release: the modifiers that came with the key are the chord's.
            if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
                ImGuiIO& io = ImGui::GetIO();
                const Uint16 mod = event.key.keysym.mod;
                io.KeyCtrl = (mod & KMOD_CTRL) != 0;
                io.KeyShift = (mod & KMOD_SHIFT) != 0;
                io.KeyAlt = (mod & KMOD_ALT) != 0;
                io.KeySuper = (mod & KMOD_GUI) != 0;
            }
        }
    }
    if (window) pointer.note(event, SDL_GetWindowID(window));
    note_input_activity(event);
    if (event.type == SDL_QUIT) running = false;
    if (event.type == SDL_WINDOWEVENT) handle_window_event(event.window);
    // Keys and clicks that reach the window mean the user works in it, whatever SDL last said of the
    // focus. Without a window manager, a file chooser that closes hands the X focus back to the root
    // window: keys typed over the window still come here, but SDL reported the focus lost and does
    // not report it back (its X11 back end ignores focus that follows the pointer), so no frame was
    // drawn and typed text stayed unseen until the window lost and regained the focus.
    if (!focused && window && user_input_in_window(event, SDL_GetWindowID(window))) {
        focused = true;
        force_present = true;
    }
    handle_voice_keys(event);
    handle_shortcuts(event);
    handle_drop_event(event);
}

void App::note_input_activity(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_MOUSEMOTION && event.type != SDL_MOUSEBUTTONDOWN &&
        event.type != SDL_MOUSEWHEEL) {
        return;
    }
    last_input_ms = steady_now();
    if (screensaver_active) {
        screensaver_active = false;
        logo_x = static_cast<float>(std::rand() % 400 + 50);
        logo_y = static_cast<float>(std::rand() % 300 + 50);
    }
    if (state.dvd_started_ms > 0 && event.type == SDL_MOUSEBUTTONDOWN) state.dvd_started_ms = 0;
}

void App::handle_window_event(const SDL_WindowEvent& event) {
    const bool ours = window && event.windowID == SDL_GetWindowID(window);
    if (event.event == SDL_WINDOWEVENT_CLOSE && ours) running = false;
    if (event.event == SDL_WINDOWEVENT_FOCUS_LOST) focused = false;
    if (event.event == SDL_WINDOWEVENT_FOCUS_GAINED) focused = true;
    // The window's picture may be gone or stale: the next frame is presented whatever it holds.
    switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_FOCUS_GAINED: force_present = true; break;
    default: break;
    }
    if (event.event == SDL_WINDOWEVENT_MINIMIZED && ours && config.minimize_to_tray && tray.active) {
        SDL_HideWindow(window);
        hidden = true;
    }
}

void App::handle_tray() {
    tray.poll();
    if (tray.show_requested) {
        tray.show_requested = false;
        if (hidden) {
            hidden = false;
            if (window) {
                SDL_ShowWindow(window);
                SDL_RestoreWindow(window);
                SDL_RaiseWindow(window);
            }
        }
    }
    if (tray.quit_requested) {
        tray.quit_requested = false;
        running = false;
    }
}

void App::send_whisper_targets(bool stop) {
    if (!net) return;
    WhisperTargetsRequest request;
    if (!stop) request.target_ids.assign(state.whisper_targets.begin(), state.whisper_targets.end());
    net->send(MessageType::WhisperTargetsRequest, request);
}

void App::handle_voice_keys(const SDL_Event& event) {
    const bool voice_on = voice.running;
    const bool ptt_mode = config.voice_mode == 1;
    if (event.type == SDL_KEYDOWN && !event.key.repeat && voice_on) {
        const int sc = event.key.keysym.scancode;
        if (ptt_mode && config.ptt_key != 0 && config.ptt_key == sc) {
            voice.muted.exchange(false);
            ptt_held = true;
        }
        if (config.whisper_key != 0 && config.whisper_key == sc && !whisper_active && ptt_mode) {
            start_whisper(*this);
        }
        // Like the shortcuts, the toggles step aside only while the user types: with keyboard
        // navigation on, Dear ImGui claims the keyboard whenever its window has focus.
        if (!imgui_text_input_active()) {
            if (config.mute_toggle_key != 0 && config.mute_toggle_key == sc) {
                voice.muted.exchange(!voice.muted.load());
                send_voice_state();
            }
            if (config.deafen_toggle_key != 0 && config.deafen_toggle_key == sc) {
                voice.deafened.exchange(!voice.deafened.load());
                send_voice_state();
            }
        }
    } else if (event.type == SDL_KEYUP) {
        const int sc = event.key.keysym.scancode;
        if (ptt_held && config.ptt_key != 0 && config.ptt_key == sc) {
            voice.muted.exchange(true);
            ptt_held = false;
        }
        if (whisper_active && config.whisper_key != 0 && config.whisper_key == sc) {
            whisper_active = false;
            if (!ptt_held) voice.muted.exchange(true);
            send_whisper_targets(true);
        }
    } else if (event.type == SDL_MOUSEBUTTONDOWN && voice_on) {
        if (ptt_mode && is_mouse_ptt(config.ptt_key) && event.button.button == config.ptt_key - 1000) {
            voice.muted.exchange(false);
            ptt_held = true;
        }
    } else if (event.type == SDL_MOUSEBUTTONUP) {
        if (ptt_held && is_mouse_ptt(config.ptt_key) && event.button.button == config.ptt_key - 1000) {
            voice.muted.exchange(true);
            ptt_held = false;
        }
    }
}

void App::poll_voice_keys() {
    if (!voice.running) {
        if (whisper_active) {
            whisper_active = false;
            whisper_warned = false;
        }
        return;
    }
    if (config.voice_mode == 1 && config.ptt_key != 0) {
        const bool pressed = is_mouse_ptt(config.ptt_key) ? ((mouse_buttons() >> (config.ptt_key - 1001)) & 1) != 0
                                                          : key_probe(config.ptt_key);
        if (pressed && !ptt_held) {
            voice.muted.exchange(false);
            ptt_held = true;
        } else if (!pressed && ptt_held) {
            voice.muted.exchange(true);
            ptt_held = false;
        }
    }
    if (config.whisper_key != 0 && !is_mouse_ptt(config.whisper_key)) {
        const bool pressed = key_probe(config.whisper_key);
        if (config.voice_mode == 1 && pressed) {
            if (!whisper_active && !whisper_warned) {
                if (!start_whisper(*this)) whisper_warned = true;
            }
        } else {
            if (whisper_active) {
                whisper_active = false;
                if (!ptt_held) voice.muted.exchange(true);
                send_whisper_targets(true);
            }
            whisper_warned = false;
        }
    }
}

void App::handle_shortcuts(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN) return;
    const SDL_KeyboardEvent& key = event.key;
    const int sc = key.keysym.scancode;
    if (!key.repeat && !imgui_text_input_active()) {
        if (chord_matches(key, config.key_quick_switcher)) {
            state.quick_switcher_open = true;
        } else if (chord_matches(key, config.key_prev_channel)) {
            if (main_window) main_window->prev_channel(state, net.get(), config);
        } else if (chord_matches(key, config.key_next_channel)) {
            if (main_window) main_window->next_channel(state, net.get(), config);
        } else if (chord_matches(key, config.key_prev_unread)) {
            if (main_window) main_window->prev_unread_channel(state, net.get(), config);
        } else if (chord_matches(key, config.key_next_unread)) {
            if (main_window) main_window->next_unread_channel(state, net.get(), config);
        } else if (chord_matches(key, config.key_settings)) {
            state.open_settings_requested = true;
        } else if (chord_matches(key, config.key_toggle_sidebar)) {
            config.show_sidebar = !config.show_sidebar;
        } else if (chord_matches(key, config.key_toggle_userlist)) {
            config.show_userlist = !config.show_userlist;
        } else if (chord_matches(key, config.key_fullscreen)) {
            if (window) {
                const Uint32 flags = SDL_GetWindowFlags(window);
                const bool fullscreen = (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
                SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            }
        } else if (sc == SCANCODE_F1 || (sc == SCANCODE_SLASH && (SDL_GetModState() & KMOD_CTRL) != 0)) {
            state.shortcuts_window_open = !state.shortcuts_window_open;
        }
        advance_key_sequence(sc);
    }
    if (sc == SCANCODE_ESCAPE && state.quick_switcher_open) state.quick_switcher_open = false;
}

void App::advance_key_sequence(int scancode) {
    bool fired = false;
    key_sequence_progress = next_key_sequence_progress(key_sequence_progress, scancode, fired);
    if (!fired) return;
    const int64_t t = wall_now();
    const int width = ImGui::GetCurrentContext() ? static_cast<int>(ImGui::GetMainViewport()->Size.x) : 0;
    for (int i = 0; i < 200; ++i) {
        Particle p;
        // A window without width still gets its confetti, all from the left edge.
        p.x = static_cast<float>(width > 0 ? std::rand() % width : 0);
        p.y = static_cast<float>(-20 - std::rand() % 200);
        p.vx = static_cast<float>(std::rand() % 200 - 100);
        p.vy = static_cast<float>(std::rand() % 200 + 100);
        p.rotation = static_cast<float>(std::rand() % 360) * 3.14159f / 180.0f;
        p.spin = static_cast<float>(std::rand() % 600 - 300) * 0.01f;
        p.width = static_cast<float>(std::rand() % 6 + 4);
        p.height = static_cast<float>(std::rand() % 10 + 6);
        p.color = CONFETTI_COLORS[static_cast<size_t>(std::rand() % 8)];
        p.born_ms = t;
        state.particles.push_back(p);
    }
    add_toast("You found the secret!", 1.0f, 0.85f, 0.4f);
}

void App::handle_drop_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_DROPBEGIN:
        log_message(static_cast<int>(LogLevel::Info), "DnD", "SDL_DROPBEGIN received");
        state.file_drag_active = true;
        break;
    case SDL_DROPCOMPLETE:
        log_message(static_cast<int>(LogLevel::Info), "DnD", "SDL_DROPCOMPLETE received");
        state.file_drag_active = false;
        break;
    case SDL_DROPFILE: {
        if (!event.drop.file) break;
        const std::string path = event.drop.file;
        SDL_free(event.drop.file);
        log_info("DnD", "SDL_DROPFILE: %s", path.c_str());
        handle_dropped_file(path);
        break;
    }
    case SDL_DROPTEXT:
        if (event.drop.file) SDL_free(event.drop.file);
        break;
    default: break;
    }
}

void App::handle_dropped_file(const std::string& path) {
    if (is_connection_file_path(path)) {
        const std::optional<ConnectionInfo> info = parse_connection_file(path);
        if (!info) {
            add_toast("Failed to parse .vyn file", 1.0f, 0.4f, 0.4f);
        } else if (state.connection_state == ConnectionState::LoggedIn) {
            add_toast("Disconnect first to load connection file", 1.0f, 0.8f, 0.3f);
        } else {
            state.connect_request = ConnectRequest{info->host, info->port, info->server_name, info->fingerprint};
            add_toast("Connection loaded: " + info->host, 0.4f, 1.0f, 0.4f);
        }
        return;
    }
    if (state.connection_state != ConnectionState::LoggedIn) {
        log_message(static_cast<int>(LogLevel::Warn), "DnD", "Not authenticated, ignoring drop");
        return;
    }
    if (uploads_in_flight(state)) {
        log_message(static_cast<int>(LogLevel::Warn), "DnD", "Drop ignored — upload already in progress");
        add_toast("Upload already in progress", 1.0f, 0.8f, 0.3f);
        return;
    }
    if (!net) return;
    std::string error;
    if (state.dm_mode && state.open_dm_id != 0) {
        error = upload_to_dm(path, state, *net, false);
    } else if (state.current_channel_id != 0) {
        error = upload_to_channel(path, state, *net, false);
    } else {
        return;
    }
    if (!error.empty()) {
        log_message(static_cast<int>(LogLevel::Error), "DnD", "Upload failed: %s", error.c_str());
        add_toast(error, 1.0f, 0.4f, 0.4f);
        return;
    }
    const std::string name = path_file_name(path);
    log_info("DnD", "Upload started: %s", name.c_str());
    add_toast("Uploading " + name + "...", 0.5f, 0.7f, 1.0f);
}

}  // namespace zenth::client
