// The image policy and the guarded decoders, on files ImageMagick makes at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/media/image_policy.hpp"
#include "tests/client/media/image_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

using namespace zenth::client;
using namespace zenth::client::test;
using zenth::test::TempDir;

namespace {

class ImagePolicy : public ::testing::Test {
protected:
    void SetUp() override {
        set_max_image_megapixels(50);
        set_safe_image_formats(false);
    }
    void TearDown() override { SetUp(); }

    // The policy's verdict and what it wrote to standard error.
    static bool passes(const std::vector<uint8_t>& b, std::string& log) {
        ::testing::internal::CaptureStderr();
        const bool ok = image_passes_policy(b.data(), b.size());
        log = ::testing::internal::GetCapturedStderr();
        return ok;
    }

    TempDir dir;
};

const char* const NOT_DECODED = "[Image] Not decoded: not PNG, JPEG or GIF (Settings > Privacy & Safety)\n";


TEST_F(ImagePolicy, FormatsWithAndWithoutSafeFormats) {
    struct Case {
        const char* file;
        bool signature;   // PNG, JPEG or GIF by its first bytes
        bool decodable;   // the library reads it when safe formats are off
    } cases[] = {{"a.png", true, true},  {"a.jpg", true, true},  {"a.gif", true, true},
                 {"a.bmp", false, true}, {"a.tga", false, true}, {"a.webp", false, false}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> b = magick(dir, "-size 8x6 gradient:red-blue", c.file);
        ASSERT_FALSE(b.empty()) << c.file;
        EXPECT_EQ(is_png_jpeg_or_gif(b.data(), b.size()), c.signature) << c.file;

        std::string log;
        set_safe_image_formats(false);
        EXPECT_EQ(passes(b, log), c.decodable) << c.file;
        EXPECT_EQ(log, "") << c.file;  // an unsupported format is refused silently
        const ImageDecodeResult r = decode_image(1, b, false, 4096);
        EXPECT_EQ(r.ok, c.decodable) << c.file;
        if (c.decodable) {
            EXPECT_EQ(r.width, 8);
            EXPECT_EQ(r.height, 6);
            EXPECT_NE(r.pixels, nullptr);
        } else {
            EXPECT_FALSE(r.error.empty());
        }

        set_safe_image_formats(true);
        EXPECT_EQ(passes(b, log), c.signature) << c.file;
        EXPECT_EQ(log, c.signature ? "" : NOT_DECODED) << c.file;
    }
    EXPECT_FALSE(is_png_jpeg_or_gif(nullptr, 10));
    const uint8_t short_gif[] = {'G', 'I', 'F', '8', '9'};
    EXPECT_FALSE(is_png_jpeg_or_gif(short_gif, sizeof short_gif));
}

TEST_F(ImagePolicy, PixelBudget) {
    set_max_image_megapixels(4);
    EXPECT_EQ(max_image_pixels(), 8000000);
    set_max_image_megapixels(100);
    EXPECT_EQ(max_image_pixels(), 64000000);
    set_max_image_megapixels(50);

    std::string log;
    const std::vector<uint8_t> exact = magick(dir, "-size 10000x5000 xc:red", "exact.png");
    ASSERT_FALSE(exact.empty());
    EXPECT_TRUE(passes(exact, log));
    EXPECT_EQ(log, "");
    const std::vector<uint8_t> over = magick(dir, "-size 10000x5001 xc:red", "over.png");
    ASSERT_FALSE(over.empty());
    EXPECT_FALSE(passes(over, log));
    EXPECT_EQ(log, "[Image] Rejected 10000x5001 image (over pixel budget; see Settings > Chat & Media)\n");
    // The guarded loaders refuse it before allocating anything.
    int w = 0, h = 0, n = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_image(over.data(), static_cast<int>(over.size()), &w, &h, &n, 4), nullptr);
    ::testing::internal::GetCapturedStderr();
}

