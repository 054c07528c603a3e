#include "client/media/image_policy.hpp"

// The images of this file (all of them from the server or other users) are decoded by a private
// copy of stb_image, its functions static to this file, for one reason: stb_image 2.27's loop over
// an animated GIF's frames hands a frame that restores the picture before its predecessor (GIF
// disposal 3) a pointer two frames before the start of the frame buffer (`out - 2 * stride`), so
// from the third frame on it copies memory from outside the buffer into the picture: a GIF could
// crash the client or show it pieces of its heap. load_gif_frames walks the frames itself with that
// frame inside the buffer. The rest of the client's own files (logo, emoji sheet) keep the system's
// library.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
// The copy's loaders for files, callbacks, 16 bits and HDR go unused here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

namespace zenth::client {

namespace {

std::atomic<int64_t> g_max_pixels{50000000};
std::atomic<bool> g_safe_formats{false};

bool starts_with(const uint8_t* data, size_t size, const char* text) {
    const size_t n = std::strlen(text);
    return data && size >= n && std::memcmp(data, text, n) == 0;
}

// Skips data sub-blocks (a length byte, that many bytes) up to and including the zero-length
// terminator. Returns the position after it, or `size` when the data ends first (cut off).
size_t skip_sub_blocks(const uint8_t* data, size_t size, size_t pos, bool& cut) {
    while (pos < size) {
        const size_t len = data[pos];
        ++pos;
        if (len == 0) return pos;
        if (len > size - pos) {
            cut = true;
            return size;
        }
        pos += len;
    }
    cut = true;
    return size;
}

size_t colour_table_bytes(uint8_t flags) { return 3u * (1u << ((flags & 7) + 1)); }

// The JPEG decoder of the library builds each Huffman table into fixed arrays of 256 symbols
// without checking the symbol count of the table (up to 16 x 255), so a crafted table writes far
// past them, already while the header is probed. Walks the markers the way the decoder reads them
// (a table may run past its segment: the decoder keeps reading the following bytes, and bytes past
// the end read as 0) and refuses any table of more than 256 symbols. Data that is not a JPEG, or
// that the decoder will refuse on its own first, passes.
bool jpeg_huffman_tables_fit(const uint8_t* data, size_t size) {
    // The decoder skips any number of 0xFF fill bytes before a marker, the first one too.
    size_t pos = 0;
    while (data && pos < size && data[pos] == 0xFF) ++pos;
    if (pos == 0 || pos >= size || data[pos] != 0xD8) return true;
    ++pos;
    auto at = [&](size_t i) -> unsigned { return i < size ? data[i] : 0u; };
    while (pos + 1 < size) {
        if (data[pos] != 0xFF) {  // entropy-coded data between markers: on to the next 0xFF
            const void* next = std::memchr(data + pos, 0xFF, size - pos);
            if (!next) return true;
            pos = static_cast<size_t>(static_cast<const uint8_t*>(next) - data);
            continue;
        }
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;  // stuffed byte, TEM or restart marker: no length
            continue;
        }
        if (marker == 0xD9) return true;  // end of image
        const size_t length = (at(pos + 2) << 8) | at(pos + 3);
        if (marker != 0xC4) {
            pos += 2 + length;
            continue;
        }
        int64_t left = static_cast<int64_t>(length) - 2;
        size_t p = pos + 4;
        while (left > 0) {
            const unsigned q = at(p++);
            if ((q >> 4) > 1 || (q & 15) > 3) return true;  // the decoder refuses the table itself
            unsigned symbols = 0;
            for (int i = 0; i < 16; ++i) symbols += at(p++);
            if (symbols > 256) return false;
            p += symbols;
            left -= 17 + static_cast<int64_t>(symbols);
        }
        if (left != 0) return true;  // the decoder stops at this segment
        pos = p;
    }
    return true;
}

}  // namespace

void set_max_image_megapixels(int megapixels) {
    g_max_pixels.store(static_cast<int64_t>(std::clamp(megapixels, 8, 64)) * 1000000);
}
int64_t max_image_pixels() { return g_max_pixels.load(); }
void set_safe_image_formats(bool on) { g_safe_formats.store(on); }
bool safe_image_formats() { return g_safe_formats.load(); }

bool is_png_jpeg_or_gif(const uint8_t* data, size_t size) {
    if (!data) return false;
    static const uint8_t PNG[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, PNG, 8) == 0) return true;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return true;
    return starts_with(data, size, "GIF87a") || starts_with(data, size, "GIF89a");
}

