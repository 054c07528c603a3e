// The per-frame update: its order and early ends, and the periodic duties driven by a set clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/app/app.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/app/app_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

// Records step names through the App's on_update_step hook during one update(). The lambda holds a
// reference to the local vector, so the hook is cleared before returning; a later update() would
// otherwise append to a vector that no longer exists.
std::vector<std::string> trace_update(App& app) {
    std::vector<std::string> steps;
    app.on_update_step = [&](const char* s) { steps.emplace_back(s); };
    app.update();
    app.on_update_step = nullptr;
    return steps;
}

// The App here is logged out and has no window, yet all thirteen steps are reported: a step with
// nothing to do still counts as run. Comparing whole vectors makes a missing, extra or swapped
// step fail.
TEST(AppUpdate, StepsRunInTheirFixedOrder) {
    TestApp t;
    const std::vector<std::string> expected = {
        "check_session_requests", "message_pump",        "send_pending_auth",        "update_account",
        "update_images",          "expire_typing",       "update_connection",        "update_server_data",
        "update_voice",           "update_media_and_uploads", "update_e2e_sessions", "update_streams",
        "update_periodic"};
    EXPECT_EQ(trace_update(t.app), expected);
}

// A disconnect and a server switch are pending at once. The trace holds only the first step, so
// nothing queued for the old session is handled after its state has been replaced.
TEST(AppUpdate, DisconnectRequestEndsTheStepBeforeAnyMessageIsPolled) {
    TestApp t;
    t.app.state.connection_state = ConnectionState::LoggedIn;
    t.app.state.disconnect_requested = true;
    t.app.state.own_username = "alice";
    t.app.state.server_switch_request = ServerSwitchRequest{"other.example", 9000};
    // Both timers get a nonzero value first, because the checks below look for 0 and a timer
    // already at 0 would prove nothing.
    t.app.last_input_ms = t.steady();
    t.app.last_ping_ms = t.steady();

    EXPECT_EQ(trace_update(t.app), std::vector<std::string>{"check_session_requests"});
    // The session went: a fresh state, the login's user name kept for the login form, the switch
    // request gone with the old state, and the per-login timers back to "never".
    EXPECT_EQ(t.app.state.connection_state, ConnectionState::Disconnected);
    EXPECT_FALSE(t.app.state.server_switch_request.has_value());
    EXPECT_TRUE(t.app.state.window_title_dirty);
    EXPECT_EQ(t.app.config.username, "alice");
    EXPECT_EQ(t.app.last_input_ms, 0);
    EXPECT_EQ(t.app.last_ping_ms, 0);
}

// The switch is handled in the first step and ends that update, just as a disconnect does. It also
// writes the settings file, which is why settings_path points into a temporary folder before the
// request is made.
TEST(AppUpdate, ServerSwitchStoresTheNewServerAndSavesTheSettings) {
    zenth::test::TempDir dir;
    TestApp t;
    t.app.config.settings_path = dir.file("vyn_settings.ini");
    t.app.state.server_switch_request = ServerSwitchRequest{"other.example", 9000};
    EXPECT_EQ(trace_update(t.app), std::vector<std::string>{"check_session_requests"});
    EXPECT_EQ(t.app.config.server_host, "other.example");
    EXPECT_EQ(t.app.config.server_port, 9000);
    EXPECT_NE(zenth::test::read_file(t.app.config.settings_path).find("server_host=other.example"), std::string::npos);
    // The next frame runs every step again.
    EXPECT_EQ(trace_update(t.app).size(), 13u);
}

// Three messages and a single update(): an empty queue afterwards shows that the pump loops until
// nothing is left instead of taking one message per frame.
TEST(AppUpdate, MessagePumpEmptiesTheReceiveQueue) {
    TestApp t;
    for (int i = 0; i < 3; ++i) t.app.net->deliver(ReceivedMessage{0x0611, 4, {}});
    t.app.update();
    EXPECT_FALSE(t.app.net->poll().has_value());
}

