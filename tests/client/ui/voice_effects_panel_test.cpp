// The "Voice Effects" window on the headless Dear ImGui fixture with a settable clock: a preset sets
// all eleven settings and the file is written a second later; the close box during a preview stops
// it and saves at once. The preview: its own chain processes with effects switched off, its
// speakers drop blocks above 200 ms, and through SDL's disk driver "Robot" at 60 Hz turns a 440 Hz
// tone into 380 and 500 Hz sidebands (numpy's FFT).
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "client/app/client_config.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/voice_effects_panel.hpp"
#include "client/voice/voice_effects_tuner.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/client/voice/disk_audio.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/client/audio_unavailable.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

// The clock comes first and so outlives the other members, while the tuner is destroyed before the
// session chain, whose address the panel is given each frame.
struct Rig {
    ManualClock clock;
    zenth::test::TempDir dir;
    zenth::test::HeadlessImGui ui{1000, 800};
    AppState state;
    ClientConfig config;
    VoiceEffectChain session_chain;
    VoiceEffectsTuner tuner;
    // Captures this and reads the members anew on each call, so a Rig must stay where it was
    // built: a copy's body would still draw the first one's panel.
    std::function<void()> body = [this] { render_voice_effects_panel(state, config, &session_chain, &tuner); };
    Rig() {
        config.settings_path = dir.file("settings.ini");
        state.voice_effects_panel_open = true;
        // The autosave state lives outside the Rig. Without this reset, a change left unsaved by
        // one test could write the file in the next.
        voice_effects_autosave() = {};
    }
    // Looks only at whether the file exists, so it can show the first save in a fresh directory
    // but not a second one.
    bool saved() const { return std::filesystem::exists(config.settings_path); }
};

// Started without audio: "Preview" rests (a click starts nothing) and the window says why.
TEST(VoiceEffectsPanel, WithoutAudioThePreviewRestsAndSaysWhy) {
    zenth::test::AudioUnavailable no_audio;
    Rig r;
    // Dear ImGui places items with sizes measured in the frame before, so positions are looked up
    // only after a second frame.
    r.ui.frames(2, r.body);
    EXPECT_NE(zenth::test::drawn_text("Voice Effects").find(zenth::test::AudioUnavailable::TEXT), std::string::npos)
        << zenth::test::drawn_text("Voice Effects");
    const auto button = zenth::test::find_drawn("Voice Effects", "Preview");
    ASSERT_TRUE(button.has_value());
    r.ui.click(*button, r.body);
    r.ui.frames(2, r.body);
    EXPECT_FALSE(r.tuner.is_running());
    EXPECT_FALSE(r.tuner.capture_device.is_open());
}

TEST(VoiceEffectsPanel, PresetSetsEverythingAndSavesASecondLater) {
    Rig r;
    r.ui.frames(2, r.body);
    ImGuiWindow* w = ImGui::FindWindowByName("Voice Effects");
    ASSERT_NE(w, nullptr);
    // A widget's ID is the hash of its label seeded with its enclosing scope: the window's ID
    // seeds "preset", and that seeds "Lo-Fi". Hashing the label with the window's ID alone would
    // miss the button.
    const ImGuiID lofi = ImHashStr("Lo-Fi", 0, ImHashStr("preset", 0, w->ID));
    ASSERT_TRUE(zenth::test::click_widget_id(r.ui, "Voice Effects", lofi, r.body));
    EXPECT_TRUE(r.config.voice_effects_enabled);
    EXPECT_EQ(r.config.fx_bitcrush_bits, 8);
    EXPECT_EQ(r.config.fx_bitcrush_rate_div, 2);
    EXPECT_FLOAT_EQ(r.config.fx_distortion_drive, 0.3f);
    // The session's chain follows at once.
    EXPECT_TRUE(r.session_chain.enabled.load());
    EXPECT_EQ(r.session_chain.bitcrush_bits.load(), 8);
    EXPECT_EQ(r.session_chain.bitcrush_rate_div.load(), 2);

    // The clock stands still during the click, so these two steps look at 999 ms and 1001 ms after
    // the change, one on each side of the second.
    r.clock.advance_ms(999);
    r.ui.frame(r.body);
    EXPECT_FALSE(r.saved()) << "not before a second has passed";
    r.clock.advance_ms(2);
    r.ui.frame(r.body);
    ASSERT_TRUE(r.saved());
    // A fresh config can get these values only from the file, so the checks cover the writing and
    // the reading, not what is still in memory.
    ClientConfig read;
    read.settings_path = r.config.settings_path;
    ASSERT_TRUE(read.load());
    EXPECT_EQ(read.fx_bitcrush_bits, 8);
    EXPECT_EQ(read.fx_bitcrush_rate_div, 2);
    EXPECT_TRUE(read.voice_effects_enabled);

    // Every preset copies its whole row.
    for (const VoiceEffectPreset& p : VOICE_EFFECT_PRESETS) {
        // A new config for each row, so a field the preset forgets to copy keeps its default
        // instead of a value from the row before.
        ClientConfig c;
        apply_voice_effect_preset(c, p);
        const VoiceEffectSettings s = voice_effect_settings(c);
        EXPECT_EQ(s.enabled, p.enabled) << p.name;
        EXPECT_EQ(s.pitch_semitones, p.pitch) << p.name;
        EXPECT_EQ(s.reverb_room, p.room) << p.name;
        EXPECT_EQ(s.reverb_damping, p.damping) << p.name;
        EXPECT_EQ(s.reverb_wet, p.wet) << p.name;
        EXPECT_EQ(s.robot_enabled, p.robot) << p.name;
        EXPECT_EQ(s.robot_hz, p.robot_hz) << p.name;
        EXPECT_EQ(s.telephone_enabled, p.telephone) << p.name;
        EXPECT_EQ(s.distortion_drive, p.drive) << p.name;
        EXPECT_EQ(s.bitcrush_bits, p.bits) << p.name;
        EXPECT_EQ(s.bitcrush_rate_div, p.rate) << p.name;
    }
}

