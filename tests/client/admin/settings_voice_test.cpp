// The Voice & Video page as a user sees it (quality presets, server limit, key conflicts, stream
// inputs, entrance sound), the microphone meter (through its read seam, on SDL's disk driver and
// without audio), and the Notifications page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include "client/admin/settings_panel.hpp"
#include "tests/client/admin/settings_rig.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/client/voice/disk_audio.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/client/audio_unavailable.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using test::decode_sent;
using test::sent_frames;

// Each block builds its own Settings, so a bitrate, limit or key set in one case cannot leak into
// the next.
TEST(VoiceVideoPage, QualityPresetsLimitAndConflicts) {
    {
        SCOPED_TRACE("bitrate 40 is Custom with the slider; High stores 64 and hides it");
        Settings s;
        s.config.voice_bitrate = 40;
        s.frame();
        EXPECT_NE(s.drawn.find("Custom"), std::string::npos);
        EXPECT_NE(s.drawn.find("Bitrate (kbps)"), std::string::npos);
        // The pick is already in the config when choose returns, but the frames it ran may still
        // have drawn the slider, so the text is checked only after one more frame.
        ASSERT_TRUE(choose(s, "Quality##voicequality", "High (64 kbps)"));
        EXPECT_EQ(s.config.voice_bitrate, 64);
        s.frame();
        EXPECT_EQ(s.drawn.find("Bitrate (kbps)"), std::string::npos);
    }
    struct Limit {
        uint32_t limit;
        int bitrate;
        bool line;
    };
    // A limit of 32 under a setting of 64 draws the line, 0 stands for no limit, and a limit equal
    // to the setting caps nothing, so the line needs a limit strictly below the setting.
    for (const Limit& c : {Limit{32, 64, true}, Limit{0, 64, false}, Limit{64, 64, false}}) {
        SCOPED_TRACE(c.limit);
        Settings s;
        s.state.voice_max_bitrate_kbps = c.limit;
        s.config.voice_bitrate = c.bitrate;
        s.frame();
        EXPECT_EQ(s.drawn.find("Server limit: 32 kbps (your setting will be capped)") != std::string::npos, c.line);
    }
    {
        SCOPED_TRACE("one conflict line, Push-to-Talk first, even with its row hidden");
        Settings s;
        // Mode 2 is voice activity, where the Push-to-Talk row is hidden although its key stays
        // bound and still takes part in the conflict check.
        s.config.voice_mode = 2;
        s.config.ptt_key = 228;
        s.config.mute_toggle_key = 228;
        s.frame();
        // Exactly one, so the pair is not reported a second time from the Mute Toggle side.
        EXPECT_EQ(count_of(s.drawn, "Conflict:"), 1);
        EXPECT_NE(s.drawn.find("Conflict: 'Push-to-Talk' and 'Mute Toggle' share the same key"), std::string::npos);
        EXPECT_EQ(s.drawn.find("Push-to-Talk:"), std::string::npos);  // the row itself is hidden
    }
}

// Outside push-to-talk, a bound whisper key's row ends in a note; at the window's first width (760
// pixels) the note does not fit beside the key's clear button and is read whole on its own line.
TEST(VoiceVideoPage, WhisperKeyNoteIsReadWholeAtTheWindowsFirstWidth) {
    // The two modes other than push-to-talk, which is 1.
    for (const int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        Settings s;
        s.width = 760;
        s.config.voice_mode = mode;
        s.config.whisper_key = 226;  // left Alt
        // The rig can only size a window that already exists, so the first frame creates it and
        // the second lays it out at 760 pixels.
        s.frame();
        s.frame();
        ImGuiWindow* page = window_starting("Settings/##settings_page");
        ASSERT_NE(page, nullptr);
        bool found = false;
        for (const auto& line : zenth::test::drawn_lines("Settings")) {
            // Only the start of the note is searched for, so a note broken across lines is still
            // found here and then fails the check for the whole text.
            if (line.text.find("(only used in") == std::string::npos) continue;
            found = true;
            EXPECT_NE(line.text.find("(only used in PTT mode)"), std::string::npos) << line.text;
            EXPECT_LE(line.right, page->InnerClipRect.Max.x + 0.5f) << "cut off at the page's edge: " << line.text;
        }
        // Without this the test would pass when no line matched, as the checks inside the loop
        // would never run.
        EXPECT_TRUE(found) << "no note drawn";
        EXPECT_NE(s.drawn.find("Whisper (Hold):"), std::string::npos);
    }
}