TEST_F(ImagePolicy, GifFrameAndMemoryBudgets) {
    struct Case {
        int width, height, frames;
        bool passes;
        const char* log;
    } cases[] = {
        {4, 4, 1000, true, ""},
        {4, 4, 1001, false, "[Image] Rejected GIF with 1001 frames\n"},
        {1024, 1024, 64, true, ""},  // exactly 256 MiB decoded
        {1024, 1024, 65, false, "[Image] Rejected 1024x1024 x65 frames (over memory budget)\n"},
        {16, 16, 0, true, ""},  // no image at all counts as one frame
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> gif = write_gif(c.width, c.height, c.frames);
        const std::string path = dir.file("f" + std::to_string(c.frames) + ".gif");
        write_bytes(path, gif);
        EXPECT_EQ(count_gif_frames(gif.data(), gif.size()), c.frames);
        if (c.frames > 0) {
            EXPECT_EQ(identify_frames(path), c.frames);
        }
        std::string log;
        EXPECT_EQ(passes(gif, log), c.passes) << c.frames;
        EXPECT_EQ(log, c.log) << c.frames;
    }
}

TEST_F(ImagePolicy, TruncatedGifs) {
    const std::vector<uint8_t> two = write_gif(4, 4, 2);
    // Header and global table (19 bytes), then per frame 8 bytes of control extension and 15 of image.
    const size_t header = 19, frame = 8 + 15;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int count;
        bool passes;
    } cases[] = {
        {"global colour table past the end", std::vector<uint8_t>(two.begin(), two.begin() + 16), -1, false},
        {"ends right after an extension introducer", std::vector<uint8_t>(two.begin(), two.begin() + header + 1), -1,
         false},
        {"cut inside the first control extension", std::vector<uint8_t>(two.begin(), two.begin() + header + 4), 0,
         true},
        {"cut in the middle of the second image",
         std::vector<uint8_t>(two.begin(), two.begin() + header + frame + 8 + 12), 2, true},
        {"no trailer", std::vector<uint8_t>(two.begin(), two.end() - 1), 2, true},
        {"12 bytes", std::vector<uint8_t>(two.begin(), two.begin() + 12), -1, false},
        {"not a GIF", std::vector<uint8_t>{'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(count_gif_frames(c.bytes.data(), c.bytes.size()), c.count) << c.what;
        std::string log;
        EXPECT_EQ(passes(c.bytes, log), c.passes) << c.what;
        EXPECT_EQ(log, "") << c.what;
    }
    EXPECT_EQ(count_gif_frames(nullptr, 100), -1);
    EXPECT_FALSE(image_allowed(nullptr, 10));
    EXPECT_FALSE(image_allowed(two.data(), 0));
    EXPECT_TRUE(image_allowed(two.data(), two.size()));
}

TEST_F(ImagePolicy, AnimatedDecodeAndDelays) {
    // ImageMagick's delays are centiseconds: 0, 10, 20 and 70 ms reach the decoder.
    const std::vector<uint8_t> gif =
        magick(dir, "-size 6x4 -delay 0 xc:red -delay 1 xc:lime -delay 2 xc:blue -delay 7 xc:white", "d.gif");
    ASSERT_FALSE(gif.empty());
    ASSERT_EQ(identify_frames(dir.file("d.gif")), 4);
    const ImageDecodeResult r = decode_image(7, gif, true, 2);  // animations are never downscaled
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.id, 7u);
    EXPECT_EQ(r.frame_count, 4);
    EXPECT_EQ(r.width, 6);
    EXPECT_EQ(r.height, 4);
    EXPECT_EQ(r.delays_ms, (std::vector<int>{100, 20, 20, 70}));
    // Frame 1 is lime (0, 255, 0) in every pixel.
    const uint8_t* f1 = r.pixels.get() + 6 * 4 * 4;
    EXPECT_EQ(f1[0], 0);
    EXPECT_EQ(f1[1], 255);
    EXPECT_EQ(f1[2], 0);

    // Without animation the same GIF is its first frame, shrunk like any still image.
    const ImageDecodeResult still = decode_image(8, gif, false, 3);
    ASSERT_TRUE(still.ok);
    EXPECT_EQ(still.frame_count, 1);
    EXPECT_EQ(still.width, 3);
    EXPECT_EQ(still.height, 2);
    EXPECT_TRUE(still.delays_ms.empty());

    // A one-frame GIF asked as an animation comes back as a downscaled still image.
    const std::vector<uint8_t> single = magick(dir, "-size 300x200 xc:red", "one.gif");
    const ImageDecodeResult one = decode_image(9, single, true, 100);
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.frame_count, 1);
    EXPECT_EQ(one.width, 100);
    EXPECT_EQ(one.height, 66);
}