TEST(VoiceEffectsPanel, CloseDuringPreviewStopsItAndSavesAtOnce) {
    Rig r;  // SDL's dummy driver: both preview devices open
    r.ui.frames(2, r.body);
    ASSERT_TRUE(zenth::test::click_widget(r.ui, "Voice Effects", "Preview", r.body));
    ASSERT_TRUE(r.tuner.is_running());
    r.ui.frame(r.body);
    EXPECT_TRUE(r.state.redraw_requested) << "frames keep coming while the preview runs";
    ASSERT_TRUE(zenth::test::click_widget(r.ui, "Voice Effects", "Robot", r.body));  // the checkbox: a change
    EXPECT_TRUE(r.config.fx_robot_enabled);
    // The clock has not moved since the click, so the delayed save cannot be due; the file found
    // after closing must come from the close itself.
    EXPECT_FALSE(r.saved());
    ImGuiWindow* w = ImGui::FindWindowByName("Voice Effects");
    ASSERT_NE(w, nullptr);
    // "#CLOSE" is the name from which Dear ImGui derives the ID of a window's own close button.
    ASSERT_TRUE(zenth::test::click_widget_id(r.ui, "Voice Effects", w->GetID("#CLOSE"), r.body));
    EXPECT_FALSE(r.state.voice_effects_panel_open);
    EXPECT_FALSE(r.tuner.is_running());
    EXPECT_TRUE(r.saved()) << "saved in the closing frame, not a second later";
    EXPECT_FALSE(voice_effects_autosave().dirty);
}

// At the window's first size the note beside "Preview" (and beside "Stop Preview" while it runs)
// is read to its end: wrapped inside the window, not cut off at its edge.
TEST(VoiceEffectsPanel, PreviewNoteWrapsInsideTheWindowAtItsFirstSize) {
    Rig r;
    // Idle has to come first: both passes share one Rig, and nothing stops the preview between
    // them.
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "previewing" : "idle");
        if (running) {
            ASSERT_TRUE(zenth::test::click_widget(r.ui, "Voice Effects", "Preview", r.body));
        }
        r.ui.frames(2, r.body);
        ASSERT_EQ(r.tuner.is_running(), running);
        ImGuiWindow* w = ImGui::FindWindowByName("Voice Effects");
        ASSERT_NE(w, nullptr);
        EXPECT_FLOAT_EQ(w->Size.x, 440.0f);
        std::string joined;
        for (const zenth::test::DrawnLine& line : zenth::test::drawn_lines("Voice Effects")) {
            // Wrapping may break the note at any word, so the lines are joined with spaces before
            // the whole sentence is searched for.
            joined += line.text + " ";
            EXPECT_LE(line.right, w->InnerClipRect.Max.x + 0.5f) << "cut off at the window's edge: " << line.text;
        }
        EXPECT_NE(joined.find("mic loops back to your speakers (use headphones)"), std::string::npos) << joined;
    }
    r.tuner.stop();
}

