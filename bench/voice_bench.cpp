// CPU cost of the voice path per 20 ms frame, measured with the thread CPU clock:
//   capture: denoise (two halves), measure and gate, Opus 64 kbit/s with FEC, seal; effects off,
//            and with pitch +5 semitones and reverb; against Opus encode alone in the same run;
//   playout: one tick with 8 speakers (jitter buffer, Opus decode, pan, sum into one stereo block).
// Input is espeak-ng speech when espeak-ng and sox are installed, else a voiced synthetic signal.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_checks.hpp"
#include "client/voice/media_packet.hpp"
#include "client/voice/voice_denoiser.hpp"
#include "client/voice/voice_effects.hpp"
#include "client/voice/voice_jitter_buffer.hpp"
#include "shared/util/opus_codec.hpp"

using namespace zenth;
using namespace zenth::client;

namespace {

// Nanoseconds of CPU time used so far by the calling thread. Only differences between two readings
// on the same thread mean anything. Time spent blocked or preempted and work done on other threads
// are not in them, so a stage that moved work to a helper thread would look cheaper than it is.
double cpu_ns() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

// Returns mono 48 kHz samples and at least one second of them, because shorter input is replaced
// below. The callers rely on that: it gives them at least 50 whole frames, so their divisions by
// the frame count and the modulo by the packet count never meet zero.
std::vector<int16_t> speech_input() {
    const char* wav = "/tmp/vyn_voice_bench.wav";
    const char* raw = "/tmp/vyn_voice_bench.raw";
    std::string cmd = std::string("espeak-ng -w ") + wav +
                      " 'Voice benchmark. The quick brown fox jumps over the lazy dog, again and again, while the "
                      "capture thread keeps its twenty millisecond pace.' >/dev/null 2>&1 && sox " + wav +
                      " -r 48000 -c 1 -b 16 -e signed " + raw + " >/dev/null 2>&1";
    std::vector<int16_t> pcm;
    // The commands are joined with &&, so status 0 means both tools ran; otherwise pcm stays empty
    // and the synthetic branch fills it.
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(raw, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        pcm.resize(bytes.size() / 2);
        std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
        std::printf("input: espeak-ng speech, %.1f s\n", pcm.size() / 48000.0);
    }
    if (pcm.size() < 48000) {
        pcm.resize(48000 * 5);
        // The fixed seed makes the noise repeat from run to run, so figures from the synthetic
        // input stay comparable.
        std::mt19937 rng(1);
        std::normal_distribution<float> n(0, 600);
        for (size_t i = 0; i < pcm.size(); ++i) {
            const double t = i / 48000.0;
            const double voiced = std::sin(2 * M_PI * 140 * t) + 0.5 * std::sin(2 * M_PI * 280 * t) +
                                  0.3 * std::sin(2 * M_PI * 700 * t);
            pcm[i] = static_cast<int16_t>(std::clamp(6000 * voiced * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) + n(rng),
                                                     -32768.0, 32767.0));
        }
        std::printf("input: synthetic voiced signal, %.1f s\n", pcm.size() / 48000.0);
    }
    return pcm;
}

// CPU nanoseconds per frame. The pipeline figure includes its own Opus encode, so the ratio of the
// two shows what the other stages add.
struct Result {
    double encode_only = 0, pipeline = 0;
};

