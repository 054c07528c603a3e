// The application object: owns every long-lived part of the client, brings them up in a fixed
// order, runs the main loop on the user-interface thread and tears everything down again.
//
// Members are public: the per-frame duties of the application core live in several source files
// (app_*.cpp), each working on the members it names, and tests drive single steps directly.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/app/app_images.hpp"
#include "client/app/client_config.hpp"
#include "client/app/frame_counters.hpp"
#include "client/app/frame_decisions.hpp"
#include "client/app/network_client.hpp"
#include "client/app/server_data_requests.hpp"
#include "client/app/tray.hpp"
#include "client/app/video_players.hpp"
#include "client/app/voice_participation.hpp"
#include "client/app/voice_sessions_log.hpp"
#include "client/app/window_presenter.hpp"
#include "client/chat/dm_history.hpp"
#include "client/media/uploads.hpp"
#include "client/media/image_decoder.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/main_window.hpp"
#include "client/ui/server_prober.hpp"
#include "client/ui/theme.hpp"
#include "client/voice/sound_players.hpp"
#include "client/voice/streamers.hpp"
#include "client/voice/voice_client.hpp"

namespace zenth::client {

// Whether a key-down event matches a shortcut chord (scancode | 0x10000 Ctrl | 0x20000 Shift |
// 0x40000 Alt; 0 unbound), given the modifier state at the time.
bool chord_matches_mods(int scancode, int binding, SDL_Keymod mods);
bool chord_matches(const SDL_KeyboardEvent& event, int binding);

// X keysym that x11_key_down tests for an SDL scancode; 0 when the scancode is not testable.
unsigned long scancode_to_keysym(int scancode);
// Whether the key is held right now, asked of the X server (a fresh connection per call).
bool x11_key_down(int scancode);

// The easter-egg key sequence and the step rule: the next progress after `scancode`; `fired` is
// set when the sequence completes (the progress is then 0).
inline constexpr std::array<int, 10> KEY_SEQUENCE = {29, 7, 17, 13, 22, 10, 27, 11, 24, 15};
int next_key_sequence_progress(int progress, int scancode, bool& fired);

// What a dropped file is: a connection file (".vyn" in any case, path longer than 4 characters)
// or an upload.
bool is_connection_file_path(const std::string& path);
// The file name part of a path (after the last '/' or '\\').
std::string path_file_name(const std::string& path);
// How many events of a polled batch to handle this frame: all of them, or those before the first
// release of a key that was pressed earlier in the same batch (that release waits a frame), and
// before the first key press, typed text or release of a modifier that follows the press of an
// editing key (they wait a frame, so that a box takes text and keys in the order they came, and the
// key with the modifiers of its chord). Editing keys: Enter, the keypad's Enter, Backspace, Delete,
// Tab, Escape, the arrows, Home, End, Page Up/Down, Insert, and any key but a modifier pressed with
// Ctrl or the system key.
size_t events_this_frame(const std::vector<SDL_Event>& batch);

// The theme chosen by the setting theme_preset: "file:<path>" loads that file, "custom" (or a
// "file:" preset whose file fails) loads "vyn_theme.json", then "light", "ostra", else Dark.
// `load` is Theme::load in the client and a fake in tests.
Theme choose_theme(const std::string& preset, const std::function<bool(Theme&, const std::string&)>& load);

// Log rotation and data-folder rules of program start (no output, every error ignored).
inline constexpr uint64_t STARTUP_LOG_ROTATE_BYTES = 0x500000;  // 5 MiB
// The data folder for an AppImage run, or "" when none is chosen (see main).
std::string choose_data_folder(const char* appimage, const char* xdg_data_home, const char* home);
// Rotates `log` to ".1" (and ".1" to ".2") once it has reached 5 MiB.
void rotate_startup_log(const std::string& log);

// Screensaver logo step: moves the 100 x 100 logo by dt seconds inside a W x H area and bounces it.
// Returns 0 without a hit, 1 for one axis, 2 for a corner (both axes in the same step).
int step_logo(float& x, float& y, float& vx, float& vy, float dt, float width, float height);

// Applies what the server probes found to the remembered servers: each result to the first entry of
// its host:port (others are dropped); an answer sets status 1, the counts and the description, a
// non-empty name, and the stated fingerprint as probe_fingerprint (shown only; never the remembered key
// that connections pin); no answer sets status 2.
// Puts the group keys the account made, kept sealed for its own identity key in the history, back
// into dm_keys (app_e2e.cpp); once per login, after the identity key and the history are open.
void restore_own_group_keys(AppState& state, const DmHistory& history);
// Puts the account's direct messages that never opened, whose boxes the history kept, back into the
// sealed store (app_e2e.cpp); once per login, after the history is open.
void restore_sealed_dm_messages(AppState& state, DmHistory& history);

void apply_probe_results(std::vector<ServerHistoryEntry>& history, const std::vector<ServerProbeResult>& results);

// Rows of the keyboard-shortcut help window (key, action); two rows are empty spacers.
struct ShortcutRow {
    const char* key;
    const char* action;
};
extern const std::array<ShortcutRow, 18> SHORTCUT_ROWS;

// Bounce colours of the logo and confetti colours of the easter egg (Dear ImGui packed colours).
extern const std::array<uint32_t, 8> LOGO_BOUNCE_COLORS;
extern const std::array<uint32_t, 8> CONFETTI_COLORS;

class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    bool init(int argc, char** argv);
    void run();
    void shutdown();