// A GIF of three frames in which the second (a 2x2 lime patch over a 4x4 red picture) is disposed by
// restoring the picture before it (disposal 3), and the third adds one blue pixel at (3, 3): the
// third frame is red but for that pixel. The system's stb_image read that restored picture from
// before its frame buffer (a heap overflow under AddressSanitizer, garbage otherwise). Made by
// ImageMagick: convert -dispose none -size 4x4 xc:red -dispose previous -page 4x4+0+0 -size 2x2
// xc:lime -dispose none -page 4x4+3+3 -size 1x1 xc:blue -set delay 10 -loop 0 restore.gif
TEST_F(ImagePolicy, AFrameThatRestoresThePreviousPictureRestoresItFromTheBuffer) {
    const std::vector<uint8_t> gif = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x04, 0x00, 0x04, 0x00, 0xf0, 0x00, 0x00, 0xff, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x04, 0x0a, 0x00, 0x00, 0x00, 0x21, 0xff, 0x0b, 0x4e, 0x45,
        0x54, 0x53, 0x43, 0x41, 0x50, 0x45, 0x32, 0x2e, 0x30, 0x03, 0x01, 0x00, 0x00, 0x00, 0x2c, 0x00,
        0x00, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0x02, 0x04, 0x84, 0x8f, 0x09, 0x05, 0x00, 0x21,
        0xf9, 0x04, 0x0c, 0x0a, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00,
        0x80, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x84, 0x51, 0x00, 0x21, 0xf9, 0x04, 0x04,
        0x0a, 0x00, 0x00, 0x00, 0x2c, 0x03, 0x00, 0x03, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
        0xff, 0x00, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b,
    };
    const ImageDecodeResult r = decode_image(1, gif, true, 4096);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.frame_count, 3);
    ASSERT_EQ(r.width, 4);
    ASSERT_EQ(r.height, 4);
    const auto pixel = [&](int frame, int x, int y) {
        const uint8_t* p = r.pixels.get() + ((frame * 4 + y) * 4 + x) * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    const std::vector<int> red{255, 0, 0, 255}, lime{0, 255, 0, 255}, blue{0, 0, 255, 255};
    EXPECT_EQ(pixel(0, 0, 0), red);
    EXPECT_EQ(pixel(1, 0, 0), lime);
    EXPECT_EQ(pixel(1, 3, 3), red);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(2, x, y), x == 3 && y == 3 ? blue : red) << x << "," << y;
}

TEST_F(ImagePolicy, DecodeFailuresAndUnscaledImages) {
    EXPECT_EQ(decode_image(1, {}, false, 4096).error, "empty or too large");
    const ImageDecodeResult junk = decode_image(2, {1, 2, 3, 4, 5, 6, 7, 8}, false, 4096);
    EXPECT_FALSE(junk.ok);
    EXPECT_FALSE(junk.error.empty());
    EXPECT_EQ(junk.pixels, nullptr);
    // At the limit nothing is shrunk: the decoded pixels are kept as they are.
    const std::vector<uint8_t> png = magick(dir, "-size 64x32 xc:red", "e.png");
    const ImageDecodeResult kept = decode_image(3, png, false, 64);
    ASSERT_TRUE(kept.ok);
    EXPECT_EQ(kept.width, 64);
    EXPECT_EQ(kept.height, 32);
    int dummy = 0;
    int* delays = &dummy;  // reset to null before anything else
    int w, h, f, n;
    EXPECT_EQ(load_gif_frames(nullptr, 10, &delays, &w, &h, &f, &n, 4), nullptr);
    EXPECT_EQ(delays, nullptr);
}

