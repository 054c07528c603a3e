// The screen share's stream thread on 2 cores: CPU time per frame (grab, convert, encode,
// fragment, seal, send) and the share of late frames at 720p 15 fps and 1080p 30 fps, VP8 and
// libx264, against the grab alone in the same run. The screen is a private Xvfb of the stream's
// size on which random rectangles keep moving, so the encoders work at their full rate; datagrams
// go to a local socket that drops them.
//
// Usage: screen_share_bench [seconds per case, default 10]
#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "bench/bench_checks.hpp"
#include "bench/x_session.hpp"
#include "client/voice/screen_capture.hpp"
#include "client/voice/streamers.hpp"
#include "shared/util/udp_socket.hpp"

using namespace zenth;
using namespace zenth::client;
using namespace std::chrono_literals;

namespace {

double thread_cpu_seconds(pthread_t thread) {
    clockid_t id;
    if (pthread_getcpuclockid(thread, &id) != 0) return 0;
    timespec ts;
    clock_gettime(id, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double own_cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Random rectangles on the root window, 300 every 30 ms.
class MovingPicture {
public:
    MovingPicture(int w, int h) : w_(w), h_(h) { thread_ = std::thread([this] { run(); }); }
    ~MovingPicture() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return;
        GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
        std::mt19937 rng(3);
        while (!stop_) {
            for (int i = 0; i < 300; ++i) {
                XSetForeground(d, gc, rng() & 0xFFFFFF);
                XFillRectangle(d, DefaultRootWindow(d), gc, static_cast<int>(rng() % w_), static_cast<int>(rng() % h_),
                               8 + rng() % 60, 8 + rng() % 60);
            }
            XSync(d, False);
            std::this_thread::sleep_for(30ms);
        }
        XFreeGC(d, gc);
        XCloseDisplay(d);
    }
    int w_, h_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Result {
    double cpu_ms_per_frame = 0;
    double core_share = 0;  // of one core
    uint32_t frames = 0;
    uint32_t late = 0;
    double mbit = 0;
};

Result run_streamer(int w, int h, int fps, int kbps, uint8_t codec, int seconds, UDPSocket& sink) {
    VideoStreamer s;
    {
        std::lock_guard<std::mutex> lock(s.key_mutex);
        s.media_key.assign(32, 9);
    }
    UDPSocket out;
    out.bind(0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(sink.local_port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Result r;
    s.preview_program_dir = "/nonexistent";  // the stream alone; the preview has its own benchmark
    if (!s.start(out.fd(), to, 1, 2, 3, ScreenCaptureConfig{}, w, h, fps, kbps, codec)) {
        zenth::bench::fail("the screen share did not start (%dx%d, codec %d)", w, h, codec);
    }
    std::this_thread::sleep_for(1s);  // past the first key frame
    const double cpu0 = thread_cpu_seconds(s.stream_thread.native_handle());
    const uint32_t frames0 = s.frames_grabbed.load(), late0 = s.late_frames.load();
    const uint64_t bytes0 = s.bytes_sent.load();
    const auto t0 = std::chrono::steady_clock::now();
    // Drain the sink so the socket never fills.
    std::vector<uint8_t> buffer(2048);
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds)) {
        while (sink.receive(buffer.data(), buffer.size(), 0) > 0) {
        }
        std::this_thread::sleep_for(5ms);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = thread_cpu_seconds(s.stream_thread.native_handle()) - cpu0;
    r.frames = s.frames_grabbed.load() - frames0;
    if (r.frames == 0) zenth::bench::fail("the screen share grabbed no frame in %d s (%dx%d, codec %d)", seconds, w, h, codec);
    r.late = s.late_frames.load() - late0;
    r.cpu_ms_per_frame = r.frames ? cpu * 1000 / r.frames : 0;
    r.core_share = cpu / wall;
    r.mbit = (s.bytes_sent.load() - bytes0) * 8 / wall / 1e6;
    s.stop();
    return r;
}

double grab_alone_ms(int seconds_budget) {
    auto capture = ScreenCapture::create();
    if (!capture || !capture->init()) zenth::bench::fail("the screen cannot be grabbed");
    std::vector<uint8_t> bgra;
    int w = 0, h = 0;
    capture->capture_frame(bgra, w, h);
    const double cpu0 = own_cpu_seconds();
    int n = 0;
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds_budget)) {
        capture->capture_frame(bgra, w, h);
        ++n;
        std::this_thread::sleep_for(20ms);
    }
    return (own_cpu_seconds() - cpu0) * 1000 / n;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    zenth::bench::pin_to_two_cores();

    struct Case {
        int w, h, fps;
    };
    std::printf("case                codec    cpu ms/frame  core share  frames  late    Mbit/s  grab alone ms\n");
    for (const Case c : {Case{1280, 720, 15}, Case{1920, 1080, 30}}) {
        bench::XSession x;
        if (!x.start(c.w, c.h)) zenth::bench::fail("no X server of %dx%d", c.w, c.h);
        MovingPicture picture(c.w, c.h);
        UDPSocket sink;
        sink.bind(0);
        const double grab = grab_alone_ms(3);
        for (uint8_t codec : {0, 1}) {
            const Result r = run_streamer(c.w, c.h, c.fps, 4000, codec, seconds, sink);
            std::printf("%4dx%-4d @ %2d fps  %-7s  %12.2f  %9.1f%%  %6u  %4u  %8.2f  %13.2f\n", c.w, c.h, c.fps,
                        codec ? "libx264" : "VP8", r.cpu_ms_per_frame, r.core_share * 100, r.frames, r.late, r.mbit, grab);
            std::fflush(stdout);
        }
    }
    return 0;
}
