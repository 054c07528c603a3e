// The soundboard player's and the notification tones' mixers on SDL's disk driver (what the device
// really plays, paced like a real device): updates 30 or 66 ms apart leave no gap, updates 10 ms
// apart keep the queue bounded, loud plays clip, a reloaded sound goes on at its position and
// stop_all empties the device. The tones as recipes: lengths, envelope and frequencies (numpy).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "client/voice/sound_players.hpp"
#include "tests/client/sounds/sound_fixtures.hpp"
#include "tests/client/voice/disk_audio.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace zenth::test::sounds;
using zenth::test::voice::DiskAudio;

std::vector<uint8_t> wav48k(const std::vector<int16_t>& samples) {
    return riff({{"fmt ", fmt_body(1, 48000, 16)}, {"data", s16_bytes(samples)}});
}

// First and last non-zero sample of what the device played, and the longest run of zeros between.
struct Span {
    size_t first = 0, last = 0, longest_zero_run = 0;
    bool any = false;
};
Span played_span(const std::vector<int16_t>& out) {
    Span s;
    size_t run = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == 0) {
            ++run;
            continue;
        }
        if (s.any) s.longest_zero_run = std::max(s.longest_zero_run, run);
        if (!s.any) s.first = i;
        s.any = true;
        s.last = i;
        run = 0;
    }
    return s;
}

// Calls `update` every `interval` until `done`, then lets the device play out; returns the longest
// interval that really passed between two updates (a loaded machine may sleep longer).
template <class Update, class Done>
std::chrono::milliseconds drive(std::chrono::milliseconds interval, Update update, Done done) {
    auto longest = std::chrono::milliseconds(0);
    auto last = std::chrono::steady_clock::now();
    update();
    while (!done()) {
        std::this_thread::sleep_for(interval);
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(now - last));
        last = now;
        update();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    return longest;
}

TEST(SoundMixers, UpdatesFarApartLeaveNoGaps) {
    zenth::test::TempDir dir;
    const std::string speaker = dir.file("speaker.raw");
    // One second of a 440 Hz sine: its only zeros are single crossings.
    const std::vector<int16_t> sound = zenth::test::voice::sine(440, 0.5, 48000);
    const size_t tone0 = notification_tone(0).size();
    for (int interval : {30, 66}) {
        for (int mixer = 0; mixer < 2; ++mixer) {
            const std::string what = (mixer == 0 ? "soundboard every " : "tone 0 every ") + std::to_string(interval);
            // A loaded machine can sleep far past the interval; such a run proves nothing, so it is
            // tried again a few times.
            bool measured = false;
            for (int attempt = 0; attempt < 4 && !measured; ++attempt) {
                std::chrono::milliseconds longest;
                {
                    DiskAudio disk("/dev/null", speaker);
                    ASSERT_TRUE(disk.ok());
                    if (mixer == 0) {
                        SoundboardPlayer player;
                        ASSERT_TRUE(player.load(1, wav48k(sound)));
                        player.play(1, 1.0f);
                        longest = drive(std::chrono::milliseconds(interval), [&] { player.update(); },
                                        [&] { return player.plays.empty(); });
                    } else {
                        NotificationSounds tones;
                        tones.play(0, 1.0f);
                        longest = drive(std::chrono::milliseconds(interval), [&] { tones.update(); },
                                        [&] { return tones.plays.empty(); });
                    }
                }
                if (longest.count() > 90) continue;
                measured = true;
                const Span s = played_span(zenth::test::voice::read_s16(speaker));
                ASSERT_TRUE(s.any) << what;
                if (mixer == 0) {
                    EXPECT_EQ(s.last - s.first + 1, 48000u - 1) << what << ": the sound played whole, without gaps";
                    EXPECT_LE(s.longest_zero_run, 2u) << what;
                } else {
                    // The tone starts and ends at zero and holds 2880 zeros of its own in the middle.
                    EXPECT_GE(s.last - s.first + 1, tone0 - 4) << what;
                    EXPECT_LE(s.last - s.first + 1, tone0) << what;
                    EXPECT_LE(s.longest_zero_run, 2880u + 2) << what;
                }
            }
            if (!measured) GTEST_SKIP() << "the machine is too loaded to keep updates under 90 ms apart";
        }
    }
}