TEST(AppUpdate, AVoiceMessageIsRecordedWhileTheWindowDrawsNothing) {
    // SDL reads this variable when it opens its audio system, so it has to be set before the
    // recorder starts. The dummy driver needs no sound hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TestApp t;
    t.app.main_window = std::make_unique<MainWindow>();
    MessageInput& input = t.app.main_window->message_input;
    ASSERT_TRUE(input.recorder.start());
    // The turns of an unfocused window: the update runs, nothing is drawn.
    for (int i = 0; i < 400 && input.recorder.samples.size() < 9600; ++i) {
        // Capture runs in real time, unaffected by the frozen test clock, so the loop really
        // sleeps. 400 turns of 5 ms allow about two seconds for 9600 samples, which are 0.2 s at
        // 48000 samples per second.
        t.app.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(input.recorder.samples.size(), 9600u) << "the capture queue is drained by the update";
    // 48000 samples of two bytes each are one second of sound. More than that waiting in the
    // device would mean the update takes samples out more slowly than they arrive.
    EXPECT_LT(input.recorder.device.queued_bytes(), 48000u * 2u) << "never a second left behind";

    // The limit reached in such a turn ends the recording at two minutes and offers it for preview.
    input.recorder.samples.assign(120u * 48000u - 10u, 0);
    // The buffer was just set to ten samples short of the limit of 120 * 48000 = 5,760,000, so the
    // next captured block crosses it without a two-minute wait.
    for (int i = 0; i < 400 && input.recorder.recording; ++i) {
        t.app.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(input.recorder.recording);
    // Exact equality matters: a captured block is unlikely to hold just the ten missing samples,
    // so whatever goes past the limit has to be cut off.
    EXPECT_EQ(input.recorder.samples.size(), 120u * 48000u);
    EXPECT_TRUE(input.preview_open);
}

// A mention in the channel on screen sounds when the window is unfocused or hidden, as in any other
// channel, and not while the user looks at it.
TEST(AppUpdate, MentionInTheChannelOnScreenSoundsWhileTheWindowIsAway) {
    // The sounds list serves two checks: its content is the expected tones, and its size, 0 or 1,
    // is the expected mention count of the channel.
    struct Case {
        const char* name;
        bool focused, hidden;
        std::vector<int> sounds;
    };
    const Case cases[] = {
        {"looking at the window", true, false, {}},
        {"unfocused", false, false, {0}},
        {"hidden in the tray", true, true, {0}},
    };
    for (const Case& c : cases) {
        TestApp t;
        AppState& s = t.app.state;
        s.own_user_id = 1;
        s.own_username = "me";
        s.current_channel_id = 10;
        t.app.focused = c.focused;
        t.app.hidden = c.hidden;
        // Author 2 is not the own user 1, channel 10 is the one on screen, and "@me" names the own
        // user, so the cases differ only in the window's state.
        TextMessageBroadcast m;
        m.message_id = 5;
        m.channel_id = 10;
        m.author_id = 2;
        m.author_name = "bob";
        m.text = "look @me";
        ByteWriter w;
        m.encode(w);
        // The message goes in encoded, as if received. One update() is enough for the tone, since
        // message_pump runs before update_periodic, the step that turns pending notices into
        // sounds.
        t.app.net->deliver(ReceivedMessage{to_u16(MessageType::TextMessageBroadcast), 0, w.buffer});
        t.app.update();
        EXPECT_EQ(t.tones, c.sounds) << c.name;
        EXPECT_EQ(s.mention_counts[10], c.sounds.size()) << c.name;
    }
}

// A last_ping_ms of 0 means "never", so the first logged-in frame pings without waiting. Since
// take_sent() returns only frames queued after its previous call, each check sees just the latest
// update.
TEST(AppPeriodic, KeepAlivePingFirstFrameAfterLoginThenAfterMoreThan15s) {
    TestApp t;
    t.app.update_periodic();
    EXPECT_TRUE(t.take_sent().empty()) << "no ping while logged out";

    t.app.state.connection_state = ConnectionState::LoggedIn;
    t.app.update_periodic();
    auto sent = t.take_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, to_u16(MessageType::PingRequest));
    // The ping carries wall time, while the interval between pings is measured on the steady
    // clock.
    EXPECT_EQ(TestApp::decode<PingRequest>(sent[0]).client_time, t.wall());

    t.advance(15000);
    t.app.update_periodic();
    EXPECT_TRUE(t.take_sent().empty()) << "exactly 15 s is not more than 15 s";
    // 15001 ms have now passed since the last ping. The comparison is strict, so this single
    // millisecond makes the difference.
    t.advance(1);
    t.app.update_periodic();
    EXPECT_EQ(t.take_sent().size(), 1u);
}

// The timers use the steady clock: a wall clock set back by an hour neither stalls nor repeats them.
TEST(AppPeriodic, WallClockStepsDoNotDisturbTheTimers) {
    TestApp t;
    t.app.state.connection_state = ConnectionState::LoggedIn;
    t.app.update_periodic();
    t.take_sent();
    t.clock.set_now_ms(t.wall() - 3'600'000);
    // The steady clock is set in nanoseconds, hence the factor of 1,000,000 on the millisecond
    // value. It moves on by 15001 ms while the wall clock goes back 3,600,000 ms; a timer on wall
    // time would see negative elapsed time and send nothing.
    t.clock.set_steady_ns((t.steady() + 15001) * 1'000'000);
    t.app.update_periodic();
    EXPECT_EQ(t.take_sent().size(), 1u);
}

TEST(AppPeriodic, AutomaticIdleAfterFiveMinutesAndBackOnInput) {
    TestApp t;
    t.app.state.connection_state = ConnectionState::LoggedIn;
    t.app.state.custom_status = "lunch";
    t.app.last_ping_ms = t.steady();  // keep pings out of the way
    t.app.last_input_ms = t.steady();

    t.advance(300000);
    // Without this the ping, long overdue after 300000 ms, would land in the same queue and break
    // the checks on its size.
    t.app.last_ping_ms = t.steady();
    t.app.update_periodic();
    EXPECT_TRUE(t.take_sent().empty()) << "exactly 5 minutes is not idle yet";

    t.advance(1);
    t.app.last_ping_ms = t.steady();
    t.app.update_periodic();
    auto sent = t.take_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, to_u16(MessageType::SetStatusRequest));
    EXPECT_EQ(TestApp::decode<SetStatusRequest>(sent[0]), (SetStatusRequest{1, "lunch"}));
    EXPECT_TRUE(t.app.auto_idle_active);
    // The own presence changes in the same frame as the request is queued; no answer from the
    // server is awaited.
    EXPECT_EQ(t.app.state.own_presence, 1);

    // Input: the next frame restores Online with the current custom status.
    t.app.state.custom_status = "back";
    // The clock has not moved since the idle switch, so the time since the last input drops from
    // 300001 ms to 0, which is what ends the idle state.
    t.app.last_input_ms = t.steady();
    t.app.update_periodic();
    sent = t.take_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(TestApp::decode<SetStatusRequest>(sent[0]), (SetStatusRequest{0, "back"}));
    EXPECT_FALSE(t.app.auto_idle_active);
    EXPECT_EQ(t.app.state.own_presence, 0);
}

