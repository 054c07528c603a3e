// The channel composer's attachments: "+" through a fake zenity first on PATH (a path, or nothing
// when cancelled), the status line and the spoiler flag after a success and after a failure, the
// recording bar ("0:30 / 2:00", Escape discards), the preview bar (a click in the middle of its bar
// seeks to the middle, Escape discards, an empty recording sends nothing), the GIF button, and a
// recording made from a sox tone through SDL's disk audio, played back into a file where sox finds
// the tone again, and sent as a WAV that ffprobe reads as 48 kHz mono 16-bit PCM of its length.
#include <SDL.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "client/app/network_client.hpp"
#include "client/chat/composer.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/fake_programs.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

constexpr int RATE = VoiceMessageRecorder::kSampleRate;

// One call to either upload hook. For a chosen file, name holds the full path, while mime and
// bytes stay empty; for an upload from memory, spoiler stays false.
struct Upload {
    std::string name, mime;
    std::vector<uint8_t> bytes;
    bool spoiler = false;
};

// Drives the real MessageInput in headless ImGui with both upload hooks replaced, so that nothing
// is sent and each attempt lands in uploads. Tests act through frames, keys and clicks on the
// "host" window, then read the public fields of input and state.
class ComposerAttachments : public ::testing::Test {
protected:
    void SetUp() override {
        state.own_user_id = 7;
        state.current_channel_id = 1;
        ChannelInfo c;
        c.id = 1;
        c.name = "general";
        state.channels.push_back(c);
        // The hook returns an error text, and an empty one means the upload was accepted. It
        // records the attempt before returning, so refused uploads are counted too.
        input.upload_file = [this](const std::string& path, AppState&, NetworkClient&, bool spoiler) {
            uploads.push_back({path, "", {}, spoiler});
            return upload_error;
        };
        input.upload_bytes = [this](const std::string& name, const std::string& mime, std::vector<uint8_t> bytes,
                                    AppState&, NetworkClient&) {
            uploads.push_back({name, mime, std::move(bytes), false});
            return upload_error;
        };
    }
    std::function<void()> body() {
        return [this] {
            // The window has to have the same place and size in every frame, because the tests
            // look up a widget in one frame and click its position in a later one.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 300));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            input.render(state, net);
            ImGui::End();
        };
    }
    std::string shown() { return zenth::test::drawn_text("host"); }
    void escape() { imgui.press_key(SDL_SCANCODE_ESCAPE, body()); }
    // A recording of `seconds` of silence, as the recorder holds it while recording.
    void recording(float seconds) {
        // Setting the fields by hand gives a recording of known length without opening a
        // microphone. The bar's time follows from the number of samples, so 30 s needs 30 * RATE
        // of them. An old WAV has to go first, or a stopped empty recording would seem to have
        // one.
        input.recorder.wav.clear();  // as VoiceMessageRecorder::start does
        input.recorder.recording = true;
        input.recorder.samples.assign(static_cast<size_t>(seconds * RATE), 0);
    }

    // Members are destroyed in reverse order, so the composer, network client and state go before
    // the ImGui context, and the clock goes last.
    ManualClock clock{1700000000000};
    zenth::test::HeadlessImGui imgui{1280, 720};
    AppState state;
    NetworkClient net;
    MessageInput input;
    std::vector<Upload> uploads;
    std::string upload_error;
};