int count_gif_frames(const uint8_t* data, size_t size) {
    if (!data || size <= 12 || !starts_with(data, size, "GIF")) return -1;
    size_t pos = 13;
    const uint8_t screen_flags = data[10];
    if (screen_flags & 0x80) {
        const size_t table = colour_table_bytes(screen_flags);
        if (size - pos < table) return -1;
        pos += table;
    }
    int count = 0;
    while (pos < size) {
        const uint8_t block = data[pos];
        if (block == 0x3B) return count;
        if (block == 0x21) {
            if (pos + 1 >= size) return -1;  // an extension introducer with nothing after it
            bool cut = false;
            pos = skip_sub_blocks(data, size, pos + 2, cut);
            if (cut) return count;
        } else if (block == 0x2C) {
            if (size - pos - 1 <= 8) return count;
            const uint8_t flags = data[pos + 9];
            pos += 10;
            if (flags & 0x80) {
                const size_t table = colour_table_bytes(flags);
                if (size - pos < table) return count;
                pos += table;
            }
            if (pos >= size) return count;
            ++pos;  // LZW minimum code size
            ++count;
            bool cut = false;
            pos = skip_sub_blocks(data, size, pos, cut);
            if (cut) return count;
        } else {
            return count;
        }
    }
    return count;
}

bool image_passes_policy(const uint8_t* data, size_t size) {
    if (safe_image_formats() && !is_png_jpeg_or_gif(data, size)) {
        std::fprintf(stderr, "[Image] Not decoded: not PNG, JPEG or GIF (Settings > Privacy & Safety)\n");
        return false;
    }
    // Before the probe: the library's header probe already builds the JPEG tables.
    if (!jpeg_huffman_tables_fit(data, size)) return false;
    int width = 0, height = 0, channels = 0;
    const int len = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    if (!data || !stbi_info_from_memory(data, len, &width, &height, &channels) || width <= 0 || height <= 0)
        return false;
    int64_t pixels = static_cast<int64_t>(width) * height;
    if (pixels > max_image_pixels()) {
        std::fprintf(stderr, "[Image] Rejected %dx%d image (over pixel budget; see Settings > Chat & Media)\n", width,
                     height);
        return false;
    }
    int frames = 1;
    if (size > 2 && starts_with(data, size, "GIF")) {
        frames = count_gif_frames(data, size);
        if (frames < 0) return false;
        if (frames == 0) frames = 1;
        if (frames > MAX_GIF_FRAMES) {
            std::fprintf(stderr, "[Image] Rejected GIF with %d frames\n", frames);
            return false;
        }
        pixels *= frames;
    }
    if (4 * pixels > IMAGE_MEMORY_BUDGET_BYTES) {
        std::fprintf(stderr, "[Image] Rejected %dx%d x%d frames (over memory budget)\n", width, height, frames);
        return false;
    }
    return true;
}

bool image_allowed(const uint8_t* data, size_t size) {
    if (!data || size < 1 || size > static_cast<size_t>(INT_MAX)) return false;
    return image_passes_policy(data, size);
}

uint8_t* load_image(const uint8_t* data, int size, int* width, int* height, int* channels, int wanted_channels) {
    if (size <= 0 || !data || !image_passes_policy(data, static_cast<size_t>(size))) return nullptr;
    return stbi_load_from_memory(data, size, width, height, channels, wanted_channels);
}