TEST(VoiceEffectsTuner, OwnChainProcessesWithEffectsOffAndDropsAbove200ms) {
    VoiceEffectsTuner tuner;
    VoiceEffectSettings s;
    s.enabled = false;  // the switch the voice session reads
    s.robot_enabled = true;
    s.robot_hz = 60;
    tuner.follow(s);
    std::vector<int16_t> block = zenth::test::voice::sine(440, 0.5, 960);
    // process_block works in place, so the input has to be copied before the call.
    const std::vector<int16_t> before = block;
    tuner.process_block(block.data(), 960);
    EXPECT_NE(block, before) << "processed although effects are off";
    EXPECT_GT(tuner.level.load(), 0.5f);
    EXPECT_LE(tuner.level.load(), 1.0f);

    // The speakers' queue: paused, so nothing drains.
    AudioDevice speakers;
    ASSERT_TRUE(speakers.open(true, 48000, 1, 960, nullptr));
    speakers.set_paused(true);
    // 200 ms at 48,000 mono 16-bit samples a second is 9,600 samples or 19,200 bytes. This fill is
    // one sample short, and the one-sample block below brings the queue exactly to the limit.
    std::vector<int16_t> fill(9599, 1);
    speakers.write(fill.data(), static_cast<int>(fill.size()));  // 19,198 bytes
    EXPECT_TRUE(tuner_queue_block(speakers, block.data(), 1)) << "19,198 bytes: queued";
    EXPECT_FALSE(tuner_queue_block(speakers, block.data(), 960)) << "19,200 bytes: dropped";
    // A refused block adds nothing, not even a part of itself.
    EXPECT_EQ(speakers.queued_bytes(), 19200u);
}

TEST(VoiceEffectsTuner, RobotPresetMakesSidebandsThroughTheDiskDriver) {
    if (!zenth::test::voice::have_numpy()) GTEST_SKIP() << "numpy is not installed";
    zenth::test::TempDir dir;
    const std::string mic = dir.file("mic.raw"), speaker = dir.file("speaker.raw");
    zenth::test::voice::write_s16(mic, zenth::test::voice::sine(440, 0.5, 48000 * 4));
    {
        // Declared before the tuner, so the disk driver outlasts it; the speaker file is read only
        // after this scope has closed.
        zenth::test::voice::DiskAudio disk(mic, speaker);
        ASSERT_TRUE(disk.ok());
        ClientConfig config;
        apply_voice_effect_preset(config, VOICE_EFFECT_PRESETS[4]);
        // The preset is picked by position, so a reordered table fails here by name rather than
        // later in the spectrum.
        ASSERT_STREQ(VOICE_EFFECT_PRESETS[4].name, "Robot");
        config.voice_effects_enabled = false;  // the preview plays the effects anyway
        VoiceEffectChain session;
        VoiceEffectsTuner tuner;
        ASSERT_TRUE(tuner.start(&session, "", ""));
        tuner.follow(voice_effect_settings(config));
        EXPECT_FALSE(session.enabled.load()) << "the session's chain is left alone";
        // Real time, since the audio devices do not run on the test's settable clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        tuner.stop();
        EXPECT_FALSE(tuner.is_running());
        EXPECT_EQ(tuner.level.load(), 0.0f);
    }
    const std::vector<int16_t> out = zenth::test::voice::read_s16(speaker);
    // Half a second out of 1.5 allows for a slow start and still leaves enough sound for the
    // transform.
    ASSERT_GT(out.size(), 48000u / 2);
    // The script drops the silence at both ends and the first 100 ms of sound, keeps whole blocks
    // of 960 samples and applies a Hann window against leakage. It prints the two strongest
    // frequencies, lower first, then the level at 440 Hz relative to the stronger sideband.
    // Multiplying 440 Hz by 60 Hz leaves 440 - 60 = 380 and 440 + 60 = 500.
    const std::string script = "import numpy as np\nx=np.fromfile('" + speaker +
                               "',dtype='<i2').astype(float)\nnz=np.nonzero(x)[0]\nx=x[nz[0]+4800:nz[-1]]\n"
                               "x=x[:len(x)//960*960]\nf=np.abs(np.fft.rfft(x*np.hanning(len(x))))\n"
                               "hz=np.fft.rfftfreq(len(x),1/48000)\nb=lambda h:f[np.argmin(np.abs(hz-h))]\n"
                               "top=sorted(np.argsort(f)[-2:])\nprint(int(round(hz[top[0]])),int(round(hz[top[1]])),"
                               "b(440)/max(b(380),b(500)))\n";
    zenth::test::TempDir tmp;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it.
    std::ofstream(tmp.file("fft.py")) << script;
    const auto r = zenth::test::voice::run_command(zenth::test::voice::python3() + " " + tmp.file("fft.py"));
    ASSERT_EQ(r.status, 0) << r.output;
    int lo = 0, hi = 0;
    double carrier = 1;
    ASSERT_EQ(std::sscanf(r.output.c_str(), "%d %d %lf", &lo, &hi, &carrier), 3) << r.output;
    // Bins lie 48,000/N Hz apart, 1 Hz for one second of sound, so a peak can be off by a fraction
    // of that spacing.
    EXPECT_NEAR(lo, 380, 2);
    EXPECT_NEAR(hi, 500, 2);
    EXPECT_LT(carrier, 0.1) << "the 440 Hz carrier is suppressed";
}

}  // namespace
}  // namespace zenth::client