TEST_F(ComposerAttachments, PlusRunsTheFileChooserAsAnArgumentVector) {
    zenth::test::FakePrograms fakes;
    // The space and the apostrophe would be split or misread by a shell, yet the path must arrive
    // unchanged, with only the newline that ends zenity's output removed.
    fakes.add_recording("zenity", "/home/u/My Files/cat's.png\n");
    EXPECT_EQ(choose_attachment_path(), "/home/u/My Files/cat's.png");
    ASSERT_EQ(fakes.calls("zenity").size(), 1u);
    // Each option is an argument of its own, and the title keeps its space within one argument.
    EXPECT_EQ(fakes.calls("zenity")[0], (std::vector<std::string>{"--file-selection", "--title=Attach File"}));

    fakes.add_recording("zenity", "", 1);  // cancelled
    EXPECT_EQ(choose_attachment_path(), "");
    fakes.add_recording("zenity", std::string(2000, 'p') + "\n");
    // Longer output is cut to 1023 bytes, not refused.
    EXPECT_EQ(choose_attachment_path().size(), 1023u);
    fakes.remove("zenity");
    // Removing the fake is not enough on a machine with a real zenity, so PATH is limited to the
    // fakes, which leaves none to find.
    zenth::test::FakePrograms only(zenth::test::FakePrograms::PathMode::OnlyFakes);
    EXPECT_EQ(choose_attachment_path(), "") << "no zenity installed";
}

// The spoiler flag applies to one attachment: it survives a failure, so the user can try again,
// and is cleared by the first success.
TEST_F(ComposerAttachments, StatusAndSpoilerFlagAfterAttaching) {
    zenth::test::FakePrograms fakes;
    fakes.add_recording("zenity", "/tmp/pics/holiday.png\n");
    input.spoiler_next = true;
    upload_error = "File too large (max 25 MB)";
    ASSERT_TRUE(zenth::test::click_widget(imgui, "host", "+", body()));
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].name, "/tmp/pics/holiday.png");
    EXPECT_TRUE(uploads[0].spoiler);
    EXPECT_EQ(input.status_text, "File too large (max 25 MB)");
    EXPECT_TRUE(input.spoiler_next) << "a failed attach keeps the flag";

    upload_error.clear();
    ASSERT_TRUE(zenth::test::click_widget(imgui, "host", "+", body()));
    EXPECT_EQ(input.status_text, "Uploading spoiler holiday.png...");
    EXPECT_FALSE(input.spoiler_next);
    ASSERT_TRUE(zenth::test::click_widget(imgui, "host", "+", body()));
    // The flag was used up by the upload before, so this one of the same file is announced without
    // "spoiler".
    EXPECT_EQ(input.status_text, "Uploading holiday.png...");

    fakes.add_recording("zenity", "", 1);
    ASSERT_TRUE(zenth::test::click_widget(imgui, "host", "+", body()));
    // The three are the refused upload, the spoiler and the plain one.
    EXPECT_EQ(uploads.size(), 3u) << "cancelled: nothing happens";
    // Only the part after the last slash is shown; here it is empty, which leaves nothing between
    // the word and the dots.
    EXPECT_EQ(attach_status_text("/dir/", "", false), "Uploading ...");
}