namespace {

// stb_image's animated-GIF loop (stbi_load_gif_from_memory without the vertical flip, which this
// client never turns on), with the frame a disposal-3 frame restores taken from inside the buffer:
// after `layers` frames are stored, the picture before the last one is frame layers - 2.
uint8_t* decode_gif_frames(const uint8_t* data, int size, int** delays, int* width, int* height, int* frames,
                           int* channels, int wanted_channels) {
    stbi__context s;
    stbi__start_mem(&s, data, size);
    if (!stbi__gif_test(&s)) return stbi__errpuc("not GIF", "Image was not as a gif type.");
    stbi__gif g;
    std::memset(&g, 0, sizeof g);
    uint8_t* out = nullptr;
    uint8_t* two_back = nullptr;
    int layers = 0;
    bool failed = false;
    for (;;) {
        uint8_t* u = stbi__gif_load_next(&s, &g, channels, wanted_channels, two_back);
        if (u == reinterpret_cast<uint8_t*>(&s)) u = nullptr;  // the end-of-animation marker
        if (!u) break;
        const size_t stride = static_cast<size_t>(g.w) * static_cast<size_t>(g.h) * 4;
        auto* grown = static_cast<uint8_t*>(STBI_REALLOC(out, stride * static_cast<size_t>(layers + 1)));
        if (!grown) {
            failed = true;
            break;
        }
        out = grown;
        if (delays) {
            auto* more = static_cast<int*>(STBI_REALLOC(*delays, sizeof(int) * static_cast<size_t>(layers + 1)));
            if (!more) {
                failed = true;
                break;
            }
            *delays = more;
            more[layers] = g.delay;
        }
        std::memcpy(out + stride * static_cast<size_t>(layers), u, stride);
        ++layers;
        *width = g.w;
        *height = g.h;
        if (layers >= 2) two_back = out + stride * static_cast<size_t>(layers - 2);
    }
    STBI_FREE(g.out);
    STBI_FREE(g.history);
    STBI_FREE(g.background);
    if (failed || !out) {
        STBI_FREE(out);
        if (delays) {
            STBI_FREE(*delays);
            *delays = nullptr;
        }
        return failed ? stbi__errpuc("outofmem", "Out of memory") : nullptr;
    }
    if (wanted_channels && wanted_channels != 4) out = stbi__convert_format(out, 4, wanted_channels, layers * g.w, g.h);
    *frames = layers;
    return out;
}

}  // namespace

uint8_t* load_gif_frames(const uint8_t* data, int size, int** delays, int* width, int* height, int* frames,
                         int* channels, int wanted_channels) {
    if (delays) *delays = nullptr;
    if (size <= 0 || !data || !image_passes_policy(data, static_cast<size_t>(size))) return nullptr;
    return decode_gif_frames(data, size, delays, width, height, frames, channels, wanted_channels);
}

