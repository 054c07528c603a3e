// What the client lets its image decoder see, and the guarded decode entry points around it.
//
// Every image the client decodes (attachments, GIFs, avatars, icons, custom emoji, images of the
// message view and the settings window) passes `image_passes_policy` before the decoding library
// reads a pixel of it: the format (PNG, JPEG and GIF only while the user asks for safe formats),
// the pixel count against the user's budget, the number of GIF frames and the decoded size against
// a fixed memory budget. The checks read only the header and walk the GIF block lengths, so nothing
// is allocated for an image that is refused.
//
// Decoded pixels are one block from the system allocator (malloc/free): 8-bit RGBA, rows top first,
// the frames of an animation one after the other. Owners hold it in a unique_ptr with FreeDeleter.
//
// Everything here is reentrant; the two policy settings are atomics written by the user-interface
// thread and read by the decoder threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace zenth::client {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using PixelBlock = std::unique_ptr<uint8_t[], FreeDeleter>;

// Decoded images may never exceed this many bytes (all frames together): 256 MiB.
inline constexpr int64_t IMAGE_MEMORY_BUDGET_BYTES = 268435456;
// A GIF with more frames than this is refused whatever its size.
inline constexpr int MAX_GIF_FRAMES = 1000;

// The pixel budget: megapixels clamped to 8..64, stored as pixels (default 50,000,000).
void set_max_image_megapixels(int megapixels);
int64_t max_image_pixels();
// Only PNG, JPEG and GIF reach the decoder while this is on (default off).
void set_safe_image_formats(bool on);
bool safe_image_formats();

// Signature test: PNG (8-byte signature), JPEG (FF D8 FF) or GIF ("GIF87a"/"GIF89a").
bool is_png_jpeg_or_gif(const uint8_t* data, size_t size);
// Image descriptors of a GIF counted by walking its blocks without decompressing; -1 when the data is
// not a usable GIF. A GIF cut off inside an image counts that image.
int count_gif_frames(const uint8_t* data, size_t size);
// The policy check; each refusal for format, pixels, frames or memory writes one "[Image]" line to
// standard error (a header the library cannot read is refused silently).
bool image_passes_policy(const uint8_t* data, size_t size);
// False for null data or a size outside 1..INT_MAX; else image_passes_policy.
bool image_allowed(const uint8_t* data, size_t size);

// The library's memory loader behind the policy; null when size <= 0, data is null or the policy
// refuses. Release the block with FreeDeleter.
uint8_t* load_image(const uint8_t* data, int size, int* width, int* height, int* channels, int wanted_channels);
// The library's GIF loader (all frames in one block, per-frame delays in ms in an allocated array)
// behind the policy. `*delays` is set to null first when given; free both with free().
uint8_t* load_gif_frames(const uint8_t* data, int size, int** delays, int* width, int* height, int* frames,
                         int* channels, int wanted_channels);
// A box-filtered copy whose longer side is max_side (the shorter scaled alike, at least 1); null when
// no shrinking is needed (longer side <= max_side) or possible.
uint8_t* downscale_rgba(const uint8_t* rgba, int width, int height, int max_side, int* out_width, int* out_height);

// The outcome of decoding one image.
struct ImageDecodeResult {
    uint64_t id = 0;
    bool ok = false;    // pixels present (for a hash-only request: the bytes were present)
    std::string error;  // why it failed; empty when ok
    int width = 0, height = 0;  // after downscaling
    int frame_count = 1;        // 1 for a still image, >= 2 for an animation
    PixelBlock pixels;          // frame_count frames of width x height x 4 bytes
    std::vector<int> delays_ms;  // one per frame, animations only
    std::vector<uint8_t> sha256;  // of the input bytes when asked for
    bool hash_only = false;
    bool file_missing = false;
};

// Decodes one image to RGBA. With `animate`, a GIF of two or more frames comes back whole with its
// delays floored (<= 0 -> 100 ms, 1..19 -> 20 ms) and is never downscaled; anything else is a still
// image shrunk to max_side when larger.
ImageDecodeResult decode_image(uint64_t id, const std::vector<uint8_t>& bytes, bool animate, int max_side);

}  // namespace zenth::client
