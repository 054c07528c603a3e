// Mouth-to-ear latency of voice through the test server's media relay, between two processes on
// SDL's disk audio driver. The talker's microphone file holds a click every 0.5 s; the listener's
// speaker file is searched for them.
//
// File positions are turned into times by the devices' own clocks, not by the sample rate: SDL's
// disk driver paces each buffer with a sleep of one period, so its files run slower than real time
// by an amount that varies from run to run (a fraction of a percent: tens of ms over 10 s). Each
// side samples its devices' transfer counters (AudioDevice::transferred_bytes / last_transfer_ns,
// on the monotonic clock all processes share) every half millisecond. A microphone sample counts
// as spoken when the device recorded it: the time its buffer was handed over, minus the part of
// the buffer that followed it. A speaker sample counts as heard when the device took it from the
// playback queue, plus its place in that buffer. The capture buffer (20 ms) is thus inside the
// figure; a real output device would add its own buffer on top, the disk driver has none.
// Baseline in the same run: the same devices joined by plain PCM datagrams over loopback.
// Figures: median and 95th percentile per mode, ratio to the baseline, and drift (last clicks
// against the first) over the run; voice alone and with a second talker (a steady tone, so the
// click is found above it).
//   voice_latency_bench [seconds]    (default 10)
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_checks.hpp"
#include "client/voice/audio_device.hpp"
#include "client/voice/voice_client.hpp"
#include "shared/util/udp_socket.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/peer/media_relay.hpp"
#include "tests/support/side_process.hpp"

using namespace zenth;
using namespace zenth::client;
using zenth::test::mono_ns;
using zenth::test::voice::read_s16;
using zenth::test::voice::write_s16;

