// Three figures of the media path, each against its baseline in the same run:
//  1. The player's decode thread on 10 s clips (720p30 H.264 and VP8, 1080p30 H.264; ffmpeg's
//     moving test picture at ordinary bit rates, made at start) as a multiple of real time. The
//     decoders run single-threaded, so the thread uses one core; the multiple is given by process
//     CPU time (the decode thread plus a consumer that takes every frame as soon as it is queued),
//     which a loaded machine does not distort, and by wall time.
//  2. MediaPlayer::update's upload of a due 1280x720 frame into its texture, against a bare
//     glTexSubImage2D of the same pixels (hidden SDL window, GL 3.3 core; llvmpipe under Xvfb).
//     Both end with glFinish.
//  3. MediaCache::update with 5,000 items when idle and at its once-a-second sweep (with 5,000
//     textures over the budget and none of them on disk), against an empty ImGui frame.
// Build it in a Release configuration and run it with a display: `xvfb-run -a ./bin/media_bench`.
#include <SDL2/SDL.h>
#include <imgui.h>
#include <time.h>
#include <unistd.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_checks.hpp"
#include "bench/hidden_gl_window.hpp"
#include "client/media/media_cache.hpp"
#include "client/media/media_player.hpp"
#include "client/media/texture_store.hpp"
#include "client/state/clock.hpp"

using namespace zenth::client;

namespace {

double clock_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// A 10 s clip of ffmpeg's moving test picture.
std::vector<uint8_t> make_clip(const std::string& dir, const char* name, int w, int h, const char* codec) {
    const std::string out = dir + "/" + name;
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
                            std::to_string(h) + ":rate=30:duration=10 " + codec + " '" + out + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    return read_all(out);
}

struct Run {
    double wall = 0, cpu = 0;  // seconds
};

// Decoding the whole clip on the player's decode thread.
Run decode_run(const std::vector<uint8_t>& clip) {
    MediaPlayer p;
    if (!p.open(clip.data(), clip.size(), nullptr)) zenth::bench::fail("the player cannot open its clip");
    const double start = clock_ms();
    const double cpu = cpu_seconds();
    p.play();
    while (p.state() != MediaPlayer::Stopped) {
        p.show_due_frames(1e9);  // takes whatever is queued
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return {(clock_ms() - start) / 1000.0, cpu_seconds() - cpu};
}

}  // namespace

// Arguments choose parts: "decode", "upload", "cache" (all when none is given).
int main(int argc, char** argv) {
    auto wanted = [&](const char* part) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (std::string(argv[i]) == part) return true;
        return false;
    };
    const std::string dir = std::filesystem::temp_directory_path() / ("media_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    // ---- 1. decode thread ----
    struct Clip {
        const char* name;
        int w, h;
        const char* codec;
    } clips[] = {
        {"h264_720.mp4", 1280, 720, "-c:v libx264 -preset fast -b:v 4M -pix_fmt yuv420p"},
        {"vp8_720.webm", 1280, 720, "-c:v libvpx -b:v 4M -deadline realtime -cpu-used 8"},
        {"h264_1080.mp4", 1920, 1080, "-c:v libx264 -preset fast -b:v 8M -pix_fmt yuv420p"},
    };
    if (wanted("decode")) std::printf("decode thread (single-threaded decoders), 10 s clips at 30 fps:\n");
    for (const Clip& c : clips) {
        if (!wanted("decode")) break;
        const std::vector<uint8_t> clip = make_clip(dir, c.name, c.w, c.h, c.codec);
        if (clip.empty()) zenth::bench::fail("ffmpeg could not make %s", c.name);
        std::vector<double> walls, cpus;
        for (int i = 0; i < 3; ++i) {
            const Run r = decode_run(clip);
            walls.push_back(r.wall);
            cpus.push_back(r.cpu);
        }
        const double wall = median(walls), cpu = median(cpus);
        std::printf("  %-14s %4dx%-4d %5.2f s CPU -> %5.1fx real time (wall %5.2f s -> %5.1fx)\n", c.name, c.w, c.h,
                    cpu, 10.0 / cpu, wall, 10.0 / wall);
    }

    // ---- 2. frame upload ----
    zenth::bench::HiddenGlWindow gl_window;
    if (!gl_window.open()) return 1;  // open() said why
    if (wanted("upload")) {
        const int W = 1280, H = 720, N = 120;
        std::vector<uint8_t> pixels(static_cast<size_t>(W) * H * 4);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
        TextureStore store;
        MediaPlayer p;
        const std::vector<uint8_t> clip =
            make_clip(dir, "upload.mp4", W, H, "-t 0.2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
        if (!p.open(clip.data(), clip.size(), &store)) zenth::bench::fail("the player cannot open the upload clip");
        std::vector<double> player, bare;
        for (int i = 0; i < N + 1; ++i) {
            p.push_frame_for_test(VideoFrame{pixels, W, H, 0.0});  // the copy is the decode thread's work
            const double t0 = clock_ms();
            p.show_due_frames(1.0);
            glFinish();
            if (i > 0) player.push_back(clock_ms() - t0);  // the first call creates the texture
        }
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glFinish();
        for (int i = 0; i < N; ++i) {
            const double t0 = clock_ms();
            glBindTexture(GL_TEXTURE_2D, name);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            glFinish();
            bare.push_back(clock_ms() - t0);
        }
        glDeleteTextures(1, &name);
        const double a = median(player), b = median(bare);
        std::printf("1280x720 frame upload: player %.3f ms, bare glTexSubImage2D %.3f ms, ratio %.2f\n", a, b, a / b);
        p.close();
    }

    // ---- 3. cache update ----
    if (wanted("cache")) {
        MediaCache cache;
        cache.server_dir = dir;  // no item has a file there: nothing can be released
        const int64_t now = now_ms();
        for (uint64_t id = 1; id <= 5000; ++id) {
            CachedMedia& m = cache.entries[id];
            m.id = id;
            m.state = 4;
            m.texture = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id));
            m.width = m.height = 128;
            m.texture_bytes = 128 * 128 * 4;  // 5,000 x 64 KiB: over the 256 MiB budget
            m.last_used_ms = now - 60000 - static_cast<int64_t>(id);
            m.last_access = id;
        }
        const int N = 200;
        std::vector<double> idle, sweep, empty;
        for (int i = 0; i < N; ++i) {
            cache.last_tick_ms = now_ms();  // swept a moment ago
            const double t0 = clock_ms();
            cache.update();
            idle.push_back(clock_ms() - t0);
        }
        for (int i = 0; i < N; ++i) {
            cache.last_tick_ms = 0;  // a second has passed
            const double t0 = clock_ms();
            cache.update();
            sweep.push_back(clock_ms() - t0);
        }
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        unsigned char* font = nullptr;
        int fw = 0, fh = 0;
        io.Fonts->GetTexDataAsRGBA32(&font, &fw, &fh);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
        for (int i = 0; i < N; ++i) {
            io.DeltaTime = 1.0f / 60;
            const double t0 = clock_ms();
            ImGui::NewFrame();
            ImGui::Render();
            empty.push_back(clock_ms() - t0);
        }
        ImGui::DestroyContext();
        std::printf("MediaCache::update, 5,000 items: idle %.4f ms, sweep %.3f ms; empty ImGui frame %.4f ms\n",
                    median(idle), median(sweep), median(empty));
    }

    std::filesystem::remove_all(dir);
    return 0;
}