TEST_F(ImagePolicy, JpegHuffmanTablesOverTheirSizeAreRefused) {
    // The decoder's tables hold 256 symbols; a table announcing more would be written past them.
    const std::vector<uint8_t> jpg = magick(dir, "-size 16x16 gradient:red-blue -quality 90", "h.jpg");
    ASSERT_FALSE(jpg.empty());
    std::string log;
    ASSERT_TRUE(passes(jpg, log));
    size_t dht = 0;
    for (size_t i = 2; i + 1 < jpg.size(); ++i) {
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC4) {
            dht = i;
            break;
        }
    }
    ASSERT_NE(dht, 0u);
    struct Case {
        const char* what;
        uint8_t count;  // written into every one of the 16 code-length counts of the first table
        bool passes;
    } cases[] = {{"16 x 16 = 256 symbols", 16, true}, {"16 x 17 = 272 symbols", 17, false},
                 {"16 x 255 symbols", 255, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = jpg;
        for (size_t i = 0; i < 16; ++i) bad[dht + 5 + i] = c.count;
        if (c.passes) {
            // Still unusable as an image, but the decoder refuses it by itself without harm.
            decode_image(1, bad, false, 64);
            continue;
        }
        EXPECT_FALSE(passes(bad, log)) << c.what;
        EXPECT_EQ(log, "") << c.what;
        EXPECT_FALSE(decode_image(1, bad, false, 64).ok) << c.what;
    }
    // A table that runs past its segment is read on from the following bytes, as the decoder does.
    std::vector<uint8_t> spill = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x03, 0x00};
    spill.insert(spill.end(), 16, 0xFF);
    EXPECT_FALSE(passes(spill, log));
    // Fill bytes before the start marker are skipped by the decoder, and so by the check.
    spill.insert(spill.begin(), 0xFF);
    EXPECT_FALSE(passes(spill, log));
}

// The box average computed the plain way: every output pixel walks its box and divides.
std::vector<uint8_t> reference_box(const std::vector<uint8_t>& src, int w, int h, int nw, int nh) {
    std::vector<uint8_t> out(static_cast<size_t>(nw) * nh * 4);
    for (int y = 0; y < nh; ++y) {
        const int y0 = static_cast<int>(int64_t{y} * h / nh);
        const int y1 = std::max(y0 + 1, static_cast<int>(int64_t{y + 1} * h / nh));
        for (int x = 0; x < nw; ++x) {
            const int x0 = static_cast<int>(int64_t{x} * w / nw);
            const int x1 = std::max(x0 + 1, static_cast<int>(int64_t{x + 1} * w / nw));
            for (int c = 0; c < 4; ++c) {
                uint64_t sum = 0;
                for (int sy = y0; sy < y1; ++sy)
                    for (int sx = x0; sx < x1; ++sx) sum += src[(static_cast<size_t>(sy) * w + sx) * 4 + c];
                out[(static_cast<size_t>(y) * nw + x) * 4 + c] =
                    static_cast<uint8_t>(sum / (static_cast<uint64_t>(y1 - y0) * (x1 - x0)));
            }
        }
    }
    return out;
}


// The fast filter gives exactly the plain box average: shrink ratios just above 1, between 1 and 2
// (the 6000 x 4000 to 4096 shape), whole numbers, odd ones, one-row and one-column results, boxes of
// thousands of pixels and one of two million (past the multiply-and-shift range), on pixels that are
// random, all 255 (sums at the top of the range, where a rounded division shows) and 255 but for a
// sprinkle of 254 (sums one below a multiple of the box).
TEST(Downscale, MatchesThePlainBoxAverage) {
    struct Case {
        int w, h, max_side;
    } cases[] = {{601, 400, 600},  {600, 400, 409}, {601, 397, 256}, {1000, 10, 3},  {10, 1000, 7},
                 {5000, 3, 100},   {300, 300, 1},   {97, 89, 13},    {2000, 1000, 1}, {4, 2, 2}};
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (const Case& c : cases) {
        for (int fill = 0; fill < 3; ++fill) {
            std::vector<uint8_t> src(static_cast<size_t>(c.w) * c.h * 4);
            for (uint8_t& v : src) {
                const uint32_t r = next() >> 16;
                v = fill == 0 ? static_cast<uint8_t>(r) : fill == 1 ? 255 : (r % 97 == 0 ? 254 : 255);
            }
            int ow = 0, oh = 0;
            uint8_t* out = downscale_rgba(src.data(), c.w, c.h, c.max_side, &ow, &oh);
            ASSERT_NE(out, nullptr) << c.w << "x" << c.h;
            const std::vector<uint8_t> want = reference_box(src, c.w, c.h, ow, oh);
            size_t first_bad = want.size();
            for (size_t i = 0; i < want.size() && first_bad == want.size(); ++i)
                if (out[i] != want[i]) first_bad = i;
            EXPECT_EQ(first_bad, want.size()) << c.w << "x" << c.h << " to " << c.max_side << " fill " << fill
                                              << ": value " << first_bad << " is " << int(out[first_bad])
                                              << ", the plain average " << int(want[first_bad]);
            std::free(out);
        }
    }
}

