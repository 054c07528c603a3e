// Voice between separate processes through the test server's media relay. Each side is this test
// program started again with only VoiceSide.Run selected and its part in VYN_VOICE_SIDE; it runs a
// VoiceClient on SDL's disk driver (a raw file as microphone, the speaker written to a file) and
// notes when its session started, on the machine's monotonic clock, which all processes share.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "client/voice/voice_client.hpp"
#include "tests/client/voice/disk_audio.hpp"
#include "tests/client/voice/voice_session.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/peer/media_relay.hpp"
#include "tests/support/side_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace zenth::test::voice;
using zenth::test::mono_ns;
using zenth::test::parse_side;

std::vector<uint8_t> key_from_seed(int seed) { return std::vector<uint8_t>(32, static_cast<uint8_t>(seed)); }

// One side of a call. Keys: port, token, channel, mic, speaker, ms (run time), key, muted, deaf,
// restart_at (ms: stop and start again), keys_at and newkey (ms: switch to newkey, keeping the old
// key as previous), until (a file: run on until it exists), times (file for "start_ns restart_ns
// underruns").
TEST(VoiceSide, Run) {
    const char* side_text = std::getenv("VYN_VOICE_SIDE");
    if (!side_text) GTEST_SKIP() << "runs only as one side of a relay test";
    auto s = parse_side(side_text);
    auto num = [&](const char* k, long long d = 0) { return s.count(k) ? std::stoll(s[k]) : d; };
    DiskAudio disk(s["mic"], s["speaker"]);
    ASSERT_TRUE(disk.ok());
    VoiceClient voice;
    auto key = key_from_seed(static_cast<int>(num("key", 1)));
    {
        std::lock_guard<std::mutex> lock(voice.key_mutex);
        voice.current_key = key;
    }
    voice.muted = num("muted") != 0;
    voice.deafened = num("deaf") != 0;
    const uint64_t token = static_cast<uint64_t>(num("token"));
    auto start = [&] {
        return voice.start("127.0.0.1", static_cast<uint16_t>(num("port")), token, ~token,
                           static_cast<uint32_t>(num("channel", 1)), "", "");
    };
    ASSERT_TRUE(start());
    const int64_t started = mono_ns();
    int64_t restarted = 0;
    const int64_t end = started + num("ms", 2000) * 1000000;
    const int64_t restart_at = num("restart_at", -1);
    const int64_t keys_at = num("keys_at", -1);
    bool keys_done = false;
    // A listener keeps going until the test says the talkers are done (or 30 s have passed).
    const std::string until = s.count("until") ? s["until"] : "";
    auto done = [&] {
        const int64_t now = mono_ns();
        if (until.empty()) return now >= end;
        return (now >= end && access(until.c_str(), F_OK) == 0) || now - started > 30000000000LL;
    };
    while (!done()) {
        const int64_t t = (mono_ns() - started) / 1000000;
        if (restart_at >= 0 && restarted == 0 && t >= restart_at) {
            voice.stop();
            ASSERT_TRUE(start());
            restarted = mono_ns();
        }
        if (keys_at >= 0 && !keys_done && t >= keys_at) {
            keys_done = true;
            std::lock_guard<std::mutex> lock(voice.key_mutex);
            voice.previous_key = voice.current_key;
            voice.current_key = key_from_seed(static_cast<int>(num("newkey")));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    voice.stop();
    const VoiceCounters& c = voice.counters;
    std::printf("[Side] sent=%u recv=%u dec=%u late=%u full=%u plc=%u clears=%u blocks=%u underruns=%u\n",
                c.sent.load(), c.recv.load(), c.dec.load(), c.late.load(), c.full.load(), c.plc.load(),
                c.clears.load(), c.mixed_blocks.load(), c.underruns.load());
    std::ofstream(s["times"]) << started << " " << restarted << " " << c.underruns.load() << "\n";
}

// ---- the test side ----

struct Side {
    std::string name;
    std::map<std::string, std::string> opts;
    pid_t pid = 0;
    int64_t started = 0, restarted = 0;
    uint32_t underruns = 0;  // the side's playout found its device empty (it was not scheduled)
    std::vector<int16_t> speaker;
};

class RelayVoiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(relay.start()); }

    Side& side(const std::string& name, std::map<std::string, std::string> opts) {
        opts["port"] = std::to_string(relay.port());
        opts.emplace("mic", silence());
        opts["speaker"] = dir.file(name + ".speaker.raw");
        opts["times"] = dir.file(name + ".times");
        // Sides that only listen run until every talker has finished, however slowly the machine
        // started them.
        if (opts.count("muted")) opts["until"] = dir.file("talkers_done");
        auto side = std::make_unique<Side>();
        side->name = name;
        side->opts = opts;
        sides.push_back(std::move(side));
        return *sides.back();
    }
    std::string tone(double hz, double amplitude) {
        const std::string path = dir.file("tone" + std::to_string(int(hz)) + ".raw");
        write_s16(path, sine(hz, amplitude, 48000 * 6));
        return path;
    }
    std::string silence() {
        const std::string path = dir.file("silence.raw");
        write_s16(path, std::vector<int16_t>(48000 * 6, 0));
        return path;
    }
    void run_all() {
        for (auto& sp : sides) {
            Side& s = *sp;
            ASSERT_EQ(zenth::test::spawn_side(s.pid, "/proc/self/exe", {"--gtest_filter=VoiceSide.Run"},
                                              {"VYN_VOICE_SIDE="}, {"VYN_VOICE_SIDE=" + zenth::test::side_text(s.opts)},
                                              false),
                      0);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::stable_partition(sides.begin(), sides.end(), [](const auto& sp) { return !sp->opts.count("until"); });
        bool talkers_done = false;
        for (auto& sp : sides) {
            if (!talkers_done && sp->opts.count("until")) {
                talkers_done = true;
                zenth::test::write_file(dir.file("talkers_done"), "");
            }
            int status = 0;
            while (waitpid(sp->pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(sp->pid, SIGKILL);
                    waitpid(sp->pid, &status, 0);
                    FAIL() << sp->name << " did not finish";
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sp->name << " failed";
            std::ifstream times(sp->opts["times"]);
            times >> sp->started >> sp->restarted >> sp->underruns;
            sp->speaker = read_s16(sp->opts["speaker"]);
        }
        std::stable_partition(sides.begin(), sides.end(), [](const auto& sp) { return sp->opts.count("until") > 0; });
    }

    zenth::test::TempDir dir;
    peer::MediaRelay relay;
    std::vector<std::unique_ptr<Side>> sides;
};

// RMS of the left channel per 5 ms window.
std::vector<double> envelope(const std::vector<int16_t>& stereo) {
    std::vector<double> env;
    const size_t w = 240;
    for (size_t i = 0; i + 2 * w <= stereo.size(); i += 2 * w) {
        double sum = 0;
        for (size_t j = 0; j < w; ++j) sum += double(stereo[i + 2 * j]) * stereo[i + 2 * j];
        env.push_back(std::sqrt(sum / w));
    }
    return env;
}

struct Audible {
    int first = -1, last = -1;  // 5 ms windows
    int longest_gap_ms = 0;      // between first and last
};

Audible audible(const std::vector<int16_t>& stereo, double floor = 300.0) {
    const auto env = envelope(stereo);
    Audible a;
    int gap = 0;
    for (int i = 0; i < int(env.size()); ++i) {
        if (env[i] >= floor) {
            if (a.first < 0) a.first = i;
            a.last = i;
            a.longest_gap_ms = std::max(a.longest_gap_ms, gap * 5);
            gap = 0;
        } else if (a.first >= 0) {
            ++gap;
        }
    }
    return a;
}

std::string raw_stereo(const std::string& path) { return "-t raw -r 48000 -e signed -b 16 -c 2 " + path; }

TEST_F(RelayVoiceTest, ToneArrivesAtItsLevelWithoutGapsAndDeafenedHearsNothing) {
    side("b", {{"token", "2"}, {"muted", "1"}, {"ms", "2600"}});
    side("d", {{"token", "4"}, {"muted", "1"}, {"deaf", "1"}, {"ms", "2600"}});
    side("a", {{"token", "1"}, {"mic", tone(440, 0.3)}, {"ms", "2200"}});
    run_all();
    const Side& b = *sides[0];
    const Audible heard = audible(b.speaker);
    ASSERT_GE(heard.first, 0) << "b heard nothing";
    EXPECT_GE((heard.last - heard.first) * 5, 1200);
    EXPECT_LE(heard.longest_gap_ms, 60);

    // sox: the tone's RMS, 0.3 / sqrt(2) = 0.212, centred (x 0.7071) on each channel: 0.15.
    const double from = heard.first * 0.005 + 0.3;
    auto r = run_command("sox " + raw_stereo(sides[0]->opts["speaker"]) + " -n trim " + std::to_string(from) +
                         " 1.0 remix 1 stat");
    const auto at = r.output.find("RMS     amplitude:");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_NEAR(std::atof(r.output.c_str() + at + 18), 0.15, 0.02) << r.output;

    const Side& d = *sides[1];
    ASSERT_GT(d.speaker.size(), 48000u) << "the deafened side's speaker ran";
    EXPECT_EQ(audible(d.speaker, 1.0).first, -1) << "deafened plays nothing";
    // The talker's frames went to both listeners, deafened or not. How many it sent depends on when
    // its process got going on a loaded machine, so the count is held against what b heard: well
    // above one listener's share.
    const uint64_t heard_frames = uint64_t((heard.last - heard.first) * 5 / 20);
    EXPECT_GT(relay.counters().forwarded, heard_frames * 3 / 2) << "heard " << heard_frames << " frames";
}

TEST_F(RelayVoiceTest, LossJitterAndDuplicatesLeaveNoGapOver60Ms) {
    // A gap can also come from the listening process not being scheduled for tens of ms on a
    // loaded machine; the side reports that as underruns, and only then is the call run again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        sides.clear();
        relay.set_impairment(
            {.loss = 0.05, .duplicate = 0.05, .reorder = 0.03, .jitter_ms = 25, .seed = 11u + attempt});
        side("b", {{"token", "2"}, {"muted", "1"}, {"ms", "3000"}});
        side("a", {{"token", "1"}, {"mic", tone(440, 0.3)}, {"ms", "2600"}});
        run_all();
        const auto c = relay.counters();
        EXPECT_GT(c.lost, 3u);
        EXPECT_GT(c.duplicated, 3u);
        const Audible heard = audible(sides[0]->speaker);
        ASSERT_GE(heard.first, 0);
        EXPECT_GE((heard.last - heard.first) * 5, 1500);
        if (heard.longest_gap_ms > 60 && sides[0]->underruns > 0 && attempt == 0) {
            std::printf("[Test] gap of %d ms with %u underruns (a scheduling stall): once more\n",
                        heard.longest_gap_ms, sides[0]->underruns);
            continue;
        }
        EXPECT_LE(heard.longest_gap_ms, 60) << "underruns " << sides[0]->underruns;
        break;
    }
}

TEST_F(RelayVoiceTest, TwoTalkersAreHeardAtOnceAcrossAKeyRotation) {
    if (!have_numpy()) GTEST_SKIP() << "python3-numpy is not installed";
    // Every side starts with key 1; the listener learns key 2 first (keeping 1 as previous), the
    // talkers switch to it later, as the application rolls keys out.
    side("b", {{"token", "2"}, {"muted", "1"}, {"ms", "3000"}, {"keys_at", "1000"}, {"newkey", "2"}});
    side("a", {{"token", "1"}, {"mic", tone(440, 0.2)}, {"ms", "2600"}, {"keys_at", "1400"}, {"newkey", "2"}});
    side("c", {{"token", "3"}, {"mic", tone(660, 0.2)}, {"ms", "2600"}, {"keys_at", "1500"}, {"newkey", "2"}});
    run_all();
    const Side& b = *sides[0];
    const Audible heard = audible(b.speaker);
    ASSERT_GE(heard.first, 0);
    EXPECT_LE(heard.longest_gap_ms, 60) << "the key rotation went unnoticed";
    const std::string script = dir.file("two.py");
    zenth::test::write_file(script,
                     "import numpy as np, sys\n"
                     "x = np.fromfile(sys.argv[1], dtype='<i2').reshape(-1, 2)[:, 0].astype(float)\n"
                     "a, b = int(float(sys.argv[2]) * 48000), int(float(sys.argv[3]) * 48000)\n"
                     "low, high = [], []\n"
                     "for s in range(a, b - 4800, 4800):\n"
                     "    m = np.abs(np.fft.rfft(x[s:s + 4800] * np.hanning(4800)))\n"
                     "    f = np.fft.rfftfreq(4800, 1 / 48000)\n"
                     "    band = lambda hz: m[np.abs(f - hz) <= 20].max()\n"
                     "    floor = np.median(m) + 1e-9\n"
                     "    low.append(band(440) > 50 * floor)\n"
                     "    high.append(band(660) > 50 * floor)\n"
                     "on = lambda v: [i for i, t in enumerate(v) if t] or [0]\n"
                     "first, last = max(on(low)[0], on(high)[0]), min(on(low)[-1], on(high)[-1])\n"
                     "span = range(first, last + 1)\n"
                     "print(sum(low[i] and high[i] for i in span), len(span))\n");
    // Counted over the time both talkers were heard (a talker whose process started late on a
    // loaded machine joins later): inside it, all tenths of a second but one must hold both tones.
    const double from = heard.first * 0.005 + 0.4, to = heard.last * 0.005 - 0.3;
    auto r = run_command(python3() + " " + script + " " + b.opts.at("speaker") + " " + std::to_string(from) + " " +
                         std::to_string(to));
    int both = 0, total = 0;
    ASSERT_EQ(std::sscanf(r.output.c_str(), "%d %d", &both, &total), 2) << r.output;
    EXPECT_GE(total, 12);
    EXPECT_GE(both, total - 1) << r.output;
}

TEST_F(RelayVoiceTest, RestartedSpeakerIsHeardAgainAtOnce) {
    side("b", {{"token", "2"}, {"muted", "1"}, {"ms", "3200"}});
    side("a", {{"token", "1"}, {"mic", tone(440, 0.3)}, {"ms", "2800"}, {"restart_at", "1700"}});
    run_all();
    const Side& a = *sides[1];
    const Side& b = *sides[0];
    ASSERT_GT(a.restarted, 0);
    const auto env = envelope(b.speaker);
    auto window_time = [&](int i) { return b.started + int64_t(i) * 5000000; };
    int first = -1, after_restart = -1;
    for (int i = 0; i < int(env.size()); ++i) {
        if (env[i] < 300) continue;
        if (first < 0) first = i;
        if (after_restart < 0 && window_time(i) > a.restarted) after_restart = i;
    }
    ASSERT_GE(first, 0);
    ASSERT_GE(after_restart, 0) << "the restarted speaker was never heard (its numbers counted late)";
    const double initial_ms = (window_time(first) - a.started) / 1e6;
    const double again_ms = (window_time(after_restart) - a.restarted) / 1e6;
    EXPECT_LT(again_ms, initial_ms + 100) << "first heard after " << initial_ms << " ms, again after " << again_ms;
}

}  // namespace
}  // namespace zenth::client