    // Main loop parts.
    // Something animates or is in flight: a call's moving parts or anything else (the two below).
    bool is_busy() const;
    // A call's moving parts: voice transmitted or heard within 300 ms, or a direct-message call
    // ringing or connected. They are drawn every CALL_FRAME_MS, not at the loop's full rate.
    bool call_moving() const;
    // Everything else that keeps the loop drawing at its full rate (shares, toasts, effects, the
    // screensaver, a connection under way, uploads, media in flight).
    bool busy_at_full_rate() const;
    void render();
    // The contents of one frame inside an open Dear ImGui frame: the main window, the message of the
    // day, the shortcut help and the screensaver logo (render() wraps it in the back ends' frame).
    void draw_frame();
    // How long the loop sleeps after a frame of `frame_ms` in a turn that did (not) wait.
    static int pacing_sleep_ms(int64_t frame_ms, bool waited);
    // How long a foreground turn waits for an event before its events: 0 when it draws at once.
    int64_t frame_wait_ms(int64_t now) const;
    // What this turn knows about whether its picture can differ from the last frame built (see
    // decide_frame), before its events (as if it waited) or after its events and update: render()
    // builds a frame only when it can.
    TurnFacts turn_facts(int64_t now, bool before_events) const;
    // Whether a key or mouse button is down in Dear ImGui's input record; false without a context.
    static bool imgui_input_held();
    // How long after the frame just built the active text box's cursor blinks next; -1 without one.
    static int64_t cursor_blink_change_ms();

    // Per-frame update.
    void update();
    void update_periodic();

    // Input and window events.
    void process_events();
    void handle_event(const SDL_Event& event);
    // Events polled but held for the next frame (see events_this_frame).
    std::vector<SDL_Event> carried_events;
    imgui_compat::PointerFromEvents pointer;  // the pointer where XTest-driven X servers moved it
    void note_input_activity(const SDL_Event& event);
    void handle_window_event(const SDL_WindowEvent& event);
    void handle_voice_keys(const SDL_Event& event);
    void handle_shortcuts(const SDL_Event& event);
    void handle_drop_event(const SDL_Event& event);
    void handle_tray();
    void poll_voice_keys();
    void send_whisper_targets(bool stop);
    void advance_key_sequence(int scancode);
    void handle_dropped_file(const std::string& path);