TEST(VoiceVideoPage, VoiceActivityTurnsNoiseSuppressionOnAndItStaysOn) {
    Settings s;
    EXPECT_FALSE(s.config.noise_suppression);
    ASSERT_TRUE(choose(s, "Voice Mode", "Voice Activity (auto-detect speech)"));
    EXPECT_EQ(s.config.voice_mode, 2);
    EXPECT_TRUE(s.config.noise_suppression);
    s.frame();
    EXPECT_NE(s.drawn.find("VAD Sensitivity"), std::string::npos);
    ASSERT_TRUE(choose(s, "Voice Mode", "Push-to-Talk (hold to speak)"));
    EXPECT_EQ(s.config.voice_mode, 1);
    // Leaving voice activity does not undo the switch it made: noise suppression goes on with the
    // mode but does not go off with it.
    EXPECT_TRUE(s.config.noise_suppression);
}

TEST(VoiceVideoPage, ScreenSharingPresetsAndClampedInputs) {
    struct Case {
        int width, height, fps, kbps;
        bool custom;
        int stored_width, stored_height;
    };
    // A case is a preset only when every figure matches: 1280x720 at 1500 kbps is one at 15 fps
    // but custom at 30. The 5000x100 case is pulled to the nearest allowed size, 3840x480.
    const Case cases[] = {
        {1280, 720, 15, 1500, false, 1280, 720},
        {1280, 720, 30, 1500, true, 1280, 720},
        {5000, 100, 15, 1500, true, 3840, 480},
        {1920, 1080, 60, 8000, false, 1920, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.fps));
        Settings s;
        s.config.stream_width = c.width;
        s.config.stream_height = c.height;
        s.config.stream_fps = c.fps;
        s.config.stream_bitrate_kbps = c.kbps;
        s.frame();
        // The Width input belongs to the custom form, while " fps, " comes from the summary line
        // drawn for a preset, so each case shows exactly one of the two.
        EXPECT_EQ(s.drawn.find("Width") != std::string::npos, c.custom);
        EXPECT_EQ(s.drawn.find(" fps, ") != std::string::npos, !c.custom);
        // The clamp is written back to the config by drawing the page alone; no input was touched.
        EXPECT_EQ(s.config.stream_width, c.stored_width);
        EXPECT_EQ(s.config.stream_height, c.stored_height);
    }
    Settings s;
    s.config.stream_fps = 30;
    ASSERT_TRUE(choose(s, "Quality##video", "1080p 30fps (4.5 Mbps)"));
    EXPECT_EQ(s.config.stream_width, 1920);
    EXPECT_EQ(s.config.stream_height, 1080);
    EXPECT_EQ(s.config.stream_fps, 30);
    EXPECT_EQ(s.config.stream_bitrate_kbps, 4500);
    s.frame();
    EXPECT_NE(s.drawn.find("1920x1080 @ 30 fps, 4500 kbps"), std::string::npos);
}