namespace {

// Source boxes of one axis: output index i covers source indices [first[i], end[i]), with
// first = i * source / target and end = max(first + 1, (i + 1) * source / target) in integer division.
void box_edges(int source, int target, std::vector<int>& first, std::vector<int>& end) {
    first.resize(static_cast<size_t>(target));
    end.resize(static_cast<size_t>(target));
    for (int i = 0; i < target; ++i) {
        const int a = static_cast<int>(static_cast<int64_t>(i) * source / target);
        first[static_cast<size_t>(i)] = a;
        end[static_cast<size_t>(i)] = std::max(a + 1, static_cast<int>(static_cast<int64_t>(i + 1) * source / target));
    }
}

// Four channels at once (GCC and Clang vector extensions: SSE2 on x86-64, NEON on ARM).
typedef uint32_t U32x4 __attribute__((vector_size(16)));
typedef int32_t I32x4 __attribute__((vector_size(16)));
typedef float F32x4 __attribute__((vector_size(16)));
typedef uint8_t U8x4 __attribute__((vector_size(4)));

// The truncated mean of a box sum n (0 <= n <= 255 * d) over a box of d pixels is taken as
// trunc((n + 0.5) * fl(1 / d)) in single precision. The exact (n + 0.5) / d lies at least 0.5 / d
// away from any whole number, and the two roundings (of 1 / d and of the product) move a value below
// 256 by at most 256 * 2^-23 < 3.1e-5, which stays below 0.5 / d while d < 16384: so up to this box
// size the result is exactly floor(n / d). Larger boxes divide in integers (they leave so few output
// pixels that the division costs nothing). n + 0.5 is exact in a float while n < 2^22.
constexpr uint64_t MAX_FLOAT_BOX = 8192;

// Writes four lanes of 0..255 as one RGBA pixel.
inline void store_pixel(uint8_t* o, I32x4 lanes) {
#if defined(__SSE2__)
    // Two saturating packs: the generic narrowing below becomes four extracts and shifts on x86.
    __m128i v = reinterpret_cast<__m128i>(lanes);
    v = _mm_packs_epi32(v, v);
    v = _mm_packus_epi16(v, v);
    const int32_t pixel = _mm_cvtsi128_si32(v);
#else
    const U8x4 pixel = __builtin_convertvector(lanes, U8x4);
#endif
    std::memcpy(o, &pixel, 4);
}

// Where one output column reads its sums: `first` and `second` are offsets into the column sums of
// its first two source columns (`second` points at zeros when the box is one column wide), `end`
// the offset past its last column, `slot` the index of its width among the distinct widths.
struct BoxColumn {
    uint32_t first, second, end, slot;
};

// The box filter in one streaming pass over the source: for each output row the source rows of its
// box are summed per column and channel into column sums (a plain widening add the compiler
// vectorises), then each output pixel adds up its columns, four channels at once, and scales by the
// reciprocal of the box size. `Sum` holds up to 255 times the rows of one box. `out` may be `rgba`
// itself: output row y ends before the first source row of output row y + 1 (it is shorter and its
// index is not larger), and every source row of a box is summed before its output row is written.
template <class Sum>
void box_filter(const uint8_t* rgba, int width, int height, uint8_t* out, int nw, int nh) {
    std::vector<int> x_first, x_end, y_first, y_end;
    box_edges(width, nw, x_first, x_end);
    box_edges(height, nh, y_first, y_end);
    const size_t row_values = static_cast<size_t>(width) * 4;

    // Column widths take few values (two for any shrink): each column names its width's slot.
    std::vector<int> widths;
    int max_rows = 1;
    for (int x = 0; x < nw; ++x) widths.push_back(x_end[static_cast<size_t>(x)] - x_first[static_cast<size_t>(x)]);
    for (int y = 0; y < nh; ++y)
        max_rows = std::max(max_rows, y_end[static_cast<size_t>(y)] - y_first[static_cast<size_t>(y)]);
    std::sort(widths.begin(), widths.end());
    widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
    std::vector<BoxColumn> columns(static_cast<size_t>(nw));
    for (int x = 0; x < nw; ++x) {
        const size_t i = static_cast<size_t>(x);
        const int w = x_end[i] - x_first[i];
        BoxColumn& c = columns[i];
        c.first = static_cast<uint32_t>(x_first[i]) * 4;
        c.second = w >= 2 ? c.first + 4 : static_cast<uint32_t>(row_values);
        c.end = static_cast<uint32_t>(x_end[i]) * 4;
        c.slot = static_cast<uint32_t>(std::lower_bound(widths.begin(), widths.end(), w) - widths.begin());
    }
    const bool in_floats = static_cast<uint64_t>(max_rows) * static_cast<uint64_t>(widths.back()) <= MAX_FLOAT_BOX;
    // Shrinking by less than half along the width leaves boxes of one or two columns: two fixed reads.
    const bool two_taps = widths.back() <= 2;
    std::vector<F32x4> reciprocals(widths.size());

    // Four zeros past the row for the `second` of one-column boxes.
    std::vector<Sum> column_sums(row_values + 4, 0);
    Sum* sums = column_sums.data();
    for (int y = 0; y < nh; ++y) {
        const int y0 = y_first[static_cast<size_t>(y)], y1 = y_end[static_cast<size_t>(y)];
        const uint8_t* row = rgba + static_cast<size_t>(y0) * row_values;
        for (size_t i = 0; i < row_values; ++i) sums[i] = row[i];
        for (int sy = y0 + 1; sy < y1; ++sy) {
            row = rgba + static_cast<size_t>(sy) * row_values;
            for (size_t i = 0; i < row_values; ++i) sums[i] = static_cast<Sum>(sums[i] + row[i]);
        }
        const uint64_t rows = static_cast<uint64_t>(y1 - y0);
        uint8_t* o = out + static_cast<size_t>(y) * static_cast<size_t>(nw) * 4;

        if constexpr (std::is_same_v<Sum, uint32_t>) {
            if (in_floats) {
                for (size_t i = 0; i < widths.size(); ++i) {
                    const float r = 1.0f / static_cast<float>(rows * static_cast<uint64_t>(widths[i]));
                    reciprocals[i] = F32x4{r, r, r, r};
                }
                for (const BoxColumn& c : columns) {
                    U32x4 a, b;
                    std::memcpy(&a, sums + c.first, sizeof a);
                    std::memcpy(&b, sums + c.second, sizeof b);
                    U32x4 total = a + b;
                    if (!two_taps) {
                        for (uint32_t u = c.first + 8; u < c.end; u += 4) {
                            std::memcpy(&a, sums + u, sizeof a);
                            total += a;
                        }
                    }
                    // Sums stay far below 2^31: through signed lanes, which convert in one step.
                    const I32x4 signed_total = __builtin_convertvector(total, I32x4);
                    const F32x4 mean = (__builtin_convertvector(signed_total, F32x4) + 0.5f) *
                                       reciprocals[c.slot];
                    store_pixel(o, __builtin_convertvector(mean, I32x4));
                    o += 4;
                }
                continue;
            }
        }
        for (const BoxColumn& c : columns) {
            const uint64_t box = rows * static_cast<uint64_t>(widths[c.slot]);
            for (int ch = 0; ch < 4; ++ch) {
                uint64_t total = 0;
                for (uint32_t u = c.first + static_cast<uint32_t>(ch); u < c.end; u += 4) total += sums[u];
                o[ch] = static_cast<uint8_t>(total / box);
            }
            o += 4;
        }
    }
}

// The output size of a shrink to `max_side`; false when no shrinking is needed or possible.
bool shrunk_size(int width, int height, int max_side, int& nw, int& nh) {
    if (width <= 0 || height <= 0 || max_side <= 0) return false;
    const int longer = std::max(width, height);
    if (longer <= max_side) return false;
    const double scale = static_cast<double>(max_side) / longer;
    nw = std::max(1, static_cast<int>(width * scale));
    nh = std::max(1, static_cast<int>(height * scale));
    return true;
}

// A column sum holds at most 255 x (rows of one box) <= 255 x height: 32 bits suffice for every
// image the decoder produces (at most 2^24 rows); taller input sums in 64 bits.
void shrink(const uint8_t* rgba, int width, int height, uint8_t* out, int nw, int nh) {
    if (static_cast<uint64_t>(height) * 255 <= UINT32_MAX)
        box_filter<uint32_t>(rgba, width, height, out, nw, nh);
    else
        box_filter<uint64_t>(rgba, width, height, out, nw, nh);
}

}  // namespace

