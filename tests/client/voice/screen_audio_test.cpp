// Desktop audio: the PulseAudio capture of the default output's monitor and the screen-audio
// streamer. A private PulseAudio with a null sink plays a sox tone; the streamer's datagrams,
// opened with the key and wrapped in Ogg, decode with opusdec to that tone. Component rules run
// with a scripted capture.
#include <opus/opus.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "client/voice/media_packet.hpp"
#include "client/voice/streamers.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/ogg_opus.hpp"
#include "tests/support/pulse_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using zenth::test::voice::run_command;
using namespace std::chrono_literals;

const std::vector<uint8_t> kKey(32, 0x33);

template <class F>
bool wait_until(F done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Datagrams the streamer sent, kept under a mutex (the worker sends).
struct Sink {
    std::mutex m;
    std::vector<std::vector<uint8_t>> datagrams;
    DatagramSender sender() {
        return [this](int, const uint8_t* d, size_t n, const sockaddr_in&) -> long {
            std::lock_guard<std::mutex> lock(m);
            datagrams.emplace_back(d, d + n);
            return static_cast<long>(n);
        };
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m);
        return datagrams.size();
    }
};

// The Opus packets inside the screen-audio datagrams, opened with the key.
std::vector<std::vector<uint8_t>> open_all(const std::vector<std::vector<uint8_t>>& datagrams,
                                           std::vector<uint32_t>* sequences = nullptr) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& d : datagrams) {
        EXPECT_GE(d.size(), 28u);
        const MediaPacketHeader h = MediaPacketHeader::read(d.data());
        EXPECT_EQ(h.kind, 4);
        EXPECT_EQ(h.length + 28u, d.size());
        std::vector<uint8_t> plain(d.size());
        const int64_t n = open_media_datagram(h, d.data(), kKey.data(), plain.data(), plain.size());
        EXPECT_GT(n, 0);
        if (n <= 0) continue;
        plain.resize(static_cast<size_t>(n));
        out.push_back(plain);
        if (sequences) sequences->push_back(h.sequence);
    }
    return out;
}

void set_key(ScreenAudioStreamer& s, const std::vector<uint8_t>& key) {
    std::lock_guard<std::mutex> lock(s.key_mutex);
    s.media_key = key;
}

TEST(DesktopAudioCapture, RecordsTheDefaultMonitor) {
    zenth::test::PulseSession pulse;
    ASSERT_TRUE(pulse.ok());
    auto capture = ScreenAudioCapture::create();
    ASSERT_NE(capture, nullptr);
    int16_t pcm[960 * 2];
    pcm[0] = 77;
    EXPECT_EQ(capture->read(pcm, 960), 0) << "before init";
    EXPECT_EQ(pcm[0], 77) << "the buffer is not touched";
    ASSERT_TRUE(capture->init(0, 48000, 2));
    EXPECT_TRUE(capture->is_capturing());
    EXPECT_EQ(static_cast<ScreenAudioCaptureLinux*>(capture.get())->fragment_bytes, 3840u);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(capture->read(pcm, 960), 960);
    // Blocking reads follow the sound card's clock: ten blocks take about 200 ms.
    EXPECT_GT(std::chrono::steady_clock::now() - started, 120ms);
    capture->stop();
    capture->stop();
    EXPECT_FALSE(capture->is_capturing());
    EXPECT_EQ(capture->read(pcm, 960), 0) << "after stop";
    ASSERT_TRUE(capture->init(0, 48000, 2)) << "opens again after stop";
    EXPECT_EQ(capture->read(pcm, 960), 960);
}