namespace {

// ---- one side, in its own process ----

// Samples the transfer counters of a side's devices until stopped; one record per change.
class DeviceClocks {
public:
    DeviceClocks(const AudioDevice& capture, const AudioDevice& playback) : devices_{&capture, &playback} {
        thread_ = std::thread([this] {
            uint64_t last[2] = {0, 0};
            while (!stop_) {
                for (int d = 0; d < 2; ++d) {
                    const uint64_t bytes = devices_[d]->transferred_bytes();
                    if (bytes == last[d]) continue;
                    last[d] = bytes;
                    records_[d].push_back({bytes, devices_[d]->last_transfer_ns()});
                }
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    // Stops sampling (before the devices close) and writes "c|p bytes ns" lines.
    void finish(const std::string& path) {
        stop_ = true;
        thread_.join();
        std::ofstream out(path);
        for (int d = 0; d < 2; ++d) {
            for (auto& [bytes, ns] : records_[d]) out << (d == 0 ? 'c' : 'p') << ' ' << bytes << ' ' << ns << '\n';
        }
    }

private:
    const AudioDevice* devices_[2];
    std::vector<std::pair<uint64_t, int64_t>> records_[2];
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

int run_side(std::map<std::string, std::string> s) {
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    const int64_t ms = std::stoll(s["ms"]);
    const std::string kind = s["kind"];
    int64_t started = 0;
    if (kind == "voice") {
        VoiceClient voice;
        voice.current_key.assign(32, 5);
        voice.muted = s["muted"] == "1";
        const uint64_t token = std::stoull(s["token"]);
        if (!voice.start("127.0.0.1", static_cast<uint16_t>(std::stoi(s["port"])), token, ~token, 1, "", "")) return 1;
        DeviceClocks clocks(voice.capture_device, voice.playback_device);
        started = mono_ns();
        while (mono_ns() - started < ms * 1000000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        clocks.finish(s["times"]);
        voice.stop();
    } else if (kind == "pcm-recv") {
        UDPSocket sock;
        if (!sock.bind(static_cast<uint16_t>(std::stoi(s["port"])))) return 1;
        AudioDevice play, no_capture;
        if (!play.open(true, 48000, 2, 960, nullptr)) return 1;
        DeviceClocks clocks(no_capture, play);
        started = mono_ns();
        int16_t mono[960], stereo[1920];
        while (mono_ns() - started < ms * 1000000) {
            const int n = sock.receive(mono, sizeof mono, 5);
            if (n <= 0) continue;
            for (int i = 0; i < n / 2; ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
            play.write(stereo, n);
        }
        clocks.finish(s["times"]);
    } else if (kind == "pcm-send") {
        UDPSocket sock;
        sock.bind(0);
        AudioDevice cap, no_playback;
        if (!cap.open(false, 48000, 1, 960, nullptr)) return 1;
        DeviceClocks clocks(cap, no_playback);
        started = mono_ns();
        int16_t frame[960];
        const uint16_t port = static_cast<uint16_t>(std::stoi(s["port"]));
        while (mono_ns() - started < ms * 1000000) {
            if (cap.queued_bytes() >= sizeof frame && cap.read(frame, 960) == 960) {
                sock.send_to(frame, sizeof frame, "127.0.0.1", port);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        clocks.finish(s["times"]);
    }
    return 0;
}

// ---- the orchestrator ----

pid_t spawn_side(const std::string& self, std::map<std::string, std::string> s) {
    pid_t pid = 0;
    // Sides print their device and session lines; keep the figures readable.
    const int spawned = zenth::test::spawn_side(pid, self, {}, {"SDL_"},
                                                {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=" + s["mic"],
                                                 "SDL_DISKAUDIOFILE=" + s["speaker"],
                                                 "VYN_BENCH_SIDE=" + zenth::test::side_text(s)},
                                                true);
    if (spawned != 0) zenth::bench::fail("cannot start a side of the benchmark: %s", std::strerror(spawned));
    return pid;
}

// A device's transfers: cumulative bytes and the time of each, in order.
using Transfers = std::vector<std::pair<uint64_t, int64_t>>;

Transfers read_transfers(const std::string& path, char device) {
    Transfers out;
    std::ifstream in(path);
    char d = 0;
    uint64_t bytes = 0;
    int64_t ns = 0;
    while (in >> d >> bytes >> ns) {
        if (d == device) out.push_back({bytes, ns});
    }
    return out;
}

// The time (ns) of the byte at file offset `byte`: the transfer that moved it, corrected by the
// bytes between it and that transfer's end (before it for capture, after its start for playback).
// -1 when no transfer moved it.
int64_t byte_time(const Transfers& t, uint64_t byte, uint64_t buffer_bytes, int bytes_per_second, bool playback) {
    auto it = std::upper_bound(t.begin(), t.end(), byte, [](uint64_t b, const auto& r) { return b < r.first; });
    if (it == t.end()) return -1;
    const int64_t after_end = static_cast<int64_t>(it->first - byte);  // bytes from this one to the buffer's end
    const int64_t offset = playback ? static_cast<int64_t>(buffer_bytes) - after_end : -after_end;
    return it->second + offset * 1000000000LL / bytes_per_second;
}

struct Figures {
    double median = 0, p95 = 0, drift = 0;
    size_t found = 0, clicks = 0;
};

Figures measure(const std::string& dir, const std::string& mode, int seconds, const std::string& self) {
    const std::string silence = dir + "/silence.raw", clicks = dir + "/clicks.raw", tone = dir + "/tone.raw";
    const std::string out = dir + "/" + mode + ".speaker.raw";
    std::map<std::string, std::string> listener{{"ms", std::to_string(seconds * 1000 + 1500)}, {"mic", silence},
                                                {"speaker", out}, {"times", dir + "/" + mode + ".listener"}};
    std::map<std::string, std::string> talker{{"ms", std::to_string(seconds * 1000)}, {"mic", clicks},
                                              {"speaker", dir + "/" + mode + ".talker.raw"},
                                              {"times", dir + "/" + mode + ".talker"}};
    std::vector<pid_t> pids;
    peer::MediaRelay relay;
    if (mode == "pcm") {
        UDPSocket probe;
        probe.bind(0);
        const std::string port = std::to_string(probe.local_port());
        probe.close();
        listener["kind"] = "pcm-recv";
        listener["port"] = port;
        talker["kind"] = "pcm-send";
        talker["port"] = port;
        pids.push_back(spawn_side(self, listener));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pids.push_back(spawn_side(self, talker));
    } else {
        relay.start();
        const std::string port = std::to_string(relay.port());
        listener.insert({{"kind", "voice"}, {"port", port}, {"token", "2"}, {"muted", "1"}});
        talker.insert({{"kind", "voice"}, {"port", port}, {"token", "1"}});
        pids.push_back(spawn_side(self, listener));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pids.push_back(spawn_side(self, talker));
        if (mode == "voice2") {
            auto second = talker;
            second["mic"] = tone;
            second["token"] = "3";
            second["speaker"] = dir + "/second.raw";
            second["times"] = dir + "/second.times";
            pids.push_back(spawn_side(self, second));
        }
    }
    bool sides_ok = true;
    for (pid_t p : pids) {
        int status = 0;
        sides_ok &= waitpid(p, &status, 0) == p && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    relay.stop();
    // A side that could not open its devices or start its voice session heard or said nothing.
    if (!sides_ok) zenth::bench::fail("%s: a side could not open its audio devices or start its session", mode.c_str());

    const Transfers mic = read_transfers(talker["times"], 'c');
    const Transfers spk = read_transfers(listener["times"], 'p');
    const auto speaker = read_s16(out);
    std::vector<double> onsets;  // seconds on the monotonic clock
    for (size_t i = 2; i + 1 < speaker.size(); i += 2) {
        if (std::abs(int(speaker[i])) > 6000) {
            const int64_t at = byte_time(spk, i * 2, 960 * 4, 48000 * 4, true);
            if (at >= 0) onsets.push_back(at / 1e9);
            i += 48000 / 4 * 2;  // skip the rest of this click
        }
    }
    Figures f;
    std::vector<double> lat;
    for (int k = 1; k < seconds * 2; ++k) {
        const int64_t spoken = byte_time(mic, uint64_t(k) * 24000 * 2, 960 * 2, 48000 * 2, false);
        if (spoken < 0) continue;
        const double at = spoken / 1e9;
        ++f.clicks;
        for (double o : onsets) {
            if (o >= at && o < at + 0.4) {
                lat.push_back((o - at) * 1000);
                break;
            }
        }
    }
    f.found = lat.size();
    if (std::getenv("VYN_BENCH_VERBOSE")) {
        for (double l : lat) std::printf(" %.1f", l);
        std::printf("\n");
    }
    if (lat.empty()) zenth::bench::fail("%s: none of the %zu clicks was heard", mode.c_str(), f.clicks);
    auto sorted = lat;
    std::sort(sorted.begin(), sorted.end());
    f.median = sorted[sorted.size() / 2];
    f.p95 = sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
    const size_t k = std::min<size_t>(5, lat.size() / 2);
    double first = 0, last = 0;
    for (size_t i = 0; i < k; ++i) {
        first += lat[i];
        last += lat[lat.size() - 1 - i];
    }
    f.drift = k ? (last - first) / k : 0;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* side = std::getenv("VYN_BENCH_SIDE")) return run_side(zenth::test::parse_side(side));
    const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
    char tmpl[] = "/tmp/vyn_latency_XXXXXX";
    if (!mkdtemp(tmpl)) zenth::bench::fail("cannot make a folder in /tmp");
    const std::string dir = tmpl;
    const std::string self = "/proc/self/exe";
    char exe[4096];
    const ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;

    const int total = 48000 * (seconds + 3);
    write_s16(dir + "/silence.raw", std::vector<int16_t>(total, 0));
    std::vector<int16_t> clicks(total, 0);
    for (int k = 1; k < seconds * 2 + 4; ++k) {
        // 5 ms of 2 kHz at high level: inside the voice band, so the codec keeps it.
        for (int i = 0; i < 240 && k * 24000 + i < total; ++i) {
            clicks[k * 24000 + i] = static_cast<int16_t>(24000 * std::sin(2 * M_PI * 2000 * (i + 6) / 48000.0));
        }
    }
    write_s16(dir + "/clicks.raw", clicks);
    std::vector<int16_t> tone(total);
    for (int i = 0; i < total; ++i) tone[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 660 * i / 48000.0));
    write_s16(dir + "/tone.raw", tone);

    std::printf("mouth-to-ear over %d s, a click every 0.5 s (disk audio driver, %s)\n", seconds, dir.c_str());
    const Figures base = measure(dir, "pcm", seconds, exe);
    std::printf("  plain PCM over loopback    median %6.1f ms  p95 %6.1f ms  drift %+5.1f ms  (%zu/%zu clicks)\n",
                base.median, base.p95, base.drift, base.found, base.clicks);
    for (const char* mode : {"voice", "voice2"}) {
        const Figures f = measure(dir, mode, seconds, exe);
        std::printf("  %-26s median %6.1f ms  p95 %6.1f ms  drift %+5.1f ms  (%zu/%zu clicks)  ratio %.2f\n",
                    std::string(mode) == "voice" ? "voice through the relay" : "voice, two talkers", f.median, f.p95,
                    f.drift, f.found, f.clicks, f.median / base.median);
    }
    std::string rm = "rm -rf " + dir;
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