// Ctrl+V in the box with an image on the clipboard uploads its PNG as "clipboard_image.png"; the
// clipboard is not even asked while an upload is being prepared or sent, nor when the box is idle.
TEST_F(ComposerAttachments, CtrlVWithAClipboardImageUploadsItWhileNoUploadIsMoving) {
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 1, 2, 3};
    bool offers = true;
    std::vector<uint8_t> held = png;
    // Two counters, because there are two steps: first asking whether the clipboard offers an
    // image, then reading its PNG. They show how far each key press got.
    int asked = 0, read = 0;
    input.clipboard_offers_image = [&] {
        ++asked;
        return offers;
    };
    input.clipboard_png = [&] {
        ++read;
        return held;
    };
    // The last argument holds Ctrl down with the key.
    const auto ctrl_v = [&] { imgui.press_key(SDL_SCANCODE_V, body(), true); };
    imgui.frames(2, body());
    ctrl_v();
    EXPECT_EQ(asked, 0) << "the box is not active: Ctrl+V belongs to someone else";
    // The request is given two frames to take effect, so that the box is active when the key
    // arrives.
    input.focus_request = true;
    imgui.frames(2, body());

    ctrl_v();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].name, "clipboard_image.png");
    EXPECT_EQ(uploads[0].mime, "image/png");
    EXPECT_EQ(uploads[0].bytes, png);
    EXPECT_EQ(input.status_text, "Uploading clipboard image...");
    EXPECT_NE(shown().find("Uploading clipboard image..."), std::string::npos) << shown();
    EXPECT_STREQ(input.buffer, "") << "no text pasted with it";

    struct Case {
        const char* what;
        int preparing;
        bool pending;
        bool offers;
        std::vector<uint8_t> held;
        std::string error;
        int asked, read;
        size_t uploads;
        std::string status;
    };
    // The columns after the error are the expected counts of asking, reading and uploading, then
    // the status. A moving upload stops everything before the first question, text alone stops it
    // after the question, and a missing PNG after the read. A refused upload goes all the way, and
    // its error becomes the status.
    const Case cases[] = {
        {"an upload is being prepared", 1, false, true, png, "", 0, 0, 0, "before"},
        {"an upload is being sent", 0, true, true, png, "", 0, 0, 0, "before"},
        {"text only on the clipboard", 0, false, false, png, "", 1, 0, 0, "before"},
        {"an image but no PNG of it", 0, false, true, {}, "", 1, 1, 0, "before"},
        {"the upload is refused", 0, false, true, png, "File too large (max 25 MB)", 1, 1, 1,
         "File too large (max 25 MB)"},
    };
    for (const Case& c : cases) {
        uploads.clear();
        asked = read = 0;
        state.uploads_preparing = c.preparing;
        state.pending_uploads.clear();
        // Indexing creates the map entry, and its presence is what marks an upload as being sent.
        if (c.pending) state.pending_uploads[1].channel_id = 1;
        offers = c.offers;
        held = c.held;
        upload_error = c.error;
        // A known text in the status line shows whether the key press left it alone.
        input.status_text = "before";
        ctrl_v();
        EXPECT_EQ(asked, c.asked) << c.what;
        EXPECT_EQ(read, c.read) << c.what;
        EXPECT_EQ(uploads.size(), c.uploads) << c.what;
        EXPECT_EQ(input.status_text, c.status) << c.what;
    }
}

TEST_F(ComposerAttachments, RecordingBarCountsTowardsTwoMinutesAndEscapeDiscards) {
    // Seconds are cut, not rounded: 119.99 s still reads 1:59, so 2:00 does not show before the
    // limit is reached.
    EXPECT_EQ(recording_time_text(30.4f), "0:30 / 2:00");
    EXPECT_EQ(recording_time_text(119.99f), "1:59 / 2:00");
    recording(30.0f);
    imgui.frame(body());
    EXPECT_NE(shown().find("0:30 / 2:00"), std::string::npos);
    EXPECT_NE(shown().find("REC"), std::string::npos);
    // The time has to go on counting when the user touches nothing, so the bar asks for the next
    // frame itself.
    EXPECT_TRUE(state.redraw_requested);
    EXPECT_FALSE(zenth::test::find_widget(imgui, "host", "+", body())) << "the bar stands in place of the composer";
    escape();
    EXPECT_FALSE(input.recorder.recording);
    EXPECT_TRUE(input.recorder.samples.empty()) << "discarded";
    EXPECT_FALSE(input.preview_open);
    EXPECT_TRUE(zenth::test::find_widget(imgui, "host", "+", body()));
}