// Ten minutes without input is twice the idle limit, yet nothing is sent. Automatic idle starts
// only from presence 0, so a status the user picked is not overwritten.
TEST(AppPeriodic, ChosenPresenceOtherThanOnlineIsNeverSwitchedToIdle) {
    for (uint8_t presence : {2, 3, 4}) {
        TestApp t;
        t.app.state.connection_state = ConnectionState::LoggedIn;
        t.app.state.own_presence = presence;
        t.app.last_input_ms = t.steady();
        t.advance(600000);
        t.app.last_ping_ms = t.steady();
        t.app.update_periodic();
        EXPECT_TRUE(t.take_sent().empty()) << int(presence);
        EXPECT_EQ(t.app.state.own_presence, presence);
    }
}

// last_input_ms stays 0, which stands for "no input yet" and not for a moment long ago. Read as a
// time, it would put both the idle limit and the one-minute screensaver limit far in the past.
TEST(AppPeriodic, NoInputSinceStartMeansNoIdleAndNoScreensaver) {
    TestApp t;
    t.app.state.connection_state = ConnectionState::LoggedIn;
    t.app.config.screensaver_timeout = 1;
    t.advance(3'600'000);
    t.app.update_periodic();
    EXPECT_FALSE(t.app.auto_idle_active);
    EXPECT_FALSE(t.app.screensaver_active);
}

TEST(AppPeriodic, ScreensaverStartsAfterItsTimeoutOnlyWhileFocused) {
    for (bool focused : {true, false}) {
        TestApp t;
        t.app.state.connection_state = ConnectionState::LoggedIn;
        // The setting counts minutes: 2 gives 120000 ms. At exactly that value the screensaver
        // stays off, and at 121000 ms it starts if the window is focused.
        t.app.config.screensaver_timeout = 2;
        t.app.focused = focused;
        t.app.last_input_ms = t.steady();
        t.advance(120000);
        t.app.update_periodic();
        EXPECT_FALSE(t.app.screensaver_active);
        t.advance(1000);
        t.app.update_periodic();
        EXPECT_EQ(t.app.screensaver_active, focused);
    }
}