    // Duties of the connection, session, account, voice, streams, media, images and end-to-end
    // sessions (app_connection.cpp, app_session.cpp, app_account.cpp, app_voice.cpp,
    // app_streams.cpp, app_media.cpp, app_images.cpp, app_e2e.cpp).
    bool check_session_requests();
    void reset_session();
    void send_pending_auth();
    bool update_connection();
    void schedule_reconnect();
    // Marks the login form to be filled again from the settings on its next frame.
    void refill_login_form();
    void update_account();
    void update_server_data();
    void update_images();
    void update_state_images();
    void submit_image_decode(ImageRequestInfo info, std::vector<uint8_t> bytes, int max_side);
    void drop_avatar(uint32_t user_id);
    void update_voice();
    void send_voice_state();
    void log_voice_session();
    void load_voice_stats();
    // Voice step helpers (app_voice.cpp): the media keys of the voice client and the stream keys;
    // the end of a running session (keys emptied, session line, stop); the soundboard plays.
    void set_voice_keys(const std::vector<uint8_t>& current, const std::vector<uint8_t>& previous);
    void end_voice_session();
    void update_sound_plays();
    void update_media_and_uploads();
    // The announcement stage of the upload step: prepared uploads become announced pending ones.
    void begin_prepared_uploads();
    void update_e2e_sessions();
    // Helpers of the end-to-end step (app_e2e.cpp): asks the server again for the key of a sender
    // whose message did not open (paced per sender); opens the kept sealed messages whose
    // conversation key has changed since they were tried.
    void ask_for_sender_key(uint32_t sender_id, const std::string& sender_name);
    void open_sealed_dm_messages();
    void update_streams();
    void stop_all_streams();
    // The own screen share (app_streams.cpp): both streamers started for the accepted stream, or
    // stopped with the stop request; the key-frame and bitrate step; the handlers on the voice client.
    void start_own_stream();
    void stop_own_stream();
    void update_own_stream_control();
    void ensure_video_callback();
    // Watched streams (app_watch.cpp): the two packet handlers (voice receive thread), the players'
    // start, reuse and end, and the stream step's watch, loss-report and player duties.
    void handle_video_packet(const uint8_t* data, int length);
    void handle_screen_audio_packet(const uint8_t* data, int length);
    void start_video_player(uint32_t streamer_id);
    void stop_video_player(uint32_t streamer_id);
    void update_watched_requests();
    void send_player_loss_reports();
    void poll_video_players();

    // Helpers.
    void add_toast(const std::string& text, float r, float g, float b);
    // The two time bases of the state (client/state/clock.hpp), which tests freeze with ManualClock.
    // The steady one (monotonic milliseconds) times frame pacing, idle waits and every time-out of
    // App, so a clock step cannot stall or rush them; the wall one (milliseconds since the Unix
    // epoch) stamps what other parts compare with wall time (toasts, chat-effect starts, snooze).
    int64_t steady_now() const { return steady_now_ms(); }
    int64_t wall_now() const { return now_ms(); }
    // The key-probe used for polled voice keys; x11_key_down in the client, a fake in tests.
    std::function<bool(int)> key_probe = x11_key_down;
    // SDL's global mouse button mask, read for mouse push-to-talk while polling.
    std::function<uint32_t()> mouse_buttons = [] { return SDL_GetGlobalMouseState(nullptr, nullptr); };
    // Upload starters for dropped files: upload_file_to_channel and upload_file_to_dm in the client.
    using UploadStarter = std::function<std::string(const std::string&, AppState&, NetworkClient&, bool)>;
    UploadStarter upload_to_channel;
    UploadStarter upload_to_dm;
    // A text field has the keyboard; false without a context. Keyboard navigation makes Dear ImGui
    // claim the keyboard whenever any window is focused, which is always; shortcuts and the mute and
    // deafen toggles step aside only while the user types.
    bool imgui_text_input_active() const;
    // Loads the fonts of start-up and of a rebuild into the atlas (see app.cpp).
    void load_fonts(float scale, bool startup);

    // Called with the name of each step of App::update as it starts (diagnostics and tests).
    std::function<void(const char*)> on_update_step;

