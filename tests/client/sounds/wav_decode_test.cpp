// decode_wav_mono48k on files sox makes from known samples, on chunk orders sox never writes, and on
// hostile headers: a 1 Hz rate, chunk sizes near 4 GiB and every truncation of a valid file must
// decode or fail without a large allocation (AddressSanitizer reports one that is too big).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/voice/wav_decode.hpp"
#include "tests/client/sounds/sound_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace zenth::test::sounds;

TEST(WavDecode, SoxFilesAsTable) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    zenth::test::TempDir dir;
    const std::string d = dir.path().string();

    struct Case {
        const char* name;
        std::vector<uint8_t> raw;
        int rate, channels, bits;
        std::vector<int16_t> expected;  // the whole output
    };
    const Case cases[] = {
        {"8-bit: 0 gives -32768, 128 gives 0, 255 gives 32512", {0, 128, 255}, 48000, 1, 8, {-32768, 0, 32512}},
        {"stereo (1000, -1001) truncates toward zero", s16_bytes({1000, -1001, -3000, -3001}), 48000, 2, 16, {0, -3000}},
        {"8-bit stereo averages", {0, 255, 255, 255}, 48000, 2, 8, {-128, 32512}},
        {"24 kHz doubles with midpoints, the last frame held", s16_bytes({0, 1000, 3000}), 24000, 1, 16,
         {0, 500, 1000, 2000, 3000, 3000}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> wav = sox_wav(d, c.raw, c.rate, c.channels, c.bits);
        ASSERT_FALSE(wav.empty()) << c.name;
        std::vector<int16_t> out;
        ASSERT_TRUE(decode_wav_mono48k(wav, out)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }

    // Lengths: 44,100 frames at 44.1 kHz are one second; 12 s at 48 kHz are cut to 10 s.
    std::vector<int16_t> out;
    ASSERT_TRUE(decode_wav_mono48k(sox_wav(d, s16_bytes(std::vector<int16_t>(44100, 7)), 44100, 1, 16), out));
    EXPECT_EQ(out.size(), 48000u);
    EXPECT_EQ(out.front(), 7);
    EXPECT_EQ(out.back(), 7);
    ASSERT_TRUE(decode_wav_mono48k(sox_wav(d, s16_bytes(std::vector<int16_t>(12 * 48000, -5)), 48000, 1, 16), out));
    EXPECT_EQ(out.size(), WAV_MAX_SAMPLES);
}

TEST(WavDecode, ChunkOrderListAndOddSizes) {
    const std::vector<uint8_t> pcm = s16_bytes({100, 200, 300});
    const std::vector<uint8_t> other = s16_bytes({-7, -8});
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        bool ok;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        {"plain", {{"fmt ", fmt_body(1, 48000, 16)}, {"data", pcm}}, true, {100, 200, 300}},
        {"data before fmt only", {{"data", pcm}, {"fmt ", fmt_body(1, 48000, 16)}}, false, {}},
        {"data before fmt, another after it",
         {{"data", other}, {"fmt ", fmt_body(1, 48000, 16)}, {"data", pcm}}, true, {100, 200, 300}},
        {"LIST chunk of odd size (padded) in front",
         {{"LIST", {'I', 'N', 'F', 'O', 'x'}}, {"fmt ", fmt_body(1, 48000, 16)}, {"data", pcm}}, true, {100, 200, 300}},
        {"odd-sized data: the half sample is ignored", {{"fmt ", fmt_body(1, 48000, 16)}, {"data", {1, 0, 2, 0, 9}}},
         true, {1, 2}},
        {"fmt of 18 bytes", {{"fmt ", [] { auto b = fmt_body(1, 48000, 16); b.resize(18); return b; }()}, {"data", pcm}},
         true, {100, 200, 300}},
        {"not PCM", {{"fmt ", fmt_body(1, 48000, 16, 3)}, {"data", pcm}}, false, {}},
        {"zero channels", {{"fmt ", fmt_body(0, 48000, 16)}, {"data", pcm}}, false, {}},
        {"24-bit", {{"fmt ", fmt_body(1, 48000, 24)}, {"data", pcm}}, false, {}},
        {"rate 0 decodes to nothing", {{"fmt ", fmt_body(1, 0, 16)}, {"data", pcm}}, true, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> wav = riff(c.chunks);
        // Every case is at least the 44 bytes a header takes.
        if (wav.size() < 44) wav.resize(44, 0);
        std::vector<int16_t> out;
        EXPECT_EQ(decode_wav_mono48k(wav, out), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(out, c.expected) << c.name;
        }
    }
    std::vector<int16_t> out;
    EXPECT_FALSE(decode_wav_mono48k(std::vector<uint8_t>(43, 0), out)) << "shorter than a header";
}

TEST(WavDecode, HostileHeadersNeverAllocateMuch) {
    // A 1 Hz file of a few MB: the full length would be about 10^11 samples; only the first 10 s are
    // made, interpolating between the first two frames.
    std::vector<int16_t> frames(1 << 20);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(i % 2 ? 4800 : 0);
    std::vector<int16_t> out;
    ASSERT_TRUE(decode_wav_mono48k(riff({{"fmt ", fmt_body(1, 1, 16)}, {"data", s16_bytes(frames)}}), out));
    ASSERT_EQ(out.size(), WAV_MAX_SAMPLES);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[24000], 2400);
    EXPECT_EQ(out[48000], 4800);
    EXPECT_LT(out.capacity(), WAV_MAX_SAMPLES * 2);

    // Chunk sizes near 4 GiB: a 32-bit position would wrap back into the file.
    std::vector<uint8_t> wrap = riff({{"LIST", std::vector<uint8_t>(8, 0)}, {"fmt ", fmt_body(1, 48000, 16)},
                                      {"data", s16_bytes({1, 2})}});
    put_u32(wrap, 16, 0xFFFFFFF4u);  // LIST's size: 12 + 8 + size wraps to 12 in 32 bits
    EXPECT_FALSE(decode_wav_mono48k(wrap, out));
    EXPECT_TRUE(out.empty());

    std::vector<uint8_t> big_data = riff({{"fmt ", fmt_body(2, 8000, 16)}, {"data", s16_bytes({10, 20, 30, 40})}});
    put_u32(big_data, 40, 0xFFFFFFFFu);  // data's size: only what the file holds is read
    ASSERT_TRUE(decode_wav_mono48k(big_data, out));
    EXPECT_EQ(out.size(), 12u) << "two frames at 8 kHz";
    EXPECT_EQ(out[0], 15);

    std::vector<uint8_t> big_fmt = riff({{"fmt ", fmt_body(1, 48000, 16)}, {"data", s16_bytes({1})}});
    put_u32(big_fmt, 16, 0xFFFFFFF0u);
    EXPECT_FALSE(decode_wav_mono48k(big_fmt, out));

    // Every truncation of a valid file decodes or fails, within bounds.
    const std::vector<uint8_t> valid =
        riff({{"LIST", {'a', 'b', 'c'}}, {"fmt ", fmt_body(2, 22050, 8)}, {"data", std::vector<uint8_t>(200, 77)}});
    for (size_t n = 0; n <= valid.size(); ++n) {
        const std::vector<uint8_t> cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
        out.assign(3, 1);
        if (decode_wav_mono48k(cut, out)) {
            EXPECT_LE(out.size(), 100u * 48000 / 22050 + 1) << n;
        } else {
            EXPECT_TRUE(out.empty()) << n;
        }
    }
}

}  // namespace
}  // namespace zenth::client