// decode_image shrinks inside the decoded block: the pixels are still the plain box average of the
// full decode, for a tall and a wide noise picture and one shrunk to a single row.
TEST_F(ImagePolicy, DecodeShrinksToThePlainBoxAverage) {
    struct Case {
        const char* size;
        int max_side;
    } cases[] = {{"397x601", 256}, {"1203x64", 1000}, {"900x5", 300}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> png =
            magick(dir, std::string("-seed 7 -size ") + c.size + " xc: +noise Random -alpha set -channel A -evaluate "
                                                                  "set 60% +channel",
                   std::string("noise") + c.size + ".png");
        ASSERT_FALSE(png.empty()) << c.size;
        int w = 0, h = 0, n = 0;
        uint8_t* full = load_image(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
        ASSERT_NE(full, nullptr);
        const std::vector<uint8_t> src(full, full + static_cast<size_t>(w) * h * 4);
        std::free(full);

        const ImageDecodeResult r = decode_image(3, png, false, c.max_side);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(std::max(r.width, r.height), c.max_side) << c.size;
        const std::vector<uint8_t> want = reference_box(src, w, h, r.width, r.height);
        EXPECT_EQ(std::memcmp(r.pixels.get(), want.data(), want.size()), 0) << c.size;
    }
}

TEST(Downscale, SizesAndBoxAverage) {
    struct Case {
        int w, h, max_side, out_w, out_h;  // out 0 = no new block
    } cases[] = {{8000, 2000, 4096, 4096, 1024}, {5000, 3, 100, 100, 1}, {4096, 4096, 4096, 0, 0},
                 {10, 40, 20, 5, 20},           {7, 7, 3, 3, 3},        {3, 3, 0, 0, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> src(static_cast<size_t>(c.w) * c.h * 4, 200);
        int ow = -1, oh = -1;
        uint8_t* out = downscale_rgba(src.data(), c.w, c.h, c.max_side, &ow, &oh);
        if (c.out_w == 0) {
            EXPECT_EQ(out, nullptr) << c.w << "x" << c.h;
            continue;
        }
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(ow, c.out_w);
        EXPECT_EQ(oh, c.out_h);
        EXPECT_EQ(out[0], 200);
        std::free(out);
    }
    EXPECT_EQ(downscale_rgba(nullptr, 10, 10, 5, nullptr, nullptr), nullptr);

    // 4x2 to 2x1: each output pixel is the truncated mean of its 2x2 box, per channel.
    const uint8_t src[4 * 2 * 4] = {0,  0,  0,  0,   10, 20, 30, 40,  100, 100, 100, 100, 1,   2,   3,   4,
                                    5,  5,  5,  5,   6,  7,  8,  9,   100, 100, 100, 100, 2,   2,   2,   2};
    int ow = 0, oh = 0;
    uint8_t* out = downscale_rgba(src, 4, 2, 2, &ow, &oh);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(ow, 2);
    ASSERT_EQ(oh, 1);
    const uint8_t want[8] = {5, 8, 10, 13, 50, 51, 51, 51};
    EXPECT_EQ(std::memcmp(out, want, 8), 0);
    std::free(out);
}

}  // namespace