    // ---- members in declaration order ----
    SDL_Window* window = nullptr;
    SDL_GLContext gl_context = nullptr;
    bool running = false;
    ClientConfig config;
    Theme theme;
    AppState state;
    std::unique_ptr<NetworkClient> net;
    std::unique_ptr<MainWindow> main_window;
    VoiceClient voice;
    SoundboardPlayer soundboard;
    int64_t sound_list_requested_ms = 0;  // steady clock of the last SoundListRequest
    NotificationSounds notification_sounds;
    VideoStreamer video_streamer;
    ScreenAudioStreamer screen_audio_streamer;
    Tray tray;
    bool hidden = false;
    bool focused = true;
    float applied_font_scale = 1.0f;
    std::mutex players_mutex;
    std::unordered_map<uint32_t, std::unique_ptr<VideoPlayerProcess>> players;  // by watched streamer
    std::unordered_map<uint32_t, std::array<uint8_t, 16>> player_stream_tokens;
    uint16_t next_player_port = kFirstPlayerPort;  // UI thread only; never reset
    std::atomic<uint32_t> nack_sequence{0};
    // Where vyn_video_player is looked for ("" = the program's own folder); tests point it at a
    // folder holding a fake player.
    std::string player_dir;
    int64_t last_loss_report_ns = -1;  // steady ns of the last loss-report pass; -1 before the first
    std::mutex stream_key_mutex;
    std::vector<uint8_t> stream_key;
    std::vector<uint8_t> previous_stream_key;
    int64_t last_ping_ms = 0;
    int64_t reconnect_last_attempt_ms = 0;
    int64_t reconnect_delay_ms = 0;
    bool reconnecting = false;
    DmHistory dm_history;
    // Pacing of the end-to-end step's key requests (app_e2e.cpp); kept across session resets.
    uint64_t last_key_request_conversation = 0;
    int64_t last_key_request_ms = 0;
    std::unordered_map<uint32_t, int64_t> owner_key_requests_ms;  // channel owner -> last request
    // Thread messages that did not open, with the key they were tried with (message id -> key).
    std::unordered_map<uint64_t, std::vector<uint8_t>> failed_thread_keys;
    // Senders of direct messages that did not open -> when their key was last asked for (wall ms).
    // Emptied when a session starts.
    std::unordered_map<uint32_t, int64_t> sender_key_requests_ms;
    bool post_login_done = false;
    bool signing_keys_loaded = false;
    int64_t last_trust_save_ms = 0;
    RetryBackoff thread_list_retry;  // paces the thread-list request of the open channel
    std::unique_ptr<AsyncImageDecoder> image_decoder;
    std::unordered_map<uint64_t, ImageRequestInfo> image_requests;
    uint64_t next_image_request_id = 0;
    uint64_t server_icon_generation = 0;
    uint64_t server_banner_generation = 0;
    uint64_t role_icons_generation = 0;
    int64_t last_preview_sweep_ms = 0;
    bool ptt_held = false;
    bool ptt_mode_active = false;
    // The running voice session: its token, and its channel (0 for a call session).
    std::array<uint8_t, 16> voice_session_token{};
    uint32_t voice_session_channel = 0;
    // The call whose voice session could not start: hung up once, not started again while it lasts
    // (0: none). Forgotten when the call ends, another call comes or a session starts.
    uint32_t voice_failed_call_id = 0;
    // Start-up found audio unavailable and the first session has not shown its notice yet.
    bool audio_notice_pending = false;
    // "voice_sessions.log" (tests point it into a temporary folder).
    std::string voice_log_path = voice_sessions_log_path();
    bool whisper_active = false;
    bool whisper_warned = false;
    int key_sequence_progress = 0;
    int last_call_phase = 0;
    bool voice_was_running = false;
    int64_t last_input_ms = 0;  // steady clock; 0 = no input yet
    bool auto_idle_active = false;
    uint8_t presence_before_idle = 0;
    uint32_t wake_event_type = 0;
    bool screensaver_active = false;
    float logo_x = 100, logo_y = 100;
    float logo_vx = 120, logo_vy = 90;
    uint32_t logo_tint = 0xFFFFFFFF;
    unsigned int logo_texture = 0;
    uint32_t logo_last_tick = 0;
    ServerProber prober;
    int64_t last_probe_ms = 0;  // steady clock

    // Frame building and presenting (see render). A frame is built only in a turn whose picture can
    // differ from the last one, and presented only where it differs, when that can be told.
    bool turn_waited = false;         // this foreground turn began with an idle wait
    size_t turn_events = 0;           // SDL events of the turn, the network wake event not counted
    size_t turn_messages = 0;         // server messages (and session changes) of the turn's update
    bool force_present = true;        // the next frame is built and presented whole
    int unsettled_presents = 0;       // whole frames in a row whose back buffer had another size
    int64_t last_build_ms = -1;       // steady clock; -1 before the first frame
    int64_t blink_change_in_ms = -1;  // after the last frame built; -1 without a blinking cursor
    int64_t timed_change_in_ms = -1;  // after the last frame built, a panel's clock text changes; -1 none
    bool last_frame_call_moving = false;  // the last frame was built while a call moved
    uint64_t textures_seen = 0;       // TextureStore::textures_changed() at the last frame built
    FramePicture last_picture;        // of the last presented frame
    WindowPresenter presenter;
    // Turns, frames built and frames presented (read by the idle benchmark).
    FrameCounters frame_counters;

    // Dear ImGui is set up (context and both back ends); shutdown tears it down only then.
    bool imgui_ready = false;
    // Times the settings were saved by shutdown (a second shutdown saves nothing).
    int shutdown_saves = 0;
};

}  // namespace zenth::client