TEST_F(ComposerAttachments, StopOpensThePreviewWhoseBarSeeksAndSends) {
    recording(10.0f);
    ASSERT_TRUE(zenth::test::click_widget(imgui, "host", "Stop##rec", body()));
    ASSERT_TRUE(input.preview_open);
    // A WAV header of 44 bytes, then two bytes for each sample: 10 s at 48000 samples per second
    // make 960044 bytes in all.
    ASSERT_EQ(input.recorder.wav.size(), 44u + 10u * RATE * 2);
    imgui.frame(body());
    EXPECT_NE(shown().find("Voice Message Preview"), std::string::npos);
    EXPECT_NE(shown().find("0:00 / 0:10"), std::string::npos);

    // The bar lies between the time text and "Re-record": find its middle by the drawn layout.
    const auto time = zenth::test::find_drawn("host", "0:00 / 0:10");
    ASSERT_TRUE(time);
    const auto rerecord = zenth::test::find_widget(imgui, "host", "Re-record##prev", body());
    ASSERT_TRUE(rerecord);
    ImGuiWindow* host = ImGui::FindWindowByName("host");
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float time_end = time->x + ImGui::CalcTextSize("0:00 / 0:10").x * 0.5f;  // find_drawn gives the centre
    const float bar_left = time_end + spacing;
    // The width the composer computes: the room left after the time text minus 250.
    const float bar_width = host->WorkRect.Max.x - bar_left - 250.0f;
    imgui.click(ImVec2(bar_left + bar_width / 2, time->y), body());
    // The position counts samples. The tolerance is 2 % of a second, 960 samples, which allows for
    // a click landing on a whole pixel.
    EXPECT_NEAR(static_cast<double>(input.preview_position), 5.0 * RATE, 0.02 * RATE) << "the middle of 10 s";
    // Arguments are the mouse x, the bar's left edge, its width and the number of samples: (50 -
    // 10) / 100 * 1000 = 400. Clicks beyond either end are held at the first or last position.
    EXPECT_EQ(preview_seek_position(50, 10, 100, 1000), 400u);
    EXPECT_EQ(preview_seek_position(-5, 10, 100, 1000), 0u);
    EXPECT_EQ(preview_seek_position(500, 10, 100, 1000), 1000u);
    // Both times are cut to whole seconds: ten samples past 5 s is still 0:05, and 10.7 s reads
    // 0:10.
    EXPECT_EQ(preview_time_text(5 * RATE + 10, 10.7f), "0:05 / 0:10");

    ASSERT_TRUE(zenth::test::click_widget(imgui, "host", "Send##prev", body()));
    EXPECT_FALSE(input.preview_open);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].name, "voice_message.wav");
    EXPECT_EQ(uploads[0].mime, "audio/wav");
    EXPECT_EQ(uploads[0].bytes, input.recorder.wav) << "a copy; the recording stays";
    EXPECT_EQ(input.status_text, "Uploading voice message...");
}

TEST_F(ComposerAttachments, EscapeInThePreviewDiscardsAndAnEmptyRecordingSendsNothing) {
    recording(2.0f);
    ASSERT_TRUE(zenth::test::click_widget(imgui, "host", "Stop##rec", body()));
    ASSERT_TRUE(input.preview_open);
    escape();
    EXPECT_FALSE(input.preview_open);
    EXPECT_TRUE(zenth::test::find_widget(imgui, "host", "+", body()));

    // Stopping a recording that captured nothing leaves no WAV: no preview.
    recording(0.0f);
    ASSERT_TRUE(zenth::test::click_widget(imgui, "host", "Stop##rec", body()));
    EXPECT_FALSE(input.preview_open);
    input.preview_open = true;  // an empty WAV reaching "Send" sends nothing
    // Called directly, since the preview does not open by itself without a WAV. It must still
    // close the preview, or the user would be left with a bar that does nothing.
    input.send_voice_message(state, net);
    EXPECT_FALSE(input.preview_open);
    EXPECT_TRUE(uploads.empty());
}

TEST_F(ComposerAttachments, TheRecordersOwnStopAtTwoMinutesOpensThePreview) {
    recording(120.0f);  // the limit is reached at the next update
    // No key or click is involved: this one frame notices the limit, stops the recorder and
    // already draws the preview in place of the recording bar.
    imgui.frame(body());
    EXPECT_FALSE(input.recorder.recording);
    EXPECT_TRUE(input.preview_open) << "the recording is offered, not dropped unseen";
    EXPECT_NE(shown().find("0:00 / 2:00"), std::string::npos);
}

TEST_F(ComposerAttachments, GifButtonOpensThePicker) {
    ASSERT_TRUE(zenth::test::click_widget(imgui, "host", "GIF##gif_btn", body()));
    // Looked at right after the click, before another frame draws the picker.
    EXPECT_TRUE(state.gif_library_stale);
    imgui.frame(body());
    EXPECT_TRUE(input.gif_picker.open);
}

// ---- Outside references: sox, SDL's disk audio, ffprobe ----