TEST(VoiceVideoPage, EntranceSoundSendsTheChosenIdOnlyWhenLoggedIn) {
    Settings s;
    s.frame();
    EXPECT_EQ(s.drawn.find("Entrance sound"), std::string::npos);
    s.login();
    SoundInfo horn;
    horn.sound_id = 12;
    horn.name = "Horn";
    s.state.sounds.push_back(horn);
    // The item sits under a PushID of its sound id, so 12 is needed to find it; "None" further
    // down has no pushed id and uses the default.
    ASSERT_TRUE(choose(s, "Entrance Sound##entrance_combo", "Horn", 12));
    // No server answer is handled in this test, so the page itself records the choice in the
    // state.
    EXPECT_EQ(s.state.user_settings["entrance_sound_id"], "12");
    s.frame();
    ASSERT_TRUE(choose(s, "Entrance Sound##entrance_combo", "None"));
    EXPECT_EQ(s.state.user_settings["entrance_sound_id"], "0");
    // The section asks for the list it offers once (it starts out of date), then sends the choices.
    const auto sent = sent_frames(s.net);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].type, 0x0D02);
    EXPECT_TRUE(sent[0].payload.empty());
    // Frame 0 is the list request, so the choices start at index 1; clearing the sound is sent as
    // the value "0", not as a missing setting.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i + 1].type, 0x0C20);
        const auto req = decode_sent<SetUserSettingRequest>(sent[i + 1]);
        EXPECT_EQ(req.key, "entrance_sound_id");
        EXPECT_EQ(req.value, i == 0 ? "12" : "0");
    }
}

TEST(MicMeter, GateLineColoursAndDecibels) {
    // The threshold is tripled to match the meter's scale: 0.2 gives 0.6, while 0.4 would give 1.2
    // and is held at the full width, 1.0.
    EXPECT_FLOAT_EQ(meter_gate_fraction(0.2f), 0.6f);
    EXPECT_FLOAT_EQ(meter_gate_fraction(0.4f), 1.0f);
    struct Colour {
        float level;
        int r, g, b;
    };
    for (const Colour& c : {Colour{0.3f, 60, 200, 80}, Colour{0.7f, 138, 192, 40}, Colour{0.85f, 220, 50, 50}}) {
        const MeterColour m = meter_bar_colour(c.level);
        EXPECT_NEAR(m.r, c.r, 1) << c.level;  // truncated from float arithmetic
        EXPECT_NEAR(m.g, c.g, 1) << c.level;
        EXPECT_EQ(m.b, c.b) << c.level;
    }
    // Silence has no logarithm, so it is pinned to the -60 dB floor; half scale is 20 *
    // log10(0.5), about -6.02 dB.
    EXPECT_FLOAT_EQ(meter_level_db(0.0f), -60.0f);
    EXPECT_NEAR(meter_level_db(0.5f), -6.02f, 0.01f);
}

// The meter drains everything captured since its last step and measures the newest 960 samples, so
// after frames stopped coming for two seconds it shows what is being said now, not two seconds ago.
TEST(MicMeter, AStepAfterAPauseMeasuresTheNewestSoundAndAnEmptyReadDecays) {
    SettingsPanel panel;
    std::deque<int16_t> queue;
    // The seam hands over at most max samples, oldest first, and returns 0 once the queue is
    // empty, which is how the panel learns that it has drained everything.
    panel.read_capture = [&](int16_t* out, int max) {
        int n = 0;
        while (n < max && !queue.empty()) {
            out[n++] = queue.front();
            queue.pop_front();
        }
        return n;
    };
    const std::vector<int16_t> loud = zenth::test::voice::sine(440, 0.9, 2 * 48000 + 333);  // not a whole block
    queue.assign(loud.begin(), loud.end());
    // Alternating +328 and -328 has an RMS of 328 / 32768, about 0.01, and the meter triples it,
    // hence the 0.03 below. Had the loud samples been measured instead, the level would be at its
    // cap of 1.0.
    for (int i = 0; i < 960; ++i) queue.push_back(static_cast<int16_t>(i % 2 ? 328 : -328));  // ~0.01 full scale
    panel.update_mic_level();
    EXPECT_TRUE(queue.empty());
    EXPECT_NEAR(panel.mic_level, 0.03f, 0.001f);
    // The newest block may straddle two reads: 500 loud samples then 460 quiet ones.
    queue.assign(loud.begin(), loud.begin() + 1460);
    // That makes 1920 samples; the newest 960 are the last 500 loud ones and these 460 zeros.
    // Measuring only the 460 zeros would give 0.
    for (int i = 0; i < 460; ++i) queue.push_back(0);
    panel.update_mic_level();
    // The sine's RMS, 0.9 / sqrt(2), is thinned by the silent share of the block and tripled:
    // about 0.636 * 0.722 * 3 = 1.38, which the cap brings to 1.0.
    const double expected = std::min(1.0, 3 * 0.9 * std::sqrt(500.0 / 960.0) / std::sqrt(2.0));
    EXPECT_NEAR(panel.mic_level, expected, 0.02);
    const float before = panel.mic_level;
    panel.update_mic_level();  // nothing captured
    // An empty read is not taken as silence: the level falls by a tenth per step instead of
    // dropping to 0.
    EXPECT_FLOAT_EQ(panel.mic_level, 0.9f * before);
}

