// The screen-share preview at 1280 x 720 and 15 fps on 2 cores: the stream thread's time in
// send_preview_frame per frame, and the share of the frames sent that the preview window shows,
// with the program's receive buffer as it asks for it (4 MiB, granted up to the system's
// net.core.rmem_max) and clamped to 212,992 bytes (Linux's usual rmem_max and default). Baseline
// in the same run: the same 2634 datagrams per frame sent with plain sendto calls.
//
// The program is started the way the client starts it (VideoStreamer::spawn_preview, hello and
// all) on a private Xvfb; the started file is this benchmark itself in program mode, so that the
// receive buffer can be chosen. The program writes what it showed to a file when it ends.
//
// Usage: preview_bench [seconds per case, default 10]
#include <arpa/inet.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_checks.hpp"
#include "bench/x_session.hpp"
#include "client/voice/preview_feed.hpp"
#include "client/voice/streamers.hpp"
#include "preview/preview_options.hpp"
#include "preview/preview_program.hpp"
#include "shared/util/udp_socket.hpp"

using namespace zenth;
using namespace zenth::client;
using namespace std::chrono_literals;

namespace {

constexpr int W = 1280, H = 720, FPS = 15;
constexpr const char* kStatsVariable = "PREVIEW_BENCH_STATS";
constexpr const char* kBufferVariable = "PREVIEW_BENCH_RECEIVE_BUFFER";

double thread_cpu_ms() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Program mode: the preview program's own parsing and loop with the receive buffer from the
// environment; what it showed goes to the stats file.
int program_mode(int argc, char** argv) {
    preview::PreviewOptions options;
    if (!preview::parse_preview_args(argc, argv, options)) return 1;
    const char* buffer = std::getenv(kBufferVariable);
    const preview::PreviewRun run = preview::run_preview(options, buffer ? std::atoi(buffer) : preview::kPreviewReceiveBuffer);
    if (const char* stats = std::getenv(kStatsVariable)) {
        std::ofstream out(stats);
        out << run.frames_shown << " " << run.frames_completed << " " << run.datagrams << "\n";
    }
    return run.exit_code;
}

// A moving picture: bars shifted by the frame number, so every frame differs.
void fill_frame(std::vector<uint8_t>& bgra, uint32_t n) {
    for (int y = 0; y < H; ++y) {
        uint8_t* row = bgra.data() + static_cast<size_t>(y) * W * 4;
        for (int x = 0; x < W; ++x) {
            const uint32_t v = (static_cast<uint32_t>(x) + n * 8) / 160;
            row[x * 4 + 0] = static_cast<uint8_t>(v * 40);
            row[x * 4 + 1] = static_cast<uint8_t>(y / 3 + n);
            row[x * 4 + 2] = static_cast<uint8_t>(255 - v * 30);
            row[x * 4 + 3] = 255;
        }
    }
}

struct Result {
    double send_cpu_ms = 0, send_wall_ms = 0;  // per frame
    uint32_t sent = 0, shown = 0, completed = 0;
    uint64_t datagrams = 0;
    bool ok = false;
};

Result run_case(const std::string& self_dir, int receive_buffer, int seconds) {
    Result r;
    const std::string stats = self_dir + "/preview_bench.stats";
    std::remove(stats.c_str());
    setenv(kStatsVariable, stats.c_str(), 1);
    setenv(kBufferVariable, std::to_string(receive_buffer).c_str(), 1);

    VideoStreamer streamer;
    streamer.width = W;
    streamer.height = H;
    streamer.preview_program_dir = self_dir;
    streamer.running = true;  // the share as the preview sees it; no stream thread is needed here
    streamer.spawn_preview();
    const auto ready_by = std::chrono::steady_clock::now() + 30s;
    while (!streamer.preview_ready() && std::chrono::steady_clock::now() < ready_by) std::this_thread::sleep_for(20ms);
    if (!streamer.preview_ready()) zenth::bench::fail("the preview program never confirmed its port");
    std::vector<uint8_t> frame(static_cast<size_t>(W) * H * 4);
    const auto interval = std::chrono::microseconds(1000000 / FPS);
    auto deadline = std::chrono::steady_clock::now();
    const int frames = seconds * FPS;
    double cpu = 0, wall = 0;
    for (int i = 0; i < frames; ++i) {
        fill_frame(frame, static_cast<uint32_t>(i));
        const double c0 = thread_cpu_ms();
        const auto t0 = std::chrono::steady_clock::now();
        streamer.send_preview_frame(frame.data(), static_cast<int>(frame.size()));
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        cpu += thread_cpu_ms() - c0;
        deadline += interval;
        std::this_thread::sleep_until(deadline);
    }
    std::this_thread::sleep_for(300ms);  // the last frame's way to the window
    r.sent = streamer.preview_frames_sent.load();
    r.send_cpu_ms = cpu / frames;
    r.send_wall_ms = wall / frames;
    streamer.toggle_preview();  // SIGTERM: the program leaves its loop and writes its figures
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(stats);
        if (in >> r.shown >> r.completed >> r.datagrams) {
            r.ok = true;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    streamer.running = false;
    return r;
}

// The same datagrams per frame through plain sendto on a socket of its own, to a bound socket
// that nobody reads (loopback drops what does not fit).
double plain_send_cpu_ms(int seconds) {
    UDPSocket from, sink;
    from.bind(0);
    sink.bind(0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(sink.local_port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<uint8_t> frame(static_cast<size_t>(W) * H * 4);
    std::vector<uint8_t> datagram(kPreviewHeaderBytes + kPreviewChunkBytes, 0);
    const int bytes = static_cast<int>(frame.size());
    const int count = (bytes + kPreviewChunkBytes - 1) / kPreviewChunkBytes;
    const int frames = seconds * FPS;
    double cpu = 0;
    uint8_t drain[2048];
    for (int f = 0; f < frames; ++f) {
        fill_frame(frame, static_cast<uint32_t>(f));
        const double c0 = thread_cpu_ms();
        for (int i = 0; i < count; ++i) {
            const int n = std::min(kPreviewChunkBytes, bytes - i * kPreviewChunkBytes);
            std::memcpy(datagram.data() + kPreviewHeaderBytes, frame.data() + static_cast<size_t>(i) * kPreviewChunkBytes, n);
            ::sendto(from.fd(), datagram.data(), static_cast<size_t>(n) + kPreviewHeaderBytes, 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        cpu += thread_cpu_ms() - c0;
        while (sink.receive(drain, sizeof drain, 0) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(1000000 / FPS));
    }
    return cpu / frames;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--port") return program_mode(argc, argv);
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    zenth::bench::pin_to_two_cores();

    // The streamer looks for "vyn_stream_preview" beside the executable: a link to this program
    // in a folder of its own.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) zenth::bench::fail("cannot read /proc/self/exe");
    self[n] = 0;
    char folder_template[] = "/tmp/preview_bench.XXXXXX";
    const char* folder = mkdtemp(folder_template);
    if (!folder) zenth::bench::fail("cannot make a folder in /tmp");
    const std::string dir = folder;
    if (symlink(self, (dir + "/vyn_stream_preview").c_str()) != 0) zenth::bench::fail("cannot link the preview program");

    bench::XSession x;
    if (!x.start(1280, 800)) zenth::bench::fail("no X server for the preview window");
    const double baseline = plain_send_cpu_ms(3);
    std::printf("preview feed, %dx%d @ %d fps, %d s per case; baseline: plain sendto of the same 2634 datagrams: %.2f ms CPU per frame\n",
                W, H, FPS, seconds, baseline);
    std::printf("receive buffer          send cpu ms/frame  x baseline  send wall ms/frame  sent  shown  shown %%  completed  datagrams received\n");
    for (const auto& [label, buffer] : {std::pair<const char*, int>{"4 MiB (asked)", preview::kPreviewReceiveBuffer},
                                        std::pair<const char*, int>{"212,992 (clamped)", 212992}}) {
        const Result r = run_case(dir, buffer, seconds);
        if (!r.ok) zenth::bench::fail("%s: the preview program wrote no figures", label);
        if (r.sent == 0) zenth::bench::fail("%s: no frame was sent to the preview", label);
        std::printf("%-22s  %17.2f  %10.2f  %18.2f  %4u  %5u  %6.1f%%  %9u  %9llu of %llu\n", label, r.send_cpu_ms,
                    r.send_cpu_ms / baseline, r.send_wall_ms, r.sent, r.shown, r.sent ? 100.0 * r.shown / r.sent : 0.0,
                    r.completed, static_cast<unsigned long long>(r.datagrams),
                    static_cast<unsigned long long>(r.sent) * 2634ull);
        std::fflush(stdout);
    }
    unlink((dir + "/vyn_stream_preview").c_str());
    std::remove((dir + "/preview_bench.stats").c_str());
    rmdir(dir.c_str());
    return 0;
}
