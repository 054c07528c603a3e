// decode_wav_mono48k of a 10 MB 44.1 kHz stereo 16-bit WAV (the largest file the soundboard takes),
// against copying the same bytes in the same run. The decode runs on the user-interface thread when
// a sound is first played, so it must stay well under a frame: the target is under 10 ms.
// Prints the median and 90th percentile of the thread's CPU time per call, in milliseconds.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/frame_timing.hpp"
#include "client/voice/wav_decode.hpp"

using namespace zenth;

namespace {

std::vector<uint8_t> make_wav(size_t total_bytes) {
    const uint32_t data_bytes = static_cast<uint32_t>((total_bytes - 44) / 4 * 4);
    std::vector<uint8_t> b(44 + data_bytes);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(&b[0], "RIFF", 4);
    put32(4, static_cast<uint32_t>(b.size() - 8));
    std::memcpy(&b[8], "WAVEfmt ", 8);
    put32(16, 16);
    b[20] = 1;      // PCM
    b[22] = 2;      // stereo
    put32(24, 44100);
    put32(28, 44100 * 4);
    b[32] = 4;
    b[34] = 16;
    std::memcpy(&b[36], "data", 4);
    put32(40, data_bytes);
    for (uint32_t i = 0; i < data_bytes / 4; ++i) {
        const int16_t l = static_cast<int16_t>(12000 * std::sin(i * 0.0627));
        const int16_t r = static_cast<int16_t>(9000 * std::sin(i * 0.0411));
        std::memcpy(&b[44 + 4 * i], &l, 2);
        std::memcpy(&b[46 + 4 * i], &r, 2);
    }
    return b;
}

}  // namespace

int main() {
    const std::vector<uint8_t> wav = make_wav(10 * 1000 * 1000);
    std::vector<uint8_t> copy(wav.size());
    std::vector<int16_t> out;
    std::freopen("/dev/null", "w", stdout);  // the decoder's one line per call
    if (!client::decode_wav_mono48k(wav, out) || out.empty()) bench::fail("the WAV file it times does not decode");
    const bench::Stats decode = bench::measure(30, [&](int) { client::decode_wav_mono48k(wav, out); });
    const bench::Stats memcopy = bench::measure(30, [&](int i) {
        copy[0] = static_cast<uint8_t>(i);
        std::memcpy(copy.data(), wav.data(), wav.size());
    });
    std::fprintf(stderr, "decode_wav_mono48k, %zu-byte 44.1 kHz stereo WAV -> %zu samples: median %.3f ms, p90 %.3f ms\n",
                 wav.size(), out.size(), decode.median, decode.p90);
    std::fprintf(stderr, "memcpy of the same bytes:                             median %.3f ms, p90 %.3f ms\n",
                 memcopy.median, memcopy.p90);
    std::fprintf(stderr, "decode / copy: %.1fx; target under 10 ms: %s\n", decode.median / memcopy.median,
                 decode.p90 < 10.0 ? "met" : "NOT met");
    return 0;
}