TEST(SoundMixers, FrequentUpdatesKeepTheQueueBounded) {
    zenth::test::TempDir dir;
    DiskAudio disk("/dev/null", dir.file("speaker.raw"));
    ASSERT_TRUE(disk.ok());
    SoundboardPlayer player;
    ASSERT_TRUE(player.load(1, wav48k(std::vector<int16_t>(3 * 48000, 1000))));
    player.play(1, 1.0f);
    NotificationSounds tones;
    tones.play(2, 1.0f);
    uint32_t most = 0;
    for (int i = 0; i < 60; ++i) {
        player.update();
        tones.update();
        most = std::max({most, player.playback_device.queued_bytes(), tones.playback_device.queued_bytes()});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LE(most, MIXER_QUEUE_TARGET_BYTES + 2 * MIXER_BLOCK_SAMPLES);
    EXPECT_GE(most, MIXER_QUEUE_TARGET_BYTES);
}

TEST(SoundMixers, LoudPlaysClipReloadsContinueAndStopAllEmpties) {
    zenth::test::TempDir dir;
    const std::string speaker = dir.file("speaker.raw");
    {
        DiskAudio disk("/dev/null", speaker);
        ASSERT_TRUE(disk.ok());
        SoundboardPlayer player;
        ASSERT_TRUE(player.load(1, wav48k(std::vector<int16_t>(4800, 30000))));
        ASSERT_TRUE(player.load(2, wav48k(std::vector<int16_t>(4800, -30000))));
        player.play(1, 1.0f);
        player.play(1, 1.0f);
        player.play(2, 0.7f);
        player.play(2, 0.7f);
        player.update();
        EXPECT_TRUE(player.plays.empty()) << "4800 samples fit the first top-up";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::vector<int16_t> out = zenth::test::voice::read_s16(speaker);
    // 30000 + 30000 - 21000 - 21000 = 18000: the sum is clamped only once, at the end.
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{18000}), 4800);

    {
        DiskAudio disk("/dev/null", speaker);
        SoundboardPlayer player;
        ASSERT_TRUE(player.load(1, wav48k(std::vector<int16_t>(4800, 30000))));
        player.play(1, 1.0f);
        player.play(1, 1.0f);
        player.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    out = zenth::test::voice::read_s16(speaker);
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{32767}), 4800) << "clipped, not wrapped";
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](int16_t v) { return v < 0; }), 0);

    uint64_t at = 0, at3000 = 0;

    {
        DiskAudio disk("/dev/null", speaker);
        SoundboardPlayer player;
        ASSERT_TRUE(player.load(1, wav48k(std::vector<int16_t>(48000, 1000))));
        player.play(1, 1.0f);
        player.update();
        ASSERT_EQ(player.plays.size(), 1u);
        // The top-up wrote at least 100 ms (more when the device took a block meanwhile).
        at = player.plays[0].position;
        EXPECT_GE(at, MIXER_QUEUE_TARGET_BYTES / 2);
        EXPECT_EQ(at % MIXER_BLOCK_SAMPLES, 0u);
        // Replaced by a longer sound of another value: the play goes on where it was.
        ASSERT_TRUE(player.load(1, wav48k(std::vector<int16_t>(at + 960 * 3, 2000))));
        while (!player.plays.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            player.update();
        }
        // Replaced by one shorter than the play's position: the play ends without another block.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the queue plays out first
        ASSERT_TRUE(player.load(1, wav48k(std::vector<int16_t>(48000, 3000))));
        player.play(1, 1.0f);
        player.update();
        ASSERT_EQ(player.plays.size(), 1u);
        at3000 = player.plays[0].position;
        ASSERT_GT(at3000, 960u);
        ASSERT_TRUE(player.load(1, wav48k(std::vector<int16_t>(960, 4000))));
        player.update();
        EXPECT_TRUE(player.plays.empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    out = zenth::test::voice::read_s16(speaker);
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{1000}), static_cast<long>(at));
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{2000}), 960 * 3);
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{3000}), static_cast<long>(at3000));
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{4000}), 0);

    // stop_all during a ring: nothing plays, nothing stays queued.
    DiskAudio disk("/dev/null", speaker);
    NotificationSounds tones;
    tones.play(2, 1.0f);
    tones.update();
    ASSERT_GT(tones.playback_device.queued_bytes(), 0u);
    tones.stop_all();
    EXPECT_TRUE(tones.plays.empty());
    EXPECT_EQ(tones.playback_device.queued_bytes(), 0u);
    tones.update();
    EXPECT_EQ(tones.playback_device.queued_bytes(), 0u);
}