TEST(MicMeter, DiskDeviceSineShowsItsLevelWithinOneDecibel) {
    if (!zenth::test::voice::have_tool("sox --version")) GTEST_SKIP() << "sox not installed";
    zenth::test::TempDir dir;
    const std::string in = dir.file("in.raw");
    ASSERT_EQ(zenth::test::voice::run_command("sox -n -r 48000 -c 1 -b 16 -e signed-integer -t raw " + in +
                                       " synth 4 sine 440 vol 0.3").status, 0);
    const auto stat = zenth::test::voice::run_command("sox -t raw -r 48000 -c 1 -b 16 -e signed-integer " + in + " -n stat");
    const size_t at = stat.output.find("RMS     amplitude:");
    ASSERT_NE(at, std::string::npos) << stat.output;
    const double rms = std::stod(stat.output.substr(stat.output.find(':', at) + 1));
    // Same scaling as the meter: a sine at 0.3 has an RMS near 0.212, tripled to 0.636, or about
    // -3.9 dB, well short of the cap.
    const double expected_db = 20 * std::log10(std::min(1.0, 3 * rms));

    // Declared before the Settings, so it is destroyed after the panel and its capture device.
    zenth::test::voice::DiskAudio disk(in, dir.file("out.raw"));
    ASSERT_TRUE(disk.ok());
    Settings s;
    s.login();
    s.panel.start_mic_test("");
    ASSERT_TRUE(s.panel.mic_test_running);
    // Each step waits for a captured block, so the figure does not depend on the frame rate.
    for (int step = 0; step < 30; ++step) {
        // A block is 960 samples of 2 bytes, 20 ms at 48 kHz. The wait gives up after 400 * 5 ms,
        // so a stalled device fails the checks below rather than hanging the test.
        for (int wait = 0; wait < 400 && s.panel.mic_test_device.queued_bytes() < 960 * 2; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        s.frame();
    }
    char want[64];
    // Formatted from the panel's own smoothed level, so the drawn text must match exactly; the
    // closeness to sox's figure is checked separately.
    std::snprintf(want, sizeof want, "Level: %.1f dB", meter_level_db(s.panel.mic_level_smoothed));
    EXPECT_NE(s.drawn.find(want), std::string::npos) << s.drawn;
    EXPECT_NEAR(meter_level_db(s.panel.mic_level_smoothed), expected_db, 1.0);
    EXPECT_TRUE(s.state.redraw_requested);
    // Closing the window stops the test.
    s.open = false;
    // The stop happens inside render when it sees the closed flag, so one more frame has to run.
    s.frame();
    EXPECT_FALSE(s.panel.mic_test_running);
    EXPECT_FALSE(s.panel.mic_test_device.is_open());
}

// Started without audio: the device lists say why, and "Start Mic Test" starts nothing and says
// why under the button.
TEST(MicMeter, WithoutAudioThePageSaysWhyAndTheTestStartsNothing) {
    zenth::test::AudioUnavailable no_audio;
    Settings s;
    s.frame();
    const std::string text = zenth::test::AudioUnavailable::TEXT;
    EXPECT_NE(s.drawn.find(text + ". Voice, calls and sounds are off."), std::string::npos) << s.drawn;
    // Once before the click and twice after it, so the second copy can only come from the failed
    // start.
    EXPECT_EQ(count_of(s.drawn, text), 1);
    ASSERT_TRUE(click_in_column(s, page(s), "Start Mic Test"));
    s.frame();
    EXPECT_FALSE(s.panel.mic_test_running);
    EXPECT_FALSE(s.panel.mic_test_device.is_open());
    EXPECT_EQ(count_of(s.drawn, text), 2) << "the line under the button\n" << s.drawn;
}

TEST(NotificationsPage, SnoozeLinesSoundsAndTheVolumeKeptWhileHidden) {
    {
        Settings s;
        s.panel.current_page = PageNotifications;
        // One millisecond short of an hour leaves 59 whole minutes; the remainder is rounded down,
        // not up to 1h.
        s.state.notifications_snoozed_until = now_ms() + 3600000 - 1;  // "1 hour", looked at a moment later
        s.frame();
        EXPECT_NE(s.drawn.find("Notifications snoozed (0h 59m remaining)"), std::string::npos) << s.drawn;
        s.state.notifications_snoozed_until = now_ms() - 1;
        s.frame();
        EXPECT_NE(s.drawn.find("Notifications:"), std::string::npos);
        EXPECT_EQ(s.drawn.find("snoozed"), std::string::npos);
    }
    {
        Settings s;
        s.panel.current_page = PageNotifications;
        // Column 150 because this button does not begin at the left edge as most widgets do.
        ASSERT_TRUE(click_in_column(s, page(s), "Snooze##snooze_btn", 150));
        s.frame();
        ASSERT_TRUE(click_in_column(s, window_starting("##Popup_"), "4 hours", 20));
        // 4 hours is 240 minutes of 60000 ms; exact equality holds because the rig's clock is
        // frozen.
        EXPECT_EQ(s.state.notifications_snoozed_until, now_ms() + 240 * 60000);
    }
    Settings s;
    s.panel.current_page = PageNotifications;
    s.config.notification_volume = 0.35f;
    s.frame();
    EXPECT_NE(s.drawn.find("Notification Volume"), std::string::npos);
    ASSERT_TRUE(click_in_column(s, page(s), "Enable Notification Sounds", 20));
    EXPECT_FALSE(s.config.notification_sounds);
    s.frame();
    EXPECT_EQ(s.drawn.find("Notification Volume"), std::string::npos);
    // Hiding the slider must not reset the volume, or switching sounds back on would lose the
    // user's setting.
    EXPECT_FLOAT_EQ(s.config.notification_volume, 0.35f);
}

TEST(ChatMediaPage, DefaultSizeTypedAsFifteenPercentStoresAFraction) {
    Settings s;
    s.panel.current_page = PageChatMedia;
    s.frame();
    EXPECT_NE(s.drawn.find("15% of window"), std::string::npos) << s.drawn;
    // Ctrl+click turns the slider into a text field; 15 and Enter.
    ImGuiWindow* p = page(s);
    ASSERT_NE(p, nullptr);
    // The search of click_in_column is repeated here because the position is needed before any
    // click: a plain click would drag the slider instead of opening its text field.
    const ImGuiID id = ImHashStr("Default Size##mediascale", 0, p->ID);
    std::optional<ImVec2> at;
    for (float y = p->Pos.y + 2; y < p->Pos.y + p->Size.y && !at; y += 5) {
        s.ui.io().MousePos = ImVec2(p->Pos.x + 60, y);
        s.frame();
        if (GImGui->HoveredId == id) at = ImVec2(p->Pos.x + 60, y);
    }
    ASSERT_TRUE(at.has_value());
    // The page already showed 15%, so the value is moved away first; otherwise the last check
    // would pass even if the typing did nothing.
    s.config.media_scale = 0.3f;
    s.ui.io().KeyCtrl = true;
    s.ui.click(*at, s.body());
    // Ctrl is released before typing, so the digits arrive as text and not as key combinations.
    s.ui.io().KeyCtrl = false;
    s.ui.type_text("15", s.body());
    s.ui.press_key(40 /* Return */, s.body());
    s.frame();
    EXPECT_FLOAT_EQ(s.config.media_scale, 0.15f);
}

}  // namespace
}  // namespace zenth::client