uint8_t* downscale_rgba(const uint8_t* rgba, int width, int height, int max_side, int* out_width, int* out_height) {
    int nw = 0, nh = 0;
    if (!rgba || !shrunk_size(width, height, max_side, nw, nh)) return nullptr;
    auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(nw) * static_cast<size_t>(nh) * 4));
    if (!out) return nullptr;
    shrink(rgba, width, height, out, nw, nh);
    if (out_width) *out_width = nw;
    if (out_height) *out_height = nh;
    return out;
}

ImageDecodeResult decode_image(uint64_t id, const std::vector<uint8_t>& bytes, bool animate, int max_side) {
    ImageDecodeResult result;
    result.id = id;
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) {
        result.error = "empty or too large";
        return result;
    }
    const int size = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (animate) {
        int* delays = nullptr;
        int frames = 0;
        uint8_t* pixels = load_gif_frames(bytes.data(), size, &delays, &width, &height, &frames, &channels, 4);
        if (pixels && frames >= 2) {
            result.ok = true;
            result.width = width;
            result.height = height;
            result.frame_count = frames;
            result.pixels.reset(pixels);
            result.delays_ms.resize(static_cast<size_t>(frames), 100);
            if (delays) {
                for (int i = 0; i < frames; ++i) {
                    const int d = delays[i];
                    result.delays_ms[static_cast<size_t>(i)] = d <= 0 ? 100 : (d < 20 ? 20 : d);
                }
            }
            std::free(delays);
            return result;
        }
        std::free(pixels);
        std::free(delays);
    }
    uint8_t* pixels = load_image(bytes.data(), size, &width, &height, &channels, 4);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        result.error = reason && *reason ? reason : "decode failed";
        return result;
    }
    // Shrunk in place, into the decoded block itself, which then gives back its tail: the same pixels
    // as downscale_rgba's new block, without faulting in a second block of up to 64 MiB only to free
    // the first right after.
    int scaled_w = 0, scaled_h = 0;
    if (shrunk_size(width, height, max_side, scaled_w, scaled_h)) {
        shrink(pixels, width, height, pixels, scaled_w, scaled_h);
        // A failed shrink of the allocation leaves the larger block valid, and it is freed alike.
        if (auto* smaller = static_cast<uint8_t*>(
                std::realloc(pixels, static_cast<size_t>(scaled_w) * static_cast<size_t>(scaled_h) * 4)))
            pixels = smaller;
        width = scaled_w;
        height = scaled_h;
    }
    result.ok = true;
    result.width = width;
    result.height = height;
    result.pixels.reset(pixels);
    return result;
}

}  // namespace zenth::client