// Sounds come from a change of phase between two frames, so each case needs a new App and one
// update_periodic() per phase. Phase 1 to 2 gives tone 5 and 2 to 0 gives 6, while a call first
// seen in phase 2 gives no 5.
TEST(AppPeriodic, CallAndVoiceSounds) {
    struct Case {
        const char* name;
        std::vector<int> phases;  // dm_call.state per frame
        bool outgoing;
        std::vector<int> sounds;
        bool snoozed = false;
    };
    const Case cases[] = {
        {"incoming ring, answered, ended", {1, 2, 0}, false, {2, 5, 6}},
        {"outgoing call rings silently", {1, 2, 0}, true, {5, 6}},
        {"connected directly then ended", {2, 0}, false, {6}},
        {"snoozed: ring, answer and end are silent", {1, 2, 0}, false, {}, true},
    };
    for (const Case& c : cases) {
        TestApp t;
        t.app.state.dm_call.outgoing = c.outgoing;
        if (c.snoozed) t.app.state.notifications_snoozed_until = t.wall() + 60000;
        for (int phase : c.phases) {
            t.app.state.dm_call.state = static_cast<uint8_t>(phase);
            t.app.update_periodic();
        }
        EXPECT_EQ(t.tones, c.sounds) << c.name;
    }

    // Voice: the tracker stands still while sounds are off, so switching them on later still plays
    // the join sound once.
    TestApp t;
    t.app.config.notification_sounds = false;
    t.app.voice.running = true;
    t.app.update_periodic();
    EXPECT_TRUE(t.tones.empty());
    t.app.config.notification_sounds = true;
    t.app.update_periodic();
    // The second frame with voice still running must add nothing: the join tone belongs to the
    // change, not to the state.
    t.app.update_periodic();
    t.app.voice.running = false;
    t.app.update_periodic();
    EXPECT_EQ(t.tones, (std::vector<int>{5, 6}));

    // A snooze that ends does not replay the join that happened during it.
    TestApp z;
    // A snooze differs from sounds being off: the tracker keeps following while tones are held
    // back. The join is therefore already noted when the snooze ends, and only the later leave
    // gives tone 6.
    z.app.state.notifications_snoozed_until = z.wall() + 1000;
    z.app.voice.running = true;
    z.app.update_periodic();
    z.advance(2000);
    z.app.update_periodic();
    EXPECT_TRUE(z.tones.empty());
    z.app.voice.running = false;
    z.app.update_periodic();
    EXPECT_EQ(z.tones, (std::vector<int>{6}));
}

// Both flags must be cleared in every case, silent ones included. A flag left set would sound
// late, once the snooze or do-not-disturb ends.
TEST(AppPeriodic, NewMessageAndMentionNotices) {
    struct Case {
        const char* name;
        bool mention, message, snoozed, dnd, notify_channel_messages;
        std::vector<int> sounds;
    };
    const Case cases[] = {
        {"mention plays once, the plain notice of it is dropped", true, true, false, false, true, {0}},
        {"plain message", false, true, false, false, true, {0}},
        {"plain message with channel notices off", false, true, false, false, false, {}},
        {"snoozed drops both", true, true, true, false, true, {}},
        {"do not disturb drops both", true, true, false, true, true, {}},
        {"snoozed plain message is silent", false, true, true, false, true, {}},
    };
    for (const Case& c : cases) {
        TestApp t;
        t.app.state.notify_mention = c.mention;
        t.app.state.notify_pending = c.message;
        t.app.config.notify_channel_messages = c.notify_channel_messages;
        if (c.snoozed) t.app.state.notifications_snoozed_until = t.wall() + 60000;
        // Presence 2 is do not disturb.
        if (c.dnd) t.app.state.own_presence = 2;
        t.app.update_periodic();
        EXPECT_EQ(t.tones, c.sounds) << c.name;
        EXPECT_FALSE(t.app.state.notify_mention) << c.name;
        EXPECT_FALSE(t.app.state.notify_pending) << c.name;
    }
}