TEST(DesktopAudioCapture, ToneThroughTheStreamerDecodesWithOpusdec) {
    if (!zenth::test::voice::have_tool("opusdec --version")) GTEST_SKIP() << "opus-tools is not installed";
    zenth::test::PulseSession pulse;
    ASSERT_TRUE(pulse.ok());
    zenth::test::TempDir dir;
    const std::string tone = dir.file("tone.wav");
    auto r = run_command("sox -n -r 48000 -c 2 " + tone + " synth 2 sine 523 gain -8");
    ASSERT_EQ(r.status, 0) << r.output;

    Sink sink;
    ScreenAudioStreamer s;
    s.send_datagram = sink.sender();
    sockaddr_in to{};
    ASSERT_TRUE(s.start(4, to, 0x1111, 0x2222, 5, 0));
    set_key(s, kKey);
    // Silence sends nothing: the null sink's monitor gives zeros until something plays.
    ASSERT_TRUE(wait_until([&] { return s.blocks_silent.load() >= 10; }));
    EXPECT_EQ(sink.count(), 0u);

    ASSERT_EQ(pulse.play(tone), 0);
    ASSERT_TRUE(wait_until([&] { return sink.count() >= 80; }));
    std::this_thread::sleep_for(200ms);
    s.disable();
    std::vector<uint32_t> sequences;
    std::vector<std::vector<uint8_t>> packets;
    {
        std::lock_guard<std::mutex> lock(sink.m);
        packets = open_all(sink.datagrams, &sequences);
        const MediaPacketHeader h = MediaPacketHeader::read(sink.datagrams[0].data());
        EXPECT_EQ(h.token[0], 0x11);
        EXPECT_EQ(h.token[8], 0x22);
        EXPECT_EQ(h.channel_id, 5u);
    }
    for (size_t i = 0; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], i) << "silent blocks take no number";
    zenth::test::write_file(dir.file("screen.opus"), zenth::test::ogg_opus_file(packets, 2));
    r = run_command("opusdec --quiet --rate 48000 " + dir.file("screen.opus") + " " + dir.file("screen.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    r = run_command("sox " + dir.file("screen.wav") + " -n trim 0.3 1.0 remix 1 stat");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto at = r.output.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_NEAR(std::atoi(r.output.c_str() + at + 18), 523, 10) << r.output;
    const auto rms = r.output.find("RMS     amplitude:");
    ASSERT_NE(rms, std::string::npos);
    // -8 dBFS sine: RMS about 0.28.
    EXPECT_NEAR(std::atof(r.output.c_str() + rms + 18), 0.28, 0.06) << r.output;
}

TEST(DesktopAudioCapture, WithoutPulseAudioTheStreamerRetriesEveryThreeSeconds) {
    zenth::test::TempDir dir;
    setenv("PULSE_SERVER", ("unix:" + dir.file("nothing")).c_str(), 1);
    testing::internal::CaptureStderr();
    {
        ScreenAudioStreamer s;
        sockaddr_in to{};
        const auto started = std::chrono::steady_clock::now();
        s.start(4, to, 1, 2, 3, 0);
        // Attempts at 0, 3 and 6 s: the third comes no sooner than 6 s after the start (however late a
        // loaded machine lets it come).
        ASSERT_TRUE(wait_until([&] { return s.init_failures.load() >= 3; }, 20000ms));
        EXPECT_GE(std::chrono::steady_clock::now() - started, 5900ms);
        s.disable();
        // No attempt after disable, though the retry wait of 3 s passes.
        std::this_thread::sleep_for(3500ms);
        EXPECT_EQ(s.init_failures.load(), 3u);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("PULSE_SERVER");
    auto count = [&](const std::string& needle) {
        size_t n = 0;
        for (size_t at = err.find(needle); at != std::string::npos; at = err.find(needle, at + 1)) ++n;
        return n;
    };
    // Attempts at 0, 3 and 6 s while enabled; none after disable.
    EXPECT_EQ(count("[ScreenAudio] Platform does not support screen audio capture\n"), 3u) << err;
    EXPECT_EQ(count("[ScreenAudio] Init failed, retrying in 3000 ms\n"), 3u) << err;
    EXPECT_EQ(count("[ScreenAudioCapture] PulseAudio not available\n"), 3u) << err;
}

// A capture that plays a script: blocks of a tone, of zeros, short reads; paced like a device.
class ScriptedCapture : public ScreenAudioCapture {
public:
    explicit ScriptedCapture(std::function<int(int16_t*, int)> produce) : produce_(std::move(produce)) {}
    bool init(uint64_t, int, int) override {
        capturing_ = true;
        return true;
    }
    int read(int16_t* pcm, int frames) override {
        std::this_thread::sleep_for(20ms);
        return capturing_ ? produce_(pcm, frames) : 0;
    }
    void stop() override { capturing_ = false; }
    bool is_capturing() const override { return capturing_; }
    int frames_available() override { return 0; }

private:
    std::function<int(int16_t*, int)> produce_;
    bool capturing_ = false;
};

int tone_block(int16_t* pcm, int frames) {
    static thread_local int phase = 0;
    for (int i = 0; i < frames; ++i, ++phase) {
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * phase / 48000.0));
        pcm[2 * i] = pcm[2 * i + 1] = v;
    }
    return frames;
}