TEST(NotificationTones, RecipesLengthsAndEnvelope) {
    const std::pair<int, size_t> lengths[] = {{0, 10560}, {1, 9600}, {2, 62400}, {3, 11520},
                                              {4, 11520}, {5, 16800}, {6, 16800}, {7, 0}, {-1, 0}};
    for (const auto& [kind, n] : lengths) EXPECT_EQ(notification_tone(kind).size(), n) << "kind " << kind;

    std::vector<int16_t> t;
    append_tone(t, 1000, 0.07f, 0.5f, 5.0f);
    ASSERT_EQ(t.size(), 3360u);
    EXPECT_EQ(t[0], 0);
    const double full = std::sin(120.0 / 48000 * 1000 * 2 * M_PI) * 0.5;
    EXPECT_EQ(t[120], static_cast<int16_t>(full * 0.5 * 32767)) << "half way up the 240-sample fade";
    EXPECT_EQ(t[1000], static_cast<int16_t>(std::sin(1000.0 / 48000 * 1000 * 2 * M_PI) * 0.5 * 32767));
    append_silence(t, 0.06f);
    EXPECT_EQ(t.size(), 3360u + 2880u);

    // Kinds that do not exist play nothing and are not reported.
    NotificationSounds tones;
    std::vector<int> told;
    tones.on_play = [&](int kind, float) { told.push_back(kind); };
    tones.play(7, 1.0f);
    tones.play(-1, 1.0f);
    EXPECT_TRUE(tones.plays.empty());
    EXPECT_TRUE(told.empty());
    tones.play(6, 0.25f);
    ASSERT_EQ(tones.plays.size(), 1u);
    EXPECT_FLOAT_EQ(tones.plays[0].volume, 0.25f);
    EXPECT_EQ(told, std::vector<int>{6});
}

TEST(NotificationTones, FrequenciesByNumpy) {
    if (!zenth::test::voice::have_numpy()) GTEST_SKIP() << "numpy is not installed";
    zenth::test::TempDir dir;
    struct Case {
        int kind;
        std::vector<std::pair<size_t, size_t>> segments;  // [start, end) in samples
        std::vector<int> hz;
    };
    const Case cases[] = {
        {0, {{0, 3840}, {6720, 10560}}, {800, 900}},
        {2, {{0, 7200}, {7200, 14400}, {24000, 31200}}, {440, 520, 440}},
        {5, {{0, 4800}, {4800, 9600}, {9600, 16800}}, {523, 659, 784}},
        {6, {{0, 4800}, {4800, 9600}, {9600, 16800}}, {659, 554, 440}},
    };
    for (const Case& c : cases) {
        const std::string file = dir.file("tone" + std::to_string(c.kind) + ".raw");
        zenth::test::voice::write_s16(file, notification_tone(c.kind));
        std::string script = "import numpy as np\nx=np.fromfile('" + file + "',dtype='<i2').astype(float)\n";
        for (const auto& [a, b] : c.segments) {
            script += "s=x[" + std::to_string(a) + ":" + std::to_string(b) +
                      "]\nf=np.abs(np.fft.rfft(s,n=48000))\nprint(int(np.argmax(f)))\n";
        }
        zenth::test::TempDir tmp;
        write_file(tmp.file("fft.py"), std::vector<uint8_t>(script.begin(), script.end()));
        const auto r = zenth::test::voice::run_command(zenth::test::voice::python3() + " " + tmp.file("fft.py"));
        ASSERT_EQ(r.status, 0) << r.output;
        std::vector<int> got;
        size_t pos = 0;
        while (pos < r.output.size()) {
            const size_t nl = r.output.find('\n', pos);
            got.push_back(std::stoi(r.output.substr(pos, nl - pos)));
            pos = nl == std::string::npos ? r.output.size() : nl + 1;
        }
        EXPECT_EQ(got, c.hz) << "kind " << c.kind;
        // Silence between the parts of kind 0 and between the rings of kind 2.
        const std::vector<int16_t> tone = notification_tone(c.kind);
        if (c.kind == 0) {
            EXPECT_TRUE(std::all_of(tone.begin() + 3840, tone.begin() + 6720, [](int16_t v) { return v == 0; }));
        }
        if (c.kind == 2) {
            EXPECT_TRUE(std::all_of(tone.begin() + 14400, tone.begin() + 24000, [](int16_t v) { return v == 0; }));
        }
    }
}

}  // namespace
}  // namespace zenth::client