// Runs the capture pipeline over every frame of `pcm` `rounds` times; ns of CPU per frame.
Result capture(const std::vector<int16_t>& pcm, bool effects, int rounds) {
    OpusEncoderHandle enc;
    if (!enc.create(48000, 1, 2048)) zenth::bench::fail("cannot create the Opus encoder");
    enc.set_bitrate(64000);
    auto den = Denoiser::create();
    if (!den) zenth::bench::fail("cannot create the denoiser");
    VoiceEffectChain chain;
    chain.enabled = effects;
    chain.pitch_semitones = 5.0f;
    chain.set_reverb(0.6f, 0.4f, 0.3f);
    const uint8_t key[32] = {7};
    int16_t frame[960];
    float half[480];
    uint8_t opus[4000], datagram[28 + 4096 + 28];
    // A frame is 960 samples, 20 ms at 48 kHz; a partial frame at the end of the input is left
    // out.
    const size_t frames = pcm.size() / 960;
    Result r;
    uint32_t seq = 0;
    // Collects something from every stage, so that the optimizer cannot drop work whose result is
    // otherwise unused.
    size_t sink = 0;

    double t0 = cpu_ns();
    for (int round = 0; round < rounds; ++round) {
        for (size_t f = 0; f < frames; ++f) {
            const int n = enc.encode(&pcm[f * 960], 960, opus, sizeof opus);
            if (n <= 0) zenth::bench::fail("the Opus encoder failed on frame %zu", f);
            sink += static_cast<size_t>(n);
        }
    }
    r.encode_only = (cpu_ns() - t0) / (rounds * frames);

    // The second pass continues with the same encoder, so its state carries over from the
    // encode-only pass.
    t0 = cpu_ns();
    for (int round = 0; round < rounds; ++round) {
        for (size_t f = 0; f < frames; ++f) {
            std::memcpy(frame, &pcm[f * 960], sizeof frame);
            for (int h = 0; h < 2; ++h) {
                // The samples keep their 16-bit scale as floats instead of being normalized to
                // 1.0. The way back clamps first, since converting an out-of-range float to
                // int16_t is undefined.
                for (int i = 0; i < 480; ++i) half[i] = frame[h * 480 + i];
                den->process_frame(half);
                for (int i = 0; i < 480; ++i) frame[h * 480 + i] = static_cast<int16_t>(std::clamp(half[i], -32768.0f, 32767.0f));
            }
            double sum = 0;
            for (int i = 0; i < 960; ++i) sum += (frame[i] / 32768.0) * (frame[i] / 32768.0);
            // The level is compared with a threshold but drops no frame: quiet frames are encoded
            // and sealed too, so each frame bears the full cost.
            sink += std::sqrt(sum / 960) > 0.5 ? 1 : 0;
            chain.process(frame, 960);
            const int n = enc.encode(frame, 960, opus, sizeof opus);
            if (n <= 0) continue;
            MediaPacketHeader h;
            h.sequence = seq++;
            sink += seal_media_datagram(h, key, opus, static_cast<size_t>(n), datagram, sizeof datagram);
        }
    }
    r.pipeline = (cpu_ns() - t0) / (rounds * frames);
    // Makes sink observable. The encode-only pass alone adds at least 1 for each of 50 or more
    // frames, so the space is not printed in practice, but the compiler cannot know that.
    if (sink == 42) std::printf(" ");
    return r;
}

