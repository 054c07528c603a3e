// Two figures of the image path, each against its baseline in the same run:
//  1. App's image step turning 16 decoded 256 x 256 results into textures in one frame, against
//     bare glGenTextures + glTexImage2D of the same pixels (hidden SDL window, GL 3.3 core; under
//     Xvfb that is Mesa's llvmpipe). Both end with glFinish, so the upload is really done.
//  2. decode_image of a 6000 x 4000 JPEG shrunk to 4096 (policy check, decode, box filter) against
//     the library's decode alone.
// Prints medians in milliseconds and the ratios. Build it in a Release configuration and run it
// with a display, e.g. `xvfb-run -a ./bin/image_step_bench`.
#include <SDL2/SDL.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/bench_checks.hpp"
#include "bench/hidden_gl_window.hpp"
#include "client/app/app.hpp"
#include "client/media/image_policy.hpp"

using namespace zenth::client;

namespace {

double clock_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// A picture with detail everywhere, so that neither encoder nor decoder takes a short cut.
std::vector<uint8_t> pattern(int w, int h, int seed) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < w; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            uint8_t* p = &px[(static_cast<size_t>(y) * w + i) * 4];
            p[0] = static_cast<uint8_t>((i * 255) / w);
            p[1] = static_cast<uint8_t>((y * 255) / h);
            p[2] = static_cast<uint8_t>(x & 0x3F);
            p[3] = 255;
        }
    }
    return px;
}

}  // namespace

int main() {
    zenth::bench::HiddenGlWindow gl_window;
    if (!gl_window.open()) return 1;

    // ---- 1. 16 results a frame against bare uploads ----
    constexpr int SIDE = 256, COUNT = 16, ROUNDS = 40;
    std::vector<std::vector<uint8_t>> encoded(COUNT), decoded(COUNT);
    for (int i = 0; i < COUNT; ++i) {
        decoded[i] = pattern(SIDE, SIDE, i);
        stbi_write_png_to_func(append, &encoded[i], SIDE, SIDE, 4, decoded[i].data(), SIDE * 4);
    }
    App app;
    std::vector<double> step_ms, bare_ms;
    for (int round = 0; round < ROUNDS; ++round) {
        // Handed to the decoder directly: the step itself takes whatever is ready right after it
        // submits, so going through pending_avatars could leave fewer than 16 for the measured frame.
        for (uint32_t u = 1; u <= COUNT; ++u) {
            ImageRequestInfo info;
            info.kind = ImageKind::Avatar;
            info.user_id = u;
            app.submit_image_decode(std::move(info), encoded[u - 1], AVATAR_MAX_SIDE);
        }
        while (app.image_decoder->results_ready() < COUNT) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        glFinish();
        double t = clock_ms();
        app.update_images();  // 16 results become textures (replacing the previous round's)
        glFinish();
        step_ms.push_back(clock_ms() - t);
        if (app.state.avatars.size() != COUNT) {
            zenth::bench::fail("the image step made only %zu of %d avatars", app.state.avatars.size(), COUNT);
        }

        GLuint names[COUNT];
        t = clock_ms();
        for (int i = 0; i < COUNT; ++i) {
            glGenTextures(1, &names[i]);
            glBindTexture(GL_TEXTURE_2D, names[i]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, SIDE, SIDE, 0, GL_RGBA, GL_UNSIGNED_BYTE, decoded[i].data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
        bare_ms.push_back(clock_ms() - t);
        glDeleteTextures(COUNT, names);
    }
    const double step = median(step_ms), bare = median(bare_ms);
    std::printf("16 x 256x256 results -> textures: image step %.3f ms, bare glTexImage2D %.3f ms, ratio %.2f\n", step,
                bare, step / bare);

    // ---- 2. decode_image of a large JPEG against the library alone ----
    const int W = 6000, H = 4000;
    std::vector<uint8_t> jpeg;
    {
        const std::vector<uint8_t> px = pattern(W, H, 7);
        stbi_write_jpg_to_func(append, &jpeg, W, H, 4, px.data(), 90);
    }
    std::vector<double> full_ms, lib_ms;
    for (int round = 0; round < 5; ++round) {
        double t = clock_ms();
        ImageDecodeResult r = decode_image(1, jpeg, false, 4096);
        full_ms.push_back(clock_ms() - t);
        if (!r.ok || r.width != 4096) {
            zenth::bench::fail("decode_image failed: %s %dx%d", r.error.c_str(), r.width, r.height);
        }
        t = clock_ms();
        int w = 0, h = 0, n = 0;
        uint8_t* p = stbi_load_from_memory(jpeg.data(), static_cast<int>(jpeg.size()), &w, &h, &n, 4);
        lib_ms.push_back(clock_ms() - t);
        if (!p) zenth::bench::fail("stb_image cannot decode the JPEG it was measured on");
        stbi_image_free(p);
    }
    const double full = median(full_ms), lib = median(lib_ms);
    std::printf("6000x4000 JPEG (%zu bytes) to 4096: decode_image %.1f ms, stb_image alone %.1f ms, extra %.0f %%\n",
                jpeg.size(), full, lib, (full / lib - 1.0) * 100.0);

    app.state.textures.clear();
    app.image_decoder.reset();
    return 0;
}