// Fields not passed in keep their defaults; an empty fingerprint stands for an entry with no
// remembered key.
ServerHistoryEntry history_entry(const char* host, uint16_t port, const std::string& fp = "") {
    ServerHistoryEntry e;
    e.host = host;
    e.port = port;
    e.fingerprint = fp;
    return e;
}

TEST(ProbeResults, AppliedToTheFirstEntryOfTheirAddress) {
    const std::string valid_fp = "0123-4567-89AB-CDEF-0123-4567-89AB-CDEF";
    const std::string other_fp = "FFFF-FFFF-FFFF-FFFF-FFFF-FFFF-FFFF-FFFF";
    // Entries 0 and 2 share an address to show which one a result reaches, entry 3 stores text
    // that is no valid key, and entry 4 gets a failed probe.
    std::vector<ServerHistoryEntry> h = {history_entry("a.example", 1), history_entry("b.example", 2, valid_fp),
                                         history_entry("a.example", 1), history_entry("c.example", 3, "junk"),
                                         history_entry("d.example", 4)};
    // Known starting values make untouched fields visible: status 3 is "probe running", 1
    // "answered" and 2 "no answer".
    for (auto& e : h) {
        e.probe_status = 3;
        e.name = "old";
    }
    apply_probe_results(h, {
                               {"a.example", 1, true, "Server A", valid_fp, 5, 50, 0, "hello"},
                               {"b.example", 2, true, "", other_fp, 1, 0, 0, ""},
                               {"c.example", 3, true, "C", other_fp, 0, 0, 0, ""},
                               {"d.example", 4, false, "", "", 0, 0, 0, ""},
                               {"nowhere.example", 9, true, "X", valid_fp, 1, 1, 0, ""},
                           });
    EXPECT_EQ(h[0].probe_status, 1);
    EXPECT_EQ(h[0].name, "Server A");
    EXPECT_EQ(h[0].fingerprint, "") << "a probe never supplies the key a connection pins";
    EXPECT_EQ(h[0].probe_fingerprint, valid_fp) << "the stated key is kept for display";
    EXPECT_EQ(h[0].online_count, 5u);
    EXPECT_EQ(h[0].max_users, 50u);
    EXPECT_EQ(h[0].probe_description, "hello");
    EXPECT_EQ(h[1].fingerprint, valid_fp) << "a valid stored key is never replaced by a probe";
    EXPECT_EQ(h[1].name, "old") << "an empty name keeps the stored one";
    EXPECT_EQ(h[2].probe_status, 3) << "only the first entry of an address is updated";
    EXPECT_EQ(h[3].fingerprint, "junk") << "the stored text is never replaced by a probe";
    EXPECT_EQ(h[1].probe_fingerprint, other_fp);
    EXPECT_EQ(h[4].probe_status, 2);
    EXPECT_EQ(h[4].name, "old");
}