std::string run(const std::string& command) {
    // Collects what the command writes to standard output; its exit status is not reported. If the
    // command cannot be started, the result is an empty string, so the checks on the text fail and
    // not the helper.
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
    pclose(p);
    return out;
}

TEST_F(ComposerAttachments, AToneRecordedFromTheMicrophonePlaysBackAndSendsAsPcmWav) {
    if (std::system("sox --version >/dev/null 2>&1") != 0 || std::system("ffprobe -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox or ffprobe is not installed";
    zenth::test::TempDir dir;
    const std::string tone = dir.path().string() + "/tone.raw";
    const std::string played = dir.path().string() + "/played.raw";
    // Three seconds of a 440 Hz sine at half volume, without a header. The format has to match
    // what the recorder asks for, because raw samples carry no description of themselves.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 -e signed-integer " + tone + " synth 3 sine 440 vol 0.5").c_str()),
              0);
    // SDL's disk driver reads the microphone from one file and plays into another, in real time.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", tone.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);

    ASSERT_TRUE(input.recorder.start());
    const auto start = std::chrono::steady_clock::now();
    // Audio runs in real time here, so the loop uses the steady clock, not the fixture's manual
    // one. The limit of 20 s ends it if no samples arrive.
    while (input.recorder.duration_seconds() < 1.5f && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        imgui.frame(body());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(zenth::test::click_widget(imgui, "host", "Stop##rec", body()));
    ASSERT_TRUE(input.preview_open);
    // Read after the stop, when the length is final; it is compared below with the length of the
    // WAV that was sent.
    const float seconds = input.recorder.duration_seconds();
    ASSERT_GE(seconds, 1.5f);

    // Preview playback into the disk file until the whole recording is queued and played.
    ASSERT_TRUE(zenth::test::click_widget(imgui, "host", "Play##prev", body()));
    EXPECT_TRUE(input.preview_playing);
    const auto play_start = std::chrono::steady_clock::now();
    // Nothing presses stop: the frames themselves must notice the end of the recording and clear
    // the flag, with the same 20 s limit.
    while (input.preview_playing && std::chrono::steady_clock::now() - play_start < std::chrono::seconds(20)) {
        imgui.frame(body());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(input.preview_playing) << "playback stops at the end";
    // sox must be told the raw format, and its stat effect reports on standard error, which is why
    // that is merged into the output read here.
    const std::string stat = run("sox -t raw -r 48000 -c 1 -b 16 -e signed-integer " + played + " -n stat 2>&1");
    const auto freq_at = stat.find("Rough   frequency:");
    ASSERT_NE(freq_at, std::string::npos) << stat;
    const int freq = std::atoi(stat.c_str() + freq_at + std::strlen("Rough   frequency:"));
    // The figure from sox is only a rough estimate taken over the whole file, hence the margin of
    // 20 Hz.
    EXPECT_NEAR(freq, 440, 20) << stat;

    ASSERT_TRUE(zenth::test::click_widget(imgui, "host", "Send##prev", body()));
    ASSERT_EQ(uploads.size(), 1u);
    const std::string wav = dir.path().string() + "/voice_message.wav";
    {
        // The stream is closed at the end of this block, which writes out its buffer before
        // ffprobe opens the file.
        std::ofstream f(wav, std::ios::binary);
        f.write(reinterpret_cast<const char*>(uploads[0].bytes.data()), static_cast<std::streamsize>(uploads[0].bytes.size()));
    }
    const std::string probe = run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format=duration "
                                  "-of default=noprint_wrappers=1 " + wav);
    EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
    const auto duration_at = probe.find("duration=");
    ASSERT_NE(duration_at, std::string::npos) << probe;
    // Skips the nine characters of "duration=" to reach the number, which must match the
    // recorder's length to within 10 ms.
    EXPECT_NEAR(std::atof(probe.c_str() + duration_at + 9), seconds, 0.01);
    // Audio is closed while dir still exists, because the disk driver's files lie in it.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
}  // namespace zenth::client::test