TEST(ScreenAudioStreamer, WorkerRules) {
    testing::internal::CaptureStdout();
    Sink sink;
    int creates = 0;
    {
        auto holder = std::make_unique<ScreenAudioStreamer>();
        ScreenAudioStreamer& s = *holder;
        s.send_datagram = sink.sender();
        s.make_capture = [&] {
            ++creates;
            return std::make_unique<ScriptedCapture>(tone_block);
        };
        sockaddr_in to{};
        // Without a key: encoded, not sent, numbers used up.
        s.start(4, to, 1, 2, 3, 0);
        s.start(4, to, 1, 2, 3, 0);  // one worker only
        ASSERT_TRUE(wait_until([&] {
            std::lock_guard<std::mutex> lock(s.key_mutex);
            return s.sequence >= 5;
        }));
        EXPECT_EQ(sink.count(), 0u);
        set_key(s, kKey);
        ASSERT_TRUE(wait_until([&] { return sink.count() >= 3; }));
        {
            std::lock_guard<std::mutex> lock(sink.m);
            EXPECT_GE(MediaPacketHeader::read(sink.datagrams[0].data()).sequence, 5u);
        }
        // disable: the capture closes; a later start opens a new one with the same encoder.
        s.disable();
        std::this_thread::sleep_for(150ms);
        const size_t after_disable = sink.count();
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(sink.count(), after_disable);
        s.start(4, to, 1, 2, 3, 0);
        ASSERT_TRUE(wait_until([&] { return sink.count() >= after_disable + 3; }));
        EXPECT_EQ(creates, 2);
        EXPECT_EQ(s.encoders_made.load(), 1u);
        s.disable();
        std::this_thread::sleep_for(100ms);
        // Destroying an idle streamer ends its worker at once.
        const auto destroying = std::chrono::steady_clock::now();
        holder.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - destroying, 200ms);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    auto count = [&](const std::string& needle) {
        size_t n = 0;
        for (size_t at = out.find(needle); at != std::string::npos; at = out.find(needle, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("[ScreenAudio] Capture initialized on worker thread (MTA)\n"), 2u) << out;
    EXPECT_EQ(count("[ScreenAudio] Capture stopped\n"), 2u) << out;
    EXPECT_EQ(count("[ScreenAudio] Worker thread exited\n"), 1u) << out;
}

TEST(ScreenAudioStreamer, ShortReadsArePaddedWithSilence) {
    Sink sink;
    ScreenAudioStreamer s;
    s.send_datagram = sink.sender();
    // Every read gives 500 of the 960 frames asked for.
    s.make_capture = [] {
        return std::make_unique<ScriptedCapture>([](int16_t* pcm, int) { return tone_block(pcm, 500); });
    };
    set_key(s, kKey);
    sockaddr_in to{};
    s.start(4, to, 1, 2, 3, 0);
    ASSERT_TRUE(wait_until([&] { return sink.count() >= 12; }));
    s.disable();
    std::vector<std::vector<uint8_t>> packets;
    {
        std::lock_guard<std::mutex> lock(sink.m);
        packets = open_all(sink.datagrams);
    }
    // Decoded output lags the input by the codec's 312 samples: output [312, 812) of a block is the
    // 500 frames read, [820, 960) lies in the 460 frames of padding.
    OpusDecoderHandle decoder;
    ASSERT_TRUE(decoder.create(48000, 2));
    double sound = 0, padding = 0;
    for (size_t p = 0; p < packets.size(); ++p) {
        int16_t pcm[960 * 2];
        ASSERT_EQ(decoder.decode(packets[p].data(), static_cast<int>(packets[p].size()), pcm, 960), 960);
        if (p < 3) continue;
        for (int i = 400; i < 780; ++i) sound += double(pcm[2 * i]) * pcm[2 * i];
        for (int i = 840; i < 960; ++i) padding += double(pcm[2 * i]) * pcm[2 * i];
    }
    sound /= 380;
    padding /= 120;
    EXPECT_GT(sound, 1e5);
    EXPECT_LT(padding * 20, sound) << "sound " << sound << " padding " << padding;
}

}  // namespace
}  // namespace zenth::client
