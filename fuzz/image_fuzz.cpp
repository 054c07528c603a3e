// libFuzzer target over the image policy and decoding: count_gif_frames, image_passes_policy and
// decode_image on arbitrary bytes. The first input byte chooses the switches (bit 0: safe formats
// only, bit 1: decode GIFs as animations) and the second the largest side (1..256, so downscaling
// runs often); the rest is the image.
//
// The decoding library is compiled into image_policy.cpp from the system's header (a private copy),
// so that it is instrumented too: images from the server reach it, and its coverage guides the fuzzer.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "client/media/image_policy.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The smallest budget keeps each decode small enough for many runs a second.
    zenth::client::set_max_image_megapixels(8);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool safe = data[0] & 1;
    const bool animate = data[0] & 2;
    const int max_side = 1 + data[1];
    const uint8_t* image = data + 2;
    const size_t n = size - 2;

    const int frames = zenth::client::count_gif_frames(image, n);
    if (frames < -1) std::abort();
    zenth::client::set_safe_image_formats(safe);
    const bool passes = zenth::client::image_passes_policy(image, n);

    const std::vector<uint8_t> bytes(image, image + n);
    const zenth::client::ImageDecodeResult r = zenth::client::decode_image(1, bytes, animate, max_side);
    if (r.ok) {
        // What the texture store will read must be there: frames of width x height RGBA pixels.
        if (!passes || !r.pixels || r.width <= 0 || r.height <= 0 || r.frame_count < 1) std::abort();
        // A still image is never larger than asked for; an animation keeps its size and has a delay per frame.
        if (r.frame_count == 1 && (r.width > max_side || r.height > max_side || !r.delays_ms.empty())) std::abort();
        if (r.frame_count > 1 && r.delays_ms.size() != static_cast<size_t>(r.frame_count)) std::abort();
        volatile uint8_t last = r.pixels[static_cast<size_t>(r.width) * r.height * 4 * r.frame_count - 1];
        (void)last;
    } else if (r.error.empty()) {
        std::abort();
    }
    return 0;
}