// One playout tick of 8 speakers: the receive thread's per-tick work.
double playout(const std::vector<int16_t>& pcm, int speakers, int ticks) {
    struct Speaker {
        OpusDecoderHandle dec;
        VoiceJitterBuffer jb;
        std::vector<std::vector<uint8_t>> packets;
    };
    std::vector<Speaker> s(speakers);
    OpusEncoderHandle enc;
    if (!enc.create(48000, 1, 2048)) zenth::bench::fail("cannot create the Opus encoder");
    enc.set_bitrate(64000);
    // At most 250 frames, 5 s of audio, are encoded once up front and shared by all speakers.
    const size_t frames = std::min<size_t>(pcm.size() / 960, 250);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t f = 0; f < frames; ++f) {
        uint8_t out[4000];
        const int n = enc.encode(&pcm[f * 960], 960, out, sizeof out);
        packets.emplace_back(out, out + std::max(n, 1));
    }
    // An Opus decoder carries state from packet to packet, so each speaker needs its own.
    for (auto& sp : s) {
        if (!sp.dec.create(48000, 1)) zenth::bench::fail("cannot create an Opus decoder");
    }
    int32_t mix[1920];
    int16_t mono[960], block[1920];
    double total = 0;
    for (int t = 0; t < ticks; ++t) {
        for (int k = 0; k < speakers; ++k) {  // arrivals (not timed: the socket side)
            int dropped;
            // Speakers start 7 packets apart so that they do not all decode the same one. With 250
            // packets, speaker 3 at tick 240 takes (240 + 21) % 250 = 11. The sequence number
            // below keeps rising when the index wraps.
            const auto& p = packets[(t + k * 7) % packets.size()];
            // Arrival times advance 20 ms per tick in nanoseconds. The widening must come before
            // the multiplication: a 32-bit int would overflow from tick 108 on (2,160,000,000).
            s[k].jb.insert(static_cast<uint32_t>(t), p.data(), static_cast<int>(p.size()), int64_t(t) * 20000000, dropped);
        }
        const double t0 = cpu_ns();
        std::fill(std::begin(mix), std::end(mix), 0);
        for (int k = 0; k < speakers; ++k) {
            int dropped;
            const auto f = s[k].jb.next(dropped);
            int n = 0;
            if (f.kind == VoiceJitterBuffer::Kind::Packet) n = s[k].dec.decode(f.data, f.length, mono, 960);
            // Both a tick without a packet and a failed decode end up here, so Opus loss
            // concealment fills the gap and is timed as well.
            if (n <= 0) n = s[k].dec.decode_plc(mono, 960);
            float sum = 0;
            for (int i = 0; i < n; ++i) sum += (mono[i] / 32768.0f) * (mono[i] / 32768.0f);
            // Spreads the speakers from left to right with constant power, as the squares of l and
            // r add up to 1. Of 8 speakers, k = 0 has angle 0 and is fully left, k = 4 has 0.785
            // and gets 0.707 on both sides, and k = 7 has 1.374 and gets about 0.19 left and 0.98
            // right.
            const float angle = (k / float(speakers) * 2 - 1 + 1) * 0.7853982f;
            const float l = std::cos(angle), r = std::sin(angle);
            for (int i = 0; i < n; ++i) {
                mix[2 * i] += static_cast<int16_t>(std::clamp(mono[i] * l, -32768.0f, 32767.0f));
                mix[2 * i + 1] += static_cast<int16_t>(std::clamp(mono[i] * r, -32768.0f, 32767.0f));
            }
        }
        // Clipping waits until all speakers are summed in 32 bits. Samples of 30000, 10000 and
        // -15000 give 25000; clipping after each addition would give 17767.
        for (int i = 0; i < 1920; ++i) block[i] = static_cast<int16_t>(std::clamp(mix[i], -32768, 32767));
        total += cpu_ns() - t0;
    }
    if (block[0] == 12345) std::printf(" ");
    return total / ticks;
}

}  // namespace

int main() {
    const auto pcm = speech_input();
    // The result is discarded. Each call builds its own encoder, denoiser and effect chain, so no
    // codec state reaches the measured runs.
    capture(pcm, false, 1);  // warm up
    const Result off = capture(pcm, false, 3);
    const Result fx = capture(pcm, true, 3);
    std::printf("capture per 20 ms frame (CPU):\n");
    std::printf("  Opus encode alone (64 kbit/s, FEC)       %7.1f us\n", off.encode_only / 1000);
    std::printf("  pipeline, effects off                    %7.1f us  (%.2fx encode; target < 1000 us)\n",
                off.pipeline / 1000, off.pipeline / off.encode_only);
    std::printf("  pipeline, pitch +5 and reverb            %7.1f us  (%.2fx encode; target < 2000 us)\n",
                fx.pipeline / 1000, fx.pipeline / fx.encode_only);
    // 1000 ticks stand for 20 s of playout; the result is the mean per tick, not a median or a
    // worst case.
    const double mix8 = playout(pcm, 8, 1000);
    std::printf("playout tick, 8 speakers (decode, pan, mix) %6.1f us  (target < 1000 us)\n", mix8 / 1000);
    return 0;
}
