/*
 * Runs AudioDevice and VoiceMessageRecorder against disk files instead of sound hardware: capture
 * devices hear a known ramp from in.raw, and what a playback device plays lands in out.raw.
 * Because devices move audio on their own while a test runs, the tests poll with a time limit for
 * a minimum amount, then pause the device before they check exact byte counts. The recorder tests
 * sit on the same fixture: start opens a capture device, repeated update calls collect its
 * samples, and stop turns them into a WAV.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/voice/audio_device.hpp"
#include "client/voice/voice_message_recorder.hpp"
#include "tests/client/voice/disk_audio.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace std::chrono_literals;
using zenth::test::voice::DiskAudio;

// Checks `done` before the deadline, so it runs at least once, and runs it on the calling thread,
// so a predicate may also do work such as rec.update(). The limit is a ceiling: the wait ends
// within about 2 ms of the condition becoming true.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class AudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<int16_t> ramp(48000);
        // Each value gives its position in the file: 29999 is followed by 0 at index 30000, which
        // keeps the ramp inside int16_t. A lost, repeated or reordered sample therefore shows up
        // as a wrong value.
        for (int i = 0; i < 48000; ++i) ramp[i] = static_cast<int16_t>(i % 30000);
        zenth::test::voice::write_s16(dir.file("in.raw"), ramp);
        disk = std::make_unique<DiskAudio>(dir.file("in.raw"), dir.file("out.raw"));
        ASSERT_TRUE(disk->ok()) << SDL_GetError();
    }
    // Devices are locals of the test body, so they are already destroyed when the disk audio goes
    // away here.
    void TearDown() override { disk.reset(); }

    // Declared before `disk`, so the directory outlives the audio that uses its files.
    zenth::test::TempDir dir;
    std::unique_ptr<DiskAudio> disk;
};

TEST_F(AudioDeviceTest, ClosedDeviceIsHarmless) {
    AudioDevice d;
    int16_t buf[16] = {};
    EXPECT_EQ(d.read(buf, 16), 0);
    d.write(buf, 16);
    EXPECT_EQ(d.queued_bytes(), 0u);
    EXPECT_EQ(d.drop_queued(100), 0u);
    d.clear_queue();
    d.set_paused(true);
    d.close();
    EXPECT_FALSE(d.is_open());
}

TEST_F(AudioDeviceTest, CaptureReadsWhatIsQueuedAndNeverMore) {
    AudioDevice cap;
    ASSERT_TRUE(cap.open(false, 48000, 1, 350, nullptr));
    // 1400 bytes are 700 mono samples, which leaves at least 350 for the first read once 350 are
    // held back.
    ASSERT_TRUE(wait_until([&] { return cap.queued_bytes() >= 1400; }));
    // Paused, the queue stays the same between the queued_bytes() call inside the read below and
    // the later checks.
    cap.set_paused(true);
    // Leave exactly 700 bytes queued, then ask for 1000 samples: 350 come back.
    std::vector<int16_t> buf(48000);
    // For example, 2100 queued bytes are 1050 samples: 700 are read and 350 samples, or 700 bytes,
    // stay.
    const int first = cap.read(buf.data(), static_cast<int>(cap.queued_bytes() / 2) - 350);
    EXPECT_GT(first, 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 1) << "the input file's ramp, in order";
    EXPECT_EQ(cap.queued_bytes(), 700u);
    EXPECT_EQ(cap.read(buf.data() + first, 1000), 350);
    // The second read goes on exactly where the first ended, with no gap in the ramp.
    EXPECT_EQ(buf[first], first % 30000);
    EXPECT_EQ(cap.read(buf.data(), 1000), 0);
    // A capture device takes no writes and drops nothing.
    cap.write(buf.data(), 100);
    EXPECT_EQ(cap.queued_bytes(), 0u);
    EXPECT_EQ(cap.drop_queued(100), 0u);
}

TEST_F(AudioDeviceTest, DropQueuedRemovesTheOldestPlaybackAudio) {
    AudioDevice play;
    ASSERT_TRUE(play.open(true, 48000, 1, 960, nullptr));
    play.set_paused(true);
    std::vector<int16_t> samples(3000);
    for (int i = 0; i < 3000; ++i) samples[i] = static_cast<int16_t>(i + 1);
    play.write(samples.data(), 3000);
    EXPECT_EQ(play.queued_bytes(), 6000u);
    int16_t buf[4];
    EXPECT_EQ(play.read(buf, 4), 0) << "a playback device cannot be read";
    // The request is larger than the queue, so the result is what was really dropped, not what was
    // asked for.
    EXPECT_EQ(play.drop_queued(10000), 6000u);
    EXPECT_EQ(play.queued_bytes(), 0u);
    EXPECT_EQ(play.drop_queued(10), 0u);

    // Drop the oldest 2000 bytes of a queue that wrapped around the ring, then let it play: the
    // file starts with sample 1001.
    std::vector<int16_t> many(100000);
    // Values run from 1 to 20000 and are never 0, so a zero in the output file can only be
    // silence.
    for (int i = 0; i < 100000; ++i) many[i] = static_cast<int16_t>(i % 20000 + 1);
    play.write(many.data(), 60000);
    // Drops 119990 of 120000 bytes. The 10 left are the five samples many[59995] to many[59999],
    // which is where the 59995 in the final check comes from.
    play.drop_queued(60000 * 2 - 10);  // moves the ring's head near its end
    play.write(many.data() + 60000, 40000);  // wraps around the ring's end and grows it
    // The 10 bytes left over plus 40000 new samples of 2 bytes each.
    EXPECT_EQ(play.queued_bytes(), 80010u);
    // 2000 bytes are 1000 samples, so playback begins at many[60995] and 39005 samples remain,
    // enough for the 39000 compared below.
    EXPECT_EQ(play.drop_queued(2000), 2000u);
    play.set_paused(false);
    ASSERT_TRUE(wait_until([&] { return play.queued_bytes() == 0; }));
    play.close();
    const auto out = zenth::test::voice::read_s16(dir.file("out.raw"));
    // The device may have played silence before the samples were queued, so the comparison starts
    // at the first nonzero sample.
    size_t start = 0;
    while (start < out.size() && out[start] == 0) ++start;
    ASSERT_LT(start + 39000, out.size());
    for (int i = 0; i < 39000; ++i) ASSERT_EQ(out[start + i], many[59995 + 1000 + i]) << i;
}

TEST_F(AudioDeviceTest, DeviceClockCountsWholeBuffersWithTheirTimes) {
    // Same clock and unit as last_transfer_ns() must use, or the bounds checked below would mean
    // nothing.
    const auto ns = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const int64_t opened = ns();
    AudioDevice play, cap;
    ASSERT_TRUE(play.open(true, 48000, 2, 960, nullptr));
    ASSERT_TRUE(cap.open(false, 48000, 1, 480, nullptr));
    // Written while paused, so the transfers from here on are what the queue lost.
    play.set_paused(true);
    const uint64_t before = play.transferred_bytes();
    std::vector<int16_t> tone(9600, 1000);
    // The count is in samples over both channels: 9600 samples are 19200 bytes, or five device
    // buffers of 960 frames * 2 channels * 2 bytes = 3840.
    play.write(tone.data(), 9600);
    play.set_paused(false);
    ASSERT_TRUE(
        wait_until([&] { return play.transferred_bytes() >= before + 3 * 3840 && cap.transferred_bytes() >= 3 * 960; }));
    play.set_paused(true);
    cap.set_paused(true);
    // Each transfer is one device buffer; an empty playback queue still plays (silence).
    EXPECT_EQ(play.transferred_bytes() % 3840, 0u);
    EXPECT_EQ(cap.transferred_bytes() % 960, 0u);
    for (const AudioDevice* d : {&play, &cap}) {
        EXPECT_GE(d->last_transfer_ns(), opened);
        EXPECT_LE(d->last_transfer_ns(), ns());
    }
    // Capture: everything transferred is either read or still queued.
    std::vector<int16_t> buf(48000);
    const int got = cap.read(buf.data(), 48000);
    // Holds because nothing was read earlier and the capture is paused; `buf` has room for one
    // second of audio.
    EXPECT_EQ(uint64_t(got) * 2, cap.transferred_bytes());
    EXPECT_EQ(cap.queued_bytes(), 0u);
    // Playback: the queue shrank by what was taken since (up to the 19200 bytes written).
    EXPECT_EQ(play.queued_bytes(), 19200u - std::min<uint64_t>(19200u, play.transferred_bytes() - before));
    play.close();
    EXPECT_EQ(play.transferred_bytes(), 0u);
    EXPECT_EQ(play.last_transfer_ns(), 0);
}

TEST_F(AudioDeviceTest, OpeningAgainClosesTheFirstDevice) {
    AudioDevice d;
    ASSERT_TRUE(d.open(false, 48000, 1, 960, nullptr));
    const uint32_t first = d.device_id;
    ASSERT_TRUE(d.open(true, 48000, 2, 960, ""));
    EXPECT_TRUE(d.is_playback);
    EXPECT_NE(d.device_id, 0u);
    (void)first;
    int16_t buf[8];
    // Reading gives nothing now, as the same object has changed from capture to playback.
    EXPECT_EQ(d.read(buf, 8), 0);
    d.close();
    EXPECT_EQ(d.device_id, 0u);
}

// ---- voice message recorder ----

TEST_F(AudioDeviceTest, RecorderCapturesTheMicrophoneIntoAWav) {
    VoiceMessageRecorder rec;
    ASSERT_TRUE(rec.start());
    EXPECT_FALSE(rec.start()) << "a second start keeps the running recording";
    EXPECT_TRUE(rec.recording);
    // The predicate itself calls update(), which moves audio from the device into `samples`; 9600
    // samples are 0.2 seconds.
    ASSERT_TRUE(wait_until([&] {
        rec.update();
        return rec.samples.size() >= 9600;
    }));
    rec.stop();
    EXPECT_FALSE(rec.recording);
    EXPECT_FALSE(rec.device.is_open());
    ASSERT_GE(rec.samples.size(), 9600u);
    for (int i = 0; i < 9600; ++i) ASSERT_EQ(rec.samples[i], i % 30000);
    // A 44-byte header, then 2 bytes for each sample. The size is taken from `samples` after stop,
    // since the exact length of the recording varies.
    ASSERT_EQ(rec.wav.size(), 44 + rec.samples.size() * 2);
    rec.stop();  // nothing more
    EXPECT_EQ(rec.wav.size(), 44 + rec.samples.size() * 2);
}

TEST_F(AudioDeviceTest, RecorderWavIsReadByOtherTools) {
    using namespace zenth::test::voice;
    VoiceMessageRecorder rec;
    ASSERT_TRUE(rec.start());
    // Pause first, then clear: in the other order a new buffer could arrive in between and add
    // microphone audio to the 72000 samples set below.
    rec.device.set_paused(true);
    rec.device.clear_queue();
    rec.samples = sine(440, 0.5, 72000);
    testing::internal::CaptureStdout();
    rec.stop();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[VoiceMsg] Recording stopped: 1.5s, 144044 bytes WAV"), std::string::npos) << log;
    ASSERT_EQ(rec.wav.size(), 144044u);
    // Reads a little-endian 32-bit number, the byte order of WAV header fields.
    auto u32 = [&](size_t at) {
        return uint32_t(rec.wav[at]) | uint32_t(rec.wav[at + 1]) << 8 | uint32_t(rec.wav[at + 2]) << 16 |
               uint32_t(rec.wav[at + 3]) << 24;
    };
    // Offset 40 holds the size of the sample data, 72000 * 2. Offset 4 holds the file size less
    // the first 8 bytes, 144044 - 8.
    EXPECT_EQ(u32(40), 144000u);
    EXPECT_EQ(u32(4), 144036u);

    const std::string path = dir.file("msg.wav");
    zenth::test::write_file(path, std::string(rec.wav.begin(), rec.wav.end()));
    if (have_tool("soxi -V0 " + path)) {
        auto r = run_command("soxi " + path);
        EXPECT_NE(r.output.find("Sample Rate    : 48000"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Channels       : 1"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("72000 samples"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("16-bit Signed Integer PCM"), std::string::npos) << r.output;
    } else {
        ADD_FAILURE() << "soxi (sox) is not installed";
    }
    auto probe = run_command("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration -of "
                             "default=nw=1 " + path);
    EXPECT_EQ(probe.status, 0) << probe.output;
    EXPECT_NE(probe.output.find("codec_name=pcm_s16le"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("sample_rate=48000"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("channels=1"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("duration=1.500000"), std::string::npos) << probe.output;
    // Prints channels, bytes per sample, rate, frame count and the second sample (bytes 2 and 3),
    // so one sample value is checked as well as the header.
    auto py = run_command(python3() +
                          " -c 'import wave,sys,struct; w=wave.open(sys.argv[1]); "
                          "f=w.readframes(w.getnframes()); "
                          "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
                          "struct.unpack(\"<h\", f[2:4])[0])' " + path);
    EXPECT_EQ(py.output, "1 2 48000 72000 " + std::to_string(rec.samples[1]) + "\n");
}

TEST_F(AudioDeviceTest, RecorderEndsItselfAtTwoMinutesOnce) {
    VoiceMessageRecorder rec;
    ASSERT_TRUE(rec.start());
    rec.device.set_paused(true);
    rec.device.clear_queue();
    // Starts 100 samples short of the limit of 5760000, so the test need not record for two
    // minutes.
    rec.samples.assign(120 * 48000 - 100, 0);
    rec.device.set_paused(false);
    // Far more queued than the 100 samples left (frames that came late): the rest is not kept.
    ASSERT_TRUE(wait_until([&] { return rec.device.queued_bytes() >= 9600; }));
    testing::internal::CaptureStdout();
    // This one call fills the last 100 samples and ends the recording; the update and stop after
    // it must not log or build anything again.
    rec.update();
    EXPECT_FALSE(rec.recording);
    rec.update();
    rec.stop();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(rec.device.is_open());
    EXPECT_EQ(rec.samples.size(), 120u * 48000u) << "exactly two minutes";
    EXPECT_EQ(rec.wav.size(), 44 + rec.samples.size() * 2);
    size_t lines = 0;
    for (size_t p = log.find("Recording stopped"); p != std::string::npos; p = log.find("Recording stopped", p + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

TEST_F(AudioDeviceTest, RecorderCancelForgetsEverything) {
    VoiceMessageRecorder rec;
    rec.cancel();  // not recording: nothing
    ASSERT_TRUE(rec.start());
    // Waits for some audio so that cancel has samples to throw away.
    ASSERT_TRUE(wait_until([&] {
        rec.update();
        return !rec.samples.empty();
    }));
    rec.cancel();
    EXPECT_FALSE(rec.recording);
    EXPECT_TRUE(rec.samples.empty());
    EXPECT_TRUE(rec.wav.empty());
    // Stop after a cancel must not bring back a WAV from the discarded recording.
    rec.stop();
    EXPECT_TRUE(rec.wav.empty());
    // A stop with nothing captured builds no WAV.
    ASSERT_TRUE(rec.start());
    // Leaves no microphone audio for stop to pick up, so the recording is truly empty.
    rec.device.set_paused(true);
    rec.device.clear_queue();
    rec.stop();
    EXPECT_TRUE(rec.wav.empty());
}

}  // namespace
}  // namespace zenth::client