TEST(AppPeriodic, ProbeRoundsStartAtOnceThenByIntervalOrRefresh) {
    TestApp t;
    // Every lookup fails, so each probe ends with "no answer" -- but only once the test opens the
    // gate, so that a round's statuses can be seen before its results arrive.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    // The resolver runs away from the test's thread, so the flag is atomic, and the lambda holds
    // its own share of it rather than a reference to a local.
    t.app.prober.resolver = [gate](const std::string&, uint16_t, sockaddr_in&) {
        while (!gate->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    };
    t.app.config.server_host = "home.example";
    t.app.config.server_port = 7770;
    t.app.config.server_history = {history_entry("home.example", 7770), history_entry("a.example", 1)};
    auto statuses = [&] {
        std::vector<int> v;
        for (const auto& e : t.app.config.server_history) v.push_back(e.probe_status);
        return v;
    };
    // Opens the gate, runs frames until both results have been applied, or about three seconds
    // have passed, then closes it for the next round. The test clock stands still meanwhile, so no
    // new round falls due by interval.
    auto settle = [&] {
        *gate = true;
        for (int i = 0; i < 300 && statuses() != std::vector<int>{2, 2}; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            t.app.update_periodic();
        }
        *gate = false;
        return statuses();
    };

    t.app.update_periodic();
    EXPECT_EQ(statuses(), (std::vector<int>{3, 3})) << "first frame: a round over every server";
    EXPECT_EQ(settle(), (std::vector<int>{2, 2}));

    t.advance(29999);
    t.app.update_periodic();
    EXPECT_EQ(statuses(), (std::vector<int>{2, 2})) << "no round before 30 s";
    t.app.state.probe_refresh_requested = true;
    t.app.update_periodic();
    EXPECT_EQ(statuses(), (std::vector<int>{3, 3})) << "Refresh starts one at once";
    EXPECT_FALSE(t.app.state.probe_refresh_requested);
    settle();

    // Logged in: the current server shows online with the member count instead of being probed,
    // and the interval is 60 s.
    t.app.state.connection_state = ConnectionState::LoggedIn;
    t.app.last_ping_ms = t.steady();
    t.app.config.seen_welcome_toast = true;
    t.app.state.users.resize(7);
    t.advance(30000);
    t.app.update_periodic();
    // 30 s after the refresh round, entry 0 is filled from the session and entry 1 still shows its
    // old result, because the logged-in interval has not passed.
    EXPECT_EQ(statuses(), (std::vector<int>{1, 2}));
    EXPECT_EQ(t.app.config.server_history[0].online_count, 7u);
    t.advance(30000);
    t.app.last_ping_ms = t.steady();
    t.app.update_periodic();
    // Now 60 s have passed since that round: entry 1 is being probed again, while the current
    // server stays at 1 and is left out.
    EXPECT_EQ(statuses(), (std::vector<int>{1, 3}));
    *gate = true;
    // The gate has to be open by now: the round just started has a lookup waiting on it, which
    // returns only once the flag is true.
    t.app.prober.stop();
}

// The second update must not add another toast. The flag is also written to the settings file, so
// a later start that loads it stays quiet.
TEST(AppPeriodic, WelcomeToastOncePerSettingsFile) {
    zenth::test::TempDir dir;
    TestApp t;
    t.app.config.settings_path = dir.file("vyn_settings.ini");
    t.app.state.connection_state = ConnectionState::LoggedIn;
    t.app.update_periodic();
    t.app.update_periodic();
    ASSERT_EQ(t.app.state.toasts.size(), 1u);
    EXPECT_EQ(t.app.state.toasts[0].text, "Welcome to Vyn! Press Ctrl+K to quick-switch channels.");
    EXPECT_NE(zenth::test::read_file(t.app.config.settings_path).find("seen_welcome_toast=1"), std::string::npos);
}

// A differing key is first only recorded, as the pair of previous and seen fingerprints, and the
// history entry keeps the old one. As long as that record is filled, further frames leave the
// entry alone.
TEST(AppPeriodic, ServerIdentityChangeIsRecordedOnceThenTheEntryFollows) {
    const std::string old_fp = "0123-4567-89AB-CDEF-0123-4567-89AB-CDEF";
    const std::string new_fp = "AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-0000-1111";
    TestApp t;
    // Keeps the welcome toast and the settings save that comes with it out of this test.
    t.app.config.seen_welcome_toast = true;
    t.app.config.server_host = "home.example";
    t.app.config.server_port = 7770;
    ServerHistoryEntry e;
    e.host = "home.example";
    e.port = 7770;
    e.name = "Home";
    e.fingerprint = old_fp;
    t.app.config.server_history = {e};
    t.app.state.connection_state = ConnectionState::LoggedIn;
    t.app.state.server_name = "Home";
    t.app.state.server_fingerprint = new_fp;

    t.app.update_periodic();
    EXPECT_EQ(t.app.state.fingerprint_previous, old_fp);
    EXPECT_EQ(t.app.state.fingerprint_seen, new_fp);
    EXPECT_EQ(t.app.config.server_history[0].fingerprint, old_fp) << "unchanged in the frame of the record";

    // While the key-changed question is open the remembered key stays; once the user has trusted the
    // new key (the dialog empties the record), the entry follows the server.
    t.app.update_periodic();
    EXPECT_EQ(t.app.config.server_history[0].fingerprint, old_fp);
    t.app.state.fingerprint_previous.clear();
    t.app.state.fingerprint_seen.clear();
    // Together with the two clear() calls this plays the dialog's part: the record is emptied and
    // the entry's key forgotten, and the next frame fills the empty key from server_fingerprint.
    t.app.config.server_history[0].fingerprint = "";
    t.app.update_periodic();
    EXPECT_EQ(t.app.config.server_history[0].fingerprint, new_fp);
    // Filling an empty key does not count as a change of identity, so no new record appears.
    EXPECT_TRUE(t.app.state.fingerprint_previous.empty());
}

}  // namespace
}  // namespace zenth::client::test
